/*
 * Feeds the account screens from the shared AppState and starts its account operations for them.
 * The constructor relays the state's change signals as this object's own, so QML bindings reread
 * the getters, which look the answer up in the state on every call and keep no copy. The verbs
 * hand a task to spawnStateAction and return nothing to the caller.
 */
#include "Kivo/qml/account/AccountActions.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KivoConfiguration.h"

#include <QUrl>

AccountActions::AccountActions(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    // Without a state nothing is connected, and the getters that depend on it answer false or an
    // empty string.
    if (!state)
        return;
    connect(state, &AppState::providersChanged, this, &AccountActions::entriesChanged);
    connect(state, &AppState::startupErrorMessageChanged, this, &AccountActions::startupErrorChanged);
    connect(state, &AppState::removedAccountEmailChanged, this, &AccountActions::removedAccountEmailChanged);
}

bool AccountActions::hasStartupError() const
{
    return m_state && m_state->startupErrorMessage().has_value();
}

bool AccountActions::hasRemovedAccountEmail() const
{
    // The optional is tested before it is dereferenced, so an unset address and an empty one both
    // give false.
    return m_state && m_state->removedAccountEmail() && !m_state->removedAccountEmail()->isEmpty();
}

bool AccountActions::hasEntries() const
{
    return m_state && !m_state->providers().isEmpty();
}

QString AccountActions::signOutWarning() const
{
    return m_state ? m_state->signOutWarningText() : QString();
}

QString AccountActions::accountRemovedExplanation()
{
    return AppState::accountRemovedExplanation();
}

QString AccountActions::linkIfValid(const QString &text)
{
    // Strict mode rejects malformed text instead of repairing it. Scheme and host are then
    // required as well: a bare "terms.html" is a valid relative URL but has no scheme, and a
    // "mailto:" address has no host, so both come back empty.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    return url.toString();
}

QString AccountActions::termsURL()
{
    return linkIfValid(KivoConfiguration::termsURL());
}

QString AccountActions::privacyURL()
{
    return linkIfValid(KivoConfiguration::privacyURL());
}

QString AccountActions::localLockSubtitle()
{
    return PlatformWording::localLockSubtitle();
}

QString AccountActions::localUnlockButton()
{
    return PlatformWording::localUnlockButton();
}

void AccountActions::retryStartup()
{
    if (!m_state)
        return;
    // Cleared before the task starts, so the card's error is gone while the account is still being
    // checked.
    m_state->setStartupErrorMessage(std::nullopt);
    spawnStateAction(m_state, [](AppState &state) { return state.refreshAccount(); });
}

void AccountActions::signOut()
{
    // From the next turn of the event loop: the alert that asked has closed
    // before the screen it sits on goes away with the sign-out.
    spawnStateAction(m_state, [](AppState &state) -> QCoro::Task<void> {
        state.signOut();
        co_return;
    });
}

void AccountActions::unlockVault()
{
    spawnStateAction(m_state, [](AppState &state) { return state.unlockLocalVault(); });
}

AccountActions *AccountActions::create(QQmlEngine *, QJSEngine *)
{
    // Created without a parent: the QML engine takes ownership of a singleton that its create
    // function returns.
    return new AccountActions(AppStateForeign::instance());
}
