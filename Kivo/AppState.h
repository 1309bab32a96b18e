#pragma once

#include "AccountProfile.h"
#include "AppStateEnvironment.h"
#include "AsyncTask.h"
#include "BackendRecords.h"
#include "DevicePairingSession.h"
#include "LocalVaultCache.h"
#include "LocalVaultCacheStore.h"
#include "LocalVaultProtectionPrompt.h"
#include "LocalVaultProtectionStore.h"
#include "NetworkSession.h"
#include "PlatformAdapter.h"
#include "RecoveryPhraseBackupPrompt.h"
#include "Sleeper.h"

#include <AuthSession.h>
#include <KeychainStore.h>
#include <KivoClock.h>
#include <LocalSessionStore.h>
#include <Provider.h>

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// The service a REST reply came from.
enum class RESTService { identity, secureToken, firestore };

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
    Q_PROPERTY(QVariantList providers READ providersValue NOTIFY providersChanged)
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
    enum class Phase { signedOut, checkingAccount, recoverySetup, recoveryUnlock, vaultReady };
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
    const std::optional<QString> &activeDesktopPairingQRPayload() const { return m_activeDesktopPairingQRPayload; }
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
    QCoro::Task<void> patchDocument(QString path, QString idToken, QMap<QString, FirestoreWriteValue> fields,
        QStringList updateMask);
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
    // QML views of the published state.
    QVariant accountValue() const;
    QVariantList providersValue() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString infoMessageText() const { return m_infoMessage.value_or(QString()); }
    QString startupErrorMessageText() const { return m_startupErrorMessage.value_or(QString()); }
    QString sessionExpiredEmailText() const { return m_sessionExpiredEmail.value_or(QString()); }
    QVariant activeDesktopPairingSessionValue() const;
    QString activeDesktopPairingQRPayloadText() const { return m_activeDesktopPairingQRPayload.value_or(QString()); }
    QVariant pendingRecoveryPhraseBackupValue() const;
    QVariant pendingLocalVaultProtectionPromptValue() const;
    QString removedAccountEmailText() const { return m_removedAccountEmail.value_or(QString()); }

    template<typename T>
    void publish(T &field, const T &value, void (AppState::*changed)());
    template<typename T>
    void publishIfChanged(T &field, const T &value, void (AppState::*changed)());

    HttpRequest firestoreRequest(const QUrl &url, const QString &idToken) const;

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
    bool m_hasBootstrapped = false;

    // Sync times (wall clock).
    std::optional<KivoDate> m_lastAccountRefreshAt;
    std::optional<KivoDate> m_lastFullProviderFetchAt;
    std::optional<KivoDate> m_lastSyncCheckAt;

    QList<CachedEntry> m_cachedEntries;
    bool m_hasLoadedEntries = false;
    bool m_launchLockPending = false;
    QSet<QString> m_visibleSurfaces;

    std::optional<QString> m_activeDesktopPairingPrivateKeyBase64;
    std::optional<QString> m_activeDesktopPairingSecret;
    QMap<QString, QString> m_mobilePairingSecrets;
};
