/*
 * Runs the change-passphrase sheet in two stages: while typing, hints and warnings are worked out
 * afresh from the two fields; after a successful submit, m_result switches the sheet to showing
 * the new passphrase. Busy, error and lock conditions are read from the application state, whose
 * published changes are relayed as changed(). What the sheet itself owns (the fields, the result,
 * the refusal and copied flags) emits changed() by hand when it is set.
 */
#include "Kivo/qml/settings/ChangePassphrasePresenter.h"

#include "Kivo/async/AsyncTask.h"
#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/qml/NewPassphrase.h"
#include "Kivo/qml/settings/PublishedState.h"
#include "Kivo/state/AppState.h"

ChangePassphrasePresenter::ChangePassphrasePresenter(QObject *parent)
    : ChangePassphrasePresenter(AppStateForeign::instance(), parent)
{ }

ChangePassphrasePresenter::ChangePassphrasePresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    relayPublishedChanges(state, this);
}

QString ChangePassphrasePresenter::hiddenResultText()
{
    return QStringLiteral("Unlock Kivo to see the new passphrase again.");
}

QString ChangePassphrasePresenter::refusalMessage()
{
    return QStringLiteral("Unlock your vault on this device before changing the recovery passphrase.");
}

void ChangePassphrasePresenter::setPassphrase(const QString &text)
{
    // Unchanged text ends here, so a field bound both ways to this property does not keep
    // notifying itself.
    if (text == m_passphrase)
        return;
    m_passphrase = text;
    emit changed();
}

void ChangePassphrasePresenter::setConfirmPassphrase(const QString &text)
{
    if (text == m_confirmPassphrase)
        return;
    m_confirmPassphrase = text;
    emit changed();
}

NewPassphrase ChangePassphrasePresenter::typed() const
{
    // Both fields are judged together in a fresh value, so no verdict can lag behind the text.
    return { m_passphrase, m_confirmPassphrase };
}

bool ChangePassphrasePresenter::passphrasesMatch() const
{
    return typed().matches();
}

QString ChangePassphrasePresenter::hint() const
{
    if (const auto warning = typed().warning())
        return *warning;
    return QStringLiteral("At least ") + QString::number(12)
        + QStringLiteral(" characters, e.g. a few unrelated words.");
}

bool ChangePassphrasePresenter::hintWarns() const
{
    return typed().warning().has_value();
}

bool ChangePassphrasePresenter::passphraseFieldWarns() const
{
    return typed().issue().has_value();
}

bool ChangePassphrasePresenter::confirmFieldWarns() const
{
    return !typed().matches();
}

bool ChangePassphrasePresenter::canSubmit() const
{
    return !isBusy() && typed().isAcceptable();
}

bool ChangePassphrasePresenter::isBusy() const
{
    return m_state && m_state->isBusy();
}

QString ChangePassphrasePresenter::submitTitle() const
{
    return isBusy() ? QStringLiteral("Changing…") : QStringLiteral("Change Passphrase");
}

QString ChangePassphrasePresenter::formMessage() const
{
    // An error from the state wins over the refusal, which is shown only when the state itself
    // said nothing.
    if (m_state && m_state->errorMessage())
        return *m_state->errorMessage();
    return m_refused ? refusalMessage() : QString();
}

bool ChangePassphrasePresenter::isResultHidden() const
{
    return m_result && m_state && m_state->isLocalVaultUnlockRequired();
}

QString ChangePassphrasePresenter::resultText() const
{
    if (!m_result)
        return QString();
    return isResultHidden() ? hiddenResultText() : m_result->passphrase;
}

QString ChangePassphrasePresenter::resultMessage() const
{
    return m_state ? m_state->errorMessage().value_or(QString()) : QString();
}

void ChangePassphrasePresenter::formAppeared()
{
    // Both messages read the state's shared error, so one left over would otherwise appear in this
    // form.
    if (m_state)
        m_state->setErrorMessage(std::nullopt);
}

void ChangePassphrasePresenter::submit()
{
    // canSubmit() does not look at the result, so a second submit after a success has to be
    // stopped here.
    if (!m_state || !canSubmit() || m_result)
        return;
    // Drops the refusal of an earlier attempt, so its callout is gone while the new one runs.
    m_refused = false;
    emit changed();
    // The passphrase is copied into the task, so typing on during the change does not alter what
    // is sent.
    AsyncTask::spawn(
        [self = QPointer(this), state = m_state, passphrase = m_passphrase]() -> QCoro::Task<void> {
            if (!state)
                co_return;
            // The state refuses without a word while it cannot change the
            // passphrase here: another phase, the lock engaged, no session.
            const bool refusable = state->phase() != AppState::Phase::vaultReady
                || state->isLocalVaultUnlockRequired() || !state->currentSession();
            // The refusal conditions are read before this wait, because phase, lock and session
            // may be different once it ends.
            const auto result = co_await state->changeRecoveryPassphrase(passphrase);
            // The sheet or the state may be gone by now, and everything below uses both.
            if (!self || !state)
                co_return;
            // Without a result, an engaged lock and no error message give a refusal; the same lock
            // with an error message leaves m_refused false, and formMessage() shows the error.
            if (result)
                self->m_result = result;
            else
                self->m_refused = refusable && !state->errorMessage().has_value();
            emit self->changed();
        });
}

void ChangePassphrasePresenter::copyPassphrase()
{
    if (!m_result || isResultHidden())
        return;
    if (DesktopServices *services = DesktopServices::current())
        services->copier()->copy(m_result->passphrase, KivoClipboard::secretSeconds);
    m_copied = true;
    emit changed();
}
