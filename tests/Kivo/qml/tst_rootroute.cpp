/*
 * Checks which root screen is chosen and when the recovery backup sheet shows. The static
 * functions are tested as tables: a removed account goes first, then the phase, and the lock flag
 * counts just when the vault is ready. Other tests put a RootRoute over an AppState, change the
 * state with its setters and read the result at once, counting signals to catch changes announced
 * too often. The backup offer is kept apart from the route: it can outlast a screen, and the lock
 * hides it without ending it.
 */
#include "Kivo/qml/RootRoute.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using Phase = AppState::Phase;

class TestRootRoute : public QObject
{
    Q_OBJECT

private slots:
    void route_data();
    void route();
    void everyScreenIsAFileOfTheModule();
    void likelyLaunchScreen_data();
    void likelyLaunchScreen();
    void followsTheState();
    void bothRecoveryPhasesKeepOneScreen();
    void dismissingTheBackupOffer();
    void backupOfferHidesWhileLocked();
};

void TestRootRoute::route_data()
{
    QTest::addColumn<bool>("removed");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("unlockRequired");
    QTest::addColumn<RootRoute::Screen>("screen");
    QTest::newRow("removed account over a locked vault")
        << true << Phase::vaultReady << true << RootRoute::AccountRemoved;
    QTest::newRow("removed account while checking")
        << true << Phase::checkingAccount << false << RootRoute::AccountRemoved;
    QTest::newRow("removed account while signed out")
        << true << Phase::signedOut << false << RootRoute::AccountRemoved;
    QTest::newRow("signed out") << false << Phase::signedOut << false << RootRoute::Auth;
    QTest::newRow("checking") << false << Phase::checkingAccount << false << RootRoute::StartupStatus;
    QTest::newRow("recovery setup") << false << Phase::recoverySetup << false << RootRoute::Recovery;
    QTest::newRow("recovery unlock") << false << Phase::recoveryUnlock << false << RootRoute::Recovery;
    // A leftover lock flag must not put the lock screen in front of recovery: the phase is looked
    // at first.
    QTest::newRow("the lock flag means nothing before the vault")
        << false << Phase::recoveryUnlock << true << RootRoute::Recovery;
    QTest::newRow("locked vault") << false << Phase::vaultReady << true << RootRoute::LocalLock;
    QTest::newRow("open vault") << false << Phase::vaultReady << false << RootRoute::Vault;
}

void TestRootRoute::route()
{
    QFETCH(bool, removed);
    QFETCH(Phase, phase);
    QFETCH(bool, unlockRequired);
    QFETCH(RootRoute::Screen, screen);
    QCOMPARE(RootRoute::route(removed, phase, unlockRequired), screen);
}

// RootView loads screens by these addresses, and a launch compiles one ahead by
// the same address: a wrong one would show nothing at all.
void TestRootRoute::everyScreenIsAFileOfTheModule()
{
    // Walks the enum itself, so a screen added later is checked without touching this test.
    const QMetaEnum screens = QMetaEnum::fromType<RootRoute::Screen>();
    QSet<QUrl> sources;
    for (int i = 0; i < screens.keyCount(); ++i) {
        const QUrl source = RootRoute::screenSource(RootRoute::Screen(screens.value(i)));
        QCOMPARE(source.scheme(), QStringLiteral("qrc"));
        // QFile names a resource with a leading colon where a URL says qrc: `qrc:/a/B.qml` is
        // looked up as `:/a/B.qml`.
        QVERIFY2(QFile::exists(QLatin1Char(':') + source.path()), screens.key(i));
        sources.insert(source);
    }
    // The set drops duplicates, so equal counts mean no two screens share a file.
    QCOMPARE(sources.size(), screens.keyCount());
}

void TestRootRoute::likelyLaunchScreen_data()
{
    QTest::addColumn<bool>("hasCachedVault");
    QTest::addColumn<bool>("lockOn");
    QTest::addColumn<RootRoute::Screen>("screen");
    QTest::newRow("nothing cached") << false << false << RootRoute::Auth;
    // With no vault in the cache there is nothing to lock, so the lock setting makes no
    // difference.
    QTest::newRow("nothing cached, lock on") << false << true << RootRoute::Auth;
    QTest::newRow("cached vault") << true << false << RootRoute::Vault;
    QTest::newRow("cached vault, lock on") << true << true << RootRoute::LocalLock;
}

void TestRootRoute::likelyLaunchScreen()
{
    QFETCH(bool, hasCachedVault);
    QFETCH(bool, lockOn);
    QFETCH(RootRoute::Screen, screen);
    QCOMPARE(RootRoute::likelyLaunchScreen(hasCachedVault, lockOn), screen);
}

// The unlock succeeding shows the vault without any other event; the removed
// account wins as soon as it is set.
void TestRootRoute::followsTheState()
{
    TestDevice device;
    AppState state(device.environment());
    // Declared after the state it follows, so it is destroyed first.
    RootRoute route(&state, nullptr);
    // A new state is still checking the account.
    QCOMPARE(route.screen(), RootRoute::StartupStatus);

    state.setPhase(Phase::vaultReady);
    state.setIsLocalVaultUnlockRequired(true);
    QCOMPARE(route.screen(), RootRoute::LocalLock);
    state.setIsLocalVaultUnlockRequired(false);
    QCOMPARE(route.screen(), RootRoute::Vault);

    state.setRemovedAccountEmail(QStringLiteral("ada@example.com"));
    QCOMPARE(route.screen(), RootRoute::AccountRemoved);
    // Phase and lock flag were left alone, so clearing the address brings back the screen they
    // lead to.
    state.setRemovedAccountEmail(std::nullopt);
    QCOMPARE(route.screen(), RootRoute::Vault);
}

// A screen is built afresh only when the route changes: moving between the two
// recovery phases must not announce a new screen.
void TestRootRoute::bothRecoveryPhasesKeepOneScreen()
{
    TestDevice device;
    AppState state(device.environment());
    RootRoute route(&state, nullptr);
    state.setPhase(Phase::recoverySetup);
    // Made after the first phase change, so the move from the startup screen to Recovery isn't
    // counted.
    QSignalSpy changes(&route, &RootRoute::screenChanged);
    state.setPhase(Phase::recoveryUnlock);
    QCOMPARE(changes.count(), 0);
    // Leaving recovery is announced, which shows the zero above isn't just a signal that never
    // fires.
    state.setPhase(Phase::vaultReady);
    QCOMPARE(changes.count(), 1);
}

// Closed by the window's own means: the offer is cleared and the state asked
// for its next prompt; with no offer left, a second close does nothing.
void TestRootRoute::dismissingTheBackupOffer()
{
    TestDevice device;
    AppState state(device.environment());
    RootRoute route(&state, nullptr);
    QSignalSpy offers(&route, &RootRoute::backupPromptChanged);
    state.setPendingRecoveryPhraseBackup(RecoveryPhraseBackupPrompt {
        QStringLiteral("u1"), QStringLiteral("ada@example.com"), QStringLiteral("secret words") });
    QVERIFY(route.hasBackupPrompt());
    QCOMPARE(route.backupPromptUserID(), QStringLiteral("u1"));
    // Starts after the offer was published, so it counts clearings alone.
    QSignalSpy cleared(&state, &AppState::pendingRecoveryPhraseBackupChanged);

    route.dismissBackupPrompt();
    QVERIFY(!route.hasBackupPrompt());
    QVERIFY(!state.pendingRecoveryPhraseBackup());
    QCOMPARE(cleared.count(), 1);
    route.dismissBackupPrompt();
    QCOMPARE(cleared.count(), 1);
    // One change for the offer appearing and one for it going; the second dismissal adds none.
    QCOMPARE(offers.count(), 2);
}

// The lock screen stands before the offer's sheet too: hidden while the vault
// waits to be unlocked, the same offer shows again afterwards. Other route
// changes leave it up.
void TestRootRoute::backupOfferHidesWhileLocked()
{
    TestDevice device;
    AppState state(device.environment());
    RootRoute route(&state, nullptr);
    state.setPhase(Phase::recoverySetup);
    QVERIFY(!route.showsBackupSheet());
    QSignalSpy shows(&route, &RootRoute::showsBackupSheetChanged);
    state.setPendingRecoveryPhraseBackup(RecoveryPhraseBackupPrompt {
        QStringLiteral("u1"), QStringLiteral("ada@example.com"), QStringLiteral("secret words") });
    QVERIFY(route.showsBackupSheet());
    // The screen changes from Recovery to Vault here, and the sheet must stay up through it.
    state.setPhase(Phase::vaultReady);
    QVERIFY(route.showsBackupSheet());

    state.setIsLocalVaultUnlockRequired(true);
    QCOMPARE(route.screen(), RootRoute::LocalLock);
    QVERIFY(!route.showsBackupSheet());
    // Hidden isn't dismissed: the offer is still in place, ready for the unlock.
    QVERIFY(route.hasBackupPrompt());
    state.setIsLocalVaultUnlockRequired(false);
    QVERIFY(route.showsBackupSheet());
    QCOMPARE(route.backupPromptUserID(), QStringLiteral("u1"));
    // Shown, hidden by the lock, shown again; the move to the open vault adds no signal.
    QCOMPARE(shows.count(), 3);
}

QTEST_MAIN(TestRootRoute)
#include "tst_rootroute.moc"
