/*
 * Keeps its own copy of the offered passphrase, so the sheet's text outlives the offer in the
 * state. Changes of the offer refresh the copy, while the lock only decides whether passphrase()
 * and copy() may use it. dismiss() removes the offer from the state and leaves the copy alone.
 */
#include "Kivo/qml/recovery/RecoveryBackupPresenter.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/state/AppState.h"

RecoveryBackupPresenter::RecoveryBackupPresenter(QObject *parent)
    : RecoveryBackupPresenter(AppStateForeign::instance(),
        DesktopServices::current() ? DesktopServices::current()->copier() : nullptr, parent)
{ }

RecoveryBackupPresenter::RecoveryBackupPresenter(AppState *state, ConcealedCopier *copier, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_copier(copier)
{
    if (!state)
        return;
    auto read = [this] {
        // The sheet keeps showing the offer it opened with while it closes.
        if (m_state && m_state->pendingRecoveryPhraseBackup()
            && m_state->pendingRecoveryPhraseBackup()->passphrase != m_passphrase) {
            m_passphrase = m_state->pendingRecoveryPhraseBackup()->passphrase;
            emit passphraseChanged();
        }
    };
    connect(state, &AppState::pendingRecoveryPhraseBackupChanged, this, read);
    // The stored text does not change with the lock, but what passphrase() returns does, so
    // bindings must read it again.
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this,
        &RecoveryBackupPresenter::passphraseChanged);
    // An offer made before this object existed sends no signal to it, so the first value is
    // fetched by hand.
    read();
}

bool RecoveryBackupPresenter::isLocked() const
{
    return m_state && m_state->isLocalVaultUnlockRequired();
}

QString RecoveryBackupPresenter::passphrase() const
{
    return isLocked() ? QString() : m_passphrase;
}

void RecoveryBackupPresenter::copy()
{
    if (isLocked())
        return;
    if (m_copier && !m_passphrase.isEmpty())
        m_copier->copy(m_passphrase, KivoClipboard::secretSeconds);
    if (!m_copied) {
        m_copied = true;
        emit copiedChanged();
    }
}

void RecoveryBackupPresenter::dismiss()
{
    // With no offer left, a repeated call ends here and does not run the prompt check again.
    if (!m_state || !m_state->pendingRecoveryPhraseBackup())
        return;
    // The offer is removed first, so the check that follows no longer finds it pending.
    m_state->setPendingRecoveryPhraseBackup(std::nullopt);
    m_state->checkPendingPrompts();
}
