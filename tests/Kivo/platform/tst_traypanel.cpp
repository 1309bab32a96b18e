// The tray icon's activations and menu, and where the panel opens.
#include "Kivo/platform/TrayIcon.h"
#include "Kivo/platform/TrayPanelPlacement.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

// The activation and placement tests call static functions with plain values. Only the menu test
// and the one without a tray create a TrayIcon.
class TestTrayPanel : public QObject
{
    Q_OBJECT

private slots:
    void activations_data();
    void activations();
    void menuServesTraysThatOnlyShowMenus();
    void noTrayNoIcon();
    void placement_data();
    void placement();
};

void TestTrayPanel::activations_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("left click") << QSystemTrayIcon::Trigger << true;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << true;
    QTest::newRow("right click opens the menu instead") << QSystemTrayIcon::Context << false;
    QTest::newRow("double click (after its first click toggled)") << QSystemTrayIcon::DoubleClick << false;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
}

void TestTrayPanel::activations()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, toggles);
    QCOMPARE(TrayIcon::actionFor(reason) == TrayIcon::Action::togglePanel, toggles);
}

// Triggers each menu entry as a tray that shows nothing but the menu would, and counts the signals
// that come out.
void TestTrayPanel::menuServesTraysThatOnlyShowMenus()
{
    TrayIcon tray;
    QCOMPARE(TrayIcon::menuTexts(),
        (QStringList { "Show Codes", "Open Kivo", QStringLiteral("Settings\u2026"), "Quit" }));
    QSignalSpy show(&tray, &TrayIcon::showCodesRequested);
    QSignalSpy open(&tray, &TrayIcon::openKivoRequested);
    QSignalSpy settings(&tray, &TrayIcon::settingsRequested);
    QSignalSpy quit(&tray, &TrayIcon::quitRequested);
    // Nothing may exist before show, or the icon would be made with whatever application icon was
    // set at that time.
    QVERIFY(!tray.findChild<QSystemTrayIcon *>());
    // Made at the first showing, also where there is no tray to show it in,
    // with the application's icon as it is then.
    QPixmap applicationIcon(16, 16);
    applicationIcon.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(applicationIcon));
    tray.show();
    auto *icon = tray.findChild<QSystemTrayIcon *>();
    QVERIFY(icon && icon->contextMenu());
    QCOMPARE(icon->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QStringList seen;
    for (QAction *action : icon->contextMenu()->actions()) {
        // Separators carry no text and menuTexts doesn't list them.
        if (action->isSeparator())
            continue;
        seen << action->text();
        action->trigger();
    }
    QCOMPARE(seen, TrayIcon::menuTexts());
    // Four entries give four signals in total, so none is silent while the others fire once.
    QCOMPARE(show.size() + open.size() + settings.size() + quit.size(), 4);
    QCOMPARE(quit.size(), 1);
}

void TestTrayPanel::noTrayNoIcon()
{
    // Offscreen there is no tray at all, as on stock GNOME.
    TrayIcon tray;
    QVERIFY(!tray.show());
    QVERIFY(!tray.isShown());
}

void TestTrayPanel::placement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("expected");
    // A 1920 × 1080 screen with a 30-pixel top bar; the panel 300 × 400.
    QTest::newRow("under a top bar, centred on the pointer") << QPoint(1000, 15) << QPoint(850, 30);
    // Centring gives 1910 - 150 = 1760, but the panel has to start at 1920 - 300 = 1620 or further
    // left to fit.
    QTest::newRow("top-right corner stays on screen") << QPoint(1910, 10) << QPoint(1620, 30);
    // 5 - 150 is negative and becomes 0, the left edge.
    QTest::newRow("top-left corner") << QPoint(5, 10) << QPoint(0, 30);
    // Below the pointer the panel would pass the bottom edge at 1080, so it goes above with a gap
    // of 4: 1070 - 4 - 400 = 666.
    QTest::newRow("bottom panel opens above the pointer") << QPoint(1800, 1070) << QPoint(1620, 666);
    // With room on all sides nothing is clamped: 960 - 150 = 810 and 500 + 4 = 504.
    QTest::newRow("middle of the screen") << QPoint(960, 500) << QPoint(810, 504);
}

void TestTrayPanel::placement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, expected);
    // Starts at 30 and is 1050 high, so it ends at 1080 with the top bar left out.
    const QRect available(0, 30, 1920, 1050);
    const QSize panel(300, 400);
    const QPoint topLeft = TrayPanelPlacement::topLeft(pointer, panel, available);
    QCOMPARE(topLeft, expected);
    QVERIFY(available.contains(QRect(topLeft, panel)));
}

// Menus and tray icons need a QApplication, which this main creates when the test is built with Qt
// Widgets.
QTEST_MAIN(TestTrayPanel)
#include "tst_traypanel.moc"
