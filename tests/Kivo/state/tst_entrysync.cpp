// Keeping the entries in step while the application runs: the polling
// cadence by visible windows, when the revision check reads all entries, when a
// full account refresh runs instead, the activation throttles, and going offline
// and back.
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {

// Turns an empty text into no value, so that the data rows can write "" for an account without a
// revision and still be compared with the optional in the profile.
std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

// The tests share one backend process, but each builds its own device and account, so what one
// writes to the server does not reach the next. Qt Test calls a slot ending in _data once to fill
// the table, then runs the slot of the same name once for each row.
class TestEntrySync : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test. If the backend does not start, the failure here
    // keeps the tests from running at all.
    void initTestCase();
    void pollingIntervalFollowsVisibleWindows();
    void pollTickReadsChangedEntries();
    void revisionCheck_data();
    void revisionCheck();
    void fullRefreshWhenTheLastIsOld_data();
    void fullRefreshWhenTheLastIsOld();
    void activationInTheVault_data();
    void activationInTheVault();
    void activationOutsideTheVault_data();
    void activationOutsideTheVault();
    void syncFailures_data();
    void syncFailures();
    void offlineAndBack();
    void restartedPollingIsNotOffline();
    void signOutEndsPollingWhileItSleeps();

private:
    // A device showing a new account's vault, with one entry and revision "r0".
    OpenVault readyDevice();

    // Lives as long as the test object. A test that kills it has to bring it up again, because the
    // tests after it use the same process.
    BackendProcess m_backend;
};

void TestEntrySync::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

OpenVault TestEntrySync::readyDevice()
{
    return openVault(
        m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
}

// Time moves only when the test advances the sleeper, so each check can name the exact wait that
// is left.
void TestEntrySync::pollingIntervalFollowsVisibleWindows()
{
    auto ready = readyDevice();
    // These references point into what ready owns, so ready has to stay alive to the end of the
    // test.
    ManualSleeper &sleeper = *ready.device->sleeper;
    AppState &state = *ready.state;
    QCOMPARE(sleeper.armedCount(), 1);
    QCOMPARE(sleeper.nextWait(), AppState::pollIntervalHidden);

    // The first window to show restarts the wait with the short interval.
    sleeper.advance(100);
    // The new wait is looked at once the events are drained. A count of 1 together with the short
    // interval shows that the old wait was replaced; a second polling loop started beside the
    // first would give 2.
    state.setSurface(QStringLiteral("main"), true);
    drainEvents();
    QCOMPARE(sleeper.armedCount(), 1);
    QCOMPARE(sleeper.nextWait(), AppState::pollIntervalVisible);

    // More windows, or fewer but not none, keep the wait that runs.
    sleeper.advance(10);
    // The order matters: the visible set goes from main to both to menuBar and is not empty in
    // between. Hiding main first would pass through an empty set, which restarts the wait. Here 10
    // of the 30 seconds are gone, so 20 are left.
    state.setSurface(QStringLiteral("menuBar"), true);
    state.setSurface(QStringLiteral("main"), false);
    drainEvents();
    QCOMPARE(sleeper.nextWait(), 20.0);

    // A tick syncs and sleeps the interval of the moment again.
    const auto lastCheck = state.lastSyncCheckAt();
    // This completes the 30 seconds. The sync it sets off talks to a real process, so the test has
    // to wait until polling sleeps again before it reads the result.
    sleeper.advance(20);
    QVERIFY(waitUntilPollingSleeps(sleeper, AppState::pollIntervalVisible));
    QVERIFY(state.lastSyncCheckAt() > lastCheck);

    // The last window hiding restarts it with the long interval.
    sleeper.advance(5);
    // The hide comes 5 seconds into the short wait, and the next wait is still the full long
    // interval: time already slept is not taken off.
    state.setSurface(QStringLiteral("menuBar"), false);
    drainEvents();
    QCOMPARE(sleeper.armedCount(), 1);
    QCOMPARE(sleeper.nextWait(), AppState::pollIntervalHidden);
    QVERIFY(state.visibleSurfaces().isEmpty());
}

// The change is written straight to the server, as another device would do it, so only the poll
// can bring it here.
void TestEntrySync::pollTickReadsChangedEntries()
{
    auto ready = readyDevice();
    ready.state->setSurface(QStringLiteral("main"), true);
    drainEvents();
    writeEntries(m_backend, ready.prepared.account, ready.prepared.vaultKey,
        { entry(QStringLiteral("b"), QStringLiteral("bob")) }, QStringLiteral("r1"));

    // The short wait began before the write, so 29 seconds leave it one second short and the list
    // is still the old one. The last second sets off the tick.
    ready.device->sleeper->advance(29);
    QCOMPARE(providerIDs(ready.state->providers()), QStringList { "a" });
    ready.device->sleeper->advance(1);
    QVERIFY(waitUntilPollingSleeps(*ready.device->sleeper, AppState::pollIntervalVisible));
    // Only "b" was written, yet "a" stays: the list is what the server holds now, not just the
    // changed entry.
    QCOMPARE(providerIDs(ready.state->providers()), (QStringList { "a", "b" }));
    QCOMPARE(ready.state->account()->vaultRevision, QStringLiteral("r1"));
    // The cache file has to follow the list in memory, or the next start would show the older
    // entries.
    QCOMPARE(ready.state->vaultCacheStore().load(ready.prepared.account.localId)->entries.size(), 2);
}

// Each row sets the revision known here against the one on the server. An age of 100 s is too
// short to force a read by itself, so in those rows the revisions alone decide.
void TestEntrySync::revisionCheck_data()
{
    QTest::addColumn<QString>("shown"); // the revision of the entries on this device; "" for none
    QTest::addColumn<QString>("server");
    QTest::addColumn<double>("lastReadAge");
    QTest::addColumn<bool>("reads");
    QTest::newRow("none and none") << ""
                                   << "" << 100.0 << false;
    QTest::newRow("none and a value") << ""
                                      << "r1" << 100.0 << true;
    // A revision that has gone from the server counts as a change too, and the device then drops
    // its own.
    QTest::newRow("a value and none") << "r1"
                                      << "" << 100.0 << true;
    QTest::newRow("equal") << "r1"
                           << "r1" << 100.0 << false;
    QTest::newRow("different") << "r1"
                               << "r2" << 100.0 << true;
    // With equal revisions only the age can cause a read. The two rows lie one second to either
    // side of 600 s.
    QTest::newRow("equal, last read 601 s ago") << "r1"
                                                << "r1" << 601.0 << true;
    QTest::newRow("equal, last read 599 s ago") << "r1"
                                                << "r1" << 599.0 << false;
}

// Brings the device and the server to a chosen pair of revisions, moves the wall clock on, and
// tells from the time of the last full read whether the sync read the entries.
void TestEntrySync::revisionCheck()
{
    QFETCH(QString, shown);
    QFETCH(QString, server);
    QFETCH(double, lastReadAge);
    QFETCH(bool, reads);
    // An account without any revision on the server yet.
    OpenVault ready;
    ready.prepared = prepareAccount(m_backend);
    ready.device = makeDevice(m_backend);
    ready.state = launch(*ready.device);
    signInHoldingKey(*ready.state, ready.prepared);
    AppState &state = *ready.state;
    QCOMPARE(state.phase(), Phase::vaultReady);

    // This comes after the sign-in, so the device has not yet seen the revision. Setting it
    // earlier would let the sign-in load it and spoil the pair.
    if (!server.isEmpty())
        setRevision(m_backend, ready.prepared.account, server);
    // The profile is changed in a copy and handed back whole, which replaces whatever revision the
    // sign-in had loaded.
    AccountProfile account = *state.account();
    account.vaultRevision = optionalText(shown);
    state.setAccount(account);
    *ready.device->wallClockOffset += lastReadAge;
    // A stored time, so moving the clock just before does not alter it. Only a new read can.
    const auto lastRead = state.lastFullProviderFetchAt();

    awaitTask(state.syncProviders());
    QCOMPARE(state.lastFullProviderFetchAt() != lastRead, reads);
    // A read takes over the server's value even when that is none: "r1" here and "" there ends as
    // no revision. Without a read the old value stays.
    QCOMPARE(state.account()->vaultRevision, reads ? optionalText(server) : optionalText(shown));
    QVERIFY(!state.isOffline());
}

// The rows lie one second to either side of 1800 s, the age at which a sync turns into a full
// account refresh.
void TestEntrySync::fullRefreshWhenTheLastIsOld_data()
{
    QTest::addColumn<double>("age");
    QTest::addColumn<bool>("fullRefresh");
    QTest::newRow("1799 s") << 1799.0 << false;
    QTest::newRow("1801 s") << 1801.0 << true;
}

void TestEntrySync::fullRefreshWhenTheLastIsOld()
{
    QFETCH(double, age);
    QFETCH(bool, fullRefresh);
    auto ready = readyDevice();
    AppState &state = *ready.state;
    const auto lastRefresh = state.lastAccountRefreshAt();
    *ready.device->wallClockOffset += age;
    awaitTask(state.syncProviders());
    // Waiting for the refresh as well as for the sync keeps the next check from reading a time
    // that a refresh still under way has yet to change.
    QVERIFY(waitUntilRefreshEnds(state));
    QCOMPARE(state.lastAccountRefreshAt() != lastRefresh, fullRefresh);
    // Either way the sync check counts, and the entries were read (the last read was old).
    QVERIFY(*state.lastSyncCheckAt() >= *lastRefresh + age);
    QVERIFY(*state.lastFullProviderFetchAt() >= *lastRefresh + age);
}

// At 10 s an activation is too soon after the last check and does nothing, while 16 s is long
// enough for a plain sync. Being offline lifts the throttle, and then it is a full refresh that
// runs.
void TestEntrySync::activationInTheVault_data()
{
    QTest::addColumn<double>("sinceLastCheck");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("syncs");
    QTest::addColumn<bool>("fullRefresh");
    QTest::newRow("10 s, online") << 10.0 << false << false << false;
    QTest::newRow("10 s, offline") << 10.0 << true << true << true;
    QTest::newRow("16 s, online") << 16.0 << false << true << false;
}

void TestEntrySync::activationInTheVault()
{
    QFETCH(double, sinceLastCheck);
    QFETCH(bool, offline);
    QFETCH(bool, syncs);
    QFETCH(bool, fullRefresh);
    auto ready = readyDevice();
    AppState &state = *ready.state;
    // Only the flag is set; the backend still answers. The refresh in the offline row can
    // therefore succeed and clear it.
    state.setIsOffline(offline);
    // Both times are taken before the clock moves, so a later difference can only come from the
    // activation.
    const auto lastCheck = state.lastSyncCheckAt();
    const auto lastRefresh = state.lastAccountRefreshAt();
    *ready.device->wallClockOffset += sinceLastCheck;

    awaitTask(state.refreshIfStale());
    QVERIFY(waitUntilRefreshEnds(state));
    QCOMPARE(state.lastSyncCheckAt() != lastCheck, syncs);
    QCOMPARE(state.lastAccountRefreshAt() != lastRefresh, fullRefresh);
    // This expects false in all three rows: two start online, and the offline one syncs and so
    // comes back.
    QCOMPARE(state.isOffline(), offline && !syncs);
}

// Away from the vault the throttle counts from the last account refresh, and the rows lie one
// second to either side of 60 s. A start-up error lifts it, so one second is enough there.
void TestEntrySync::activationOutsideTheVault_data()
{
    QTest::addColumn<double>("sinceLastRefresh");
    QTest::addColumn<bool>("startupError");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("59 s") << 59.0 << false << false;
    QTest::newRow("61 s") << 61.0 << false << true;
    QTest::newRow("start-up error, 1 s") << 1.0 << true << true;
}

void TestEntrySync::activationOutsideTheVault()
{
    QFETCH(double, sinceLastRefresh);
    QFETCH(bool, startupError);
    QFETCH(bool, refreshes);
    // Signed in, but this device has no key yet.
    const PreparedAccount prepared = prepareAccount(m_backend);
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    // The server holds a wrapped key for this account while the device has none, which is why the
    // sign-in ends at the unlock screen.
    awaitTask(state->signIn(prepared.account.email, password));
    QCOMPARE(state->phase(), Phase::recoveryUnlock);
    if (startupError)
        state->setStartupError(QStringLiteral("The check failed."));
    const auto lastRefresh = state->lastAccountRefreshAt();
    *device->wallClockOffset += sinceLastRefresh;

    awaitTask(state->refreshIfStale());
    QCOMPARE(state->lastAccountRefreshAt() != lastRefresh, refreshes);
    // A refresh cannot supply the missing key, so the screen stays. It does clear the start-up
    // error, as the last row shows.
    QCOMPARE(state->phase(), Phase::recoveryUnlock);
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
}

// The two requests of a sync are each failed in two ways. A 503 counts as being offline; a 403 is
// an answer from a server that was reached, so it does not.
void TestEntrySync::syncFailures_data()
{
    QTest::addColumn<QString>("failing"); // which request fails: the account document or the entry listing
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("offline");
    QTest::newRow("account document, server down") << "account" << 503 << QByteArray("{}") << true;
    QTest::newRow("account document, permission denied")
        << "account" << 403 << QByteArray(R"({"error":{"status":"PERMISSION_DENIED","message":"no"}})")
        << false;
    QTest::newRow("entry listing, server down") << "entries" << 503 << QByteArray("{}") << true;
    QTest::newRow("entry listing, permission denied")
        << "entries" << 403 << QByteArray(R"({"error":{"status":"PERMISSION_DENIED","message":"no"}})")
        << false;
}

void TestEntrySync::syncFailures()
{
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, offline);
    auto ready = readyDevice();
    AppState &state = *ready.state;
    // Without a changed revision the sync would have no reason to list the entries, and the
    // listing rows would not reach their failure.
    writeEntries(m_backend, ready.prepared.account, ready.prepared.vaultKey,
        { entry(QStringLiteral("b"), QStringLiteral("bob")) }, QStringLiteral("r1"));
    const QString userPath
        = m_backend.documentUrlPath(QStringLiteral("users/") + ready.prepared.account.localId);
    const QString path
        = failing == QLatin1String("account") ? userPath : userPath + QStringLiteral("/providers");
    // Set up last, because it fails just one GET and any earlier read could use it up.
    QVERIFY(m_backend.failNext(path, status, body, 1, QStringLiteral("GET")));

    awaitTask(state.syncProviders());
    // No message ever; the entries and the revision stay as they were, so the
    // next check sees the change again.
    QCOMPARE(state.isOffline(), offline);
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), QStringList { "a" });
    // In the listing rows the sync has already seen "r1" when the listing fails. Had it kept "r1"
    // then, the next check would find equal revisions and leave "b" unread.
    QCOMPARE(state.account()->vaultRevision, QStringLiteral("r0"));

    // Only for the rows still online: an offline state would run a full refresh next, which reads
    // the entries without proving that the revision check found them. The one failure is used up,
    // so this sync succeeds.
    if (!offline) {
        awaitTask(state.syncProviders());
        QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
        QCOMPARE(state.account()->vaultRevision, QStringLiteral("r1"));
    }
}

void TestEntrySync::offlineAndBack()
{
    auto ready = readyDevice();
    AppState &state = *ready.state;
    ManualSleeper &sleeper = *ready.device->sleeper;
    state.setSurface(QStringLiteral("main"), true);
    drainEvents();

    m_backend.kill(); // the network is gone at once
    sleeper.advance(AppState::pollIntervalVisible);
    // Polling has to go back to sleep after a failed tick. If the failure ended the loop, nothing
    // would notice the connection coming back.
    QVERIFY(waitUntilPollingSleeps(sleeper, AppState::pollIntervalVisible));
    QVERIFY(state.isOffline());
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), QStringList { "a" });

    // Back online: being offline, the next tick runs a full account refresh.
    QVERIFY(m_backend.restart());
    writeEntries(m_backend, ready.prepared.account, ready.prepared.vaultKey,
        { entry(QStringLiteral("b"), QStringLiteral("bob")) }, QStringLiteral("r1"));
    // Taken after the failed tick, so the difference below belongs to the tick that found the
    // server again.
    const auto lastRefresh = state.lastAccountRefreshAt();
    sleeper.advance(AppState::pollIntervalVisible);
    QVERIFY(waitUntilPollingSleeps(sleeper, AppState::pollIntervalVisible));
    QVERIFY(!state.isOffline());
    QVERIFY(state.lastAccountRefreshAt() != lastRefresh);
    QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
}

// Hiding the last window restarts polling and cancels the running tick together with its request.
// That ends like a network error, and the state has to tell the two apart.
void TestEntrySync::restartedPollingIsNotOffline()
{
    auto ready = readyDevice();
    AppState &state = *ready.state;
    ManualSleeper &sleeper = *ready.device->sleeper;
    state.setSurface(QStringLiteral("main"), true);
    drainEvents();

    // A tick's read of the account document is under way when the window hides.
    QVERIFY(m_backend.holdNext(
        m_backend.documentUrlPath(QStringLiteral("users/") + ready.prepared.account.localId)));
    sleeper.advance(AppState::pollIntervalVisible);
    // The window may hide only once the request has reached the backend. Hiding it sooner would
    // cancel a wait or an unsent read, which is not the case meant here.
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    state.setSurface(QStringLiteral("main"), false);
    QVERIFY(waitUntilPollingSleeps(sleeper, AppState::pollIntervalHidden));

    // The aborted read was this task's own cancellation, not a lost connection.
    QVERIFY(!state.isOffline());
    QCOMPARE(state.errorMessage(), std::nullopt);
    // Lets the held request go, so that it does not linger in the process the next test uses.
    QVERIFY(m_backend.releaseHeld());
}

void TestEntrySync::signOutEndsPollingWhileItSleeps()
{
    auto ready = readyDevice();
    // A wait has to be armed first, or the count of 0 further down would prove nothing.
    QCOMPARE(ready.device->sleeper->armedCount(), 1);
    ready.state->signOut();
    // Checked before any event is handled: the task and its wait must be gone by the time signOut
    // returns.
    QVERIFY(!ready.state->providersPollingTask());
    QCOMPARE(ready.device->sleeper->armedCount(), 0);
    drainEvents();
    // A wait left behind would fire now and record a check. That the time is still empty shows
    // that signing out cleared it and no sync ran since.
    ready.device->sleeper->advance(AppState::pollIntervalHidden);
    QCOMPARE(ready.state->lastSyncCheckAt(), std::nullopt);
}

// The main function made here runs an event loop without a display. The moc file has to be
// included below because the class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEntrySync)
#include "tst_entrysync.moc"
