// The backup of the recovery passphrase in the synchronised keychain items of
// its own store, and restoring it after the device owner confirmed.
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KeychainError.h"

// Keeps one recovery passphrase per user in a synchronised keychain store and gives it back after
// local authentication. Saving, restoring and account deletion build the item name here from the
// user ID, so a changed prefix would leave existing backups unfound. Saving reports through its
// bool and a message, restoring through an optional that is empty on refusal or failure.
QString AppState::recoveryBackupAccountName(const QString &userID)
{
    return QStringLiteral("recovery-passphrase.") + userID;
}

bool AppState::saveRecoveryPassphraseToICloud(const RecoveryPhraseBackupPrompt &prompt)
{
    try {
        m_recoveryPhraseBackupStore.setSynchronizable(
            prompt.passphrase, recoveryBackupAccountName(prompt.userID));
    } catch (...) {
        setErrorMessage(userMessage(std::current_exception()));
        return false;
    }
    setInfoMessage(PlatformWording::recoveryBackupSaved());
    return true;
}

QCoro::Task<std::optional<QString>> AppState::restoreRecoveryPassphraseFromICloud()
{
    if (!m_currentSession) {
        setErrorMessage(QStringLiteral("Sign in to Kivo before restoring a recovery backup."));
        co_return std::nullopt;
    }
    // Copied before the wait, because the session can be replaced or reset while the prompt is
    // open and the item must belong to the user who asked.
    const QString userID = m_currentSession->userID;
    QPointer<AppState> weak(this);
    const bool confirmed = co_await authenticateLocally(PlatformWording::recoveryBackupRestoreReason());
    if (!confirmed || !weak)
        co_return std::nullopt;
    // The user may have signed out, or another in, while the prompt was open.
    if (!m_currentSession || m_currentSession->userID != userID)
        co_return std::nullopt;
    try {
        const QString passphrase
            = m_recoveryPhraseBackupStore.synchronizableString(recoveryBackupAccountName(userID));
        setInfoMessage(PlatformWording::recoveryBackupRestored());
        co_return passphrase;
    } catch (const KeychainError &error) {
        // A missing item gets its own wording; other keychain errors share the general path, and
        // both return an empty optional.
        if (error.code() == KeychainError::Code::itemNotFound) {
            setErrorMessage(PlatformWording::recoveryBackupMissing());
            co_return std::nullopt;
        }
        setErrorMessage(userMessage(std::current_exception()));
    } catch (...) {
        setErrorMessage(userMessage(std::current_exception()));
    }
    co_return std::nullopt;
}
