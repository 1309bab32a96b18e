/*
 * Drives two real windows through scripted show, hide, minimise and capture steps and checks
 * whether the vault then asks to be unlocked. A ScenePhase watches from before the first window is
 * shown, and its reaction is read back from the AppState it was given. A second table checks the
 * per-window test, ScenePhase::isShown, against four window types. The windows have to become
 * exposed for the steps to mean anything, so the tests wait on the platform after showing one.
 */
#include "Kivo/platform/QtCaptureWindow.h"
#include "Kivo/qml/ScenePhase.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QWindow>
#include <QtTest>

// The background reaction over real windows: the vault locks when no Kivo
// window is shown un-minimised any more, and only then.
class TestScenePhase : public QObject
{
    Q_OBJECT

private slots:
    void background_data();
    void background();
    void countsOnlyRealWindows_data();
    void countsOnlyRealWindows();
};

void TestScenePhase::background_data()
{
    // A small script: words separated by single spaces, each an action followed by the number of
    // its window. "show1 show2 hide1" shows both windows and then hides the first.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("lockOn");
    QTest::addColumn<AppState::Phase>("phase");
    QTest::addColumn<bool>("locked");
    const auto ready = AppState::Phase::vaultReady;
    QTest::newRow("hiding the only window locks") << "show1 hide1" << true << ready << true;
    QTest::newRow("minimising the only window locks") << "show1 minimise1" << true << ready << true;
    QTest::newRow("another window still shown") << "show1 show2 hide1" << true << ready << false;
    QTest::newRow("the last of two hidden") << "show1 show2 hide1 hide2" << true << ready << true;
    QTest::newRow("one minimised, the other hidden")
        << "show1 show2 minimise1 hide2" << true << ready << true;
    QTest::newRow("lock off: nothing") << "show1 hide1" << false << ready << false;
    // Same steps as the first row, with the lock on, so the phase alone makes the difference.
    QTest::newRow("not in the vault: nothing")
        << "show1 hide1" << true << AppState::Phase::recoveryUnlock << false;
    QTest::newRow("still shown") << "show1" << true << ready << false;
    // The window steps aside while the user selects an area to capture.
    QTest::newRow("held away for a capture") << "show1 capture1" << true << ready << false;
    QTest::newRow("back from a capture") << "show1 capture1 restore1" << true << ready << false;
    // Shows that the exemption for a capture ends with the restore: a later plain hide locks
    // again.
    QTest::newRow("hidden after a capture") << "show1 capture1 restore1 hide1" << true << ready << true;
}

void TestScenePhase::background()
{
    QFETCH(QString, steps);
    QFETCH(bool, lockOn);
    QFETCH(AppState::Phase, phase);
    QFETCH(bool, locked);

    TestDevice device;
    AppState state(device.environment());
    state.setPhase(phase);
    state.setIsLocalVaultProtectionEnabled(lockOn);
    // Made before any window is shown, so the shows and hides below all happen under its watch.
    ScenePhase scenePhase(&state);
    QWindow first;
    QWindow second;
    for (QWindow *window : { &first, &second })
        window->resize(120, 80);
    // Bound to the first window, which is why the capture and restore steps in the table all end
    // in 1.
    QtCaptureWindow capture(&first);
    for (const QString &step : steps.split(u' ')) {
        QWindow &window = step.endsWith(u'1') ? first : second;
        if (step.startsWith(u"capture"))
            capture.hideForCapture();
        else if (step.startsWith(u"restore")) {
            capture.restoreAfterCapture();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        } else if (step.startsWith(u"show")) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The foreground has to be noticed before the next step runs. Otherwise a hide could
            // come while the scene still counts as background, and there would be no change to
            // react to.
            QTRY_VERIFY(scenePhase.isForeground());
        } else if (step.startsWith(u"hide"))
            window.hide();
        else if (step.startsWith(u"minimise"))
            window.setWindowState(Qt::WindowMinimized);
        // Two rounds, so that work queued while the first one runs gets its turn before the next
        // step or the final check.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Read once, without retrying: for the rows that expect false, a retry would prove no more
    // than this does.
    QCOMPARE(state.isLocalVaultUnlockRequired(), locked);
}

void TestScenePhase::countsOnlyRealWindows_data()
{
    QTest::addColumn<Qt::WindowType>("type");
    QTest::addColumn<bool>("counts");
    QTest::newRow("window") << Qt::Window << true;
    QTest::newRow("dialog") << Qt::Dialog << true;
    // Tooltips and popups get exposed like the others, yet must not count, or a lingering one
    // would keep the vault open.
    QTest::newRow("tooltip") << Qt::ToolTip << false;
    QTest::newRow("popup") << Qt::Popup << false;
}

void TestScenePhase::countsOnlyRealWindows()
{
    QFETCH(Qt::WindowType, type);
    QFETCH(bool, counts);
    QWindow window;
    window.setFlags(type);
    window.resize(50, 50);
    // Holds for all four types: a window that has not been shown does not count, whatever its
    // flags.
    QVERIFY(!ScenePhase::isShown(window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(ScenePhase::isShown(window), counts);
}

QTEST_MAIN(TestScenePhase)
#include "tst_scenephase.moc"
