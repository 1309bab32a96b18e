// Launch: the bootstrap that picks the first screen, opening the vault from
// the cache file, the in-memory sign-out, the start-up error with its retry, and
// what a failed account refresh falls back to.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateFailures.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KeychainError.h"
#include "core/LaunchRoute.h"
#include <QFileInfo>

QList<KeychainItemQuery> AppState::launchKeychainItems(const QString &keychainService)
{
    using Account = KeychainStore::Account;
    // The stores the launch reads through name their items the same way.
    const KeychainStore keychain(keychainService, std::nullopt, true, KeychainBackends::platformDefault());
    QList<KeychainItemQuery> items;
    // The constructor's lock setting, the stored session, the owner the route
    // is chosen by, then the owner again and the key as the cached vault opens.
    for (const Account account :
        { Account::localLockEnabled, Account::sessionUserID, Account::sessionEmail,
            Account::sessionRefreshToken, Account::vaultKeyOwner, Account::vaultKeyOwner, Account::vaultKey })
        items.append(keychain.itemQuery(account));
    return items;
}

QCoro::Task<void> AppState::bootstrap()
{
    // A lock this computer can no longer use is turned off before anything shows.
    refreshLocalVaultProtectionAvailability();
    // The first entry into the vault after launch asks for the lock, whichever
    // way it comes: a launch route, or the start-up retry after a failed read
    // of the stored session. Signing out or in clears it.
    m_launchLockPending = true;

    // A sign-out the keyring kept items of is finished first; while they are
    // still there, nobody is signed in from them.
    if (!completePendingSignOut()) {
        resetToSignedOut();
        setErrorMessage(PlatformWording::signOutLeftItemsInKeyring());
        m_hasBootstrapped = true;
        co_return;
    }

    std::optional<AuthSession> stored;
    try {
        stored = m_localSessionStore.load();
    } catch (const KeychainError &error) {
        if (error.code() != KeychainError::Code::itemNotFound) {
            setStartupError(userMessage(std::current_exception()));
            scheduleStartupRetry();
            m_hasBootstrapped = true;
            co_return;
        }
    } catch (...) {
        setStartupError(userMessage(std::current_exception()));
        scheduleStartupRetry();
        m_hasBootstrapped = true;
        co_return;
    }

    std::optional<QString> owner;
    try {
        owner = m_keychain.string(KeychainStore::Account::vaultKeyOwner);
    } catch (...) {
        // No readable owner counts as none.
    }

    const auto hasCache = [this](const QString &userID) { return hasLocalVaultCache(userID); };
    const LaunchRoute route
        = LaunchRoute::resolve(stored ? std::optional(stored->userID) : std::nullopt, owner, hasCache);

    switch (route.kind()) {
    case LaunchRoute::Kind::cachedVault:
        if (!route.sessionExpired()) {
            m_currentSession = stored;
            m_launchLockPending = true;
            loadCachedVault(route.userID(), false);
            m_hasBootstrapped = true;
            co_await refreshAccount();
        } else {
            m_currentSession.reset();
            m_launchLockPending = true;
            const bool opened = loadCachedVault(route.userID(), true);
            m_hasBootstrapped = true;
            if (!opened)
                resetToSignedOut();
        }
        break;
    case LaunchRoute::Kind::onlineCheck:
        m_currentSession = stored;
        m_launchLockPending = true;
        m_hasBootstrapped = true;
        co_await refreshAccount();
        break;
    case LaunchRoute::Kind::welcome:
        resetToSignedOut();
        m_hasBootstrapped = true;
        break;
    }
}

bool AppState::hasLocalVaultCache(const QString &userID) const
{
    const auto path = m_vaultCacheStore.cacheFilePath(userID);
    return path && QFileInfo::exists(*path);
}

bool AppState::loadCachedVault(const QString &userID, bool sessionExpired)
{
    // The store refuses a file that is missing, unreadable, not valid or of another user.
    const auto cache = m_vaultCacheStore.load(userID);
    if (!cache)
        return false;
    const auto vaultKey = loadVaultKey(userID);
    if (!vaultKey)
        return false;

    setAccount(AccountProfile::fromCachedAccount(*cache));
    m_cachedEntries = cache->entries;
    m_hasLoadedEntries = true;
    decryptEntries(m_cachedEntries, *vaultKey);
    setStartupErrorMessage(std::nullopt);
    if (sessionExpired) {
        m_expiredSessionUserID = userID;
        setSessionExpiredEmail(cache->account.email);
    }
    enterVaultReady();
    return true;
}

void AppState::resetToSignedOut()
{
    cancelProvidersPolling();
    m_removedAccountUserID.reset();
    setRemovedAccountEmail(std::nullopt);
    m_currentSession.reset();
    m_cachedIDToken.reset();
    clearCachedVaultKey();
    m_expiredSessionUserID.reset();
    setSessionExpiredEmail(std::nullopt);
    setAccount(std::nullopt);
    setProviders({});
    m_cachedEntries.clear();
    m_hasLoadedEntries = false;
    setUndecryptableEntryCount(0);
    setStartupErrorMessage(std::nullopt);
    setIsOffline(false);
    setIsLocalVaultUnlockRequired(false);
    m_launchLockPending = false;
    setPhase(Phase::signedOut);
}

void AppState::setStartupError(const QString &message)
{
    setStartupErrorMessage(message);
    setPhase(Phase::checkingAccount);
}

void AppState::scheduleStartupRetry()
{
    cancelStartupRetry();
    QPointer<AppState> weak(this);
    std::shared_ptr<Sleeper> sleeper = m_sleeper;
    m_startupRetryTask = AsyncTask::spawn([weak, sleeper]() -> QCoro::Task<void> {
        try {
            co_await sleeper->sleep(startupRetryDelay);
        } catch (const CancellationError &) {
            // The checks below decide.
        }
        if (TaskContext::isCancelled() || !weak)
            co_return;
        if (weak->m_phase != Phase::checkingAccount || !weak->m_startupErrorMessage)
            co_return;
        co_await weak->refreshAccount();
    });
}

void AppState::handleRefreshFailure(const std::exception_ptr &error, const QString &userID)
{
    // The ID token was refused even when new: the server answered, so this is
    // no lost connection, and only signing in again can help.
    const bool refused = AppStateFailures::isAuthenticationRefusal(error);
    if (m_phase == Phase::vaultReady) {
        // The vault is already shown: a denied permission is worth a message, the
        // rest is the offline state.
        if (refused)
            setErrorMessage(ErrorMessages::accountDataSentence());
        else if (AppStateFailures::is(error, AppStateError::Code::permissionDenied))
            setErrorMessage(userMessage(error));
        else
            setIsOffline(true);
        return;
    }
    if (loadCachedVault(userID, false)) {
        if (refused)
            setErrorMessage(ErrorMessages::accountDataSentence());
        else
            setIsOffline(true);
        return;
    }
    const QString message = refused ? ErrorMessages::accountDataSentence() : userMessage(error);
    if (m_phase == Phase::checkingAccount) {
        setStartupError(message);
        scheduleStartupRetry();
    } else {
        setErrorMessage(message);
    }
}

void AppState::cancelProvidersPolling()
{
    if (m_providersPollingTask)
        m_providersPollingTask->cancel();
    m_providersPollingTask.reset();
}

void AppState::cancelStartupRetry()
{
    if (m_startupRetryTask)
        m_startupRetryTask->cancel();
    m_startupRetryTask.reset();
}
