// The recovery passphrase: creating the vault key and registering it wrapped by
// the passphrase on the first device, unwrapping it on another, wrapping the same
// key with a new passphrase. The key derivation runs off the main thread.
#include "Kivo/async/BackgroundWork.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/AppStateFailures.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PlatformWording.h"

#include "core/PasswordCrypto.h"
#include "core/VaultCiphertextCodec.h"

namespace {

// Brings an account to an open vault by creating or unwrapping its key, and later wraps that same
// key anew. Each entry point checks phase and session, then hands a perform coroutine to runAction
// or run with its own copies of the session and passphrase. That coroutine gets a valid ID token,
// leaves the derivation to a background thread, and calls ensureSessionBelongsTo before it stores
// a key or updates the account, because the user may sign out at any suspension.
QCoro::Task<QString> wrapInBackground(QByteArray vaultKey, QString passphrase)
{
    auto wrap = [vaultKey, passphrase] { return PasswordCrypto::wrapVaultKey(vaultKey, passphrase); };
    co_return co_await runInBackground(std::move(wrap));
}

// Parameters are taken by value so that the coroutine frame owns them. A reference could dangle
// once the caller's argument is gone.
QCoro::Task<QByteArray> unwrapInBackground(QString wrappedKey, QString passphrase)
{
    auto unwrap = [wrappedKey, passphrase] { return PasswordCrypto::unwrapVaultKey(wrappedKey, passphrase); };
    co_return co_await runInBackground(std::move(unwrap));
}

// Setup and change send the same three fields and differ only in the mode. The vault key itself is
// not among them, only its wrapped form and a check value computed from it.
QJsonObject recoveryKeyPayload(const QString &mode, const QString &wrappedKey, const QByteArray &vaultKey)
{
    return QJsonObject { { QStringLiteral("mode"), mode }, { QStringLiteral("wrappedVaultKey"), wrappedKey },
        { QStringLiteral("vaultKeyCheck"), PasswordCrypto::vaultKeyCheck(vaultKey) } };
}

} // namespace

QCoro::Task<void> AppState::setUpRecoveryPassphrase(QString passphrase)
{
    if (!m_currentSession || m_phase != Phase::recoverySetup)
        co_return;
    // An issue is a sentence ready to show, and no value means the passphrase is acceptable.
    // Testing it here avoids a network call and a slow derivation.
    if (const auto issue = PasswordCrypto::passphraseIssue(passphrase)) {
        setErrorMessage(*issue);
        co_return;
    }
    const AuthSession session = *m_currentSession;
    // The captures live in the function object, not in the coroutine frame, so the object is moved
    // along and has to outlast the coroutine.
    std::function<QCoro::Task<void>()> work = [this, session, passphrase]() -> QCoro::Task<void> {
        co_await performRecoveryPassphraseSetup(session, passphrase);
    };
    co_await runAction(std::move(work));
}

QCoro::Task<void> AppState::performRecoveryPassphraseSetup(AuthSession session, QString passphrase)
{
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    // Read afresh, because m_account may date from before another device finished its setup.
    const FirestoreDocument document = co_await fetchAccountDocument(session.userID, refreshed.idToken);
    ensureSessionBelongsTo(session.userID);
    const AccountProfile profile = AccountProfile::fromDocument(document, session.email);
    if (profile.hasWrappedVaultKey) {
        // Another device set the vault up first.
        setAccount(profile);
        // The account is set before the phase, since unlocking takes the wrapped key from
        // m_account. The throw then ends the setup before a second key is generated.
        setPhase(Phase::recoveryUnlock);
        throw AppStateError(AppStateError::Code::recoveryAlreadyConfigured);
    }

    // Held only in memory until the backend accepts its wrapped form, so a refused setup leaves no
    // useless key stored on this device.
    const QByteArray vaultKey = VaultCiphertextCodec::generateVaultKey();
    const QString wrappedKey = co_await wrapInBackground(vaultKey, passphrase);

    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the branch below has to fetch the account again.
    std::exception_ptr callFailure;
    // The check above cannot exclude a race: two devices may both read an account without a key,
    // and the slower one is then refused here with recoveryAlreadyConfigured.
    try {
        co_await callFunction(QStringLiteral("setRecoveryKey"),
            recoveryKeyPayload(QStringLiteral("setup"), wrappedKey, vaultKey), refreshed.idToken);
    } catch (...) {
        callFailure = std::current_exception();
    }
    if (callFailure) {
        if (!AppStateFailures::is(callFailure, AppStateError::Code::recoveryAlreadyConfigured))
            std::rethrow_exception(callFailure);
        // Lost the race: show the account as the winner left it and unlock instead.
        std::optional<AccountProfile> winner;
        // If this read fails, the account is set to empty. The next unlock attempt then finds no
        // wrapped key, says so and refreshes the account.
        try {
            const FirestoreDocument again = co_await fetchAccountDocument(session.userID, refreshed.idToken);
            winner = AccountProfile::fromDocument(again, session.email);
        } catch (...) { }
        ensureSessionBelongsTo(session.userID);
        setAccount(winner);
        setPhase(Phase::recoveryUnlock);
        std::rethrow_exception(callFailure);
    }

    ensureSessionBelongsTo(session.userID);
    storeVaultKey(vaultKey, session.userID);
    // Patches the local copy with what was just registered, so the account need not be fetched
    // again.
    if (m_account) {
        AccountProfile updated = *m_account;
        updated.hasWrappedVaultKey = true;
        updated.wrappedVaultKey = wrappedKey;
        setAccount(updated);
    }
    setPendingRecoveryPhraseBackup(RecoveryPhraseBackupPrompt { session.userID, session.email, passphrase });
    // Both flags are cleared before the vault is entered, so someone who has just chosen the
    // passphrase is not also asked for the local lock.
    setIsLocalVaultUnlockRequired(false);
    m_launchLockPending = false;
    setInfoMessage(PlatformWording::vaultReady());
    // The key is already registered and stored, so a failed listing must not make the setup look
    // failed.
    co_await reloadProvidersQuietly(refreshed, vaultKey);
    // A user who signed out meanwhile is not shown a vault.
    ensureSessionBelongsTo(session.userID);
    enterVaultReady();
}

QCoro::Task<void> AppState::reloadProvidersQuietly(RefreshedAuthSession session, QByteArray vaultKey)
{
    QPointer<AppState> weak(this);
    // The failure comes back as a value, so nothing is thrown at the caller. Lost connectivity
    // shows as the offline state, and other failures are not shown from here.
    const std::exception_ptr failure = (co_await tryReloadProviders(session, vaultKey)).failure;
    if (!weak || !failure)
        co_return;
    if (ErrorMessages::isConnectivityError(failure))
        setIsOffline(true);
    // The next entry sync reads everything again.
    m_lastFullProviderFetchAt.reset();
}

QCoro::Task<void> AppState::unlockWithRecoveryPassphrase(QString passphrase)
{
    if (!m_currentSession || m_phase != Phase::recoveryUnlock)
        co_return;
    const std::optional<QString> wrappedKey = m_account ? m_account->wrappedVaultKey : std::nullopt;
    if (!wrappedKey || wrappedKey->isEmpty()) {
        setErrorMessage(
            QStringLiteral("No recovery key was found for this account yet. Try again in a moment."));
        // The refresh may bring in a wrapped key registered since the account was last read, so
        // that a later attempt can succeed.
        co_await refreshAccount();
        co_return;
    }
    const AuthSession session = *m_currentSession;
    std::function<QCoro::Task<void>()> work
        = [this, session, key = *wrappedKey, passphrase]() -> QCoro::Task<void> {
        co_await performRecoveryPassphraseUnlock(session, key, passphrase);
    };
    co_await runAction(std::move(work));
}

QCoro::Task<void> AppState::performRecoveryPassphraseUnlock(
    AuthSession session, QString wrappedKey, QString passphrase)
{
    // Ends an unlock that could not go on anyway before the slow derivation.
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    // The authenticated decryption is the test of the passphrase.
    const QByteArray vaultKey = co_await unwrapInBackground(wrappedKey, passphrase);
    ensureSessionBelongsTo(session.userID);
    // Stored before the entries are read. If that reload throws, the phase stays at recoveryUnlock
    // although the key is kept, whereas setup goes on without its entries.
    storeVaultKey(vaultKey, session.userID);
    co_await reloadProviders(refreshed, vaultKey);
    setIsLocalVaultUnlockRequired(false);
    m_launchLockPending = false;
    setInfoMessage(QStringLiteral("Vault unlocked."));
    enterVaultReady();
}

QCoro::Task<std::optional<RecoveryPhraseBackupPrompt>> AppState::changeRecoveryPassphrase(
    QString newPassphrase)
{
    // The phase stays at vaultReady while the local lock is closed, so the unlock flag has to be
    // tested as well.
    if (m_phase != Phase::vaultReady || m_isLocalVaultUnlockRequired || !m_currentSession)
        co_return std::nullopt;
    if (const auto issue = PasswordCrypto::passphraseIssue(newPassphrase)) {
        setErrorMessage(*issue);
        co_return std::nullopt;
    }
    const AuthSession session = *m_currentSession;
    const auto vaultKey = loadVaultKey(session.userID);
    if (!vaultKey) {
        setErrorMessage(
            QStringLiteral("Unlock your vault on this device before changing the recovery passphrase."));
        co_return std::nullopt;
    }
    std::function<QCoro::Task<RecoveryPhraseBackupPrompt>()> work
        = [this, session, key = *vaultKey, newPassphrase]() -> QCoro::Task<RecoveryPhraseBackupPrompt> {
        co_return co_await performRecoveryPassphraseChange(session, key, newPassphrase);
    };
    co_return co_await run(std::move(work));
}

// Only the wrapping changes. The vault key stays the same, so existing entries need no new
// encryption and devices that already hold the key can still open them.
QCoro::Task<RecoveryPhraseBackupPrompt> AppState::performRecoveryPassphraseChange(
    AuthSession session, QByteArray vaultKey, QString newPassphrase)
{
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    const QString wrappedKey = co_await wrapInBackground(vaultKey, newPassphrase);
    // The derivation is slow, and a user who signed out during it must not have the passphrase
    // changed afterwards. The second check, after the call, keeps the new wrapped key out of
    // another user's account.
    ensureSessionBelongsTo(session.userID);
    co_await callFunction(QStringLiteral("setRecoveryKey"),
        recoveryKeyPayload(QStringLiteral("change"), wrappedKey, vaultKey), refreshed.idToken);
    ensureSessionBelongsTo(session.userID);
    if (m_account) {
        AccountProfile updated = *m_account;
        updated.hasWrappedVaultKey = true;
        updated.wrappedVaultKey = wrappedKey;
        setAccount(updated);
    }
    // The backup of the old passphrase would no longer open anything.
    m_recoveryPhraseBackupStore.deleteSynchronizable(recoveryBackupAccountName(session.userID));
    setInfoMessage(QStringLiteral("Recovery passphrase changed. The old passphrase no longer works."));
    // Handed back to the caller, whereas setup publishes its prompt through
    // setPendingRecoveryPhraseBackup.
    co_return RecoveryPhraseBackupPrompt { session.userID, session.email, newPassphrase };
}
