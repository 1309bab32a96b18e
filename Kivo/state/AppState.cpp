/*
 * Sets up and tears down the application's state object, and holds the plumbing through which its
 * published values change. The constructor turns the environment into stores, a network session
 * and, if asked, a launch task. Each setter passes through publish, directly or after a
 * comparison, so listeners hear of a change both before and after the field is written. The QML
 * views and entry lists are computed from those fields on request and store nothing. The
 * destructor cancels the tasks first and wipes key material last.
 */
#include "Kivo/state/AppState.h"

#include "Kivo/state/ErrorMessages.h"

#include "core/KeychainPromptCancellation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/crypto.h>

namespace {

// Used only when the environment brings no settings of its own. The application name serves as
// both organization and application, which together determine where QSettings stores the values.
std::shared_ptr<QSettings> applicationSettings()
{
    return std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
        KivoConfiguration::appName(), KivoConfiguration::appName());
}

// Every keychain store built in the constructor takes its backends from here, so a supplied set
// replaces the platform's for all of them alike.
KeychainBackends backendsOf(const AppStateEnvironment &environment)
{
    return environment.keychainBackends ? *environment.keychainBackends : KeychainBackends::platformDefault();
}

} // namespace

// Members initialize in the header's declaration order, not in the order of this list. The session
// takes m_sleeper because environment.sleeper may already have been moved from, so m_sleeper must
// stay declared before m_session. The main keychain, the lock setting and the stored session use
// separate KeychainStore objects over the same service name, while the passphrase backup has its
// own service and access group. The vault cache and the sign-out marker share one directory.
AppState::AppState(AppStateEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(environment.platform))
    , m_sleeper(environment.sleeper ? std::move(environment.sleeper) : std::make_shared<BootTimeSleeper>())
    , m_wallClock(std::move(environment.wallClock))
    , m_endpoints(std::move(environment.endpoints))
    , m_session(std::make_unique<NetworkSession>(m_sleeper, environment.network))
    , m_keychain(environment.keychainService, std::nullopt, true, backendsOf(environment))
    , m_recoveryPhraseBackupStore(environment.recoveryBackupKeychainService,
          environment.recoveryBackupAccessGroup, true, backendsOf(environment))
    , m_localVaultProtectionStore(environment.userDefaults ? environment.userDefaults : applicationSettings(),
          KeychainStore(environment.keychainService, std::nullopt, true, backendsOf(environment)))
    , m_localSessionStore(
          KeychainStore(environment.keychainService, std::nullopt, true, backendsOf(environment)))
    , m_vaultCacheStore(environment.cacheDirectory)
    , m_pendingSignOut(environment.cacheDirectory)
    , m_keychainPromptCancellation(std::make_shared<KeychainPromptCancellation>())
{
    Q_ASSERT(m_platform);
    // The only time the lock setting is read from its store.
    setIsLocalVaultProtectionEnabled(m_localVaultProtectionStore.isEnabled());

    // Without this flag m_bootstrapTask stays null and bootstrap() is left to the caller.
    if (environment.startsBootstrap) {
        // Starts on the next event-loop turn, after the handle is stored.
        QPointer<AppState> self(this);
        // The weak pointer covers the gap before the task first runs: if the state is destroyed by
        // then, the body ends without touching it.
        m_bootstrapTask = AsyncTask::spawn([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->bootstrap();
        });
    }
}

AppState::~AppState()
{
    // Task handles are null until their task is first started, hence the check before each cancel.
    if (m_providersPollingTask)
        m_providersPollingTask->cancel();
    if (m_startupRetryTask)
        m_startupRetryTask->cancel();
    // A task cannot keep this object alive here as it could in a garbage-collected
    // runtime: end the waits of the launch and the refresh too, so that neither
    // resumes inside an object that is gone.
    if (m_bootstrapTask)
        m_bootstrapTask->cancel();
    if (m_accountRefreshTask)
        m_accountRefreshTask->cancel();
    // An unlock prompt still open ends without an answer.
    if (m_signOutCompletionTask)
        m_signOutCompletionTask->cancel();
    // Needs no null check, since the constructor always creates this object.
    m_keychainPromptCancellation->cancel();
    // The list holds weak references, so a detached task that has already been released fails to
    // lock and is skipped.
    for (const auto &detached : m_detachedTasks)
        if (const auto task = detached.lock())
            task->cancel();
    // The pairing's copy of the key first, so the cached key is the last holder.
    wipePairingSecrets();
    // Being the last holder matters because QByteArray shares its buffer: data() on a shared array
    // detaches first, and the wipe would then clear a fresh copy and leave the original bytes in
    // memory. OPENSSL_cleanse is used because a plain memset just before the memory is freed may
    // be optimized away.
    if (m_cachedVaultKey && !m_cachedVaultKey->key.isEmpty())
        OPENSSL_cleanse(m_cachedVaultKey->key.data(), size_t(m_cachedVaultKey->key.size()));
}

// ---- Publishing -----------------------------------------------------------

template<typename T>
void AppState::publish(T &field, const T &value, void (AppState::*changed)())
{
    // A directly connected listener still reads the old value here and reads the new one in the
    // property's own signal. Swapping these steps would break anyone who compares the two.
    emit objectWillChange();
    field = value;
    emit(this->*changed)();
}

// An equal value sends neither signal, not even objectWillChange. T needs an operator==, and what
// it compares decides what counts as a change: for an account that includes the wrapped key and
// the revision, not just the id and e-mail.
template<typename T>
void AppState::publishIfChanged(T &field, const T &value, void (AppState::*changed)())
{
    if (field == value)
        return;
    publish(field, value, changed);
}

void AppState::setPhase(Phase phase)
{
    publishIfChanged(m_phase, phase, &AppState::phaseChanged);
}
void AppState::setAccount(const std::optional<AccountProfile> &account)
{
    publishIfChanged(m_account, account, &AppState::accountChanged);
}
void AppState::setProviders(const QList<Provider> &providers)
{
    publishIfChanged(m_providers, providers, &AppState::providersChanged);
}
void AppState::setIsOffline(bool offline)
{
    publishIfChanged(m_isOffline, offline, &AppState::isOfflineChanged);
}
void AppState::setSessionExpiredEmail(const std::optional<QString> &email)
{
    publishIfChanged(m_sessionExpiredEmail, email, &AppState::sessionExpiredEmailChanged);
}
void AppState::setSearchText(const QString &text)
{
    publish(m_searchText, text, &AppState::searchTextChanged);
}
// Setting the same sentence twice notifies twice, so a repeated failure still reaches listeners.
void AppState::setErrorMessage(const std::optional<QString> &message)
{
    publish(m_errorMessage, message, &AppState::errorMessageChanged);
}
void AppState::setInfoMessage(const std::optional<QString> &message)
{
    publish(m_infoMessage, message, &AppState::infoMessageChanged);
}
void AppState::setIsBusy(bool busy)
{
    publish(m_isBusy, busy, &AppState::isBusyChanged);
}
void AppState::setIsRefreshingAccount(bool refreshing)
{
    publish(m_isRefreshingAccount, refreshing, &AppState::isRefreshingAccountChanged);
}
void AppState::setStartupErrorMessage(const std::optional<QString> &message)
{
    publish(m_startupErrorMessage, message, &AppState::startupErrorMessageChanged);
}
void AppState::setUndecryptableEntryCount(int count)
{
    publish(m_undecryptableEntryCount, count, &AppState::undecryptableEntryCountChanged);
}
void AppState::setActiveDesktopPairingSession(const std::optional<DevicePairingSession> &session)
{
    publish(m_activeDesktopPairingSession, session, &AppState::activeDesktopPairingSessionChanged);
}
void AppState::setActiveDesktopPairingQRPayload(const std::optional<QString> &payload)
{
    publish(m_activeDesktopPairingQRPayload, payload, &AppState::activeDesktopPairingQRPayloadChanged);
}
void AppState::setPendingRecoveryPhraseBackup(const std::optional<RecoveryPhraseBackupPrompt> &prompt)
{
    publish(m_pendingRecoveryPhraseBackup, prompt, &AppState::pendingRecoveryPhraseBackupChanged);
}
void AppState::setPendingLocalVaultProtectionPrompt(const std::optional<LocalVaultProtectionPrompt> &prompt)
{
    publish(m_pendingLocalVaultProtectionPrompt, prompt, &AppState::pendingLocalVaultProtectionPromptChanged);
}
// The constructor also calls this to load the stored setting. Nothing can be connected to the
// object yet, so that first notification goes unheard.
void AppState::setIsLocalVaultProtectionEnabled(bool enabled)
{
    publish(m_isLocalVaultProtectionEnabled, enabled, &AppState::isLocalVaultProtectionEnabledChanged);
}
void AppState::setRemovedAccountEmail(const std::optional<QString> &email)
{
    publish(m_removedAccountEmail, email, &AppState::removedAccountEmailChanged);
}
void AppState::setIsLocalVaultUnlockRequired(bool required)
{
    publish(m_isLocalVaultUnlockRequired, required, &AppState::isLocalVaultUnlockRequiredChanged);
}

// ---- QML views ---------------------------------------------------------------

QVariant AppState::accountValue() const
{
    // An invalid QVariant reaches QML as undefined, so a binding must test the value before
    // reading a member such as email.
    if (!m_account)
        return {};
    QVariantMap map { { QStringLiteral("id"), m_account->id }, { QStringLiteral("email"), m_account->email },
        { QStringLiteral("hasWrappedVaultKey"), m_account->hasWrappedVaultKey } };
    // With no revision the key is left out of the map altogether, rather than added as an empty
    // string.
    if (m_account->vaultRevision)
        map.insert(QStringLiteral("vaultRevision"), *m_account->vaultRevision);
    return map;
}

QVariant AppState::activeDesktopPairingSessionValue() const
{
    if (!m_activeDesktopPairingSession)
        return {};
    // The member names QML sees are the keys toJson() writes, so renaming one there also changes
    // this view.
    return m_activeDesktopPairingSession->toJson().toVariantMap();
}

QVariant AppState::pendingRecoveryPhraseBackupValue() const
{
    if (!m_pendingRecoveryPhraseBackup)
        return {};
    return QVariantMap { { QStringLiteral("userID"), m_pendingRecoveryPhraseBackup->userID },
        { QStringLiteral("email"), m_pendingRecoveryPhraseBackup->email },
        { QStringLiteral("passphrase"), m_pendingRecoveryPhraseBackup->passphrase } };
}

QVariant AppState::pendingLocalVaultProtectionPromptValue() const
{
    if (!m_pendingLocalVaultProtectionPrompt)
        return {};
    return QVariantMap { { QStringLiteral("title"), m_pendingLocalVaultProtectionPrompt->title },
        { QStringLiteral("message"), m_pendingLocalVaultProtectionPrompt->message } };
}

// ---- Entry lists -------------------------------------------------------------

QList<Provider> AppState::filteredProviders(const QList<Provider> &list) const
{
    // Surrounding spaces and case are ignored: " MA " becomes "ma" and matches "Email". A query of
    // only spaces counts as empty and returns the whole list.
    const QString query = m_searchText.trimmed().toLower();
    if (query.isEmpty())
        return list;
    // Canonically equivalent spellings match; nothing else is folded.
    const QString normalizedQuery = query.normalized(QString::NormalizationForm_C);
    // Matches keep the order of the given list. An "é" typed as "e" plus a combining accent finds
    // the single-character form, but "cafe" does not find "café".
    QList<Provider> result;
    for (const auto &provider : list) {
        if (provider.name.toLower().normalized(QString::NormalizationForm_C).contains(normalizedQuery)
            || provider.issuer.toLower().normalized(QString::NormalizationForm_C).contains(normalizedQuery))
            result.append(provider);
    }
    return result;
}

QList<Provider> AppState::hiddenProviders() const
{
    // The platform is asked about the full list, before any search. Comparing against a searched
    // list would make visible entries that merely fail the query look hidden. Entries are compared
    // by id, and the result keeps the order of m_providers.
    QSet<QString> shown;
    for (const auto &provider : m_platform->visibleProviders(m_providers))
        shown.insert(provider.id);
    QList<Provider> hidden;
    for (const auto &provider : m_providers)
        if (!shown.contains(provider.id))
            hidden.append(provider);
    // The search text narrows the result last, so an empty list can mean that nothing is hidden or
    // that no hidden entry matches.
    return filteredProviders(hidden);
}

QCoro::Task<void> AppState::sleep(double seconds)
{
    // Not a coroutine of its own: the wait must not touch this object when it ends.
    return m_sleeper->sleep(seconds);
}

// A cancellation is recognized by its sentence, since the message text is all that is kept of the
// failure. Any other error stays on screen, and when there is nothing to clear no signal is sent.
void AppState::clearCancellationMessage()
{
    if (m_errorMessage && ErrorMessages::isUserCancellationMessage(*m_errorMessage))
        setErrorMessage(std::nullopt);
}
