// The road every account takes, on two devices against a real backend: the
// first device creates the account and its vault, the second signs in and
// unlocks it with the recovery passphrase; who wins when both set up at once;
// and changing the passphrase.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/KeychainError.h"
#include "core/KeychainStore.h"
#include "core/PasswordCrypto.h"
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {

const QString wrongPassphraseSentence
    = QStringLiteral("That recovery passphrase isn't right. It's the passphrase you chose when you set up "
                     "your vault, not your "
                     "account password.");

QString alreadyConfiguredSentence()
{
    return *AppStateError(AppStateError::Code::recoveryAlreadyConfigured).errorDescription();
}

bool hasVaultKeyItem(const TestDevice &device)
{
    try {
        KeychainStore(device.keychainService).data(KeychainStore::Account::vaultKey);
        return true;
    } catch (const KeychainError &) {
        return false;
    }
}

} // namespace

class TestMainRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoDevices();
    void setupRaceHasOneWinner();
    void setupAfterAnotherDeviceSendsNothing();
    void passphraseChange();
    void signOutDuringSetupStoresNothing();

private:
    // Signs up on a fresh device; the state is left in recoverySetup.
    std::unique_ptr<AppState> signUp(TestDevice &device, const QString &email);

    BackendProcess m_backend;
};

void TestMainRoad::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

std::unique_ptr<AppState> TestMainRoad::signUp(TestDevice &device, const QString &email)
{
    auto state = launch(device);
    awaitTask(state->createAccount(email, password));
    return state;
}

void TestMainRoad::twoDevices()
{
    // Device 1: a new account, its vault and its passphrase.
    auto first = makeDevice(m_backend, QStringLiteral("first"));
    auto state1 = launch(*first);
    QCOMPARE(state1->phase(), Phase::signedOut);
    const QString email = uniqueEmail();
    awaitTask(state1->createAccount(QStringLiteral("  ") + email + QStringLiteral("\n"), password));
    QCOMPARE(state1->errorMessage(), std::nullopt);
    QCOMPARE(state1->phase(), Phase::recoverySetup);
    QCOMPARE(state1->infoMessage(),
        QStringLiteral("Account created. Set your recovery passphrase on this device."));
    QVERIFY(state1->currentSession());
    QCOMPARE(state1->currentSession()->email, email);
    const QString userID = state1->currentSession()->userID;

    awaitTask(state1->setUpRecoveryPassphrase(passphrase));
    QCOMPARE(state1->errorMessage(), std::nullopt);
    QCOMPARE(state1->phase(), Phase::vaultReady);
    QCOMPARE(state1->infoMessage(), QStringLiteral("Vault ready on this computer."));
    QCOMPARE(
        state1->pendingRecoveryPhraseBackup(), (RecoveryPhraseBackupPrompt { userID, email, passphrase }));
    QVERIFY(state1->account() && state1->account()->hasWrappedVaultKey);
    QVERIFY(!state1->isLocalVaultUnlockRequired());
    QVERIFY(state1->providersPollingTask());
    const KeychainStore keychain1(first->keychainService);
    QCOMPARE(keychain1.string(KeychainStore::Account::vaultKeyOwner), userID);
    const QByteArray vaultKey = keychain1.data(KeychainStore::Account::vaultKey);
    QCOMPARE(vaultKey.size(), 32);
    // The server holds the key only wrapped by the passphrase.
    QCOMPARE(PasswordCrypto::unwrapVaultKey(*state1->account()->wrappedVaultKey, passphrase), vaultKey);

    // Entries of the account, written the way another device writes them.
    const auto account = m_backend.signIn(email, password);
    writeEntries(m_backend, account, vaultKey,
        { entry(QStringLiteral("b"), QStringLiteral("bob"), QStringLiteral("Beta")),
            entry(QStringLiteral("a"), QStringLiteral("alice"), QStringLiteral("Alpha")) },
        QStringLiteral("rev-1"));

    // Device 2: signs in, is asked for the passphrase, fails once, then unlocks.
    auto second = makeDevice(m_backend, QStringLiteral("second"));
    auto state2 = launch(*second);
    QCOMPARE(state2->phase(), Phase::signedOut);
    awaitTask(state2->signIn(email, password));
    QCOMPARE(state2->errorMessage(), std::nullopt);
    QCOMPARE(state2->phase(), Phase::recoveryUnlock);
    QVERIFY(state2->providers().isEmpty());

    awaitTask(state2->unlockWithRecoveryPassphrase(passphrase + QStringLiteral(" ")));
    QCOMPARE(state2->phase(), Phase::recoveryUnlock);
    QCOMPARE(state2->errorMessage(), wrongPassphraseSentence);
    QVERIFY(!hasVaultKeyItem(*second));

    awaitTask(state2->unlockWithRecoveryPassphrase(passphrase));
    QCOMPARE(state2->errorMessage(), std::nullopt);
    QCOMPARE(state2->phase(), Phase::vaultReady);
    QCOMPARE(state2->infoMessage(), QStringLiteral("Vault unlocked."));
    QCOMPARE(providerIDs(state2->providers()), (QStringList { "a", "b" }));
    QCOMPARE(state2->undecryptableEntryCount(), 0);
    QCOMPARE(KeychainStore(second->keychainService).data(KeychainStore::Account::vaultKey), vaultKey);
    const auto cache = state2->vaultCacheStore().load(userID);
    QVERIFY(cache);
    QCOMPARE(cache->entries.size(), 2);
    QCOMPARE(cache->vaultRevision, QStringLiteral("rev-1"));

    // Device 1 reads the new entries on its next sync.
    awaitTask(state1->syncProviders());
    QCOMPARE(providerIDs(state1->providers()), (QStringList { "a", "b" }));
    QCOMPARE(state1->account()->vaultRevision, QStringLiteral("rev-1"));
}

void TestMainRoad::setupRaceHasOneWinner()
{
    const QString email = uniqueEmail();
    auto first = makeDevice(m_backend, QStringLiteral("first"));
    auto second = makeDevice(m_backend, QStringLiteral("second"));
    auto state1 = signUp(*first, email);
    auto state2 = launch(*second);
    awaitTask(state2->signIn(email, password));
    QCOMPARE(state1->phase(), Phase::recoverySetup);
    QCOMPARE(state2->phase(), Phase::recoverySetup);

    // Both start at once: each sends its read of the account document before
    // either has wrapped a key, so both find none and both register one.
    const QString passphrase1 = QStringLiteral("first device passphrase");
    const QString passphrase2 = QStringLiteral("second device passphrase");
    auto setup1 = state1->setUpRecoveryPassphrase(passphrase1);
    auto setup2 = state2->setUpRecoveryPassphrase(passphrase2);
    awaitTask(std::move(setup1));
    awaitTask(std::move(setup2));

    const bool firstWon = state1->phase() == Phase::vaultReady;
    AppState &winner = firstWon ? *state1 : *state2;
    AppState &loser = firstWon ? *state2 : *state1;
    TestDevice &loserDevice = firstWon ? *second : *first;
    QCOMPARE(winner.phase(), Phase::vaultReady);
    QCOMPARE(winner.errorMessage(), std::nullopt);
    QCOMPARE(loser.phase(), Phase::recoveryUnlock);
    QCOMPARE(loser.errorMessage(), alreadyConfiguredSentence());
    QCOMPARE(loser.pendingRecoveryPhraseBackup(), std::nullopt);
    QVERIFY(!hasVaultKeyItem(loserDevice));
    // The loser shows the account as the winner left it, and unlocks with the winner's passphrase.
    QVERIFY(loser.account() && loser.account()->hasWrappedVaultKey);
    QCOMPARE(loser.account()->wrappedVaultKey, winner.account()->wrappedVaultKey);
    awaitTask(loser.unlockWithRecoveryPassphrase(firstWon ? passphrase1 : passphrase2));
    QCOMPARE(loser.phase(), Phase::vaultReady);
    QCOMPARE(loser.cachedVaultKey()->key, winner.cachedVaultKey()->key);
}

void TestMainRoad::setupAfterAnotherDeviceSendsNothing()
{
    const QString email = uniqueEmail();
    auto first = makeDevice(m_backend, QStringLiteral("first"));
    auto second = makeDevice(m_backend, QStringLiteral("second"));
    auto state1 = signUp(*first, email);
    auto state2 = launch(*second);
    awaitTask(state2->signIn(email, password));
    awaitTask(state1->setUpRecoveryPassphrase(passphrase));
    QCOMPARE(state1->phase(), Phase::vaultReady);

    // Device 2 still shows set-up. A callable would now fail as busy: none is sent.
    QVERIFY(m_backend.failNext(QStringLiteral("/functions/"), 503, R"({"error":{"status":"UNAVAILABLE"}})"));
    QCOMPARE(state2->phase(), Phase::recoverySetup);
    awaitTask(state2->setUpRecoveryPassphrase(QStringLiteral("another good passphrase")));
    QVERIFY(m_backend.clearFaults());
    QCOMPARE(state2->phase(), Phase::recoveryUnlock);
    QCOMPARE(state2->errorMessage(), alreadyConfiguredSentence());
    QCOMPARE(state2->account()->wrappedVaultKey, state1->account()->wrappedVaultKey);
    QVERIFY(!hasVaultKeyItem(*second));
}

void TestMainRoad::passphraseChange()
{
    const QString email = uniqueEmail();
    auto first = makeDevice(m_backend, QStringLiteral("first"));
    auto state1 = signUp(*first, email);
    awaitTask(state1->setUpRecoveryPassphrase(passphrase));
    QVERIFY(state1->saveRecoveryPassphraseToICloud(*state1->pendingRecoveryPhraseBackup()));
    state1->setPendingRecoveryPhraseBackup(std::nullopt);
    const QString userID = state1->currentSession()->userID;
    const QByteArray vaultKey = state1->cachedVaultKey()->key;
    const QString oldWrappedKey = *state1->account()->wrappedVaultKey;

    // The rules come first; nothing is sent.
    QCOMPARE(awaitTask(state1->changeRecoveryPassphrase(QStringLiteral("eleven char"))), std::nullopt);
    QCOMPARE(state1->errorMessage(), PasswordCrypto::passphraseIssue(QStringLiteral("eleven char")));

    const QString newPassphrase = QStringLiteral("a brand new passphrase");
    const auto prompt = awaitTask(state1->changeRecoveryPassphrase(newPassphrase));
    QCOMPARE(state1->errorMessage(), std::nullopt);
    QCOMPARE(prompt, (RecoveryPhraseBackupPrompt { userID, email, newPassphrase }));
    QCOMPARE(state1->pendingRecoveryPhraseBackup(), std::nullopt);
    QCOMPARE(state1->infoMessage(),
        QStringLiteral("Recovery passphrase changed. The old passphrase no longer works."));
    QCOMPARE(state1->phase(), Phase::vaultReady);
    QVERIFY(*state1->account()->wrappedVaultKey != oldWrappedKey);
    // The same vault key, wrapped again; the backup of the old passphrase is gone.
    QCOMPARE(PasswordCrypto::unwrapVaultKey(*state1->account()->wrappedVaultKey, newPassphrase), vaultKey);
    QVERIFY_THROWS_EXCEPTION(KeychainError,
        state1->recoveryPhraseBackupStore().synchronizableString(
            AppState::recoveryBackupAccountName(userID)));

    // Another device: the old passphrase no longer opens the vault, the new one does.
    auto second = makeDevice(m_backend, QStringLiteral("second"));
    auto state2 = launch(*second);
    awaitTask(state2->signIn(email, password));
    QCOMPARE(state2->phase(), Phase::recoveryUnlock);
    awaitTask(state2->unlockWithRecoveryPassphrase(passphrase));
    QCOMPARE(state2->errorMessage(), wrongPassphraseSentence);
    QCOMPARE(state2->phase(), Phase::recoveryUnlock);
    awaitTask(state2->unlockWithRecoveryPassphrase(newPassphrase));
    QCOMPARE(state2->phase(), Phase::vaultReady);
    QCOMPARE(state2->cachedVaultKey()->key, vaultKey);
}

void TestMainRoad::signOutDuringSetupStoresNothing()
{
    auto device = makeDevice(m_backend);
    auto state = signUp(*device, uniqueEmail());
    QCOMPARE(state->phase(), Phase::recoverySetup);
    auto setup = state->setUpRecoveryPassphrase(passphrase);
    state->signOut();
    awaitTask(std::move(setup));
    // The answer arrives for a user who is gone: nothing is stored or shown.
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->errorMessage(), std::nullopt);
    QCOMPARE(state->infoMessage(), std::nullopt);
    QCOMPARE(state->pendingRecoveryPhraseBackup(), std::nullopt);
    QCOMPARE(state->cachedVaultKey(), std::nullopt);
    QVERIFY(!hasVaultKeyItem(*device));
    QVERIFY(!state->isBusy());
}

QTEST_GUILESS_MAIN(TestMainRoad)
#include "tst_mainroad.moc"
