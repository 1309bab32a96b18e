// The pairing sheet's content as drawn, offscreen, over a state whose pairing
// the test publishes: the code reads back from a grab of the view, the lines
// and buttons follow the session, and each state leaves light and dark
// screenshots in the build folder.
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PairingQRCode.h"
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

#include <ZXing/ReadBarcode.h>

// The Kivo QML module is linked in statically and no C++ here names its registration symbols, so
// this macro keeps the linker from leaving it out. Without it, "import Kivo" in make() could fail.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using Phase = AppState::Phase;

namespace {

// With the defaults this is a session no phone has answered yet: no device name and no key. The id
// and code stay fixed, since payload() repeats both and the test expects 482913 on screen.
DevicePairingSession session(DevicePairingMode mode, DevicePairingStatus status,
    std::optional<QString> name = std::nullopt, bool hasKey = false)
{
    DevicePairingSession value;
    value.sessionId = QStringLiteral("0f3c2a9e-6a3b-4b7e-9a55-2f0d1c9b8e71");
    value.mode = mode;
    value.status = status;
    value.verificationCode = QStringLiteral("482913");
    value.mobileDeviceName = std::move(name);
    // "give-ready" is the one row that asks for a key, and the one row that expects the approve
    // button.
    if (hasKey)
        value.mobilePublicKey = QStringLiteral("a2V5");
    return value;
}

// A payload as long as the real ones (~240 bytes).
QString payload()
{
    // The id and code match those in session(), so the published session and its QR payload belong
    // together. codeReadsBack() calls this once to publish and once to compare, so equal fields
    // must give equal text.
    PairingQRCode code;
    code.sessionId = QStringLiteral("0f3c2a9e-6a3b-4b7e-9a55-2f0d1c9b8e71");
    code.verificationCode = QStringLiteral("482913");
    code.desktopKeyFingerprint = QStringLiteral("9c1f0e5b7a3d2c4e6f8a0b1c2d3e4f5a");
    code.pairingSecret = QStringLiteral("q3Xl2qZu3Vf7h7P7f0k9K8h4j8m3y5n9V9i8l0e6q5c=");
    return code.jsonString();
}

} // namespace

// One state, desktop and engine serve all the tests, so each test has to undo what it publishes,
// or the next one starts with a leftover pairing or error.
class TestDevicePairingView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void codeReadsBack();
    void states_data();
    void states();

private:
    // The caller owns the window and must destroy it before the engine goes. Null means that the
    // QML did not load; the tests check for that first.
    std::unique_ptr<QQuickWindow> make(const char *mode);
    QQuickItem *item(QQuickWindow &window, const char *name) const
    {
        // The search goes down through all descendants by objectName and gives null when there is
        // no match.
        return window.findChild<QQuickItem *>(QLatin1String(name));
    }
    bool shows(QQuickWindow &window, const char *name) const
    {
        QQuickItem *found = item(window, name);
        // isVisible() is the effective visibility, so an item inside a hidden parent counts as not
        // shown, as does one that was never created.
        return found && found->isVisible();
    }
    void screenshot(QQuickWindow &window, const QString &name);

    // Members are destroyed in reverse order, so the device outlives the state built from its
    // environment and the desktop built on its sleeper.
    TestDevice m_device;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<QQmlEngine> m_engine;
};

void TestDevicePairingView::initTestCase()
{
    m_state = std::make_unique<AppState>(m_device.environment());
    // The instance is set before any QML is created, so the view works on the same state that the
    // tests publish to.
    AppStateForeign::setInstance(m_state.get());
    m_desktop = std::make_unique<TestDesktop>(m_device.sleeper);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(*m_engine);
}

void TestDevicePairingView::cleanupTestCase()
{
    // The engine goes first, while the state and desktop its QML objects may use still exist. The
    // instance pointer is cleared while m_state is still alive, so it never dangles.
    m_engine.reset();
    m_desktop.reset();
    AppStateForeign::setInstance(nullptr);
}

std::unique_ptr<QQuickWindow> TestDevicePairingView::make(const char *mode)
{
    QQmlComponent component(m_engine.get());
    // The mode is pasted in as a bare QML expression, so it must be an enum name such as
    // DevicePairingPresenter.Giving, not a quoted string. The URL is the base for relative lookups
    // and the file name in error messages.
    component.setData(
        QByteArray("import QtQuick\nimport Kivo\nWindow { width: 520; height: 640\n"
                   "DevicePairingCodeView { objectName: \"pairingView\"; anchors.fill: parent; mode: ")
            + mode + " }\n}\n",
        QUrl(QStringLiteral("qrc:/tst_devicepairingview.qml")));
    // create() hands ownership to the caller, and the window outlives the local component. It
    // starts hidden because the QML leaves "visible" unset, so each test calls show() itself.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        qWarning() << component.errorString();
    return window;
}

void TestDevicePairingView::screenshot(QQuickWindow &window, const QString &name)
{
    // The folder is a string literal defined by the build. mkpath() also succeeds when the folder
    // already exists.
    const QString folder = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString &look : { QStringLiteral("light"), QStringLiteral("dark") }) {
        m_desktop->services().preference()->setStoredText(look);
        // Only for the picture: let colour transitions settle.
        QTest::qWait(300);
        // The data row names the file: "give-ready" leaves pairing-give-ready-light.png and
        // pairing-give-ready-dark.png.
        window.grabWindow().save(folder + QStringLiteral("/pairing-%1-%2.png").arg(name, look));
    }
    // The preference is shared by all rows, so it goes back to light for the next one.
    m_desktop->services().preference()->setStoredText(QStringLiteral("light"));
}

void TestDevicePairingView::codeReadsBack()
{
    // Outside both pairing phases the view's own start does nothing.
    m_state->setPhase(Phase::checkingAccount);
    auto window = make("DevicePairingPresenter.Giving");
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The view starts its own session; publish the one the test wants instead.
    m_state->setActiveDesktopPairingSession(
        session(DevicePairingMode::desktopSourceMobileTarget, DevicePairingStatus::waitingForRecipientKey));
    m_state->setActiveDesktopPairingQRPayload(payload());
    // The view may need some turns of the event loop to follow the state, so this retries. The
    // grab below needs the card already on screen.
    QTRY_VERIFY(shows(*window, "pairingCodeCard"));

    // Grayscale8 holds one byte per pixel, the layout that Lum stands for. The view borrows these
    // bytes, so the image must live through the read. The stride is passed because QImage pads
    // rows to 4 bytes: 521 pixels take 524 bytes.
    const QImage grab = window->grabWindow().convertToFormat(QImage::Format_Grayscale8);
    const auto results = ZXing::ReadBarcodes(ZXing::ImageView(grab.constBits(), grab.width(), grab.height(),
                                                 ZXing::ImageFormat::Lum, int(grab.bytesPerLine())),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    // A failed comparison returns from the test, so front() below is not reached with an empty
    // result.
    QCOMPARE(results.size(), size_t(1));
    QCOMPARE(QString::fromStdString(results.front().text()), payload());
    QCOMPARE(QString::fromStdString(results.front().ecLevel()), QStringLiteral("M"));
    QCOMPARE(item(*window, "pairingVerificationCode")->property("text").toString(), QStringLiteral("482913"));
    m_state->clearDesktopPairing();
}

void TestDevicePairingView::states_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<Phase>("phase");
    // An empty optional means that no session is published. The two expired cases differ here:
    // "receive-expired" has an error and no session, so the spinner shows, while "give-expired"
    // keeps its session, so the code card stays beside the error.
    QTest::addColumn<std::optional<DevicePairingSession>>("shown");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("approve");
    const auto give = DevicePairingMode::desktopSourceMobileTarget;
    const auto receive = DevicePairingMode::desktopTargetMobileSource;
    const QByteArray giving = "DevicePairingPresenter.Giving";
    const QByteArray receiving = "DevicePairingPresenter.Receiving";
    QTest::newRow("receive-preparing")
        << receiving << Phase::recoveryUnlock << std::optional<DevicePairingSession>() << QString() << false;
    QTest::newRow("receive-waiting") << receiving << Phase::recoveryUnlock
                                     << std::optional(session(receive, DevicePairingStatus::pending))
                                     << QString() << false;
    QTest::newRow("receive-expired")
        << receiving << Phase::recoveryUnlock << std::optional<DevicePairingSession>()
        << "This device setup request expired. Generate a new QR code and try again." << false;
    QTest::newRow("give-waiting") << giving << Phase::vaultReady
                                  << std::optional(session(give, DevicePairingStatus::waitingForRecipientKey))
                                  << QString() << false;
    QTest::newRow("give-ready") << giving << Phase::vaultReady
                                << std::optional(session(give, DevicePairingStatus::waitingForApproval,
                                       QStringLiteral("Test iPhone"), true))
                                << QString() << true;
    QTest::newRow("give-consumed") << giving << Phase::vaultReady
                                   << std::optional(session(
                                          give, DevicePairingStatus::consumed, QStringLiteral("Test iPhone")))
                                   << QString() << false;
    QTest::newRow("give-expired")
        << giving << Phase::vaultReady << std::optional(session(give, DevicePairingStatus::expired))
        << "This device setup request expired. Generate a new QR code and try again." << false;
}

void TestDevicePairingView::states()
{
    QFETCH(QByteArray, mode);
    QFETCH(Phase, phase);
    QFETCH(std::optional<DevicePairingSession>, shown);
    QFETCH(QString, error);
    QFETCH(bool, approve);
    Q_UNUSED(phase);
    // Outside both pairing phases the view's own start does nothing; the
    // lines and buttons follow the published session alone.
    m_state->setPhase(Phase::checkingAccount);
    auto window = make(mode.constData());
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    m_state->setActiveDesktopPairingSession(shown);
    // The payload comes and goes with the session; a row without a session has no code to draw.
    m_state->setActiveDesktopPairingQRPayload(shown ? std::optional(payload()) : std::nullopt);
    // An empty text in the row stands for no error and has to become nullopt, not an error with
    // empty text.
    m_state->setErrorMessage(error.isEmpty() ? std::nullopt : std::optional(error));
    QTest::qWait(0);

    // Only the card is retried; once it is right, the rest is compared at once. For
    // "receive-expired" that means no card and no code, but the spinner and the error in place of
    // the status line.
    QTRY_COMPARE(shows(*window, "pairingCodeCard"), shown.has_value());
    QCOMPARE(shows(*window, "pairingSpinner"), !shown.has_value());
    QCOMPARE(shows(*window, "pairingVerificationCode"), shown.has_value());
    QCOMPARE(shows(*window, "pairingError"), !error.isEmpty());
    QCOMPARE(shows(*window, "pairingStatus"), error.isEmpty());
    QCOMPARE(shows(*window, "pairingApprove"), approve);
    QVERIFY(shows(*window, "pairingGenerate") && shows(*window, "pairingClose"));
    screenshot(*window, QString::fromLatin1(QTest::currentDataTag()));
    // The state outlives this row, so the error must not reach the next one.
    m_state->setErrorMessage(std::nullopt);
    window.reset();
    // The view went away: nothing of the pairing stays.
    QVERIFY(!m_state->activeDesktopPairingSession());
}

QTEST_MAIN(TestDevicePairingView)
#include "tst_devicepairingview.moc"
