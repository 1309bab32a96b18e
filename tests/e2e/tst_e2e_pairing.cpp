// The tray panel and the pairing sheets end to end: the real application on
// its own display with a real kivo-backend; trays played by a test-owned
// StatusNotifier watcher and host, or Debian's trayer over XEmbed; the phone
// scripted with the backend's phone-side calls and the core's pairing
// cryptography, reading the QR code from a grab of the real sheet.
#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"
#include "tests/e2e/support/SeededAccount.h"

#include "Kivo/state/PairingQRCode.h"
#include "tests/Kivo/support/ScriptedPhone.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/DevicePairingCrypto.h"
#include "core/Provider.h"
#include "core/TOTPGenerator.h"
#include "core/VaultCiphertextCodec.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <ZXing/ReadBarcode.h>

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

const QString phoneName = QStringLiteral("Test iPhone");
const QString expiredSentence
    = QStringLiteral("This device setup request expired. Generate a new QR code and try again.");
const QString unverifiedSentence = QStringLiteral(
    "This device setup request could not be verified. Generate a new QR code and try again.");

// A window's picture as the application draws it, in device pixels. Kept in
// the session's own folder: it holds the pairing secret.
QImage grabWindow(E2ESession &session, KivoAppProcess &app, const QString &window)
{
    const QString path = QDir(session.runtimeDirectory()).filePath(QStringLiteral("grab.png"));
    if (!app.query({ { "cmd", "grab" }, { "window", window }, { "path", path } }).contains("path"))
        return {};
    QImage picture(path);
    QFile::remove(path);
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

struct ReadCode
{
    QString text;
    QString ecLevel;
};

QList<ReadCode> readCodes(const QImage &grey)
{
    const auto results = ZXing::ReadBarcodes(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(),
                                                 ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    QList<ReadCode> codes;
    for (const auto &result : results)
        codes << ReadCode { QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel()) };
    return codes;
}

// The pairing code the open sheet shows, read from a grab of it as the phone's camera would.
std::optional<PairingQRCode> scanPairingCode(E2ESession &session, KivoAppProcess &app)
{
    if (!app.waitForItem(QStringLiteral("pairingCodeCard")))
        return std::nullopt;
    const QList<ReadCode> codes = readCodes(grabWindow(session, app, QStringLiteral("pairingSheet")));
    if (codes.size() != 1 || codes.first().ecLevel != QStringLiteral("M"))
        return std::nullopt;
    try {
        return PairingQRCode::decode(codes.first().text.toUtf8());
    } catch (...) {
        return std::nullopt;
    }
}

// The lengths of the dark and light runs along the first dark row of the
// area, from its first dark pixel to its last.
QList<int> firstDarkRowRuns(const QImage &grey, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        int first = -1, last = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (line[x] < 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        QList<int> runs;
        bool dark = true;
        int length = 0;
        for (int x = first; x <= last; ++x) {
            if ((line[x] < 128) == dark) {
                ++length;
            } else {
                runs << length;
                dark = !dark;
                length = 1;
            }
        }
        runs << length;
        return runs;
    }
    return {};
}

// Whether every module of the code's top row is the same whole number of
// pixels wide: the finder pattern's first dark run is 7 modules, every other
// run a whole number of them.
bool hasEqualModules(const QList<int> &runs, int *moduleSize)
{
    if (runs.isEmpty() || runs.first() % 7 != 0)
        return false;
    const int module = runs.first() / 7;
    *moduleSize = module;
    return std::all_of(runs.begin(), runs.end(), [module](int run) { return run % module == 0; });
}

// The panel's windows and the pairing sheet, waited on by name.
const QString sheetName = QStringLiteral("pairingSheet");
const QString panelName = QStringLiteral("menuBarWindow");

QString pollPath(const BackendProcess &backend)
{
    return QStringLiteral("/functions/") + backend.projectId() + QStringLiteral("/getPairingSession");
}

// Lets the sheet's 2 s wait pass until the probe shows what is expected; each
// passing sends one poll.
bool pollUntil(KivoAppProcess &app, const std::function<bool()> &condition, int attempts = 4)
{
    for (int i = 0; i < attempts; ++i) {
        app.advance(2);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            if (condition())
                return true;
            QThread::msleep(50);
        }
    }
    return false;
}

QString itemText(const KivoAppProcess &app, const QString &name)
{
    return app.item(name).value("text").toString();
}

bool shows(const KivoAppProcess &app, const QString &name)
{
    return app.item(name).value("found").toBool();
}

// The sheet's callout shows `message` in place of the status line.
bool showsError(const KivoAppProcess &app, const QString &message)
{
    return shows(app, QStringLiteral("pairingError")) && !shows(app, QStringLiteral("pairingStatus"))
        && app.state().value("errorMessage").toString() == message;
}

// Whether polling has stopped: two more waits pass and the backend sees no poll.
bool pollingStopped(KivoAppProcess &app, const BackendProcess &backend)
{
    if (!backend.holdNext(pollPath(backend)))
        return false;
    app.advance(2);
    app.advance(2);
    QThread::msleep(300);
    const bool none = backend.heldRequestCount() == 0;
    backend.clearFaults();
    return none;
}

bool answerPrompt(KivoAppProcess &app, const QString &password)
{
    return app.waitForWindow(QStringLiteral("passwordPrompt"))
        && app.waitForItem(QStringLiteral("passwordField")) && app.click(QStringLiteral("passwordField"))
        && app.typeText(password) && app.pressKey(QStringLiteral("Return"))
        && app.waitForWindow(QStringLiteral("passwordPrompt"), false);
}

// Signs in to an account this computer has never opened: the recovery screen.
bool signInToRecovery(KivoAppProcess &app, const QString &email)
{
    return app.waitForRoute(QStringLiteral("Auth")) && app.click(QStringLiteral("emailField"))
        && app.typeText(email) && app.click(QStringLiteral("passwordField"))
        && app.typeText(SessionTest::password) && app.pressKey(QStringLiteral("Return"))
        && app.waitForRoute(QStringLiteral("Recovery"));
}

// A server on this computer that a name with markup points a picture at: it
// counts who connects.
class PictureServer
{
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString pictureUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/x.png").arg(m_server.serverPort());
    }
    int connections()
    {
        while (m_server.waitForNewConnection(0)) {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->deleteLater();
            }
        }
        return m_connections;
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// Text from outside holding tags: drawn as rich text it would show `label` in
// bold, a large fake verification code, and fetch a picture from `server`.
QString markup(const QString &label, const PictureServer &server)
{
    return QStringLiteral("<b>%1</b> iPad<font size=\"6\">000000</font><img src=\"%2\">")
        .arg(label, server.pictureUrl());
}

// Empty when the shown item holds `text` and every text of it that does draws
// it as it is; else what it shows.
QString literalDrawingFault(const KivoAppProcess &app, const QString &name, const QString &text)
{
    const QJsonObject item = app.query({ { "cmd", "item" }, { "name", name }, { "texts", true } });
    if (!item.value("found").toBool())
        return name + QStringLiteral(" does not show");
    QStringList shown;
    bool holds = false;
    bool literal = true;
    for (const QJsonValue &value : item.value("texts").toArray()) {
        const QJsonObject drawing = value.toObject();
        shown << drawing.value("text").toString();
        if (drawing.value("text").toString().contains(text)) {
            holds = true;
            literal = literal && drawing.value("literal").toBool();
        }
    }
    if (holds && literal)
        return {};
    return QStringLiteral("%1 %2: %3")
        .arg(name, holds ? QStringLiteral("draws markup") : QStringLiteral("lacks the text"),
            shown.join(QStringLiteral(" | ")));
}

// Fails the test, saying what the item shows, unless it draws `text` as it is.
#define VERIFY_DRAWN_LITERALLY(app, item, text)                                                              \
    do {                                                                                                     \
        const QString fault = literalDrawingFault(app, item, text);                                          \
        QVERIFY2(fault.isEmpty(), qPrintable(fault));                                                        \
    } while (false)

// The Security tab's "Add iPhone or iPad…", from the open vault.
bool openGivingSheet(KivoAppProcess &app)
{
    return app.waitForRoute(QStringLiteral("Vault")) && app.click(QStringLiteral("rootView"))
        && app.pressKey(QStringLiteral("ctrl+comma")) && app.waitForWindow(QStringLiteral("settingsWindow"))
        && app.click(QStringLiteral("securityTabButton"))
        && app.click(QStringLiteral("addMobileDeviceButton")) && app.waitForWindow(sheetName);
}
} // namespace

class TestE2EPairing : public QObject
{
    Q_OBJECT

private slots:
    void receive();
    void give();
    void badProof();
    void expiry_data();
    void expiry();
    void scaledCodeReadsBack();
    void panelWithoutTray();
    void statusNotifierTray();
    void xembedTray();
    void unlockFromPanel();
    void markupFromOutsideReceiving();
    void markupFromOutsideGiving();
};

// This computer receives the vault key: signed in on a new computer, "Use
// Trusted iPhone or iPad"; the phone reads the code off the sheet, checks the
// computer's key, joins and approves with the sealed key; the sheet closes and
// the vault opens.
void TestE2EPairing::receive()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SessionTest::PreparedAccount prepared = SessionTest::prepareAccount(session.backend(), true);
    SessionTest::writeEntries(session.backend(), prepared.account, prepared.vaultKey,
        { SessionTest::entry(
              QStringLiteral("e1"), QStringLiteral("ada@example.com"), QStringLiteral("GitHub")),
            SessionTest::entry(QStringLiteral("e2"), QStringLiteral("ada"), QStringLiteral("Dropbox")) },
        QStringLiteral("rev-1"));
    ScriptedPhone phone(session.backend(), prepared.account.email, SessionTest::password, phoneName);
    QVERIFY(phone.isSignedIn());

    KivoAppProcess app(session, QStringLiteral("pairing-receive"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(signInToRecovery(app, prepared.account.email), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("useTrustedDeviceButton")));
    QVERIFY2(app.waitForWindow(sheetName), qPrintable(app.errorString()));
    QCOMPARE(app.window(sheetName).value("transientParent").toString(), QStringLiteral("mainWindow"));

    const std::optional<PairingQRCode> code = scanPairingCode(session, app);
    QVERIFY(code);
    QVERIFY(code->pairingSecret);
    QCOMPARE(itemText(app, QStringLiteral("pairingVerificationCode")), code->verificationCode);
    QCOMPARE(itemText(app, QStringLiteral("pairingStatus")),
        QStringLiteral("Keep this computer open until your iPhone or iPad approves the setup."));
    app.screenshot(QStringLiteral("code"), sheetName);

    QVERIFY(phone.joinReceiving(*code));
    QVERIFY(pollUntil(app, [&] {
        return itemText(app, QStringLiteral("pairingStatus"))
            == QStringLiteral("Waiting for Test iPhone to finish secure transfer...");
    }));
    QVERIFY(!shows(app, QStringLiteral("pairingApprove")));
    app.screenshot(QStringLiteral("phone joined"), sheetName);

    QVERIFY(phone.approveWithKey(*code, prepared.vaultKey));
    QVERIFY(pollUntil(app, [&] { return app.route() == QStringLiteral("Vault"); }));
    QVERIFY2(app.waitForWindow(sheetName, false), qPrintable(app.errorString()));
    QVERIFY(
        app.waitForState([](const QJsonObject &state) { return state.value("entryCount").toInt() == 2; }));
    QCOMPARE(phone.status(code->sessionId), QStringLiteral("consumed"));
    app.screenshot(QStringLiteral("vault"));
    QVERIFY(app.quit());
}

// This computer gives the vault key: the Security tab's "Add iPhone or
// iPad…"; the phone scans, joins with its key and proof; "Approve Test
// iPhone"; the envelope the phone opens decrypts the entries; once it is
// consumed the sheet says so and polling stops.
void TestE2EPairing::give()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    ScriptedPhone phone(session.backend(), account.email, account.password, phoneName);
    QVERIFY(phone.isSignedIn());

    KivoAppProcess app(session, QStringLiteral("pairing-give"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(openGivingSheet(app), qPrintable(app.errorString()));
    QCOMPARE(app.window(sheetName).value("transientParent").toString(), QStringLiteral("settingsWindow"));
    const std::optional<PairingQRCode> code = scanPairingCode(session, app);
    QVERIFY(code);
    QVERIFY(!code->desktopKeyFingerprint);
    QCOMPARE(itemText(app, QStringLiteral("pairingStatus")),
        QStringLiteral("Waiting for your new iPhone or iPad to scan this QR code."));
    app.screenshot(QStringLiteral("code"), sheetName);

    QVERIFY(phone.joinGiving(*code));
    QVERIFY(pollUntil(app, [&] { return shows(app, QStringLiteral("pairingApprove")); }));
    QCOMPARE(itemText(app, QStringLiteral("pairingApprove")), QStringLiteral("Approve Test iPhone"));
    QCOMPARE(itemText(app, QStringLiteral("pairingStatus")),
        QStringLiteral("Test iPhone is ready. Review the code and approve the transfer on this computer."));
    app.screenshot(QStringLiteral("approve"), sheetName);

    QVERIFY(app.click(QStringLiteral("pairingApprove")));
    QTRY_COMPARE_WITH_TIMEOUT(phone.status(code->sessionId), QStringLiteral("approved"), 10000);
    QVERIFY(app.waitForState([&](const QJsonObject &) {
        return itemText(app, QStringLiteral("pairingStatus"))
            == QStringLiteral("Transfer sent. Finish setup on your Test iPhone.");
    }));
    QVERIFY(!shows(app, QStringLiteral("pairingApprove")));

    const std::optional<QByteArray> key = phone.receiveKey(*code);
    QVERIFY(key);
    QCOMPARE(phone.entryNames(account.userID, *key),
        QStringList({ QStringLiteral("ada0@example.com"), QStringLiteral("ada1@example.com"),
            QStringLiteral("ada2@example.com") }));

    QVERIFY(pollUntil(app, [&] {
        return itemText(app, QStringLiteral("pairingStatus"))
            == QStringLiteral("Your Test iPhone finished secure setup.");
    }));
    app.screenshot(QStringLiteral("finished"), sheetName);
    QVERIFY(pollingStopped(app, session.backend()));

    QVERIFY(app.click(QStringLiteral("pairingClose")));
    QVERIFY(app.waitForWindow(sheetName, false));
    QVERIFY(app.quit());
}

// A phone whose key proof was made under another secret: approving says the
// request could not be verified and the backend sees no approval.
void TestE2EPairing::badProof()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    ScriptedPhone phone(session.backend(), account.email, account.password, phoneName);

    KivoAppProcess app(session, QStringLiteral("pairing-bad-proof"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(openGivingSheet(app), qPrintable(app.errorString()));
    const std::optional<PairingQRCode> code = scanPairingCode(session, app);
    QVERIFY(code);
    QVERIFY(phone.joinGiving(*code, DevicePairingCrypto::generatePairingSecret()));
    QVERIFY(pollUntil(app, [&] { return shows(app, QStringLiteral("pairingApprove")); }));

    QVERIFY(app.click(QStringLiteral("pairingApprove")));
    QVERIFY(app.waitForState([&](const QJsonObject &) { return showsError(app, unverifiedSentence); }));
    QVERIFY(!shows(app, QStringLiteral("pairingStatus")));
    QCOMPARE(phone.status(code->sessionId), QStringLiteral("waiting_for_approval"));
    QVERIFY(phone.session(code->sessionId).value(QStringLiteral("encryptedVaultKeyEnvelope")).isUndefined());
    app.screenshot(QStringLiteral("not verified"), sheetName);
    QVERIFY(app.quit());
}

void TestE2EPairing::expiry_data()
{
    QTest::addColumn<bool>("giving");
    QTest::newRow("receive") << false;
    QTest::newRow("give") << true;
}

// Sessions that live 3 s, and a server clock moved past that: receiving, the
// code gives way to the spinner under the expiry callout; giving, the code
// stays with the same sentence in place of the status line and polling
// stops. "Generate New Code" starts a new session either way.
void TestE2EPairing::expiry()
{
    QFETCH(bool, giving);
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    QVERIFY(session.backend().setPairingLifetime(3));
    KivoAppProcess app(
        session, giving ? QStringLiteral("pairing-expiry-give") : QStringLiteral("pairing-expiry-receive"));
    if (giving) {
        const SeededAccount account = SeededAccount::create(session, 1);
        QVERIFY2(account.isValid(), qPrintable(account.errorString));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QVERIFY2(openGivingSheet(app), qPrintable(app.errorString()));
    } else {
        const SessionTest::PreparedAccount prepared = SessionTest::prepareAccount(session.backend(), true);
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QVERIFY2(signInToRecovery(app, prepared.account.email), qPrintable(app.errorString()));
        QVERIFY(app.click(QStringLiteral("useTrustedDeviceButton")));
        QVERIFY2(app.waitForWindow(sheetName), qPrintable(app.errorString()));
    }
    const std::optional<PairingQRCode> first = scanPairingCode(session, app);
    QVERIFY(first);

    QVERIFY(session.backend().setClockOffset(10));
    QVERIFY(pollUntil(app, [&] { return showsError(app, expiredSentence); }));
    QVERIFY(!shows(app, QStringLiteral("pairingStatus")));
    QCOMPARE(shows(app, QStringLiteral("pairingCodeCard")), giving);
    QCOMPARE(shows(app, QStringLiteral("pairingSpinner")), !giving);
    app.screenshot(QStringLiteral("expired"), sheetName);
    if (giving)
        QVERIFY(pollingStopped(app, session.backend()));

    QVERIFY(app.click(QStringLiteral("pairingGenerate")));
    QVERIFY(
        app.waitForState([&](const QJsonObject &) { return !shows(app, QStringLiteral("pairingError")); }));
    const std::optional<PairingQRCode> second = scanPairingCode(session, app);
    QVERIFY(second);
    QVERIFY(second->sessionId != first->sessionId);
    QVERIFY(app.quit());
}

// At twice the scale the code still reads back, at level M, every module the
// same whole number of device pixels.
void TestE2EPairing::scaledCodeReadsBack()
{
    E2ESession session;
    session.setScreenSize(QSize(2560, 1600));
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("pairing-scale-2"));
    app.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    // Items report logical positions; xdotool clicks device pixels.
    const auto click = [&](const QString &name) {
        const QRect rect = app.settledRect(name);
        return rect.isValid() && app.clickAt(rect.center() * 2);
    };
    QVERIFY(click(QStringLiteral("rootView")));
    QVERIFY(app.pressKey(QStringLiteral("ctrl+comma")));
    QVERIFY(app.waitForWindow(QStringLiteral("settingsWindow")));
    QVERIFY(click(QStringLiteral("securityTabButton")));
    QVERIFY(click(QStringLiteral("addMobileDeviceButton")));
    QVERIFY2(app.waitForWindow(sheetName), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("pairingCodeCard")));

    const QImage grey = grabWindow(session, app, sheetName);
    const QJsonObject window = app.window(sheetName);
    const QJsonObject qr = app.item(QStringLiteral("pairingQRCode"));
    QCOMPARE(grey.width(), window.value("width").toInt() * 2);
    const QRect area((qr.value("x").toInt() - window.value("x").toInt()) * 2,
        (qr.value("y").toInt() - window.value("y").toInt()) * 2, qr.value("width").toInt() * 2,
        qr.value("height").toInt() * 2);
    const QList<ReadCode> codes = readCodes(grey);
    QCOMPARE(codes.size(), 1);
    QCOMPARE(codes.first().ecLevel, QStringLiteral("M"));
    QCOMPARE(PairingQRCode::decode(codes.first().text.toUtf8()).type, PairingQRCode::pairingType);
    int moduleSize = 0;
    const QList<int> runs = firstDarkRowRuns(grey, area);
    QVERIFY2(hasEqualModules(runs, &moduleSize), qPrintable(QStringLiteral("runs: %1").arg([&] {
        QStringList texts;
        for (int run : runs)
            texts << QString::number(run);
        return texts.join(u' ');
    }())));
    QVERIFY(moduleSize >= 2);
    QVERIFY(app.quit());
}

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
    QVERIFY2(app.waitForActiveWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
    QVERIFY(app.pressKey(QStringLiteral("alt+F4")));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow"), false));
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY(app.waitForWindow(QStringLiteral("menuBarWindow")));
    QVERIFY(app.click(QStringLiteral("menuBarOpenKivo")));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow")));
    QVERIFY(app.waitForState(
        [](const QJsonObject &state) { return state.value("focusWindow") == QStringLiteral("mainWindow"); }));

    // "Settings…" opens the settings window, in front.
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY(app.waitForWindow(panelName));
    QVERIFY(app.click(QStringLiteral("menuBarSettings")));
    QVERIFY2(app.waitForWindow(QStringLiteral("settingsWindow")), qPrintable(app.errorString()));
    QVERIFY(app.waitForState([](const QJsonObject &state) {
        return state.value("focusWindow") == QStringLiteral("settingsWindow");
    }));
    QVERIFY(!app.window(panelName).value("visible").toBool());

    KivoAppProcess quitCommand(session, QStringLiteral("quit-command"));
    QCOMPARE(quitCommand.runToExit({ QStringLiteral("--quit") }), 0);
    QVERIFY(app.waitForExit());
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(clipboardText(session), QString());
}

// A StatusNotifier host (KDE Plasma): the item registers with the watcher; its
// Activate opens the panel; a row click copies, concealed, the code of the
// server's moment (the backend's Date runs 90 s ahead); Escape hides the
// panel; the footer's "Quit" ends Kivo with 0.
void TestE2EPairing::statusNotifierTray()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    QVERIFY(session.backend().setDateSkew(90));
    StatusNotifierHost watcher;
    QVERIFY(watcher.start());

    KivoAppProcess app(session, QStringLiteral("status-notifier"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.items().size(), 1, 10000);

    QVERIFY(activateItem(watcher.items().first()));
    QVERIFY2(app.waitForWindow(panelName), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    app.screenshot(QStringLiteral("opened from the tray"), panelName);

    // Every entry has the same secret: any row gives the code of the server's moment.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(app.click(QStringLiteral("menuBarList")));
    QTRY_VERIFY_WITH_TIMEOUT(clipboardText(session).size() == 6, 10000);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QStringList expected;
    for (qint64 moment = before + 90 - 1; moment <= after + 90 + 1; ++moment)
        expected << *TOTPGenerator::code(
            QStringLiteral("JBSWY3DPEHPK3PXP"), double(moment), 30, 6, TOTPAlgorithm::sha1);
    QVERIFY2(expected.contains(clipboardText(session)), qPrintable(expected.join(u' ')));
    QVERIFY(clipboardText(session, QStringLiteral("TARGETS"))
                .contains(QStringLiteral("x-kde-passwordManagerHint")));

    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY(app.waitForWindow(panelName, false));

    QVERIFY(activateItem(watcher.items().first()));
    QVERIFY(app.waitForWindow(panelName));
    QVERIFY(app.click(QStringLiteral("menuBarQuit")));
    QVERIFY(app.waitForExit());
    QCOMPARE(app.exitCode(), 0);
}

// An X11 tray over XEmbed (Debian's trayer): a click on the icon opens the
// panel at the pointer, on screen.
void TestE2EPairing::xembedTray()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 2);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    QProcess trayer;
    trayer.setProcessEnvironment(session.applicationEnvironment());
    trayer.setStandardOutputFile(QProcess::nullDevice());
    trayer.setStandardErrorFile(QProcess::nullDevice());
    trayer.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true") });
    QVERIFY2(trayer.waitForStarted(5000), "trayer does not start (scripts/install-deps.sh installs it)");
    const auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        trayer.waitForFinished(3000);
    });
    // The tray is the window trayer names "panel".
    QByteArray trayWindow;
    QTRY_VERIFY_WITH_TIMEOUT(
        session.runTool(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^panel$") }, &trayWindow)
            && !trayWindow.trimmed().isEmpty(),
        10000);
    trayWindow = trayWindow.trimmed().split('\n').first();

    KivoAppProcess app(session, QStringLiteral("xembed"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));

    // Once Kivo's icon is docked the tray is as wide as it.
    QRect tray;
    const auto trayDocked = [&] {
        QByteArray tree;
        if (!session.runTool(QStringLiteral("xwininfo"),
                { QStringLiteral("-tree"), QStringLiteral("-id"), QString::fromLatin1(trayWindow) }, &tree)
            || !tree.contains("(\"kivo"))
            return false;
        QByteArray geometry;
        if (!session.runTool(QStringLiteral("xdotool"),
                { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                    QString::fromLatin1(trayWindow) },
                &geometry))
            return false;
        QMap<QString, int> values;
        for (const QByteArray &line : geometry.split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2)
                values.insert(QString::fromLatin1(pair[0]), pair[1].toInt());
        }
        tray = QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        return tray.width() >= 16 && tray.width() <= 40;
    };
    QTRY_VERIFY_WITH_TIMEOUT(trayDocked(), 10000);

    QVERIFY(app.clickAt(tray.center()));
    QVERIFY2(app.waitForWindow(panelName), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    const QJsonObject panel = app.window(panelName);
    const QRect panelRect(panel.value("x").toInt(), panel.value("y").toInt(), panel.value("width").toInt(),
        panel.value("height").toInt());
    QVERIFY2(QRect(0, 0, 1280, 800).contains(panelRect),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(panelRect.x())
                       .arg(panelRect.y())
                       .arg(panelRect.width())
                       .arg(panelRect.height())));
    // At the pointer: next to the icon, not over it.
    QVERIFY(panelRect.adjusted(-24, -24, 24, 24).contains(tray.center()));
    QVERIFY(!panelRect.contains(tray.center()));
    app.screenshotScreen(QStringLiteral("opened from the tray"));

    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY(app.waitForWindow(panelName, false));
    QVERIFY(app.quit());
}

// The vault locked behind the local lock: the panel shows the locked block;
// unlocking from it through the password prompt leaves the panel open on its
// list, even with the main window closed.
void TestE2EPairing::unlockFromPanel()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3, true);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("panel-locked"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    // The lock screen asks by itself; not now.
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("passwordCancelButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("passwordPrompt"), false));
    QVERIFY(app.click(QStringLiteral("rootView")));
    QVERIFY2(app.waitForActiveWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
    QVERIFY(app.pressKey(QStringLiteral("alt+F4")));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow"), false));

    KivoAppProcess panelCommand(session, QStringLiteral("panel-locked-command"));
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY2(app.waitForWindow(panelName), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarLocked")));
    QVERIFY(!shows(app, QStringLiteral("menuBarList")));
    QCOMPARE(itemText(app, QStringLiteral("menuBarUnlock")), QStringLiteral("Unlock with Your Password"));
    app.screenshot(QStringLiteral("locked"), panelName);

    QVERIFY(app.click(QStringLiteral("menuBarUnlock")));
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    QVERIFY(app.window(panelName).value("visible").toBool());
    QVERIFY(answerPrompt(app, E2ESession::userPassword()));
    QVERIFY2(
        app.waitForState([](const QJsonObject &state) { return !state.value("unlockRequired").toBool(); }),
        qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    QVERIFY(app.window(panelName).value("visible").toBool());
    QCOMPARE(app.route(), QStringLiteral("Vault"));
    app.screenshot(QStringLiteral("unlocked"), panelName);
    QVERIFY(app.quit());
}

// A phone whose name holds markup joins this computer as it receives the
// key: the status line shows the name as it is, and nothing is fetched.
void TestE2EPairing::markupFromOutsideReceiving()
{
    PictureServer server;
    QVERIFY(server.listen());
    const QString name = markup(QStringLiteral("Bold"), server);
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SessionTest::PreparedAccount prepared = SessionTest::prepareAccount(session.backend(), true);
    ScriptedPhone phone(session.backend(), prepared.account.email, SessionTest::password, name);
    QVERIFY(phone.isSignedIn());

    KivoAppProcess app(session, QStringLiteral("markup-receive"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(signInToRecovery(app, prepared.account.email), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("useTrustedDeviceButton")));
    QVERIFY2(app.waitForWindow(sheetName), qPrintable(app.errorString()));
    const std::optional<PairingQRCode> code = scanPairingCode(session, app);
    QVERIFY(code);

    QVERIFY(phone.joinReceiving(*code));
    QVERIFY(pollUntil(app, [&] { return itemText(app, QStringLiteral("pairingStatus")).contains(name); }));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("pairingStatus"), name);
    app.screenshot(QStringLiteral("phone joined"), sheetName);
    QCOMPARE(server.connections(), 0);
    QVERIFY(app.quit());
}

// Everything from outside holding markup, on a computer that gives the key:
// an entry's name and account on its card and in the panel, the account's
// e-mail address, the phone's name in the approval and the status line, and
// the server's message. Each is drawn as it is; the application's engine
// refuses a picture from the network, and nothing reaches the server the
// markup names.
void TestE2EPairing::markupFromOutsideGiving()
{
    PictureServer server;
    QVERIFY(server.listen());
    const QString issuer = markup(QStringLiteral("Issuer"), server);
    const QString account = markup(QStringLiteral("Account"), server);
    const QString deviceName = markup(QStringLiteral("Phone"), server);
    const QString serverMessage = markup(QStringLiteral("Server"), server);
    const QString email = QStringLiteral("<b>ada</b>@example.com");
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    ProviderDraft draft;
    draft.issuer = issuer;
    draft.name = account;
    draft.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    const SeededAccount seeded = SeededAccount::create(session, { draft }, false, email);
    QVERIFY2(seeded.isValid(), qPrintable(seeded.errorString));
    ScriptedPhone phone(session.backend(), seeded.email, seeded.password, deviceName);
    QVERIFY(phone.isSignedIn());

    KivoAppProcess app(session, QStringLiteral("markup-give"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("entryCard0"), issuer);
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("entryCard0"), account);
    app.screenshot(QStringLiteral("card"));

    KivoAppProcess panelCommand(session, QStringLiteral("markup-panel-command"));
    QCOMPARE(panelCommand.runToExit({ QStringLiteral("--panel") }), 0);
    QVERIFY2(app.waitForWindow(panelName), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("menuBarList")));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("menuBarList"), issuer);
    app.screenshot(QStringLiteral("panel"), panelName);
    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY(app.waitForWindow(panelName, false));

    QVERIFY(app.click(QStringLiteral("rootView")));
    QVERIFY(app.pressKey(QStringLiteral("ctrl+comma")));
    QVERIFY(app.waitForWindow(QStringLiteral("settingsWindow")));
    QVERIFY(app.click(QStringLiteral("accountTabButton")));
    QVERIFY(app.waitForItem(QStringLiteral("signedInEmail")));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("signedInEmail"), seeded.email);
    app.screenshot(QStringLiteral("account"), QStringLiteral("settingsWindow"));

    QVERIFY(app.click(QStringLiteral("securityTabButton")));
    QVERIFY(app.click(QStringLiteral("addMobileDeviceButton")));
    QVERIFY2(app.waitForWindow(sheetName), qPrintable(app.errorString()));
    const std::optional<PairingQRCode> code = scanPairingCode(session, app);
    QVERIFY(code);
    QVERIFY(phone.joinGiving(*code));
    QVERIFY(pollUntil(app, [&] { return shows(app, QStringLiteral("pairingApprove")); }));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("pairingApprove"), deviceName);
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("pairingStatus"), deviceName);
    // The long name is cut short on the button; the sheet still holds all it shows.
    const QJsonObject sheet = app.window(sheetName);
    const QRect sheetRect(sheet.value("x").toInt(), sheet.value("y").toInt(), sheet.value("width").toInt(),
        sheet.value("height").toInt());
    for (const char *name : { "pairingTitle", "pairingVerificationCode", "pairingStatus", "pairingApprove",
             "pairingGenerate", "pairingClose" }) {
        const QRect rect = app.settledRect(QString::fromLatin1(name));
        QVERIFY2(rect.isValid() && sheetRect.contains(rect), name);
    }
    app.screenshot(QStringLiteral("approve"), sheetName);

    // The server's own message for a refused poll is shown as it came.
    const QJsonObject refusal { { "error",
        QJsonObject { { "status", "FAILED_PRECONDITION" }, { "message", serverMessage } } } };
    QVERIFY(session.backend().failNext(pollPath(session.backend()), 400, QJsonDocument(refusal).toJson()));
    QVERIFY(pollUntil(app, [&] { return showsError(app, serverMessage); }));
    VERIFY_DRAWN_LITERALLY(app, QStringLiteral("pairingError"), serverMessage);
    app.screenshot(QStringLiteral("server message"), sheetName);

    QCOMPARE(
        app.query({ { "cmd", "loadPicture" }, { "url", server.pictureUrl() } }).value("status").toString(),
        QStringLiteral("error"));
    QCOMPARE(server.connections(), 0);
    QVERIFY(app.quit());
}

QTEST_MAIN(TestE2EPairing)
#include "tst_e2e_pairing.moc"
