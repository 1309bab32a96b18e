/*
 * Holds the two typed texts and derives everything else on demand from them and from the state's
 * phase and busy flag. The setters and the state's signals announce changed, on which the screen
 * reads the derived values again. submit() then hands the passphrase to the state as a task.
 */
#include "Kivo/qml/recovery/RecoveryPresenter.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/NewPassphrase.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

RecoveryPresenter::RecoveryPresenter(QObject *parent)
    : RecoveryPresenter(AppStateForeign::instance(), parent)
{ }

RecoveryPresenter::RecoveryPresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (!state)
        return;
    connect(state, &AppState::phaseChanged, this, &RecoveryPresenter::changed);
    connect(state, &AppState::isBusyChanged, this, &RecoveryPresenter::changed);
}

void RecoveryPresenter::setPassphrase(const QString &passphrase)
{
    if (passphrase == m_passphrase)
        return;
    // An error about the previous attempt no longer fits once the text differs. Setting the same
    // text again returns above and leaves the error up.
    m_passphrase = passphrase;
    if (m_state)
        m_state->setErrorMessage(std::nullopt);
    emit passphraseChanged();
    emit changed();
}

void RecoveryPresenter::setConfirmPassphrase(const QString &confirmPassphrase)
{
    if (confirmPassphrase == m_confirmPassphrase)
        return;
    // A mismatch shows through the hint; the error message stays.
    m_confirmPassphrase = confirmPassphrase;
    emit confirmPassphraseChanged();
    emit changed();
}

bool RecoveryPresenter::isSetupMode() const
{
    return m_state && m_state->phase() == AppState::Phase::recoverySetup;
}

NewPassphrase RecoveryPresenter::typed() const
{
    return { m_passphrase, m_confirmPassphrase };
}

bool RecoveryPresenter::passphrasesMatch() const
{
    return typed().matches();
}

QString RecoveryPresenter::passphraseHint() const
{
    // A warning about the typed pair takes the place of the general advice, whose %1 becomes 12.
    // hintIsWarning() makes the same test, so text and styling agree.
    if (const auto warning = typed().warning())
        return *warning;
    return QStringLiteral(
        "At least %1 characters, e.g. a few unrelated words. If you forget it and lose all your "
        "devices, your vault can't be recovered.")
        .arg(minimumPassphraseLength);
}

bool RecoveryPresenter::hintIsWarning() const
{
    return typed().warning().has_value();
}

bool RecoveryPresenter::isBusy() const
{
    return m_state && m_state->isBusy();
}

bool RecoveryPresenter::canSubmit() const
{
    if (isBusy() || m_passphrase.isEmpty())
        return false;
    // Unlocking needs only some text, because the passphrase was chosen earlier; the confirmation
    // field and the rule for new passphrases count in setup alone.
    if (!isSetupMode())
        return true;
    return typed().isAcceptable();
}

QString RecoveryPresenter::badgeSymbol() const
{
    // Any phase other than recoverySetup, or no state at all, gives the unlock look here and in
    // the texts below.
    return isSetupMode() ? QStringLiteral("key.fill") : QStringLiteral("lock.open.rotation");
}

QString RecoveryPresenter::title() const
{
    return isSetupMode() ? QStringLiteral("Set Recovery Passphrase") : QStringLiteral("Unlock Vault");
}

QString RecoveryPresenter::subtitle() const
{
    if (isSetupMode())
        return QStringLiteral(
            "This is the first Kivo device for your account. Create one recovery passphrase and "
            "store it safely.");
    return PlatformWording::recoveryUnlockSubtitle();
}

QString RecoveryPresenter::primaryLabel() const
{
    return isSetupMode() ? QStringLiteral("Create Vault") : QStringLiteral("Unlock Vault");
}

void RecoveryPresenter::submit()
{
    // The submit rule is enforced here too, so a call that does not come from an enabled button
    // cannot get past it. The task takes a copy of the passphrase, and typing on afterwards does
    // not alter what is sent.
    if (!m_state || !canSubmit())
        return;
    // The phase is read when the task runs, not when it was asked for.
    spawnStateAction(m_state, [passphrase = m_passphrase](AppState &state) {
        return state.phase() == AppState::Phase::recoverySetup
            ? state.setUpRecoveryPassphrase(passphrase)
            : state.unlockWithRecoveryPassphrase(passphrase);
    });
}
