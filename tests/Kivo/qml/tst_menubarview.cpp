// The tray panel as drawn, offscreen: which block shows in each state, the
// list's height, a click that copies and marks its row, Escape. Every state
// leaves a light and a dark screenshot in the build folder.
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/windows/MenuBarPanel.h"
#include "Kivo/qml/windows/MenuBarPresenter.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// The module is linked in statically, so it has to be imported here; otherwise "import Kivo" in
// initTestCase finds nothing to load.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using Phase = AppState::Phase;

namespace {

// Ids are padded to two digits, so index 1 becomes "e01", the id the click test looks for. Past
// twelve entries the issuers repeat. Index 9 has an empty issuer and only index 0 is pinned.
QList<Provider> entries(int count)
{
    static const QStringList issuers { "GitHub", "Google", "Slack", "Dropbox", "Amazon", "Microsoft", "Okta",
        "Proton", "Discord", "", "Cloudflare", "Figma" };
    QList<Provider> list;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'));
        provider.issuer = issuers.at(i % issuers.size());
        provider.name = QStringLiteral("user%1@example.com").arg(i);
        provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        provider.isPinned = i == 0;
        list << provider;
    }
    return list;
}

} // namespace

// The state, desktop, engine and window are built once and shared by all tests, so a test starts
// from what init resets plus whatever earlier tests left behind.
class TestMenuBarView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void blocks_data();
    void blocks();
    void clickCopiesAndMarksTheRow();
    void escapeHides();
    void trayTogglesThePanel();

private:
    QQuickItem *item(const char *name) const
    {
        return m_window->findChild<QQuickItem *>(QLatin1String(name));
    }
    // Visibility here is effective: an item inside a hidden parent counts as hidden, and so does a
    // name that isn't found.
    bool shows(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void screenshot(const QString &name);

    TestDevice m_device;
    std::unique_ptr<AppState> m_state;
    // Shared with the desktop so that a test can move its time forward by hand instead of waiting.
    std::shared_ptr<ManualSleeper> m_sleeper = std::make_shared<ManualSleeper>();
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// State, import path and services are in place before the component is created, because creating
// it already evaluates the window's bindings.
void TestMenuBarView::initTestCase()
{
    m_state = std::make_unique<AppState>(m_device.environment());
    AppStateForeign::setInstance(m_state.get());
    m_desktop = std::make_unique<TestDesktop>(m_sleeper);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(*m_engine);
    QQmlComponent component(m_engine.get());
    component.setData("import Kivo\nMenuBarWindow {}\n", QUrl(QStringLiteral("qrc:/tst_menubarview.qml")));
    // A component that fails to load, or whose root is not a window, leaves a null pointer, which
    // the next check reports.
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    QVERIFY2(m_window, qPrintable(component.errorString()));
}

// Reverse order of creation: the window goes before its engine, and the engine before the services
// installed into it. The instance pointer is cleared last, before the state itself is destroyed
// with the test object.
void TestMenuBarView::cleanupTestCase()
{
    m_window.reset();
    m_engine.reset();
    m_desktop.reset();
    AppStateForeign::setInstance(nullptr);
}

// Runs before each test and each data row. The window is shown again because earlier tests may
// leave it hidden. The phase is not reset, so blocks and the click test set it themselves.
void TestMenuBarView::init()
{
    m_state->setProviders({});
    m_state->setStartupErrorMessage(std::nullopt);
    m_state->setIsLocalVaultUnlockRequired(false);
    m_state->setIsOffline(false);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMenuBarView::screenshot(const QString &name)
{
    const QString folder = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString &look : { QStringLiteral("light"), QStringLiteral("dark") }) {
        m_desktop->services().preference()->setStoredText(look);
        // Only for the picture: let the colour and ring transitions settle.
        QTest::qWait(450);
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        image.save(folder + QStringLiteral("/menubar-%1-%2.png").arg(name, look));
    }
    // Back to light, so the next test doesn't start in the dark look.
    m_desktop->services().preference()->setStoredText(QStringLiteral("light"));
}

// Three entries expect 126, and twelve expect 350 rather than four times that (504), so the list
// must stop growing with its rows. The height is compared only where the list is shown.
void TestMenuBarView::blocks_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("listHeight");
    QTest::newRow("12-entries") << Phase::vaultReady << 12 << false << true << "menuBarList" << 350.0;
    QTest::newRow("3-entries") << Phase::vaultReady << 3 << false << false << "menuBarList" << 126.0;
    QTest::newRow("empty") << Phase::vaultReady << 0 << false << false << "menuBarEmpty" << 44.0;
    // Ready and with twelve entries, yet locked: the lock must win over the list.
    QTest::newRow("locked") << Phase::vaultReady << 12 << true << false << "menuBarLocked" << -1.0;
    QTest::newRow("signed-out") << Phase::signedOut << 0 << false << false << "menuBarStatus" << -1.0;
    QTest::newRow("checking") << Phase::checkingAccount << 0 << false << false << "menuBarStatus" << -1.0;
    QTest::newRow("recovery") << Phase::recoveryUnlock << 0 << false << false << "menuBarStatus" << -1.0;
}

void TestMenuBarView::blocks()
{
    QFETCH(Phase, phase);
    QFETCH(int, count);
    QFETCH(bool, locked);
    QFETCH(bool, offline);
    QFETCH(QString, shown);
    QFETCH(double, listHeight);
    m_state->setPhase(phase);
    m_state->setProviders(entries(count));
    m_state->setIsLocalVaultUnlockRequired(locked);
    m_state->setIsOffline(offline);
    // Lets pending events run, so the bindings and layout have followed the new state before
    // anything is read.
    QTest::qWait(0);

    // Checks both sides at once: the expected block is visible and the other three are not.
    for (const char *block : { "menuBarList", "menuBarEmpty", "menuBarLocked", "menuBarStatus" })
        QCOMPARE(shows(block), shown == QLatin1String(block));
    QCOMPARE(shows("menuBarOffline"), offline && shown == QLatin1String("menuBarList"));
    if (listHeight > 0 && shown == QLatin1String("menuBarList"))
        QCOMPARE(item("menuBarList")->height(), listHeight);
    QCOMPARE(m_window->width(), 300);
    QVERIFY(shows("menuBarOpenKivo") && shows("menuBarSettings") && shows("menuBarQuit"));
    screenshot(QString::fromLatin1(QTest::currentDataTag()));
}

void TestMenuBarView::clickCopiesAndMarksTheRow()
{
    m_state->setPhase(Phase::vaultReady);
    m_state->setProviders(entries(3));
    QTest::qWait(0);
    auto *presenter = item("menuBarView")->property("presenter").value<MenuBarPresenter *>();
    QVERIFY(presenter);
    m_desktop->copier().copies.clear();
    QQuickItem *list = item("menuBarList");
    // 60 down from the top of the list: past a first row of 40 and 20 into the second. Mouse
    // events take window coordinates, hence the mapping.
    const QPoint secondRow = list->mapToScene(QPointF(list->width() / 2, 40 + 20)).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, secondRow);
    QCOMPARE(m_desktop->copier().copies.size(), 1);
    QCOMPARE(m_desktop->copier().copies.first().size(), 6);
    QCOMPARE(presenter->copiedProviderId(), QStringLiteral("e01"));
    screenshot(QStringLiteral("copied"));
    m_sleeper->advance(1.2);
    // The mark goes once the sleeper's time has passed; the clearing may need a turn of the event
    // loop, so this retries.
    QTRY_COMPARE(presenter->copiedProviderId(), QString());
}

void TestMenuBarView::escapeHides()
{
    // Key presses reach the focused item only in an active window.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTRY_VERIFY(!m_window->isVisible());
}

void TestMenuBarView::trayTogglesThePanel()
{
    m_window->hide();
    // The panel reads this variable as its clock, so the test decides how much time lies between
    // two clicks.
    qint64 now = 10000;
    MenuBarPanel panel(m_window.get(), [&now] { return now; });
    panel.toggle();
    QVERIFY(m_window->isVisible());
    QVERIFY(panel.isOpen());
    panel.open(); // "Show Codes" on an open panel keeps it open
    QVERIFY(m_window->isVisible());
    panel.toggle();
    QVERIFY(!m_window->isVisible());

    // Hidden by Escape or the icon, the panel opens again at once.
    panel.toggle();
    QVERIFY(m_window->isVisible());

    // The click on the icon that took the focus from the open panel (which
    // hid it) arrives as a toggle right after: the panel stays closed.
    m_window->hide();
    // Called by name through the meta-object; the result is false if the window has no such
    // method.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "hiddenOnFocusLoss"));
    // One millisecond short of the limit still counts as the same click, so the toggle is
    // swallowed. One more makes the elapsed time equal to the limit, and the next toggle opens the
    // panel.
    now += MenuBarPanel::sameClickMilliseconds - 1;
    panel.toggle();
    QVERIFY(!m_window->isVisible());
    now += 1;
    panel.toggle();
    QVERIFY(m_window->isVisible());
}

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
