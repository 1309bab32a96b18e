// What the application shows at launch, with and without the network: the
// cached vault at once, an expired session's vault read-only, the online check
// when there is no usable cache, and the start-up error with its retry.
#include "Kivo/async/PendingResumes.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/KeychainReadAhead.h"
#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"
#include "core/SecretServiceBackend.h"
#include <QFile>
#include <QtTest>

#include <mutex>

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {

// The test spells the expected text out in full, so a change to the wording in the application has
// to be repeated here. The server-busy row below takes its sentence from ErrorMessages instead.
const QString unreadableKeychainSentence
    = QStringLiteral("Kivo couldn't read its saved data from the keychain on this device. Quit and reopen "
                     "Kivo, then try again.");

// What the state looked like the moment it first entered vaultReady.
struct FirstShown
{
    // The other fields mean something once this is true. Until then they hold their defaults, so a
    // false unlockRequired alone does not tell an open vault from one that was not shown.
    bool shown = false;
    bool duringRefresh = false;
    bool offline = false;
    bool unlockRequired = false;
    QStringList providers;
};

// The record is shared between the caller and the connected lambda, so it stays valid whichever
// goes first. Connect before the phase can reach vaultReady: a state that is already there is not
// recorded until the signal fires again.
std::shared_ptr<FirstShown> watchFirstShow(AppState &state)
{
    auto seen = std::make_shared<FirstShown>();
    QObject::connect(&state, &AppState::phaseChanged, &state, [&state, seen] {
        // Later entries into vaultReady must not overwrite the record, or the values would
        // describe the outcome of the account check and not the first sight of the vault.
        if (seen->shown || state.phase() != Phase::vaultReady)
            return;
        seen->shown = true;
        // A refresh task that exists at this moment means the online check opened the vault; none
        // means the vault came from the cache file. The tests tell the two paths apart by this
        // flag.
        seen->duringRefresh = state.accountRefreshTask() != nullptr;
        seen->offline = state.isOffline();
        seen->unlockRequired = state.isLocalVaultUnlockRequired();
        seen->providers = providerIDs(state.providers());
    });
    return seen;
}

// Builds the state with its launch sequence without waiting for it.
std::unique_ptr<AppState> startLaunch(TestDevice &device)
{
    // The flag is on for this one build. Left on, a later plain build of the same device would
    // start a launch too.
    device.startsBootstrap = true;
    auto state = build(device);
    device.startsBootstrap = false;
    return state;
}

// The state must have been built with its launch sequence on, because the task is dereferenced
// unchecked. Events are drained afterwards so that work queued by the sequence has run before the
// test looks at the state.
void waitForBootstrap(AppState &state)
{
    awaitTask(state.bootstrapTask()->wait());
    drainEvents();
}

// The session's Secret Service, counting the reads asked of it by account.
class CountingKeychain final : public KeychainBackend
{
public:
    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override
    {
        return m_store.store(item, bytes);
    }
    // The read is counted before it is forwarded, so a read that fails counts too. The lock covers
    // the counter alone and is released before the store is asked, so a slow read does not hold up
    // other readers.
    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override
    {
        {
            std::lock_guard lock(m_mutex);
            // A missing account starts at 0 through operator[], so its first read gives 1. The key
            // is the account without the service.
            ++m_copies[item.account];
        }
        return m_store.copy(item, bytes);
    }
    KeychainStatus remove(const KeychainItemQuery &item) const override { return m_store.remove(item); }

    // Returns a snapshot taken under the lock; reads that come later do not change the caller's
    // copy.
    QHash<QString, int> copies() const
    {
        std::lock_guard lock(m_mutex);
        return m_copies;
    }

private:
    SecretServiceBackend m_store;
    // The backend's methods are const, so the counter and its lock have to be mutable to change
    // inside copy().
    mutable std::mutex m_mutex;
    mutable QHash<QString, int> m_copies;
};

} // namespace

class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingStoredShowsSignIn();
    void cachedVaultShownAtOnceWithoutNetwork_data();
    void cachedVaultShownAtOnceWithoutNetwork();
    void expiredSessionShownReadOnly();
    void noUsableCache_data();
    void noUsableCache();
    void startupErrorRetriesEvery10Seconds_data();
    void startupErrorRetriesEvery10Seconds();
    void retryOpensTheCacheWhenOffline();
    void retryAfterStartupErrorKeepsTheLock_data();
    void retryAfterStartupErrorKeepsTheLock();
    void quittingEndsTheSleepingTasks_data();
    void quittingEndsTheSleepingTasks();
    void launchReadsWhatWasReadAhead();

private:
    // A device that holds the account's vault with two entries and its cache file;
    // the state that opened it is gone again, as after quitting.
    PreparedAccount deviceWithVault(TestDevice &device);

    // One backend process serves the whole run. Tests that need an account prepare their own
    // through prepareAccount.
    BackendProcess m_backend;
};

// Qt Test runs this before the test functions and skips them all if it fails, so a backend that
// does not start is reported once, with its own error text.
void TestLaunch::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

// The device must already point at the reachable backend, since this signs in for real. The tests
// switch to unreachable endpoints, clear the session or spoil the keychain only afterwards.
PreparedAccount TestLaunch::deviceWithVault(TestDevice &device)
{
    PreparedAccount prepared = prepareAccount(m_backend);
    // Written as b, then a, while the tests expect a, then b: the order they check is not simply
    // the order of writing. The entries exist before the sign-in, so the first load already brings
    // both into the cache file.
    writeEntries(m_backend, prepared.account, prepared.vaultKey,
        { entry(QStringLiteral("b"), QStringLiteral("bob"), QStringLiteral("Beta")),
            entry(QStringLiteral("a"), QStringLiteral("alice"), QStringLiteral("Alpha")) },
        QStringLiteral("rev-1"));
    auto state = build(device);
    signInHoldingKey(*state, prepared);
    // QVERIFY expands to a bare return, which does not compile in a function that returns a value.
    // qFatal aborts the program instead, so no test goes on with a device that lacks its cache.
    if (state->phase() != Phase::vaultReady || !state->vaultCacheStore().load(prepared.account.localId))
        qFatal("the vault did not open");
    return prepared;
}

void TestLaunch::nothingStoredShowsSignIn()
{
    TestDevice device;
    // With no reachable server, an attempted account check would show up as the offline flag,
    // which is expected to stay false below.
    device.useBackend(unreachableEndpoints(m_backend));
    auto state = launch(device);
    QCOMPARE(state->phase(), Phase::signedOut);
    QVERIFY(state->hasBootstrapped());
    QVERIFY(!state->hasAnyLocalVaultCache());
    QCOMPARE(state->currentSession(), std::nullopt);
    QVERIFY(!state->isOffline());
    QCOMPARE(state->errorMessage(), std::nullopt);
}

void TestLaunch::cachedVaultShownAtOnceWithoutNetwork_data()
{
    QTest::addColumn<bool>("lockOn");
    QTest::newRow("lock off") << false;
    QTest::newRow("lock on") << true;
}

void TestLaunch::cachedVaultShownAtOnceWithoutNetwork()
{
    QFETCH(bool, lockOn);
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    const PreparedAccount prepared = deviceWithVault(device);
    // Written straight into the store, so no owner check runs and no reason is recorded. The
    // prompt count further down therefore covers the unlock alone.
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(lockOn);

    device.useBackend(unreachableEndpoints(m_backend));
    auto state = startLaunch(device);
    // What a launch knows before it reads the keychain.
    QVERIFY(state->hasAnyLocalVaultCache());
    // startLaunch returns before the sequence has ended, which leaves room to connect the watcher.
    // With launch() the vault would already be showing.
    const auto firstShown = watchFirstShow(*state);
    waitForBootstrap(*state);

    // Shown from the file before the account check, behind the lock when it is on.
    QVERIFY(firstShown->shown);
    QVERIFY(!firstShown->duringRefresh);
    // The first show comes before the check has failed, so offline is still false here and turns
    // true by the end of the sequence.
    QVERIFY(!firstShown->offline);
    QCOMPARE(firstShown->unlockRequired, lockOn);
    QCOMPARE(firstShown->providers, (QStringList { "a", "b" }));
    // The check cannot reach the server: the vault stays, offline, without a message.
    QCOMPARE(state->phase(), Phase::vaultReady);
    QVERIFY(state->isOffline());
    QCOMPARE(state->errorMessage(), std::nullopt);
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
    QCOMPARE(state->isLocalVaultUnlockRequired(), lockOn);
    QCOMPARE(state->currentSession()->userID, prepared.account.localId);
    QCOMPARE(state->account()->email, prepared.account.email);
    // This is the revision deviceWithVault wrote. With the server out of reach it can only have
    // come from what the device stored.
    QCOMPARE(state->account()->vaultRevision, QStringLiteral("rev-1"));
    // Polling is scheduled even though the check failed.
    QVERIFY(state->providersPollingTask());

    // The launch lock applies once: opened, the vault stays open on the next entry.
    QVERIFY(awaitTask(state->unlockLocalVault()));
    // With the lock off, unlocking succeeds without a prompt and leaves 0 reasons; with it on, the
    // owner is asked once.
    QCOMPARE(device.platform->reasons.size(), lockOn ? 1 : 0);
    state->enterVaultReady();
    QVERIFY(!state->isLocalVaultUnlockRequired());
}

void TestLaunch::expiredSessionShownReadOnly()
{
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    const PreparedAccount prepared = deviceWithVault(device);
    // Only the session goes; the cache file stays. That combination is what makes the launch treat
    // the user as expired and not as signed out.
    LocalSessionStore(KeychainStore(device.keychainService)).clear();

    // Unreachable: any backend call would set the offline flag.
    device.useBackend(unreachableEndpoints(m_backend));
    auto state = launch(device);
    QCOMPARE(state->phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state->providers()), (QStringList { "a", "b" }));
    QCOMPARE(state->sessionExpiredEmail(), prepared.account.email);
    QCOMPARE(state->expiredSessionUserID(), prepared.account.localId);
    // The expired user is reported through sessionExpiredEmail and expiredSessionUserID, while
    // there is no current session and no polling task.
    QCOMPARE(state->currentSession(), std::nullopt);
    QVERIFY(!state->providersPollingTask());
    QVERIFY(!state->isOffline());
    QCOMPARE(state->errorMessage(), std::nullopt);

    // An activation does nothing without a session.
    awaitTask(state->refreshIfStale());
    QVERIFY(!state->isOffline());
    QVERIFY(!state->accountRefreshTask());
}

void TestLaunch::noUsableCache_data()
{
    QTest::addColumn<QString>("cache");
    QTest::addColumn<bool>("sessionStored");
    QTest::addColumn<Phase>("phase");
    // Four kinds of cache times two session states give eight rows. With a session the online
    // check can fetch the vault again; without one there is nothing to show, so the sign-in screen
    // is expected.
    for (const bool session : { true, false }) {
        const Phase expected = session ? Phase::vaultReady : Phase::signedOut;
        // addRow formats its name like printf, so the row is called "no file" or "no file, session
        // expired".
        const char *suffix = session ? "" : ", session expired";
        QTest::addRow("no file%s", suffix) << "none" << session << expected;
        QTest::addRow("not JSON%s", suffix) << "corrupt" << session << expected;
        QTest::addRow("another user's file%s", suffix) << "other user" << session << expected;
        QTest::addRow("fractional seconds%s", suffix) << "fraction" << session << expected;
    }
}

void TestLaunch::noUsableCache()
{
    QFETCH(QString, cache);
    QFETCH(bool, sessionStored);
    QFETCH(Phase, phase);
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    const PreparedAccount prepared = deviceWithVault(device);
    const QString userID = prepared.account.localId;
    // The path comes from a store of the test's own on the same directory, so the file changed
    // below is the one the launch will look for.
    const QString path = *LocalVaultCacheStore(device.cacheDirectory).cacheFilePath(userID);
    QFile file(path);
    QByteArray json;
    QVERIFY(file.open(QIODevice::ReadOnly));
    json = file.readAll();
    file.close();
    // Each variant starts from the real file. Half of the JSON no longer parses. The other user's
    // file stays valid JSON with a different quoted ID. For the fraction, a time ending in 00:00Z"
    // becomes 00:00.5Z", which is still a readable time but not in the form the cache accepts.
    if (cache == QLatin1String("none"))
        QVERIFY(QFile::remove(path));
    else if (cache == QLatin1String("corrupt"))
        json = json.left(json.size() / 2);
    else if (cache == QLatin1String("other user"))
        json.replace(("\"" + userID + "\"").toUtf8(), "\"someone-else\"");
    else if (cache == QLatin1String("fraction"))
        json.replace(QByteArray("Z\""), QByteArray(".5Z\""));
    // The "none" case must skip this, because opening for writing would create the removed file
    // again.
    if (cache != QLatin1String("none")) {
        // Truncating matters for the shortened JSON: without it the old second half would remain
        // and the file would be whole again.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
    }
    if (!sessionStored)
        LocalSessionStore(KeychainStore(device.keychainService)).clear();

    auto state = startLaunch(device);
    const auto firstShown = watchFirstShow(*state);
    waitForBootstrap(*state);
    QCOMPARE(state->phase(), phase);
    if (sessionStored) {
        // The start-up check decided; the file is whole again.
        QVERIFY(firstShown->duringRefresh);
        QCOMPARE(providerIDs(state->providers()), (QStringList { "a", "b" }));
        QVERIFY(!state->isOffline());
        // Loading the file anew gives both entries, so the check has replaced the spoiled copy and
        // not merely filled the state.
        QCOMPARE(state->vaultCacheStore().load(userID)->entries.size(), 2);
    } else {
        // The vault must not appear even for a moment, which the final phase alone would not
        // reveal.
        QVERIFY(!firstShown->shown);
        // Without a readable cache there is no expired account to name, so this launch differs
        // from expiredSessionShownReadOnly.
        QCOMPARE(state->sessionExpiredEmail(), std::nullopt);
        QVERIFY(state->providers().isEmpty());
    }
    QCOMPARE(state->errorMessage(), std::nullopt);
}

void TestLaunch::startupErrorRetriesEvery10Seconds_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("stored session unreadable") << "keychain" << unreadableKeychainSentence;
    QTest::newRow("server busy") << "server" << ErrorMessages::serverBusySentence();
}

void TestLaunch::startupErrorRetriesEvery10Seconds()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // A signed-in account whose vault this device does not hold yet.
    const PreparedAccount prepared = prepareAccount(m_backend);
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    const AuthSession session { prepared.account.localId, prepared.account.email,
        prepared.account.refreshToken };
    const LocalSessionStore sessionStore(KeychainStore(device.keychainService));
    // Saving the session by hand, without signing in through a state, leaves the device with a
    // session but no cached vault to fall back on.
    sessionStore.save(session);
    const KeychainStore keychain(device.keychainService);
    // The bytes ff fe fd are not valid UTF-8, so the stored user ID cannot be turned into text. In
    // the other row the server fails two requests with 503: one for the launch and one for the
    // first retry, so the second retry gets through without further help.
    if (failure == QLatin1String("keychain"))
        keychain.setData(QByteArray("\xff\xfe\xfd"), KeychainStore::Account::sessionUserID);
    else
        QVERIFY(m_backend.failNext(QStringLiteral("/securetoken/"), 503, "{}", 2));

    auto state = launch(device);
    QCOMPARE(state->phase(), Phase::checkingAccount);
    // A start-up failure has its own message and keeps the phase at checkingAccount; the general
    // error message stays empty.
    QCOMPARE(state->startupErrorMessage(), message);
    QCOMPARE(state->errorMessage(), std::nullopt);
    QCOMPARE(device.sleeper->nextWait(), AppState::startupRetryDelay);

    // Nothing happens before the 10 s are up; then the check runs again and fails again.
    device.sleeper->advance(9.9);
    // After 9.9 of the 10 seconds the same single sleeper is still armed.
    QCOMPARE(device.sleeper->armedCount(), 1);
    QCOMPARE(state->phase(), Phase::checkingAccount);
    device.sleeper->advance(0.1);
    // Advancing the clock only wakes the retry. The check it starts runs asynchronously, so the
    // test waits for it before reading the result.
    QVERIFY(waitUntilRefreshEnds(*state));
    QCOMPARE(state->phase(), Phase::checkingAccount);
    QCOMPARE(state->startupErrorMessage(), message);
    // The delay starts over at its full length after a second failure and does not grow.
    QCOMPARE(device.sleeper->nextWait(), AppState::startupRetryDelay);
    // A second armed sleeper would mean that retries pile up, each failure adding another chain.
    QCOMPARE(device.sleeper->armedCount(), 1);

    // The cause goes away; the next retry decides the phase and schedules no more.
    if (failure == QLatin1String("keychain"))
        sessionStore.save(session);
    device.sleeper->advance(10);
    QVERIFY(waitUntilRefreshEnds(*state));
    // The account is found, but this device does not hold its vault, so the check ends at the
    // passphrase step.
    QCOMPARE(state->phase(), Phase::recoveryUnlock);
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
    QCOMPARE(state->currentSession(), session);
    // No sleeper is left at all: the retry has ended, and this phase starts no entry polling.
    QCOMPARE(device.sleeper->armedCount(), 0);
    QVERIFY(!state->startupRetryTask());
}

void TestLaunch::retryOpensTheCacheWhenOffline()
{
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    const PreparedAccount prepared = deviceWithVault(device);
    const KeychainStore keychain(device.keychainService);
    // The good bytes are kept so that they can be put back later. Only the user ID is spoiled; the
    // rest of the session stays as the sign-in stored it.
    const QByteArray userIDBytes = keychain.data(KeychainStore::Account::sessionUserID);
    keychain.setData(QByteArray("\xff\xfe\xfd"), KeychainStore::Account::sessionUserID);

    device.useBackend(unreachableEndpoints(m_backend));
    auto state = launch(device);
    QCOMPARE(state->startupErrorMessage(), unreadableKeychainSentence);
    QCOMPARE(state->phase(), Phase::checkingAccount);

    // The retry reads the session but cannot reach the server: the vault opens
    // from its file, offline, and the start-up error is gone.
    keychain.setData(userIDBytes, KeychainStore::Account::sessionUserID);
    device.sleeper->advance(10);
    QVERIFY(waitUntilRefreshEnds(*state));
    QCOMPARE(state->phase(), Phase::vaultReady);
    // Here the cache file is opened by a retry, after the check has failed, so the offline flag is
    // already expected. In a normal launch the file is shown before the check.
    QVERIFY(state->isOffline());
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
    QCOMPARE(state->errorMessage(), std::nullopt);
    QCOMPARE(providerIDs(state->providers()), (QStringList { "a", "b" }));
    QCOMPARE(state->currentSession()->userID, prepared.account.localId);
}

void TestLaunch::retryAfterStartupErrorKeepsTheLock_data()
{
    QTest::addColumn<bool>("online");
    // Online, the retry's check opens the vault; offline, the cache file does. The lock has to
    // hold on both paths.
    QTest::newRow("online") << true;
    QTest::newRow("offline, from the cache file") << false;
}

void TestLaunch::retryAfterStartupErrorKeepsTheLock()
{
    QFETCH(bool, online);
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    deviceWithVault(device);
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(true);
    const KeychainStore keychain(device.keychainService);
    const QByteArray userIDBytes = keychain.data(KeychainStore::Account::sessionUserID);
    keychain.setData(QByteArray("\xff\xfe\xfd"), KeychainStore::Account::sessionUserID);

    // The first read of the session fails (a locked keyring at autostart, say);
    // the retry reads it. However the vault then opens, the lock asks first.
    if (!online)
        device.useBackend(unreachableEndpoints(m_backend));
    auto state = launch(device);
    QCOMPARE(state->phase(), Phase::checkingAccount);
    // Connecting after launch() is early enough here, because the phase is still checkingAccount
    // and the vault has not been shown.
    const auto firstShown = watchFirstShow(*state);
    keychain.setData(userIDBytes, KeychainStore::Account::sessionUserID);
    device.sleeper->advance(10);
    QVERIFY(waitUntilRefreshEnds(*state));
    QCOMPARE(state->phase(), Phase::vaultReady);
    QCOMPARE(state->isOffline(), !online);
    // This field becomes true only if the vault was shown and was locked at that very moment. A
    // lock applied just after the entries appeared would fail here, though the next line would
    // pass.
    QVERIFY(firstShown->unlockRequired);
    QVERIFY(state->isLocalVaultUnlockRequired());
    QCOMPARE(providerIDs(state->providers()), (QStringList { "a", "b" }));
}

void TestLaunch::quittingEndsTheSleepingTasks_data()
{
    QTest::addColumn<QString>("asleep");
    QTest::newRow("entry polling") << "polling";
    QTest::newRow("start-up retry") << "retry";
}

void TestLaunch::quittingEndsTheSleepingTasks()
{
    QFETCH(QString, asleep);
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    deviceWithVault(device);
    // An unreadable user ID keeps the launch in its start-up error, which leaves the retry asleep.
    // Otherwise the vault opens and the entry polling sleeps instead.
    if (asleep == QLatin1String("retry"))
        KeychainStore(device.keychainService)
            .setData(QByteArray("\xff\xfe\xfd"), KeychainStore::Account::sessionUserID);
    auto state = launch(device);
    drainEvents();
    // Weak, so that the test itself does not keep the task alive and expired() tells whether
    // anyone else does.
    const std::weak_ptr<AsyncTask> sleeping
        = asleep == QLatin1String("polling") ? state->providersPollingTask() : state->startupRetryTask();
    QVERIFY(!sleeping.expired());
    // Exactly one task sleeps in either row, so the count of 0 at the end speaks for that task.
    QCOMPARE(device.sleeper->armedCount(), 1);
    // A coroutine left behind would still hold its sleeper, so watching the sleeper reveals a
    // leftover that the task pointer may not show.
    const std::weak_ptr<ManualSleeper> sleeper = device.sleeper;

    // Quitting: the event loop has ended when the state goes, and no turn of it
    // follows. The state's teardown cancels the task; the application object's
    // destruction then ends it, and nothing of it stays behind.
    state.reset();
    // Cancelling alone does not end the task: it still has to be resumed to finish, and no event
    // loop turn does that here.
    QVERIFY(!sleeping.expired());
    PendingResumes::finishCancelled();
    QVERIFY(sleeping.expired());
    QCOMPARE(device.sleeper->armedCount(), 0);
    // The device gives up its own reference first; the sleeper can then expire only if nothing
    // else holds one.
    device.sleeper.reset();
    QVERIFY(sleeper.expired());
}

// What the application reads ahead is what a launch into the cached vault
// reads: until the vault shows, the keychain sees the read-ahead's reads
// only, one of each item.
void TestLaunch::launchReadsWhatWasReadAhead()
{
    TestDevice device;
    device.useBackend(endpointsOf(m_backend));
    deviceWithVault(device);
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(true);

    device.useBackend(unreachableEndpoints(m_backend));
    const auto keychain = std::make_shared<CountingKeychain>();
    const auto readAhead = std::make_shared<KeychainReadAhead>(
        keychain, AppState::launchKeychainItems(device.keychainService));
    // The counts are complete only after the reads have ended, so the snapshot must come after
    // this wait.
    readAhead->waitForReads();
    const QHash<QString, int> readsAhead = keychain->copies();
    for (const int count : readsAhead)
        QCOMPARE(count, 1);

    // Both places get the same read-ahead object, so every read the state makes through them
    // passes it before it can reach the counting store.
    device.keychainBackends = KeychainBackends { readAhead, readAhead };
    auto state = startLaunch(device);
    // Stays empty if the vault is never shown, which makes the final comparison fail and not pass
    // by accident.
    std::optional<QHash<QString, int>> readsWhenShown;
    QObject::connect(state.get(), &AppState::phaseChanged, state.get(), [&] {
        // The snapshot is taken at the first show, because work after that point, such as the
        // account check, may read the keychain again.
        if (!readsWhenShown && state->phase() == Phase::vaultReady)
            readsWhenShown = keychain->copies();
    });
    waitForBootstrap(*state);

    QCOMPARE(state->phase(), Phase::vaultReady);
    QVERIFY(state->isLocalVaultUnlockRequired());
    // Equal counts mean the launch got its items from the read-ahead. One item read again from the
    // store would count 2, and an item missing from the list would add an account.
    QCOMPARE(readsWhenShown, readsAhead);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
