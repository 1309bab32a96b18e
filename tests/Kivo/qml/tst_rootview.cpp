/*
 * Runs RootView in a shown window and checks what the user would have on screen. Before each test,
 * init() builds a new device, state, engine and window, and cleanup() takes them down in reverse,
 * so a row doesn't start from the state the last one left. The tests change the state through its
 * setters, then find the routed screen and the backup sheet by objectName; renaming those in QML
 * breaks the lookups. In the other direction, closing the sheet or hiding the window must reach
 * the state.
 */
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

using Phase = AppState::Phase;

namespace {
RecoveryPhraseBackupPrompt offer(const QString &userID)
{
    return { userID, QStringLiteral("ada@example.com"), QStringLiteral("orbit velvet canyon lantern") };
}
} // namespace

// The main window's root view in a real window: the routed screen, the
// backup sheet that belongs to the root, and the window's reports.
class TestRootView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void screens_data();
    void screens();
    void backupSheetOutlivesTheRoute();
    void closingTheSheetOtherwiseClearsTheOffer_data();
    void closingTheSheetOtherwiseClearsTheOffer();
    void reportsTheMainSurface();

private:
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    QQuickWindow *sheet() const;
    QQuickItem *routedItem() const;

    // Declared in the order they depend on each other: C++ destroys members from the last up, the
    // same order cleanup() uses.
    std::unique_ptr<TestDevice> m_device;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DesktopServices> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
};

void TestRootView::init()
{
    m_device = std::make_unique<TestDevice>();
    m_state = std::make_unique<AppState>(m_device->environment());
    DesktopServices::Parts parts;
    parts.settings = m_device->settings;
    parts.sleeper = m_device->sleeper;
    m_services = std::make_unique<DesktopServices>(parts);
    // A borrowed pointer: m_state keeps ownership and has to outlive the engine.
    AppStateForeign::setInstance(m_state.get());
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(m_engine.get());
    component.setData(R"(
        import QtQuick
        import Kivo
        Window {
            objectName: "mainWindow"
            width: 820; height: 640
            RootView { anchors.fill: parent }
        }
    )",
        QUrl(QStringLiteral("qrc:/tst_rootview.qml")));
    m_window.reset(component.create());
    // A failure in init() makes QtTest skip the test itself, so the tests can use window() without
    // a null check.
    QVERIFY2(m_window, qPrintable(component.errorString()));
    window()->show();
    // Showing a window takes a while on the platform's side; the tests start once it is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void TestRootView::cleanup()
{
    // The QML objects go before their engine, and the state after both, since bindings may read it
    // until then.
    m_window.reset();
    m_engine.reset();
    m_services.reset();
    m_state.reset();
    m_device.reset();
}

QQuickWindow *TestRootView::sheet() const
{
    return m_window->findChild<QQuickWindow *>(QStringLiteral("recoveryPhraseBackupSheet"));
}

QQuickItem *TestRootView::routedItem() const
{
    auto *loader = m_window->findChild<QQuickItem *>(QStringLiteral("routedScreen"));
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

void TestRootView::screens_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("unlockRequired");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("screen");
    QTest::newRow("checking") << Phase::checkingAccount << false << false << "startupStatusView";
    QTest::newRow("signed out") << Phase::signedOut << false << false << "authView";
    QTest::newRow("recovery") << Phase::recoveryUnlock << false << false << "recoveryView";
    QTest::newRow("locked") << Phase::vaultReady << true << false << "localVaultLockView";
    QTest::newRow("vault") << Phase::vaultReady << false << false << "vaultView";
    QTest::newRow("removed over locked") << Phase::vaultReady << true << true << "accountRemovedView";
}

void TestRootView::screens()
{
    QFETCH(Phase, phase);
    QFETCH(bool, unlockRequired);
    QFETCH(bool, removed);
    QFETCH(QString, screen);
    // The setters run one by one, so the removed row passes through the vault and the lock screen
    // first; the last route must win.
    m_state->setPhase(phase);
    m_state->setIsLocalVaultUnlockRequired(unlockRequired);
    if (removed)
        m_state->setRemovedAccountEmail(QStringLiteral("ada@example.com"));
    QVERIFY(routedItem());
    QCOMPARE(routedItem()->objectName(), screen);
}

// Published on the recovery screen, the offer stays up with the same content
// when the vault opens behind it.
void TestRootView::backupSheetOutlivesTheRoute()
{
    m_state->setPhase(Phase::recoverySetup);
    // The sheet's window exists before there is an offer and is merely hidden, so it can be looked
    // up at this point.
    QVERIFY(sheet());
    QVERIFY(!sheet()->isVisible());
    m_state->setPendingRecoveryPhraseBackup(offer(QStringLiteral("u1")));
    QVERIFY(sheet()->isVisible());
    QCOMPARE(sheet()->transientParent(), window());
    // Window modality blocks the sheet's parent window; application modality would block all the
    // app's windows.
    QCOMPARE(sheet()->modality(), Qt::WindowModal);
    auto *content = sheet()->findChild<QQuickItem *>(QStringLiteral("recoveryPhraseBackupView"));
    QVERIFY(content);
    QCOMPARE(content->property("presenter").value<QObject *>()->property("passphrase").toString(),
        offer(QStringLiteral("u1")).passphrase);
    // Turns null when the item is deleted, which shows the old screen is gone and not just
    // covered. Deletion can wait for the event loop, hence the retry below.
    QPointer<QQuickItem> recovery = routedItem();

    m_state->setPhase(Phase::vaultReady);
    QTRY_VERIFY(!recovery);
    QCOMPARE(routedItem()->objectName(), QStringLiteral("vaultView"));
    QVERIFY(sheet()->isVisible());
    // The same item as before, not an equal one: the sheet wasn't rebuilt along with the route.
    QCOMPARE(sheet()->findChild<QQuickItem *>(QStringLiteral("recoveryPhraseBackupView")), content);

    // Its own buttons end the offer in the state: the sheet just closes.
    m_state->setPendingRecoveryPhraseBackup(std::nullopt);
    QVERIFY(!sheet()->isVisible());
}

void TestRootView::closingTheSheetOtherwiseClearsTheOffer_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("title-bar close") << false;
    QTest::newRow("Escape") << true;
}

void TestRootView::closingTheSheetOtherwiseClearsTheOffer()
{
    QFETCH(bool, escape);
    m_state->setPhase(Phase::vaultReady);
    m_state->setPendingRecoveryPhraseBackup(offer(QStringLiteral("u1")));
    QVERIFY(QTest::qWaitForWindowExposed(sheet()));
    QSignalSpy changes(m_state.get(), &AppState::pendingRecoveryPhraseBackupChanged);
    if (escape) {
        sheet()->requestActivate();
        // Activation is asynchronous, and the key is meant for an active window.
        QVERIFY(QTest::qWaitForWindowActive(sheet()));
        QTest::keyClick(sheet(), Qt::Key_Escape);
    } else {
        sheet()->close();
    }
    // One change for the whole close: the sheet reacting to the emptied offer must not clear it a
    // second time.
    QCOMPARE(changes.count(), 1);
    QVERIFY(!m_state->pendingRecoveryPhraseBackup());
    QVERIFY(!sheet()->isVisible());
}

// Shown, minimised, restored, hidden: the state hears of "main" each time.
void TestRootView::reportsTheMainSurface()
{
    const QString main = QStringLiteral("main");
    // Window states come back from the platform later, so the checks here retry instead of reading
    // once.
    QTRY_VERIFY(m_state->visibleSurfaces().contains(main));
    window()->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!m_state->visibleSurfaces().contains(main));
    window()->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(m_state->visibleSurfaces().contains(main));
    window()->hide();
    QTRY_VERIFY(!m_state->visibleSurfaces().contains(main));
}

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
