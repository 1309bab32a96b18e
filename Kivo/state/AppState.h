#pragma once

#include "Kivo/async/AsyncTask.h"
#include "Kivo/async/Sleeper.h"
#include "Kivo/state/AccountProfile.h"
#include "Kivo/state/AppStateEnvironment.h"
#include "Kivo/state/BackendRecords.h"
#include "Kivo/state/DevicePairingSession.h"
#include "Kivo/state/LocalVaultCache.h"
#include "Kivo/state/LocalVaultCacheStore.h"
#include "Kivo/state/LocalVaultProtectionPrompt.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "Kivo/state/NetworkSession.h"
#include "Kivo/state/PendingSignOutMarker.h"
#include "Kivo/state/PlatformAdapter.h"
#include "Kivo/state/RecoveryPhraseBackupPrompt.h"

#include "core/AuthSession.h"
#include "core/KeychainStore.h"
#include "core/KivoClock.h"
#include "core/LocalSessionStore.h"
#include "core/Provider.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KeychainPromptCancellation;

// The service a REST reply came from.
enum class RESTService
{
    identity,
    secureToken,
    firestore
};

// The application's single state object. Lives on the main thread; screens
// read its properties and call its operations, and no screen talks to the
// backend, the keychain or the cache file itself.
//
// Published properties notify on every assignment (objectWillChange first, then
// the property's own signal), except phase, account, providers, isOffline and
// sessionExpiredEmail, which are assigned only when the value changes.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariant account READ accountValue NOTIFY accountChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString infoMessage READ infoMessageText NOTIFY infoMessageChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isRefreshingAccount READ isRefreshingAccount NOTIFY isRefreshingAccountChanged)
    Q_PROPERTY(QString startupErrorMessage READ startupErrorMessageText NOTIFY startupErrorMessageChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(int undecryptableEntryCount READ undecryptableEntryCount NOTIFY undecryptableEntryCountChanged)
    Q_PROPERTY(QString sessionExpiredEmail READ sessionExpiredEmailText NOTIFY sessionExpiredEmailChanged)
    Q_PROPERTY(QVariant activeDesktopPairingSession READ activeDesktopPairingSessionValue NOTIFY
            activeDesktopPairingSessionChanged)
    Q_PROPERTY(QString activeDesktopPairingQRPayload READ activeDesktopPairingQRPayloadText NOTIFY
            activeDesktopPairingQRPayloadChanged)
    Q_PROPERTY(QVariant pendingRecoveryPhraseBackup READ pendingRecoveryPhraseBackupValue NOTIFY
            pendingRecoveryPhraseBackupChanged)
    Q_PROPERTY(QVariant pendingLocalVaultProtectionPrompt READ pendingLocalVaultProtectionPromptValue NOTIFY
            pendingLocalVaultProtectionPromptChanged)
    Q_PROPERTY(bool isLocalVaultProtectionEnabled READ isLocalVaultProtectionEnabled NOTIFY
            isLocalVaultProtectionEnabledChanged)
    Q_PROPERTY(QString removedAccountEmail READ removedAccountEmailText NOTIFY removedAccountEmailChanged)
    Q_PROPERTY(bool isLocalVaultUnlockRequired READ isLocalVaultUnlockRequired NOTIFY
            isLocalVaultUnlockRequiredChanged)

public:
    enum class Phase
    {
        signedOut,
        checkingAccount,
        recoverySetup,
        recoveryUnlock,
        vaultReady
    };
    Q_ENUM(Phase)

    struct CachedIDToken
    {
        QString userID;
        QString token;
        KivoDate expiresAt = 0;
    };
    struct CachedVaultKey
    {
        QString owner;
        QByteArray key;
    };

    explicit AppState(AppStateEnvironment environment, QObject *parent = nullptr);
    ~AppState() override;

    // ---- Published state -------------------------------------------------
    Phase phase() const { return m_phase; }
    const std::optional<AccountProfile> &account() const { return m_account; }
    const QList<Provider> &providers() const { return m_providers; }
    QString searchText() const { return m_searchText; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &infoMessage() const { return m_infoMessage; }
    bool isBusy() const { return m_isBusy; }
    bool isRefreshingAccount() const { return m_isRefreshingAccount; }
    const std::optional<QString> &startupErrorMessage() const { return m_startupErrorMessage; }
    bool isOffline() const { return m_isOffline; }
    int undecryptableEntryCount() const { return m_undecryptableEntryCount; }
    const std::optional<QString> &sessionExpiredEmail() const { return m_sessionExpiredEmail; }
    const std::optional<DevicePairingSession> &activeDesktopPairingSession() const
    {
        return m_activeDesktopPairingSession;
    }
    const std::optional<QString> &activeDesktopPairingQRPayload() const
    {
        return m_activeDesktopPairingQRPayload;
    }
    const std::optional<RecoveryPhraseBackupPrompt> &pendingRecoveryPhraseBackup() const
    {
        return m_pendingRecoveryPhraseBackup;
    }
    const std::optional<LocalVaultProtectionPrompt> &pendingLocalVaultProtectionPrompt() const
    {
        return m_pendingLocalVaultProtectionPrompt;
    }
    bool isLocalVaultProtectionEnabled() const { return m_isLocalVaultProtectionEnabled; }
    const std::optional<QString> &removedAccountEmail() const { return m_removedAccountEmail; }
    bool isLocalVaultUnlockRequired() const { return m_isLocalVaultUnlockRequired; }
    // Whether this device keeps any user's vault, whoever is signed in: what
    // a launch can know before it reads the keychain.
    bool hasAnyLocalVaultCache() const { return m_vaultCacheStore.hasAnyCache(); }

    // Compare first: assigned (and notified) only when the value differs.
    void setPhase(Phase phase);
    void setAccount(const std::optional<AccountProfile> &account);
    void setProviders(const QList<Provider> &providers);
    void setIsOffline(bool offline);
    void setSessionExpiredEmail(const std::optional<QString> &email);
    // Notify on every assignment.
    void setSearchText(const QString &text);
    void setErrorMessage(const std::optional<QString> &message);
    void setInfoMessage(const std::optional<QString> &message);
    void setIsBusy(bool busy);
    void setIsRefreshingAccount(bool refreshing);
    void setStartupErrorMessage(const std::optional<QString> &message);
    void setUndecryptableEntryCount(int count);
    void setActiveDesktopPairingSession(const std::optional<DevicePairingSession> &session);
    void setActiveDesktopPairingQRPayload(const std::optional<QString> &payload);
    void setPendingRecoveryPhraseBackup(const std::optional<RecoveryPhraseBackupPrompt> &prompt);
    void setPendingLocalVaultProtectionPrompt(const std::optional<LocalVaultProtectionPrompt> &prompt);
    void setIsLocalVaultProtectionEnabled(bool enabled);
    void setRemovedAccountEmail(const std::optional<QString> &email);
    void setIsLocalVaultUnlockRequired(bool required);

    // ---- Entry lists for the screens ---------------------------------------
    // The entries of `list` whose name, or else issuer, contains the trimmed,
    // lower-cased search text; the list unchanged for an empty query.
    QList<Provider> filteredProviders(const QList<Provider> &list) const;
    // Entries hidden on this device, filtered by the search text.
    QList<Provider> hiddenProviders() const;

    // ---- Time -------------------------------------------------------------
    // Sleeps to a deadline on the suspend-aware clock; CancellationError when the
    // running task is cancelled.
    QCoro::Task<void> sleep(double seconds);
    KivoDate now() const { return m_wallClock(); }
    Sleeper &sleeper() const { return *m_sleeper; }

    // ---- REST request layer ----------------------------------------------
    // Sends any backend request on the one session and samples the server clock.
    // Plain HTTP is refused unless the host is this machine.
    QCoro::Task<HttpReply> perform(HttpRequest request);
    void recordServerClockSample(const HttpResponse &response, KivoDate sentAt, KivoDate receivedAt);
    // Throws the AppStateError of a failed reply; returns for status 200 to 299.
    void validateRESTResponse(const QByteArray &data, const HttpResponse &response, RESTService service);
    // POST <identity>/v1/<method>?key=...; returns the bytes of a successful reply.
    QCoro::Task<QByteArray> identityRequest(QString method, QJsonObject body);
    QUrl firestoreDocumentURL(const QString &path) const;
    // All entry documents of the session's user, every page.
    QCoro::Task<QList<CachedEntry>> listProviderDocuments(RefreshedAuthSession session);
    QCoro::Task<void> patchDocument(
        QString path, QString idToken, QMap<QString, FirestoreWriteValue> fields, QStringList updateMask);
    QCoro::Task<void> deleteDocument(QString path, QString idToken);

    // ---- Callable functions ----------------------------------------------
    QCoro::Task<QJsonObject> callFunction(QString name, QJsonObject payload, QString idToken);
    // The result object of a callable reply, or the AppStateError it stands for.
    QJsonObject readCallableReply(const QString &name, const HttpReply &reply);

    // ---- ID token ---------------------------------------------------------
    // The cached token while it has more than 120 s left, otherwise a refreshed one.
    QCoro::Task<RefreshedAuthSession> validIDToken(AuthSession session);

    // ---- Messages ---------------------------------------------------------
    // The one place where any failure becomes a user sentence.
    QString userMessage(const std::exception_ptr &error) const;
    void clearCancellationMessage();

    // ---- Session and token caches -----------------------------------------
    const std::optional<AuthSession> &currentSession() const { return m_currentSession; }
    void setCurrentSession(const std::optional<AuthSession> &session) { m_currentSession = session; }
    const std::optional<CachedIDToken> &cachedIDToken() const { return m_cachedIDToken; }
    void setCachedIDToken(const std::optional<CachedIDToken> &token) { m_cachedIDToken = token; }

    // ---- Stores -----------------------------------------------------------
    PlatformAdapter &platform() const { return *m_platform; }
    const KeychainStore &keychain() const { return m_keychain; }
    const KeychainStore &recoveryPhraseBackupStore() const { return m_recoveryPhraseBackupStore; }
    const LocalVaultProtectionStore &localVaultProtectionStore() const { return m_localVaultProtectionStore; }
    const LocalSessionStore &localSessionStore() const { return m_localSessionStore; }
    const LocalVaultCacheStore &vaultCacheStore() const { return m_vaultCacheStore; }
    const BackendEndpoints &endpoints() const { return m_endpoints; }

    // ---- Launch and bootstrap ----------------------------------------------
    // The start-up sequence, run once by the task the constructor starts.
    QCoro::Task<void> bootstrap();
    // The keychain items a launch with a signed-in user reads, in the order
    // it reads them (an item read twice is listed twice): what the
    // application reads ahead while its windows load.
    static QList<KeychainItemQuery> launchKeychainItems(const QString &keychainService);
    bool hasLocalVaultCache(const QString &userID) const;
    // Opens the vault from the user's cache file without the network; false (and
    // nothing changed) when the file or this device's key for the user is missing.
    bool loadCachedVault(const QString &userID, bool sessionExpired);
    // The in-memory return to signedOut; no keychain item or file is touched.
    void resetToSignedOut();
    void setStartupError(const QString &message);
    void scheduleStartupRetry();
    // What a failed account refresh falls back to: the cache file, the offline
    // state, the start-up error or an error message.
    void handleRefreshFailure(const std::exception_ptr &error, const QString &userID);

    // ---- Session end, account removal, sign-out and account deletion --------
    enum class SignOutReason
    {
        // The user logged out, removed a removed account's codes or deleted the account.
        userRequest,
        // The server no longer knows the account: it refuses whatever stays behind.
        accountRemoved,
    };
    void handleSessionEnded(const AuthSession &session);
    void handleAccountRemoved(const AuthSession &session);
    // The full local reset. Nothing in it waits, so no one sees it half done.
    // When a locked keyring keeps the items of a sign-out the user asked for,
    // the keyring is then asked to unlock and the removal tried again.
    void signOut(const std::optional<QString> &message = std::nullopt,
        SignOutReason reason = SignOutReason::userRequest);
    // Deletes the account on the server, then signs out; true when deleted.
    QCoro::Task<bool> deleteAccount();
    QString signOutWarningText() const;
    static QString accountRemovedExplanation();

    // ---- Account refresh -------------------------------------------------------
    QCoro::Task<FirestoreDocument> fetchAccountDocument(QString userID, QString idToken);
    QCoro::Task<AccountProfile> fetchAccount(RefreshedAuthSession session);
    // Every caller shares one running refresh task, which runs one more pass when
    // asked again meanwhile. Returns when that task has ended; never throws.
    QCoro::Task<void> refreshAccount();
    QCoro::Task<void> performAccountRefresh();
    QCoro::Task<void> refreshAccountState(RefreshedAuthSession session);
    void beginSignedInSession(const QString &userID);
    void clearLoadedAccountState();

    // ---- Entry sync and polling ------------------------------------------------
    static constexpr double syncCheckThrottle = 15;
    static constexpr double accountCheckAgeOutsideVault = 60;
    static constexpr double fullRefreshAge = 1800;
    static constexpr double fullEntryReadAge = 600;
    static constexpr double pollIntervalVisible = 30;
    static constexpr double pollIntervalHidden = 300;
    static constexpr double startupRetryDelay = 10;

    QCoro::Task<void> refreshIfStale();
    QCoro::Task<void> syncProviders();
    // Publishes the fetched account and reads the entries when its revision
    // changed or the last full read is old; a failed read is thrown with the
    // account's revision put back.
    QCoro::Task<void> checkVaultRevision(
        AccountProfile fetched, RefreshedAuthSession session, QByteArray vaultKey);
    // Reads every entry document, decrypts, publishes and rewrites the cache file.
    QCoro::Task<void> reloadProviders(RefreshedAuthSession session, QByteArray vaultKey);
    // How a reload that does not throw ended: its failure, none on success.
    struct ReloadOutcome
    {
        std::exception_ptr failure;
    };
    // The same, returning its failure instead of throwing it; on success the
    // state is online again. The state may be gone by the time it returns.
    QCoro::Task<ReloadOutcome> tryReloadProviders(RefreshedAuthSession session, QByteArray vaultKey);
    // "main" or "menuBar"; the set chooses the polling interval.
    void setSurface(const QString &surface, bool visible);
    void startProvidersPollingIfNeeded();
    // The polling task's body; holds the state weakly.
    static QCoro::Task<void> runProvidersPolling(QPointer<AppState> state);

    // ---- Action wrapper --------------------------------------------------------
    // Runs one user-started operation at a time under isBusy, with one failure
    // policy. False when it refused to start or the operation failed.
    QCoro::Task<bool> runAction(std::function<QCoro::Task<void>()> operation);
    // The same for an operation with a result: none when refused or failed.
    template<typename T>
    QCoro::Task<std::optional<T>> run(std::function<QCoro::Task<T>()> operation);

    // ---- Sign-up, sign-in and password reset ---------------------------------
    static constexpr int minimumPasswordLength = 10;
    QCoro::Task<void> createAccount(QString email, QString password);
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    // The sentence for unusable input; none when it may be sent.
    static std::optional<QString> validateCredentials(
        const QString &email, const QString &password, bool isRegistering);
    QCoro::Task<RefreshedAuthSession> performSignUp(QString email, QString password);
    QCoro::Task<RefreshedAuthSession> performSignIn(QString email, QString password);
    QCoro::Task<void> performPasswordReset(QString email);
    RefreshedAuthSession applyIdentityResponse(const IdentityAuthResponse &response);

    // ---- Vault key ---------------------------------------------------------------
    // Writes the key and its owner; a key is never left under another owner's name.
    void storeVaultKey(const QByteArray &key, const QString &userID);
    std::optional<QByteArray> loadVaultKey(const QString &userID);
    void enterVaultReady();
    void checkPendingPrompts();

    // ---- Recovery passphrase -----------------------------------------------------
    QCoro::Task<void> setUpRecoveryPassphrase(QString passphrase);
    QCoro::Task<void> unlockWithRecoveryPassphrase(QString passphrase);
    QCoro::Task<std::optional<RecoveryPhraseBackupPrompt>> changeRecoveryPassphrase(QString newPassphrase);
    QCoro::Task<void> performRecoveryPassphraseSetup(AuthSession session, QString passphrase);
    QCoro::Task<void> performRecoveryPassphraseUnlock(
        AuthSession session, QString wrappedKey, QString passphrase);
    QCoro::Task<RecoveryPhraseBackupPrompt> performRecoveryPassphraseChange(
        AuthSession session, QByteArray vaultKey, QString newPassphrase);
    QCoro::Task<void> reloadProvidersQuietly(RefreshedAuthSession session, QByteArray vaultKey);

    // ---- Passphrase backup ---------------------------------------------------------
    static QString recoveryBackupAccountName(const QString &userID);
    bool saveRecoveryPassphraseToICloud(const RecoveryPhraseBackupPrompt &prompt);
    QCoro::Task<std::optional<QString>> restoreRecoveryPassphraseFromICloud();

    // ---- Fetched entries and the cache file ------------------------------------
    void decryptEntries(const QList<CachedEntry> &entries, const QByteArray &vaultKey);
    void persistLocalVaultCache();

    // ---- Entry writes ----------------------------------------------------------------
    // The sentence that stops every write while no session can write; none when
    // writes may go out.
    std::optional<QString> writeAccessIssue() const;
    // The entry a draft becomes: texts trimmed, the secret without spaces and
    // upper-cased, `updatedAt` now.
    Provider makeProvider(const ProviderDraft &draft, const QString &id) const;
    // A new entry without an id, otherwise the entry with that id rewritten whole.
    // False when the entry's document was not written (refused, or failed before
    // the server took it), so the caller can give the draft back; a failure
    // after the write (the revision, the reload) still reports it as saved.
    QCoro::Task<bool> saveProvider(ProviderDraft draft, std::optional<QString> id = std::nullopt);
    QCoro::Task<void> setProviderPinned(Provider provider, bool isPinned);
    QCoro::Task<void> showProviderOnMac(Provider provider);
    // The drafts of one scanned QR code; the valid ones become new entries.
    // Returns the valid drafts whose documents were not written, in order.
    QCoro::Task<QList<ProviderDraft>> importProviders(QList<ProviderDraft> drafts);
    QCoro::Task<void> deleteProvider(QStringList ids);
    // `written` counts the entry documents the server took.
    QCoro::Task<void> performProviderSave(AuthSession session, ProviderDraft draft, std::optional<QString> id,
        QByteArray vaultKey, std::shared_ptr<qsizetype> written);
    QCoro::Task<void> performProviderImport(AuthSession session, QList<ProviderDraft> drafts,
        QByteArray vaultKey, std::shared_ptr<qsizetype> written);
    QCoro::Task<void> performProviderDeletion(AuthSession session, QStringList ids);
    QCoro::Task<void> writeProviderDocument(
        Provider provider, QString userID, QString idToken, QByteArray vaultKey);
    // A new random revision on the account document, mirrored into `account`.
    QCoro::Task<void> bumpVaultRevision(QString userID, QString idToken);

    // ---- Device pairing ------------------------------------------------------------
    // Receiving the vault key from another device (recoveryUnlock only).
    QCoro::Task<void> startDesktopTargetPairing(QString deviceName);
    // Giving it to a new device (vaultReady only).
    QCoro::Task<void> startDesktopSourcePairing(QString deviceName);
    QCoro::Task<DevicePairingSession> createTargetPairingSession(QString deviceName, QString publicKey);
    QCoro::Task<DevicePairingSession> createSourcePairingSession(QString deviceName);
    // One look at the active pairing's session; never throws, never busy.
    QCoro::Task<void> pollDesktopPairing();
    // Seals the vault key to the new device of a giving pairing; true when approved.
    QCoro::Task<bool> approvePairing(DevicePairingSession session);
    void clearDesktopPairing();

    // ---- Local lock --------------------------------------------------------------------
    QCoro::Task<bool> authenticateLocally(QString reason, bool unlocksVault = false);
    QCoro::Task<void> setLocalVaultProtectionEnabled(bool enabled);
    void lockVaultIfProtected();
    QCoro::Task<bool> unlockLocalVault();
    void refreshLocalVaultProtectionAvailability();

    // ---- Internal state, read-only (for the screens' decisions and tests) ---------
    const std::optional<QString> &expiredSessionUserID() const { return m_expiredSessionUserID; }
    const std::optional<QString> &removedAccountUserID() const { return m_removedAccountUserID; }
    const std::optional<CachedVaultKey> &cachedVaultKey() const { return m_cachedVaultKey; }
    bool hasBootstrapped() const { return m_hasBootstrapped; }
    AsyncTaskPtr bootstrapTask() const { return m_bootstrapTask; }
    AsyncTaskPtr accountRefreshTask() const { return m_accountRefreshTask; }
    AsyncTaskPtr providersPollingTask() const { return m_providersPollingTask; }
    AsyncTaskPtr startupRetryTask() const { return m_startupRetryTask; }
    // Asks a locked keyring to unlock after a sign-out, then removes its items.
    AsyncTaskPtr signOutCompletionTask() const { return m_signOutCompletionTask; }
    const PendingSignOutMarker &pendingSignOutMarker() const { return m_pendingSignOut; }
    std::optional<KivoDate> lastAccountRefreshAt() const { return m_lastAccountRefreshAt; }
    std::optional<KivoDate> lastFullProviderFetchAt() const { return m_lastFullProviderFetchAt; }
    std::optional<KivoDate> lastSyncCheckAt() const { return m_lastSyncCheckAt; }
    const QList<CachedEntry> &cachedEntries() const { return m_cachedEntries; }
    bool hasLoadedEntries() const { return m_hasLoadedEntries; }
    bool launchLockPending() const { return m_launchLockPending; }
    const QSet<QString> &visibleSurfaces() const { return m_visibleSurfaces; }
    const std::optional<QString> &activeDesktopPairingPrivateKeyBase64() const
    {
        return m_activeDesktopPairingPrivateKeyBase64;
    }
    const std::optional<QString> &activeDesktopPairingSecret() const { return m_activeDesktopPairingSecret; }
    const QMap<QString, QString> &mobilePairingSecrets() const { return m_mobilePairingSecrets; }

signals:
    // Sent before every assignment of a published property.
    void objectWillChange();
    void phaseChanged();
    void accountChanged();
    void providersChanged();
    void searchTextChanged();
    void errorMessageChanged();
    void infoMessageChanged();
    void isBusyChanged();
    void isRefreshingAccountChanged();
    void startupErrorMessageChanged();
    void isOfflineChanged();
    void undecryptableEntryCountChanged();
    void sessionExpiredEmailChanged();
    void activeDesktopPairingSessionChanged();
    void activeDesktopPairingQRPayloadChanged();
    void pendingRecoveryPhraseBackupChanged();
    void pendingLocalVaultProtectionPromptChanged();
    void isLocalVaultProtectionEnabledChanged();
    void removedAccountEmailChanged();
    void isLocalVaultUnlockRequiredChanged();

private:
    // QML views of the published state. Entries reach QML through a list model
    // that never hands out a secret; the account view leaves out the wrapped key.
    QVariant accountValue() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString infoMessageText() const { return m_infoMessage.value_or(QString()); }
    QString startupErrorMessageText() const { return m_startupErrorMessage.value_or(QString()); }
    QString sessionExpiredEmailText() const { return m_sessionExpiredEmail.value_or(QString()); }
    QVariant activeDesktopPairingSessionValue() const;
    QString activeDesktopPairingQRPayloadText() const
    {
        return m_activeDesktopPairingQRPayload.value_or(QString());
    }
    QVariant pendingRecoveryPhraseBackupValue() const;
    QVariant pendingLocalVaultProtectionPromptValue() const;
    QString removedAccountEmailText() const { return m_removedAccountEmail.value_or(QString()); }

    template<typename T>
    void publish(T &field, const T &value, void (AppState::*changed)());
    template<typename T>
    void publishIfChanged(T &field, const T &value, void (AppState::*changed)());

    HttpRequest firestoreRequest(const QUrl &url, const QString &idToken) const;
    // The ID token lifetime of a reply's "expiresIn": a plain decimal number of
    // seconds, else an hour.
    static double idTokenLifetime(const std::optional<QString> &expiresIn);
    // Throws CancellationError unless the signed-in user is still `userID`.
    void ensureSessionBelongsTo(const QString &userID) const;
    // Whether a read that failed on its `attempt` for `userID` runs again at
    // once: its ID token was refused the first time. Drops the cached token.
    bool retriesWithNewIDToken(const std::exception_ptr &failure, int attempt, const QString &userID);
    void routeSyncFailure(const std::exception_ptr &error, const AuthSession &session);
    void cancelProvidersPolling();
    void cancelStartupRetry();
    void forgetEndedSession();
    // Deletes the session and vault-key items; true when none is left.
    bool deleteSignedOutItems() const;
    void finishSignOutAfterUnlock();
    // Removes what a sign-out left in a locked keyring before the stored session
    // is read; false while it is still there.
    bool completePendingSignOut();
    void cancelSignOutCompletion();
    void clearCachedVaultKey();
    // The vault key of the session's user, or the guard's message and the
    // recovery phase that brings the key back.
    std::optional<QByteArray> vaultKeyForWrite(const AuthSession &session, const QString &missingKeyMessage);
    // The session a write goes out under; none, with the sentence shown, while
    // no session can write.
    std::optional<AuthSession> sessionForWrite();
    QCoro::Task<DevicePairingSession> createPairingSession(QJsonObject payload);
    DevicePairingSession readPairingSession(const QJsonObject &result) const;
    QCoro::Task<void> completeReceivedPairing(DevicePairingSession fetched, RefreshedAuthSession session);
    QCoro::Task<void> finishConsumedPairing(RefreshedAuthSession session);
    void finishReceivedPairing(const QByteArray &vaultKey, const QList<CachedEntry> &entries);
    void handlePairingPollFailure(const std::exception_ptr &error, const AuthSession &session);
    // Shows a new QR code for `session` with a fresh secret, naming the
    // computer's key by its fingerprint when it receives; it replaces whatever
    // pairing ran before and keeps `privateKey` with it. Shows the error and
    // wipes the key when the code cannot be made.
    void publishPairingCode(const DevicePairingSession &session,
        const std::optional<QString> &desktopPublicKey, std::optional<QString> privateKey);
    void wipePairingSecrets();
    // A task nobody waits for; teardown still cancels it, so it never resumes
    // inside an object that is gone.
    void spawnDetached(AsyncTask::Body body);

    // Published (declaration order).
    Phase m_phase = Phase::checkingAccount;
    std::optional<AccountProfile> m_account;
    QList<Provider> m_providers;
    QString m_searchText;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    bool m_isBusy = false;
    bool m_isRefreshingAccount = false;
    std::optional<QString> m_startupErrorMessage;
    bool m_isOffline = false;
    int m_undecryptableEntryCount = 0;
    std::optional<QString> m_sessionExpiredEmail;
    std::optional<DevicePairingSession> m_activeDesktopPairingSession;
    std::optional<QString> m_activeDesktopPairingQRPayload;
    std::optional<RecoveryPhraseBackupPrompt> m_pendingRecoveryPhraseBackup;
    std::optional<LocalVaultProtectionPrompt> m_pendingLocalVaultProtectionPrompt;
    bool m_isLocalVaultProtectionEnabled = false;
    std::optional<QString> m_removedAccountEmail;
    std::optional<QString> m_removedAccountUserID;
    bool m_isLocalVaultUnlockRequired = false;

    // Never replaced after construction.
    std::shared_ptr<PlatformAdapter> m_platform;
    std::shared_ptr<Sleeper> m_sleeper;
    std::function<KivoDate()> m_wallClock;
    BackendEndpoints m_endpoints;
    std::unique_ptr<NetworkSession> m_session;
    KeychainStore m_keychain;
    KeychainStore m_recoveryPhraseBackupStore;
    LocalVaultProtectionStore m_localVaultProtectionStore;
    LocalSessionStore m_localSessionStore;
    LocalVaultCacheStore m_vaultCacheStore;
    PendingSignOutMarker m_pendingSignOut;
    std::shared_ptr<KeychainPromptCancellation> m_keychainPromptCancellation;

    // Session, token and key caches.
    std::optional<AuthSession> m_currentSession;
    std::optional<QString> m_expiredSessionUserID;
    std::optional<CachedIDToken> m_cachedIDToken;
    std::optional<CachedVaultKey> m_cachedVaultKey;

    // Background tasks.
    AsyncTaskPtr m_providersPollingTask;
    AsyncTaskPtr m_accountRefreshTask;
    bool m_accountRefreshRequested = false;
    AsyncTaskPtr m_startupRetryTask;
    AsyncTaskPtr m_bootstrapTask;
    AsyncTaskPtr m_signOutCompletionTask;
    bool m_hasBootstrapped = false;

    // Sync times (wall clock).
    std::optional<KivoDate> m_lastAccountRefreshAt;
    std::optional<KivoDate> m_lastFullProviderFetchAt;
    std::optional<KivoDate> m_lastSyncCheckAt;

    QList<CachedEntry> m_cachedEntries;
    bool m_hasLoadedEntries = false;
    bool m_launchLockPending = false;
    QSet<QString> m_visibleSurfaces;
    std::vector<std::weak_ptr<AsyncTask>> m_detachedTasks;

    std::optional<QString> m_activeDesktopPairingPrivateKeyBase64;
    std::optional<QString> m_activeDesktopPairingSecret;
    // The key a receiving pairing stored before the session was consumed, so a
    // consume whose reply was lost can still finish.
    std::optional<QByteArray> m_activeDesktopPairingReceivedKey;
    QMap<QString, QString> m_mobilePairingSecrets;
};

template<typename T>
QCoro::Task<std::optional<T>> AppState::run(std::function<QCoro::Task<T>()> operation)
{
    auto result = std::make_shared<std::optional<T>>();
    std::function<QCoro::Task<void>()> body =
        [operation = std::move(operation), result]() -> QCoro::Task<void> { *result = co_await operation(); };
    const bool completed = co_await runAction(std::move(body));
    if (!completed)
        co_return std::nullopt;
    co_return std::move(*result);
}
