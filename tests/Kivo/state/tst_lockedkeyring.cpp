// Signing out while the keyring is locked: the keyring keeps the sign-in and
// the vault key, so the user is asked to unlock it and told when the items
// stay, and no later launch signs the user back in from them. Runs against a
// gnome-keyring on a bus of its own, which this test locks and unlocks; with
// no display its unlock prompt is dismissed at once.
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"
#include "tests/Kivo/support/SessionTestKit.h"
#include "tests/support/PrivateKeyring.h"

#include "core/KeychainPromptCancellation.h"
#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"
#include "core/SecretServiceBackend.h"
#include <QtTest>

#include <atomic>

using namespace SessionTest;
using Phase = AppState::Phase;
using Account = KeychainStore::Account;

namespace {

// The real keyring, with the test answering its unlock prompt where asked to.
class AnsweredUnlock : public KeychainBackend
{
public:
    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override
    {
        return m_real.store(item, bytes);
    }
    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override
    {
        return m_real.copy(item, bytes);
    }
    KeychainStatus remove(const KeychainItemQuery &item) const override { return m_real.remove(item); }
    KeychainStatus unlock(KeychainPromptCancellation &cancellation) const override
    {
        ++*asked;
        if (answer)
            return answer();
        return m_real.unlock(cancellation);
    }

    // Runs in place of the prompt, off the main thread; none: the keyring's own prompt.
    std::function<KeychainStatus()> answer;
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

private:
    SecretServiceBackend m_real;
};

void waitForSignOutCompletion(AppState &state)
{
    if (const auto task = state.signOutCompletionTask())
        awaitTask(task->wait());
    drainEvents();
}

bool holdsAnyItem(const TestDevice &device)
{
    const KeychainStore keychain(device.keychainService);
    for (const auto account : { Account::sessionRefreshToken, Account::sessionUserID, Account::sessionEmail,
             Account::vaultKey, Account::vaultKeyOwner }) {
        try {
            keychain.data(account);
            return true;
        } catch (const KeychainError &error) {
            if (error.code() != KeychainError::Code::itemNotFound)
                return true;
        }
    }
    return false;
}

} // namespace

class TestLockedKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void signOutWithTheKeyringLocked_data();
    void signOutWithTheKeyringLocked();
    void userUnlocksWhenAsked();
    void signInAfterAnUnfinishedSignOut();
    void accountRefreshFinishesAPendingSignOut_data();
    void accountRefreshFinishesAPendingSignOut();
    void accountRemovalAsksNothing();

private:
    // A device signed in to a new account, showing its vault; the keyring's
    // unlock prompt is `unlock`.
    std::unique_ptr<TestDevice> signedInDevice(std::unique_ptr<AppState> &state, PreparedAccount &prepared,
        const std::shared_ptr<AnsweredUnlock> &unlock);

    PrivateKeyring m_keyring;
    BackendProcess m_backend;
};

void TestLockedKeyring::initTestCase()
{
    // An invisible prompt on a display would wait for ever.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY2(m_keyring.start(), qPrintable(m_keyring.errorString()));
    // Before anything in this process talks to a Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_keyring.busAddress().toUtf8());
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

void TestLockedKeyring::cleanup()
{
    if (m_keyring.isLocked())
        QVERIFY(m_keyring.unlock());
}

std::unique_ptr<TestDevice> TestLockedKeyring::signedInDevice(std::unique_ptr<AppState> &state,
    PreparedAccount &prepared, const std::shared_ptr<AnsweredUnlock> &unlock)
{
    prepared = prepareAccount(m_backend);
    auto device = makeDevice(m_backend);
    device->keychainBackends = KeychainBackends { unlock, unlock };
    state = launch(*device);
    signInHoldingKey(*state, prepared);
    drainEvents();
    if (state->phase() != Phase::vaultReady)
        qFatal("the vault did not open");
    return device;
}

void TestLockedKeyring::signOutWithTheKeyringLocked_data()
{
    QTest::addColumn<bool>("deletesAccount");
    QTest::newRow("log out") << false;
    QTest::newRow("delete the account") << true;
}

void TestLockedKeyring::signOutWithTheKeyringLocked()
{
    QFETCH(bool, deletesAccount);
    auto unlock = std::make_shared<AnsweredUnlock>();
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;
    auto device = signedInDevice(state, prepared, unlock);

    // Locked while Kivo runs: it keeps working from memory until the sign-out.
    QVERIFY(m_keyring.lock());
    if (deletesAccount)
        QVERIFY(awaitTask(state->deleteAccount()));
    else
        state->signOut();
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->currentSession(), std::nullopt);

    // The keyring's own prompt is asked for (and dismissed here); the items
    // stay, and the user is told.
    waitForSignOutCompletion(*state);
    QCOMPARE(unlock->asked->load(), 1);
    QCOMPARE(state->errorMessage(), PlatformWording::signOutLeftItemsInKeyring());
    QVERIFY(state->pendingSignOutMarker().isPending());

    // Launched again while still locked: signed out, and told again.
    state.reset();
    state = launch(*device);
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->currentSession(), std::nullopt);
    QCOMPARE(state->errorMessage(), PlatformWording::signOutLeftItemsInKeyring());
    QVERIFY(!state->accountRefreshTask());

    // Launched once the keyring is unlocked: the items go first, so the stored
    // sign-in never signs the user back in.
    state.reset();
    QVERIFY(m_keyring.unlock());
    QVERIFY(holdsAnyItem(*device));
    state = launch(*device);
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->currentSession(), std::nullopt);
    QCOMPARE(state->errorMessage(), std::nullopt);
    QVERIFY(!holdsAnyItem(*device));
    QVERIFY(!state->pendingSignOutMarker().isPending());
}

void TestLockedKeyring::userUnlocksWhenAsked()
{
    auto unlock = std::make_shared<AnsweredUnlock>();
    unlock->answer = [this] {
        return m_keyring.unlock() ? KeychainStatus::ok()
                                  : KeychainStatus::failure(2, QStringLiteral("locked"));
    };
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;
    auto device = signedInDevice(state, prepared, unlock);

    QVERIFY(m_keyring.lock());
    state->signOut();
    waitForSignOutCompletion(*state);
    QCOMPARE(unlock->asked->load(), 1);
    QCOMPARE(state->errorMessage(), std::nullopt);
    QVERIFY(!holdsAnyItem(*device));
    QVERIFY(!state->pendingSignOutMarker().isPending());
}

void TestLockedKeyring::signInAfterAnUnfinishedSignOut()
{
    auto unlock = std::make_shared<AnsweredUnlock>();
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;
    auto device = signedInDevice(state, prepared, unlock);
    QVERIFY(m_keyring.lock());
    state->signOut();
    waitForSignOutCompletion(*state);
    QVERIFY(state->pendingSignOutMarker().isPending());

    // The user unlocks the keyring and signs in again: the old key went with
    // the sign-out, the note is gone and the new sign-in is stored.
    QVERIFY(m_keyring.unlock());
    awaitTask(state->signIn(prepared.account.email, password));
    QCOMPARE(state->currentSession()->userID, prepared.account.localId);
    QVERIFY(!state->pendingSignOutMarker().isPending());
    QCOMPARE(
        LocalSessionStore(KeychainStore(device->keychainService)).load().userID, prepared.account.localId);
    QVERIFY_THROWS_EXCEPTION(KeychainError, KeychainStore(device->keychainService).data(Account::vaultKey));
}

void TestLockedKeyring::accountRefreshFinishesAPendingSignOut_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("keyring unlocked") << false;
    QTest::newRow("keyring still locked") << true;
}

void TestLockedKeyring::accountRefreshFinishesAPendingSignOut()
{
    QFETCH(bool, locked);
    auto unlock = std::make_shared<AnsweredUnlock>();
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;
    auto device = signedInDevice(state, prepared, unlock);
    state.reset();
    // What a sign-out in an earlier run left: the items and the note.
    QVERIFY(PendingSignOutMarker(device->cacheDirectory).set());
    if (locked)
        QVERIFY(m_keyring.lock());

    // The refresh that reads the stored session (as the start-up retry does)
    // never signs in from it: it removes the items first, or stays signed out.
    state = build(*device);
    awaitTask(state->refreshAccount());
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->currentSession(), std::nullopt);
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
    QCOMPARE(state->pendingSignOutMarker().isPending(), locked);
    if (locked)
        QVERIFY(m_keyring.unlock());
    QCOMPARE(holdsAnyItem(*device), locked);
}

void TestLockedKeyring::accountRemovalAsksNothing()
{
    auto unlock = std::make_shared<AnsweredUnlock>();
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;
    auto device = signedInDevice(state, prepared, unlock);

    // The server refuses whatever a removed account leaves behind.
    QVERIFY(m_keyring.lock());
    state->signOut(QStringLiteral("gone"), AppState::SignOutReason::accountRemoved);
    QCOMPARE(state->phase(), Phase::signedOut);
    QVERIFY(!state->signOutCompletionTask());
    drainEvents();
    QCOMPARE(unlock->asked->load(), 0);
    QCOMPARE(state->errorMessage(), QStringLiteral("gone"));
    QVERIFY(!state->pendingSignOutMarker().isPending());
}

QTEST_GUILESS_MAIN(TestLockedKeyring)
#include "tst_lockedkeyring.moc"
