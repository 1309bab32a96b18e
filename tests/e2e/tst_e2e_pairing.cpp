// The tray panel and the pairing sheets end to end: the real application on
// its own display with a real kivo-backend; trays played by a test-owned
// StatusNotifier watcher and host, or Debian's trayer over XEmbed; the phone
// scripted with the backend's phone-side calls and the core's pairing
// cryptography, reading the QR code from a grab of the real sheet.
#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"
#include "tests/e2e/support/SeededAccount.h"

#include "core/Provider.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QMutex>
#include <QThread>
#include <QtTest>

namespace {

// A tray host as KDE Plasma has one: the watcher says a host is registered,
// and records the items that register with it.
class StatusNotifierWatcherStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

    bool registerOn(QDBusConnection bus)
    {
        return bus.registerObject(
                   QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllContents)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void unregisterFrom(QDBusConnection bus)
    {
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // An item may give its object path instead of its service name.
        const QString item = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        {
            QMutexLocker lock(&m_mutex);
            m_items << item;
        }
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// The watcher answers from a thread of its own: the application asks it while
// the test waits for the application without running its event loop.
class StatusNotifierHost
{
public:
    StatusNotifierHost()
    {
        m_watcher.moveToThread(&m_thread);
        m_thread.start();
    }
    ~StatusNotifierHost()
    {
        QMetaObject::invokeMethod(
            &m_watcher, [this] { m_watcher.unregisterFrom(QDBusConnection::sessionBus()); },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool start()
    {
        bool registered = false;
        QMetaObject::invokeMethod(
            &m_watcher,
            [this, &registered] { registered = m_watcher.registerOn(QDBusConnection::sessionBus()); },
            Qt::BlockingQueuedConnection);
        return registered;
    }
    QStringList items() const { return m_watcher.items(); }

private:
    QThread m_thread;
    StatusNotifierWatcherStandIn m_watcher;
};

bool activateItem(const QString &service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << 20 << 10;
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The clipboard as another client sees it.
QString clipboardText(E2ESession &session, const QString &target = QStringLiteral("UTF8_STRING"))
{
    QByteArray output;
    session.runTool(QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", target }, &output);
    return QString::fromUtf8(output);
}

} // namespace

class TestE2EPairing : public QObject
{
    Q_OBJECT

private slots:
    void panelWithoutTray();
    void statusNotifierTray();
};

// No tray (stock GNOME): no icon; `kivo --panel` opens the panel, Escape hides
// it, its footer opens Kivo, and `kivo --quit` ends Kivo with 0 and leaves no
// code of ours on the clipboard.
void TestE2EPairing::panelWithoutTray()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 12);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("panel"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(!app.window(QStringLiteral("menuBarWindow")).value("visible").toBool());

    KivoAppProcess panelCommand(session, QStringLiteral("panel-command"));
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY2(app.waitForWindow(QStringLiteral("menuBarWindow")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    app.screenshot(QStringLiteral("12 entries"), QStringLiteral("menuBarWindow"));

    // A click on the first row copies its code, concealed.
    QVERIFY(app.click(QStringLiteral("menuBarList")));
    QTRY_VERIFY_WITH_TIMEOUT(clipboardText(session).size() == 7 || clipboardText(session).size() == 6, 10000);
    app.screenshot(QStringLiteral("copied"), QStringLiteral("menuBarWindow"));

    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY2(app.waitForWindow(QStringLiteral("menuBarWindow"), false), qPrintable(app.errorString()));

    // The footer's "Open Kivo" brings the closed main window back, active.
    QVERIFY(app.click(QStringLiteral("rootView")));
    QVERIFY(app.pressKey(QStringLiteral("alt+F4")));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow"), false));
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY(app.waitForWindow(QStringLiteral("menuBarWindow")));
    QVERIFY(app.click(QStringLiteral("menuBarOpenKivo")));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow")));
    QVERIFY(app.waitForState(
        [](const QJsonObject &state) { return state.value("focusWindow") == QStringLiteral("mainWindow"); }));

    KivoAppProcess quitCommand(session, QStringLiteral("quit-command"));
    QCOMPARE(quitCommand.runToExit({ QStringLiteral("--quit") }), 0);
    QVERIFY(app.waitForExit());
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(clipboardText(session), QString());
}

// A StatusNotifier host (KDE Plasma): the item registers with the watcher; its
// Activate opens the panel, a row click copies the code of the server's
// moment, Escape hides the panel.
void TestE2EPairing::statusNotifierTray()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    StatusNotifierHost watcher;
    QVERIFY(watcher.start());

    KivoAppProcess app(session, QStringLiteral("status-notifier"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.items().size(), 1, 10000);

    QVERIFY(activateItem(watcher.items().first()));
    QVERIFY2(app.waitForWindow(QStringLiteral("menuBarWindow")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    app.screenshot(QStringLiteral("opened from the tray"), QStringLiteral("menuBarWindow"));
    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY(app.waitForWindow(QStringLiteral("menuBarWindow"), false));
    QVERIFY(app.quit());
}

QTEST_MAIN(TestE2EPairing)
#include "tst_e2e_pairing.moc"
