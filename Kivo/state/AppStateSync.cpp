// Keeping the entries in step with the backend: the activation refresh with
// its throttles, the cheap revision check, the full entry read, the visible
// windows and the polling task.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateFailures.h"
#include "Kivo/state/ErrorMessages.h"

QCoro::Task<void> AppState::refreshIfStale()
{
    if (!m_hasBootstrapped) {
        if (AsyncTaskPtr bootstrap = m_bootstrapTask)
            co_await bootstrap->wait();
        co_return;
    }
    if (AsyncTaskPtr refresh = m_accountRefreshTask) {
        co_await refresh->wait();
        co_return;
    }
    if (!m_currentSession)
        co_return;
    if (m_startupErrorMessage) {
        co_await refreshAccount();
        co_return;
    }
    if (m_lastSyncCheckAt && now() - *m_lastSyncCheckAt < syncCheckThrottle && !m_isOffline)
        co_return;

    switch (m_phase) {
    case Phase::signedOut:
        co_return;
    case Phase::vaultReady:
        co_await syncProviders();
        co_return;
    case Phase::checkingAccount:
    case Phase::recoverySetup:
    case Phase::recoveryUnlock:
        if (!m_lastAccountRefreshAt || now() - *m_lastAccountRefreshAt > accountCheckAgeOutsideVault)
            co_await refreshAccount();
        co_return;
    }
}

QCoro::Task<void> AppState::syncProviders()
{
    if (m_phase != Phase::vaultReady || m_accountRefreshTask || !m_currentSession)
        co_return;
    const AuthSession session = *m_currentSession;
    const auto vaultKey = loadVaultKey(session.userID);
    if (!vaultKey)
        co_return;

    m_lastSyncCheckAt = now();
    if (m_isOffline || !m_lastAccountRefreshAt || now() - *m_lastAccountRefreshAt > fullRefreshAge) {
        co_await refreshAccount();
        co_return;
    }
    QPointer<AppState> weak(this);
    AuthSession checked = session;
    std::exception_ptr failure;
    for (int attempt = 1;; ++attempt) {
        failure = nullptr;
        try {
            const RefreshedAuthSession refreshed = co_await validIDToken(checked);
            const FirestoreDocument document
                = co_await fetchAccountDocument(refreshed.stored.userID, refreshed.idToken);
            const AccountProfile profile = AccountProfile::fromDocument(document, refreshed.stored.email);
            co_await checkVaultRevision(profile, refreshed, *vaultKey);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!weak)
            co_return;
        if (!retriesWithNewIDToken(failure, attempt, checked.userID))
            break;
        checked = *m_currentSession;
    }
    if (failure)
        routeSyncFailure(failure, checked);
}

QCoro::Task<void> AppState::checkVaultRevision(
    AccountProfile fetched, RefreshedAuthSession session, QByteArray vaultKey)
{
    const QString userID = session.stored.userID;
    if (!m_currentSession || m_currentSession->userID != userID)
        co_return;

    const std::optional<QString> oldRevision = m_account ? m_account->vaultRevision : std::nullopt;
    // Everything else of the account is current at once; the revision keeps
    // naming the entries on this computer until they are read.
    AccountProfile published = fetched;
    published.vaultRevision = oldRevision;
    setAccount(published);

    const bool fullReadDue
        = !m_lastFullProviderFetchAt || now() - *m_lastFullProviderFetchAt > fullEntryReadAge;
    const bool revisionChanged = oldRevision != fetched.vaultRevision;
    if (!revisionChanged && !fullReadDue) {
        setIsOffline(false);
        co_return;
    }

    if (m_account) {
        AccountProfile advanced = *m_account;
        advanced.vaultRevision = fetched.vaultRevision;
        setAccount(advanced);
    }
    QPointer<AppState> weak(this);
    const std::exception_ptr failure = (co_await tryReloadProviders(session, vaultKey)).failure;
    if (!weak || !failure)
        co_return;
    // Put the old revision back so the next check sees the change again. Only
    // on this user's account: another user may have signed in meanwhile.
    if (m_account && m_account->id == userID) {
        AccountProfile restored = *m_account;
        restored.vaultRevision = oldRevision;
        setAccount(restored);
    }
    std::rethrow_exception(failure);
}

void AppState::routeSyncFailure(const std::exception_ptr &error, const AuthSession &session)
{
    // The offline flag is the whole report, but for an ID token refused even
    // when new: the server answered, and only signing in again can help. A
    // request aborted because its own task was cancelled is not a connectivity
    // failure.
    if (isCancellation(error))
        return;
    if (AppStateFailures::isAuthenticationRefusal(error)) {
        setErrorMessage(ErrorMessages::accountDataSentence());
        return;
    }
    const auto code = AppStateFailures::appStateErrorCode(error);
    if (code == AppStateError::Code::permissionDenied)
        return;
    if (code == AppStateError::Code::sessionExpired) {
        handleSessionEnded(session);
        return;
    }
    if (code == AppStateError::Code::accountGone) {
        handleAccountRemoved(session);
        return;
    }
    setIsOffline(true);
}

QCoro::Task<void> AppState::reloadProviders(RefreshedAuthSession session, QByteArray vaultKey)
{
    const QList<CachedEntry> entries = co_await listProviderDocuments(session);
    ensureSessionBelongsTo(session.stored.userID);
    m_cachedEntries = entries;
    m_hasLoadedEntries = true;
    decryptEntries(entries, vaultKey);
    m_lastFullProviderFetchAt = now();
    persistLocalVaultCache();
}

QCoro::Task<AppState::ReloadOutcome> AppState::tryReloadProviders(
    RefreshedAuthSession session, QByteArray vaultKey)
{
    QPointer<AppState> weak(this);
    std::exception_ptr failure;
    try {
        co_await reloadProviders(session, vaultKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak && !failure)
        setIsOffline(false);
    co_return ReloadOutcome { failure };
}

void AppState::setSurface(const QString &surface, bool visible)
{
    const bool wasEmpty = m_visibleSurfaces.isEmpty();
    if (visible)
        m_visibleSurfaces.insert(surface);
    else
        m_visibleSurfaces.remove(surface);
    // A sleep already begun keeps its length: restart so the new interval counts now.
    if (wasEmpty != m_visibleSurfaces.isEmpty() && m_providersPollingTask) {
        cancelProvidersPolling();
        startProvidersPollingIfNeeded();
    }
}

void AppState::startProvidersPollingIfNeeded()
{
    if (m_providersPollingTask || !m_currentSession)
        return;
    QPointer<AppState> weak(this);
    m_providersPollingTask
        = AsyncTask::spawn([weak]() -> QCoro::Task<void> { co_await runProvidersPolling(weak); });
}

QCoro::Task<void> AppState::runProvidersPolling(QPointer<AppState> state)
{
    if (!state)
        co_return;
    // The sleeper outlives the state's own pointer for as long as a sleep lasts.
    const std::shared_ptr<Sleeper> sleeper = state->m_sleeper;
    for (;;) {
        if (TaskContext::isCancelled())
            co_return;
        const double interval
            = state && state->m_visibleSurfaces.isEmpty() ? pollIntervalHidden : pollIntervalVisible;
        try {
            co_await sleeper->sleep(interval);
        } catch (const CancellationError &) {
            // The check below ends the loop.
        }
        if (TaskContext::isCancelled() || !state)
            co_return;
        co_await state->syncProviders();
    }
}
