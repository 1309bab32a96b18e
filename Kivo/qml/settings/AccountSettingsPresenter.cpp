/*
 * Answers the Account tab's questions by reading the application state at the moment of asking,
 * and keeps nothing but a guarded pointer to it. The state's published changes come back as
 * changed(), which makes QML read the properties again. Both actions start asynchronous work on
 * the state and hand nothing back, so what they achieve shows only through those properties.
 */
#include "Kivo/qml/settings/AccountSettingsPresenter.h"

#include "Kivo/async/AsyncTask.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/qml/settings/PublishedState.h"
#include "Kivo/state/AppState.h"

AccountSettingsPresenter::AccountSettingsPresenter(QObject *parent)
    : AccountSettingsPresenter(AppStateForeign::instance(), parent)
{ }

AccountSettingsPresenter::AccountSettingsPresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    relayPublishedChanges(state, this);
}

bool AccountSettingsPresenter::isSignedIn() const
{
    return m_state && m_state->account().has_value();
}

QString AccountSettingsPresenter::email() const
{
    // isSignedIn() covers both a missing state and a missing account, so the dereference is valid
    // here.
    return isSignedIn() ? m_state->account()->email : QString();
}

bool AccountSettingsPresenter::canSendPasswordReset() const
{
    return isSignedIn() && !m_state->isBusy();
}

bool AccountSettingsPresenter::offersExportFirst() const
{
    return isSignedIn() && !m_state->providers().isEmpty();
}

bool AccountSettingsPresenter::deletionAsksOwnerFirst() const
{
    return m_state && m_state->isLocalVaultUnlockRequired();
}

QString AccountSettingsPresenter::errorMessage() const
{
    return isSignedIn() ? m_state->errorMessage().value_or(QString()) : QString();
}

QString AccountSettingsPresenter::infoMessage() const
{
    return isSignedIn() ? m_state->infoMessage().value_or(QString()) : QString();
}

QString AccountSettingsPresenter::signedOutHint()
{
    return QStringLiteral("Sign in to Kivo to see your account here.");
}

void AccountSettingsPresenter::sendPasswordReset()
{
    if (!isSignedIn())
        return;
    spawnStateAction(m_state, [email = email()](AppState &state) { return state.sendPasswordReset(email); });
}

void AccountSettingsPresenter::deleteAccount()
{
    if (!m_state)
        return;
    // The task holds its own guarded pointer and never this presenter, so closing the tab does not
    // disturb it.
    AsyncTask::spawn([state = m_state]() -> QCoro::Task<void> {
        if (!state)
            co_return;
        if (state->isLocalVaultUnlockRequired()) {
            const bool confirmed = co_await state->authenticateLocally(deletionReason, false);
            // The state may be destroyed while the owner is being asked; the guarded pointer is
            // then null.
            if (!confirmed || !state)
                co_return;
        }
        co_await state->deleteAccount();
    });
}
