#include "Kivo/qml/account/AutomaticUnlock.h"
#include "Kivo/qml/export/ExportKeysFlowPresenter.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QtTest>

// The guarded road to the export sheet, on the injected sleeper, and the lock
// screen's automatic unlock.
class TestExportKeysFlow : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void requestIsOneShot();
    void lockingClosesTheSheet();
    void automaticUnlockOncePerAppearance();
};

static Provider entry()
{
    Provider provider;
    provider.id = QStringLiteral("a");
    provider.name = QStringLiteral("ana@example.com");
    provider.issuer = QStringLiteral("GitHub");
    provider.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    return provider;
}

void TestExportKeysFlow::request_data()
{
    QTest::addColumn<bool>("hasEntries");
    QTest::addColumn<bool>("canAuthenticate");
    // LocalAuthenticationError code as int; -1 = the owner confirms.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<bool>("errorShown");

    const QStringList asked { QStringLiteral("show your setup keys") };
    QTest::newRow("no entries: dropped") << false << true << -1 << QStringList() << false << false << false;
    QTest::newRow("confirmed: the sheet") << true << true << -1 << asked << false << true << false;
    QTest::newRow("cancelled: nothing")
        << true << true << int(LocalAuthenticationError::Code::cancelled) << asked << false << false << false;
    QTest::newRow("failed: nothing, the reason in the error")
        << true << true << int(LocalAuthenticationError::Code::failed) << asked << false << false << true;
    QTest::newRow("nobody can be asked: the warning")
        << true << false << -1 << QStringList() << true << false << false;
}

void TestExportKeysFlow::request()
{
    QFETCH(bool, hasEntries);
    QFETCH(bool, canAuthenticate);
    QFETCH(int, outcome);
    TestDevice device;
    device.platform->available = canAuthenticate;
    if (outcome >= 0)
        device.platform->outcomes.push_back(outcome);
    AppState state(device.environment());
    state.setPhase(AppState::Phase::vaultReady);
    if (hasEntries)
        state.setProviders({ entry() });
    ExportKeysFlowPresenter flow(&state);

    flow.request();
    // Nothing for 0.35 s.
    drainEvents();
    device.sleeper->advance(0.34);
    QCOMPARE(device.platform->reasons, QStringList());
    QVERIFY(!flow.isConfirmingWithoutLock());
    QVERIFY(!flow.isShowingExport());

    device.sleeper->advance(0.01);
    drainEvents();
    QTEST(device.platform->reasons, "reasons");
    QTEST(flow.isConfirmingWithoutLock(), "warns");
    QTEST(flow.isShowingExport(), "shows");
    QTEST(state.errorMessage().has_value(), "errorShown");
    // The lock requirement is never touched by showing the keys.
    QVERIFY(!state.isLocalVaultUnlockRequired());

    if (flow.isConfirmingWithoutLock()) {
        flow.showWithoutLock();
        QVERIFY(!flow.isConfirmingWithoutLock());
        QVERIFY(flow.isShowingExport());
    }
}

void TestExportKeysFlow::requestIsOneShot()
{
    // Two requests are two prompts; each waits its own 0.35 s.
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry() });
    ExportKeysFlowPresenter flow(&state);
    flow.request();
    drainEvents();
    device.sleeper->advance(0.2);
    flow.request();
    drainEvents();
    device.sleeper->advance(0.15);
    drainEvents();
    QCOMPARE(device.platform->reasons.size(), 1);
    device.sleeper->advance(0.2);
    drainEvents();
    QCOMPARE(device.platform->reasons.size(), 2);
}

void TestExportKeysFlow::lockingClosesTheSheet()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::vaultReady);
    state.setProviders({ entry() });
    ExportKeysFlowPresenter flow(&state);
    flow.setShowingExport(true);

    state.setIsLocalVaultUnlockRequired(true);
    QVERIFY(!flow.isShowingExport());

    // Opened by confirming while already locked (the removed-account and
    // settings roads): it stays while the vault stays locked, and goes when
    // the vault, unlocked meanwhile, locks again.
    flow.request();
    drainEvents();
    device.sleeper->advance(0.35);
    drainEvents();
    QVERIFY(flow.isShowingExport());
    state.lockVaultIfProtected();
    state.setIsLocalVaultUnlockRequired(true);
    QVERIFY(flow.isShowingExport());
    state.setIsLocalVaultUnlockRequired(false);
    QVERIFY(flow.isShowingExport());
    state.setIsLocalVaultUnlockRequired(true);
    QVERIFY(!flow.isShowingExport());
}

void TestExportKeysFlow::automaticUnlockOncePerAppearance()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(AppState::Phase::vaultReady);
    state.setIsLocalVaultProtectionEnabled(true);
    state.setIsLocalVaultUnlockRequired(true);
    // The user cancels the automatic request.
    device.platform->outcomes.push_back(int(LocalAuthenticationError::Code::cancelled));

    {
        AutomaticUnlock unlock(&state);
        drainEvents();
        // Not seen yet (window hidden or minimised): nothing asked.
        QCOMPARE(device.platform->reasons.size(), 0);
        unlock.setShown(true);
        drainEvents();
        QCOMPARE(device.platform->reasons, QStringList { QStringLiteral("unlock your vault") });
        // Minimised and restored, or redrawn: the same appearance asks no more.
        unlock.setShown(false);
        unlock.setShown(true);
        drainEvents();
        QCOMPARE(device.platform->reasons.size(), 1);
        QVERIFY(state.isLocalVaultUnlockRequired());
    }
    // Shown anew (locked again): one new request, which succeeds.
    AutomaticUnlock again(&state);
    again.setShown(true);
    drainEvents();
    QCOMPARE(device.platform->reasons.size(), 2);
    QVERIFY(!state.isLocalVaultUnlockRequired());
}

QTEST_GUILESS_MAIN(TestExportKeysFlow)
#include "tst_exportkeysflow.moc"
