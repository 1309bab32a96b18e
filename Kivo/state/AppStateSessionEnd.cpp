// How a sign-in ends, and how much local data each way keeps: an expired
// sign-in keeps the vault readable, a removed account keeps its codes until the
// user removes them, sign-out removes the session, the vault key and the cache
// files, and account deletion also removes the passphrase backup.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/PlatformWording.h"

#include "Kivo/async/BackgroundWork.h"

#include "core/KeychainPromptCancellation.h"
#include "core/KivoConfiguration.h"
#include <QFile>

// What an ended session and a removed account both leave behind: no background
// work, no stored sign-in, no token and no pairing; the vault key stays.
void AppState::forgetEndedSession()
{
    cancelProvidersPolling();
    cancelStartupRetry();
    m_localSessionStore.clear();
    m_currentSession.reset();
    m_cachedIDToken.reset();
    clearDesktopPairing();
    m_mobilePairingSecrets.clear();
    setIsOffline(false);
}

void AppState::handleSessionEnded(const AuthSession &session)
{
    if (!m_currentSession || m_currentSession->userID != session.userID)
        return;
    forgetEndedSession();

    // Keep the open vault readable, and its file current for the next launch.
    if (m_phase == Phase::vaultReady && loadVaultKey(session.userID)) {
        m_expiredSessionUserID = session.userID;
        setSessionExpiredEmail(m_account ? m_account->email : session.email);
        persistLocalVaultCache();
        return;
    }
    if (loadCachedVault(session.userID, true))
        return;
    resetToSignedOut();
    setErrorMessage(QStringLiteral("Your session has ended. Sign in again to continue."));
}

void AppState::handleAccountRemoved(const AuthSession &session)
{
    if (!m_currentSession || m_currentSession->userID != session.userID)
        return;

    bool keepCodes = m_phase == Phase::vaultReady && loadVaultKey(session.userID) && !m_providers.isEmpty();
    if (!keepCodes)
        keepCodes = loadCachedVault(session.userID, false) && !m_providers.isEmpty();
    if (!keepCodes) {
        signOut(
            PlatformWording::accountGone(KivoConfiguration::supportEmail()), SignOutReason::accountRemoved);
        return;
    }

    forgetEndedSession();
    setIsLocalVaultUnlockRequired(false);
    m_removedAccountUserID = session.userID;
    setRemovedAccountEmail(m_account ? m_account->email : session.email);
}

void AppState::signOut(const std::optional<QString> &message, SignOutReason reason)
{
    cancelProvidersPolling();
    cancelStartupRetry();
    cancelSignOutCompletion();

    QStringList userIDs;
    const auto collect = [&userIDs](const std::optional<QString> &userID) {
        if (userID && !userIDs.contains(*userID))
            userIDs.append(*userID);
    };
    collect(m_currentSession ? std::optional(m_currentSession->userID) : std::nullopt);
    collect(m_expiredSessionUserID);
    collect(m_removedAccountUserID);
    try {
        collect(m_keychain.string(KeychainStore::Account::vaultKeyOwner));
    } catch (...) {
        // An unreadable owner counts as none.
    }

    m_removedAccountUserID.reset();
    setRemovedAccountEmail(std::nullopt);
    for (const QString &userID : std::as_const(userIDs)) {
        if (const auto path = m_vaultCacheStore.cacheFilePath(userID))
            QFile::remove(*path);
    }
    setProviders({});
    m_cachedEntries.clear();
    m_hasLoadedEntries = false;
    setSearchText(QString());
    setAccount(std::nullopt);
    setInfoMessage(std::nullopt);
    setErrorMessage(message);
    m_currentSession.reset();
    m_expiredSessionUserID.reset();
    setSessionExpiredEmail(std::nullopt);
    m_cachedIDToken.reset();
    clearCachedVaultKey();
    clearDesktopPairing();
    m_mobilePairingSecrets.clear();
    setPendingRecoveryPhraseBackup(std::nullopt);
    setPendingLocalVaultProtectionPrompt(std::nullopt);
    setIsLocalVaultUnlockRequired(false);
    m_launchLockPending = false;
    setStartupErrorMessage(std::nullopt);
    setIsOffline(false);
    setUndecryptableEntryCount(0);
    m_lastAccountRefreshAt.reset();
    m_lastFullProviderFetchAt.reset();
    m_lastSyncCheckAt.reset();

    const bool removed = deleteSignedOutItems();
    setPhase(Phase::signedOut);
    if (removed)
        return;
    if (reason == SignOutReason::accountRemoved)
        return;

    // A locked keyring kept the items. Until they are gone, nothing may sign
    // this user back in from them: the note makes every later read of the
    // stored session remove them first. Meanwhile the keyring is asked to
    // unlock (its own prompt, which waits for the user) and the removal tried
    // again.
    m_pendingSignOut.set();
    QPointer<AppState> weak(this);
    const KeychainStore keychain = m_localSessionStore.keychain();
    const std::shared_ptr<KeychainPromptCancellation> cancellation = m_keychainPromptCancellation;
    m_signOutCompletionTask = AsyncTask::spawn([weak, keychain, cancellation]() -> QCoro::Task<void> {
        auto askToUnlock = [keychain, cancellation] { return keychain.unlock(*cancellation); };
        try {
            co_await runInBackground(std::move(askToUnlock));
        } catch (const CancellationError &) {
            co_return;
        }
        if (TaskContext::isCancelled() || !weak)
            co_return;
        weak->finishSignOutAfterUnlock();
    });
}

bool AppState::deleteSignedOutItems() const
{
    const KeychainStore &items = m_localSessionStore.keychain();
    bool removed = true;
    for (const auto account : { KeychainStore::Account::sessionRefreshToken,
             KeychainStore::Account::sessionUserID, KeychainStore::Account::sessionEmail,
             KeychainStore::Account::vaultKey, KeychainStore::Account::vaultKeyOwner })
        removed = items.deleteItem(account) && removed;
    return removed;
}

void AppState::finishSignOutAfterUnlock()
{
    m_signOutCompletionTask.reset();
    // Whether or not the prompt was answered, the keyring may be open by now.
    if (deleteSignedOutItems()) {
        m_pendingSignOut.clear();
        return;
    }
    setErrorMessage(PlatformWording::signOutLeftItemsInKeyring());
}

bool AppState::completePendingSignOut()
{
    if (!m_pendingSignOut.isPending())
        return true;
    if (!deleteSignedOutItems())
        return false;
    m_pendingSignOut.clear();
    return true;
}

void AppState::cancelSignOutCompletion()
{
    if (m_signOutCompletionTask)
        m_signOutCompletionTask->cancel();
    m_signOutCompletionTask.reset();
}

QCoro::Task<bool> AppState::deleteAccount()
{
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> {
        if (!m_currentSession)
            throw AppStateError(AppStateError::Code::signedOut);
        const AuthSession session = *m_currentSession;
        const RefreshedAuthSession refreshed = co_await validIDToken(session);
        co_await callFunction(QStringLiteral("deleteAccount"), QJsonObject(), refreshed.idToken);
        m_recoveryPhraseBackupStore.deleteSynchronizable(recoveryBackupAccountName(session.userID));
    };
    QPointer<AppState> weak(this);
    const bool deleted = co_await runAction(std::move(work));
    if (!deleted || !weak)
        co_return false;
    signOut();
    setInfoMessage(QStringLiteral("Your Kivo account and all synced data were deleted."));
    co_return true;
}

QString AppState::signOutWarningText() const
{
    return PlatformWording::signOutWarning(!m_providers.isEmpty());
}

QString AppState::accountRemovedExplanation()
{
    return PlatformWording::accountRemovedExplanation(KivoConfiguration::supportEmail());
}
