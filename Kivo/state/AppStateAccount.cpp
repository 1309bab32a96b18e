// The account refresh: reads the account document, publishes the profile and
// derives the phase from it and from this computer's vault key; and the hand-over
// of the state to a newly signed-in user.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateFailures.h"

#include "core/KeychainError.h"

// Brings the shown account in line with the server. Requests for a refresh share one running task,
// whose passes find a session in memory or in the local store, get an ID token, fetch the user's
// document and publish the profile. Whether this computer holds the vault key then decides between
// loading the providers and a recovery phase. Failures become state changes instead of reaching
// the caller. Since the user can change during any wait, the session is checked again after a wait
// before results are published.
QCoro::Task<FirestoreDocument> AppState::fetchAccountDocument(QString userID, QString idToken)
{
    const HttpReply reply = co_await perform(
        firestoreRequest(firestoreDocumentURL(QStringLiteral("users/") + userID), idToken));
    validateRESTResponse(reply.data, reply.response, RESTService::firestore);
    co_return FirestoreDocument::decode(reply.data);
}

QCoro::Task<AccountProfile> AppState::fetchAccount(RefreshedAuthSession session)
{
    const FirestoreDocument document = co_await fetchAccountDocument(session.stored.userID, session.idToken);
    co_return AccountProfile::fromDocument(document, session.stored.email);
}

// Callers join the task that is already running, and each returns once that task ends. A call made
// during a pass sets the flag again, so the loop adds another pass: two calls during pass one lead
// to a single pass two, which serves both.
QCoro::Task<void> AppState::refreshAccount()
{
    m_accountRefreshRequested = true;
    AsyncTaskPtr task = m_accountRefreshTask;
    if (!task) {
        QPointer<AppState> weak(this);
        task = AsyncTask::spawn([weak]() -> QCoro::Task<void> {
            if (!weak)
                co_return;
            weak->setIsRefreshingAccount(true);
            do {
                // Cleared before the pass, not after it, so that a request arriving during the
                // pass is still seen by the loop condition.
                weak->m_accountRefreshRequested = false;
                try {
                    co_await weak->performAccountRefresh();
                } catch (...) {
                    // A pass reports through state; nothing may end the loop early.
                }
                if (!weak)
                    co_return;
            } while (weak->m_accountRefreshRequested);
            // No wait between the last check and these two, so a request either
            // reached this task or finds none and starts a new one.
            weak->setIsRefreshingAccount(false);
            weak->m_accountRefreshTask.reset();
        });
        m_accountRefreshTask = task;
    }
    co_await task->wait();
}

QCoro::Task<void> AppState::performAccountRefresh()
{
    cancelStartupRetry();

    AuthSession session;
    // The session in memory wins; the store is read only when there is none.
    if (m_currentSession) {
        session = *m_currentSession;
    } else {
        std::exception_ptr loadFailure;
        // Items a sign-out could not remove yet count as no session.
        bool missing = !completePendingSignOut();
        try {
            if (!missing)
                session = m_localSessionStore.load();
        } catch (const KeychainError &error) {
            // Only a missing item means signed out. Any other failure to read the store leaves the
            // sign-in unknown, so the state is not reset.
            missing = error.code() == KeychainError::Code::itemNotFound;
            loadFailure = std::current_exception();
        } catch (...) {
            loadFailure = std::current_exception();
        }
        if (missing) {
            // An expired session's vault stays as it is shown.
            if (!m_expiredSessionUserID)
                resetToSignedOut();
            co_return;
        }
        if (loadFailure) {
            // A vault already on screen stays usable without an error; in the other phases the
            // failure is shown and another try is scheduled.
            if (m_phase != Phase::vaultReady) {
                setStartupError(userMessage(loadFailure));
                scheduleStartupRetry();
            }
            co_return;
        }
        m_currentSession = session;
    }

    QPointer<AppState> weak(this);
    std::exception_ptr failure;
    // Runs at most twice, because retriesWithNewIDToken refuses once attempt is above 1.
    for (int attempt = 1;; ++attempt) {
        failure = nullptr;
        try {
            const RefreshedAuthSession refreshed = co_await validIDToken(session);
            co_await refreshAccountState(refreshed);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!weak)
            co_return;
        if (!retriesWithNewIDToken(failure, attempt, session.userID))
            break;
        // Read again because validIDToken may have stored a new refresh token in the meantime. The
        // optional holds a value here, as retriesWithNewIDToken has just checked it.
        session = *m_currentSession;
    }

    if (!failure) {
        setStartupErrorMessage(std::nullopt);
        setIsOffline(false);
        m_lastAccountRefreshAt = now();
        m_lastSyncCheckAt = now();
        co_return;
    }
    if (isCancellation(failure))
        co_return;
    const auto code = AppStateFailures::appStateErrorCode(failure);
    if (code == AppStateError::Code::sessionExpired) {
        handleSessionEnded(session);
    } else if (code == AppStateError::Code::accountGone) {
        handleAccountRemoved(session);
    } else if (m_currentSession && m_currentSession->userID == session.userID) {
        handleRefreshFailure(failure, session.userID);
    }
}

QCoro::Task<void> AppState::refreshAccountState(RefreshedAuthSession session)
{
    const QString userID = session.stored.userID;
    ensureSessionBelongsTo(userID);
    const AccountProfile profile = co_await fetchAccount(session);
    // A sign-out or another sign-in during the fetch ends the pass here; otherwise the old user's
    // profile would be published to the new one.
    ensureSessionBelongsTo(userID);
    setAccount(profile);

    const auto vaultKey = loadVaultKey(userID);
    // Without the key, entries loaded earlier must not stay behind, so they are dropped before the
    // phase changes. A wrapped key on the server leads to unlocking, none leads to setup.
    if (!vaultKey) {
        cancelProvidersPolling();
        setProviders({});
        m_cachedEntries.clear();
        m_hasLoadedEntries = false;
        setUndecryptableEntryCount(0);
        setIsLocalVaultUnlockRequired(false);
        m_launchLockPending = false;
        setPhase(profile.hasWrappedVaultKey ? Phase::recoveryUnlock : Phase::recoverySetup);
        co_return;
    }

    co_await reloadProviders(session, *vaultKey);
    ensureSessionBelongsTo(userID);
    persistLocalVaultCache();
    enterVaultReady();
}

void AppState::beginSignedInSession(const QString &userID)
{
    m_launchLockPending = false;
    setStartupErrorMessage(std::nullopt);
    if (m_expiredSessionUserID) {
        // Worked out before the reset below, which erases the user ID it compares.
        const bool sameUserStillShown = *m_expiredSessionUserID == userID && m_phase == Phase::vaultReady;
        m_expiredSessionUserID.reset();
        setSessionExpiredEmail(std::nullopt);
        if (sameUserStillShown)
            return;
        // Another user signed in, or the vault is no longer shown, so nothing of the expired
        // session may carry over.
        clearLoadedAccountState();
    }
    setPhase(Phase::checkingAccount);
}

void AppState::clearLoadedAccountState()
{
    cancelProvidersPolling();
    setAccount(std::nullopt);
    setProviders({});
    m_cachedEntries.clear();
    m_hasLoadedEntries = false;
    setUndecryptableEntryCount(0);
    setIsOffline(false);
    setIsLocalVaultUnlockRequired(false);
    m_lastAccountRefreshAt.reset();
    m_lastFullProviderFetchAt.reset();
}

bool AppState::retriesWithNewIDToken(const std::exception_ptr &failure, int attempt, const QString &userID)
{
    // A refused ID token says nothing about the connection: at once, once
    // more with a new one, whose refresh reports a removed account or an ended
    // session itself.
    if (attempt > 1 || !AppStateFailures::isAuthenticationRefusal(failure) || !m_currentSession
        || m_currentSession->userID != userID)
        return false;
    // Otherwise validIDToken could hand out the refused token again while its expiry is still far
    // enough away.
    m_cachedIDToken.reset();
    return true;
}

void AppState::ensureSessionBelongsTo(const QString &userID) const
{
    // Thrown as a cancellation, so that performAccountRefresh can end without reporting an error
    // to a user it does not concern.
    if (!m_currentSession || m_currentSession->userID != userID)
        throw CancellationError();
}
