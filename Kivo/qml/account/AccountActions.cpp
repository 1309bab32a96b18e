#include "Kivo/qml/account/AccountActions.h"

#include "Kivo/async/AsyncTask.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KivoConfiguration.h"

#include <QUrl>

AccountActions::AccountActions(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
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
    m_state->setStartupErrorMessage(std::nullopt);
    QPointer<AppState> state(m_state);
    auto body = [state]() -> QCoro::Task<void> {
        if (state)
            co_await state->refreshAccount();
    };
    AsyncTask::spawn(std::move(body));
}

void AccountActions::signOut()
{
    // From the next turn of the event loop: the alert that asked has closed
    // before the screen it sits on goes away with the sign-out.
    QPointer<AppState> state(m_state);
    auto body = [state]() -> QCoro::Task<void> {
        if (state)
            state->signOut();
        co_return;
    };
    AsyncTask::spawn(std::move(body));
}

void AccountActions::unlockVault()
{
    QPointer<AppState> state(m_state);
    auto body = [state]() -> QCoro::Task<void> {
        if (state)
            co_await state->unlockLocalVault();
    };
    AsyncTask::spawn(std::move(body));
}

AccountActions *AccountActions::create(QQmlEngine *, QJSEngine *)
{
    return new AccountActions(AppStateForeign::instance());
}
