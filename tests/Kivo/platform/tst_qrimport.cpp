// The QR import from the screen through stand-ins on the test's private bus:
// a `maim` first on the PATH that hands over a ZXing-made picture, writes
// nothing or garbage, or cancels, and a desktop portal owning its name. Checks
// what the import returns or says, the order of the window's steps, and that no
// capture stays on disk.
#include "Kivo/async/AsyncTask.h"
#include "Kivo/platform/LinuxScreenCapture.h"
#include "Kivo/platform/ProcessDumps.h"
#include "Kivo/platform/QRImportService.h"
#include "Kivo/platform/QtCaptureWindow.h"
#include "Kivo/platform/X11CaptureTool.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/ManualSleeper.h"
#include "tests/Kivo/support/QRCodeImages.h"
#include "tests/Kivo/support/ScreenshotPortalStandIn.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The three secrets differ, so comparing the drafts' secrets is enough to tell which code each
// draft was read from.
const QString secretA = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString secretB = QStringLiteral("GEZDGNBVGY3TQOJQ");
const QString secretDecoy = QStringLiteral("MFRGGZDFMZTWQ2LK");
const QString setupA
    = QStringLiteral("otpauth://totp/Example:alice@example.com?secret=%1&issuer=Example").arg(secretA);
const QString setupB = QStringLiteral("otpauth://totp/Other:bob?secret=%1").arg(secretB);
// Drawn only into the picture at decoyPicturePath and expected by no row, so a draft made from it
// fails whichever row it turns up in.
const QString setupDecoy = QStringLiteral("otpauth://totp/Decoy:eve?secret=%1").arg(secretDecoy);
const QString webAddress = QStringLiteral("https://example.com/account/security");
// Carries the same secret as setupA, so an import that ignored the type would return a draft with
// a familiar secret instead of the counter-based message.
const QString hotp = QStringLiteral("otpauth://hotp/Example:alice?secret=%1&counter=1").arg(secretA);

// These texts are compared word for word with what failureMessage returns, so a change of wording
// in the application has to be made here as well.
const QString captureFailed = QStringLiteral("The selected screen area could not be captured.");
const QString noCodes = QStringLiteral("No QR codes were found in the selected area.");
const QString notSetup = QStringLiteral("This QR code doesn't contain a TOTP setup link.");
const QString counterBased
    = QStringLiteral("This is a counter-based (HOTP) code. Kivo supports time-based (TOTP) codes only.");
const QString permission
    = QStringLiteral("Kivo needs permission to capture the screen to scan a QR code from your screen.");
const QString unavailableX11 = QStringLiteral("Kivo can't capture the screen on this desktop. Install maim "
                                              "or scrot, or add the provider with its setup key.");
const QString unavailableWayland
    = QStringLiteral("Kivo can't capture the screen on this desktop. Add the provider with its setup key.");
const QString general = QStringLiteral(
    "Kivo couldn't read a QR code from the screen. Try again, or add the provider with its setup key.");
// failureMessage gives no text for a cancelled import, and value_or puts this in its place. An
// empty expected message can therefore keep its own meaning: the import succeeded.
const QString cancelled = QStringLiteral("(cancelled)");

// A stand-in `maim`: records its arguments and its folder's mode, then does
// what the file "behaviour" beside it says.
const char fakeMaim[] = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
for last; do :; done
echo "$@" > "$here/arguments"
stat -c %a "$(dirname "$last")" > "$here/folder-mode"
case "$(cat "$here/behaviour")" in
copy) cp "$here/capture.png" "$last" ;;
garbage) echo "not a picture" > "$last" ;;
cancel) cp "$here/capture.png" "$last"; exit 1 ;;
hang) echo $$ > "$here/pid"; exec sleep 600 ;;
esac
exit 0
)sh";

// Takes the place of the real window and only notes the calls in the order they arrive, so one
// list comparison shows both that the window came back and that nothing was called twice.
class RecordingWindow : public CaptureWindow
{
public:
    void hideForCapture() override { events << QStringLiteral("hidden"); }
    void restoreAfterCapture() override { events << QStringLiteral("restored"); }
    QStringList events;
};

// What runImport leaves behind. Either drafts or error is filled, and done turns true last, so the
// other two may be read only after it.
struct Outcome
{
    bool done = false;
    QList<ProviderDraft> drafts;
    std::exception_ptr error;
};

// Turns the import into something a test can poll. The coroutine keeps a reference to the service
// and a bare pointer to the outcome, so both have to live until done is true. An exception is
// stored rather than let out, as a cancelled import also arrives as one.
QCoro::Task<void> runImport(QRImportService &service, std::shared_ptr<CaptureWindow> window, Outcome *outcome)
{
    try {
        auto scan = service.scanFromScreen(std::move(window));
        outcome->drafts = co_await std::move(scan);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Reached after success and failure alike. Setting it before the result was stored would let a
    // polling test read an empty outcome.
    outcome->done = true;
}

// Sorted, because the order in which codes are found in a picture is not what the capture rows
// check; payloadsToDrafts compares the order unsorted.
QStringList secretsOf(const QList<ProviderDraft> &drafts)
{
    QStringList secrets;
    for (const auto &draft : drafts)
        secrets << draft.secret;
    secrets.sort();
    return secrets;
}

// Finds what a capture left behind, hidden entries and broken links included. It matches by name
// in the shared runtime folder, so a capture of another process there would be counted too.
QStringList captureFolders()
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .entryList({ QStringLiteral("kivo-capture-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A missing file reads as empty, which lets tests poll for a file the tool has yet to write.
// Trimming drops the newline that echo and stat add, so "700" compares equal.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Flushes the text and gives up the write handle before the file may be run; Linux can refuse
    // to execute a file that is still open for writing.
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

} // namespace

// The tests steer the code through PATH and WAYLAND_DISPLAY, which belong to the whole process.
// init and cleanup therefore run around each test and each data row, and no row may rely on what
// an earlier one set.
class TestQRImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void capture_data();
    void capture();
    void portalCall_data();
    void portalCall();
    void payloadsToDrafts_data();
    void payloadsToDrafts();
    void quittingMidCaptureKillsTheTool();
    void cancellingMidCaptureKillsTheTool();
    void windowComesBackAsItWas_data();
    void windowComesBackAsItWas();

private:
    QString m_originalPath;
    // Becomes the whole PATH in the tests that capture. Beside the tool it holds the files the
    // script reads (behaviour, capture.png) and those it writes (arguments, folder-mode, pid).
    std::unique_ptr<QTemporaryDir> m_tools;
};

void TestQRImport::initTestCase()
{
    m_originalPath = qEnvironmentVariable("PATH");
    // captureFolders lists this folder. With the variable unset, QDir would take the working
    // directory, and the checks for leftovers would pass without looking in the right place.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
    // As the application runs: out of reach of core images and ptrace.
    QVERIFY(ProcessDumps::forbid());
}

// A new folder for each row keeps a pid or arguments file of an earlier row from being taken for
// this one's. WAYLAND_DISPLAY is cleared so that the desktop the tests run on doesn't choose the
// back end.
void TestQRImport::init()
{
    m_tools = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tools->isValid());
    qunsetenv("WAYLAND_DISPLAY");
}

// Qt Test calls this after a failed row too, so the changed PATH never outlasts its row. PATH is
// put back before the folder it names is deleted.
void TestQRImport::cleanup()
{
    qputenv("PATH", m_originalPath.toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    m_tools.reset();
}

// A row expects either secrets with an empty message or a message with no secrets. The capture
// test picks its branch by whether the import threw, then checks that the other expectation is
// empty.
void TestQRImport::capture_data()
{
    QTest::addColumn<QString>("backEnd"); // maim, broken maim, portal, none
    QTest::addColumn<QString>("behaviour"); // maim's, or the portal's response code
    QTest::addColumn<bool>("wayland"); // WAYLAND_DISPLAY set
    QTest::addColumn<QStringList>("codes"); // on the screen
    QTest::addColumn<QStringList>("secrets"); // of the drafts returned
    QTest::addColumn<QString>("message"); // shown for a failure, "(cancelled)" for none
    QTest::addColumn<QStringList>("window"); // what the window did
    QTest::addColumn<QString>("portalPicture"); // fresh, old, link; kept or removed below
    QTest::addColumn<bool>("pictureRemoved");

    // Success, failure and cancelling all bring the window back. It stays untouched only where no
    // back end serves, so that has to be found out before the window is hidden.
    const QStringList away { "hidden", "restored" };
    const QStringList untouched;
    const QStringList none;
    QTest::newRow("one setup code") << "maim"
                                    << "copy" << false << QStringList { setupA } << QStringList { secretA }
                                    << "" << away << "" << false;
    QTest::newRow("setup and web codes") << "maim"
                                         << "copy" << false << QStringList { setupA, webAddress }
                                         << QStringList { secretA } << "" << away << "" << false;
    // The picture lists setupB first, and both sides are sorted before they are compared, so this
    // row asks for both codes in whatever order they are found.
    QTest::newRow("two setup codes") << "maim"
                                     << "copy" << false << QStringList { setupB, setupA }
                                     << QStringList { secretB, secretA } << "" << away << "" << false;
    QTest::newRow("web code only") << "maim"
                                   << "copy" << false << QStringList { webAddress } << none << notSetup
                                   << away << "" << false;
    QTest::newRow("counter-based code only")
        << "maim"
        << "copy" << false << QStringList { hotp } << none << counterBased << away << "" << false;
    QTest::newRow("no code in the area")
        << "maim"
        << "copy" << false << QStringList {} << none << noCodes << away << "" << false;
    // The script writes a complete picture before it exits with 1. Only an import that goes by the
    // exit code ends as cancelled here; one that looked for the file first would return secretA.
    QTest::newRow("tool exits 1") << "maim"
                                  << "cancel" << false << QStringList { setupA } << none << cancelled << away
                                  << "" << false;
    // "nothing" matches no branch of the script, which then exits with 0 and leaves no file.
    QTest::newRow("tool exits 0, no file")
        << "maim"
        << "nothing" << false << QStringList { setupA } << none << captureFailed << away << "" << false;
    QTest::newRow("tool exits 0, garbage")
        << "maim"
        << "garbage" << false << QStringList { setupA } << none << captureFailed << away << "" << false;
    // The tool is there and executable, so it is chosen and the window steps aside before the
    // start fails. The window has to come back from that too.
    QTest::newRow("tool fails to start")
        << "broken maim"
        << "" << false << QStringList { setupA } << none << general << away << "" << false;
    QTest::newRow("no tool, no portal")
        << "none"
        << "" << false << QStringList { setupA } << none << unavailableX11 << untouched << "" << false;
    // Under Wayland an installed maim doesn't count as a way to capture, and the message leaves
    // out the advice to install a tool.
    QTest::newRow("Wayland, tool but no portal")
        << "maim"
        << "copy" << true << QStringList { setupA } << none << unavailableWayland << untouched << "" << false;
    // A picture written during the request is deleted once it has been read.
    QTest::newRow("portal 0") << "portal"
                              << "0" << false << QStringList { setupA } << QStringList { secretA } << ""
                              << away << "fresh" << true;
    // The installed script finds "0" as its behaviour, which matches no branch, so choosing it
    // over the portal would end in a capture failure instead of a draft.
    QTest::newRow("portal 0 under Wayland, tool installed")
        << "portal"
        << "0" << true << QStringList { setupA } << QStringList { secretA } << "" << away << "fresh" << true;
    // The picture is still read, but a file dated before the request is left in place.
    QTest::newRow("portal 0, picture older than the request")
        << "portal"
        << "0" << false << QStringList { setupA } << QStringList { secretA } << "" << away << "old" << false;
    // The code is read through the link, and the link itself stays where it is.
    QTest::newRow("portal 0, picture behind a link")
        << "portal"
        << "0" << false << QStringList { setupA } << QStringList { secretA } << "" << away << "link" << false;
    // Response code 1 counts as cancelled and shows nothing, while 2 in the next row shows the
    // permission message. In both, the picture is left alone.
    QTest::newRow("portal 1") << "portal"
                              << "1" << false << QStringList { setupA } << none << cancelled << away
                              << "fresh" << false;
    QTest::newRow("portal 2") << "portal"
                              << "2" << false << QStringList { setupA } << none << permission << away
                              << "fresh" << false;
    // The number in front is still the portal's own response, so the import has to end as code 1
    // demands, whatever was answered before.
    QTest::newRow("portal: a stranger answers first") << "portal"
                                                      << "1 after stranger" << false << QStringList { setupA }
                                                      << none << cancelled << away << "fresh" << false;
    QTest::newRow("portal: another request is answered first")
        << "portal"
        << "1 after other request" << false << QStringList { setupA } << none << cancelled << away << "fresh"
        << false;
}

// Sets up the back end the row asks for, starts an import, moves the sleeper through the delay by
// hand, then compares the window's steps, the result, the tool's arguments and what is left on
// disk.
void TestQRImport::capture()
{
    QFETCH(QString, backEnd);
    QFETCH(QString, behaviour);
    QFETCH(bool, wayland);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, secrets);
    QFETCH(QString, message);
    QFETCH(QStringList, window);
    QFETCH(QString, portalPicture);
    QFETCH(bool, pictureRemoved);

    const QString tools = m_tools->path();
    const QImage screen = QRCodeImages::withCodes(codes);
    QVERIFY(screen.save(tools + QStringLiteral("/capture.png")));
    // Portal rows get the script too, with the response code as its behaviour. It survives only in
    // the Wayland row, where it must be passed over.
    if (backEnd == QLatin1String("maim") || backEnd == QLatin1String("portal")) {
        writeText(tools + QStringLiteral("/maim"), fakeMaim, true);
        writeText(tools + QStringLiteral("/behaviour"), behaviour.toUtf8());
    } else if (backEnd == QLatin1String("broken maim")) {
        // The kernel finds the file but not the interpreter it names, so starting it fails
        // although a search of the PATH succeeds.
        writeText(tools + QStringLiteral("/maim"), "#!/nonexistent/interpreter\n", true);
    }
    // The portal takes over only where no tool serves: under Wayland, or with none installed.
    const bool portalBeside = backEnd == QLatin1String("portal");
    if (portalBeside && !wayland)
        QFile::remove(tools + QStringLiteral("/maim"));
    // Replaces the PATH instead of adding to it, so a maim or scrot installed on the machine can't
    // be found. The script sets its own PATH to reach cp and stat.
    qputenv("PATH", tools.toLocal8Bit());
    if (wayland)
        qputenv("WAYLAND_DISPLAY", "wayland-test");

    std::unique_ptr<ScreenshotPortalStandIn> portal;
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(QStringLiteral("Screenshot.png"));
    const QString stored = pictures.filePath(QStringLiteral("stored.png"));
    if (portalBeside) {
        portal = std::make_unique<ScreenshotPortalStandIn>();
        QVERIFY(portal->ownsName());
        // "1 after stranger" splits into response code 1 and, by its ending, the stranger's flag;
        // a plain "2" gives code 2 and neither flag.
        portal->responseCode = behaviour.section(u' ', 0, 0).toUInt();
        portal->strangerAnswersFirst = behaviour.endsWith(QLatin1String("stranger"));
        portal->anotherRequestAnsweredFirst = behaviour.endsWith(QLatin1String("other request"));
        portal->decoyPicturePath = pictures.filePath(QStringLiteral("decoy.png"));
        QVERIFY(QRCodeImages::withCodes({ setupDecoy }).save(portal->decoyPicturePath));
        portal->picturePath = picture;
        // Writes the picture when the portal is called. Saved during the set-up, it would be older
        // than the request in every row, and the "fresh" rows could no longer expect it to be
        // deleted.
        portal->onCall = [&] {
            // The pixels go to the stored file, and the path the portal hands out is only a link
            // to it.
            if (portalPicture == QLatin1String("link")) {
                QVERIFY(screen.save(stored));
                QVERIFY(QFile::link(stored, picture));
                return;
            }
            QVERIFY(screen.save(picture));
            // Set back by an hour, far beyond any rounding of file times. Qt changes a file's time
            // only while the file is open.
            if (portalPicture == QLatin1String("old")) {
                QFile file(picture);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(
                    QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            }
        };
    }

    // Time passes only when the test advances it, so the delay can be checked to the hundredth of
    // a second without waiting for it.
    auto sleeper = std::make_shared<ManualSleeper>();
    QRImportService service(std::make_shared<LinuxScreenCapture>(QDBusConnection::sessionBus()), sleeper);
    auto recording = std::make_shared<RecordingWindow>();
    Outcome outcome;
    auto running = runImport(service, recording, &outcome);

    // The window steps aside, then the capture waits 0.3 s before it starts.
    QTRY_VERIFY(outcome.done || sleeper->armedCount() == 1);
    // Rows without a usable back end are already done here and never arm the sleeper, so there is
    // no delay to step through.
    if (!outcome.done) {
        QCOMPARE(recording->events, QStringList { QStringLiteral("hidden") });
        QVERIFY(qFuzzyCompare(sleeper->nextWait(), 0.3));
        // Stops just short of the delay: 0.29 of 0.3 s. The script writes its arguments before
        // anything else, so a missing file means it hasn't got that far; the last 0.01 s lets the
        // capture start.
        sleeper->advance(0.29);
        QVERIFY(!QFile::exists(tools + QStringLiteral("/arguments")));
        QCOMPARE(portal ? portal->calls : 0, 0);
        sleeper->advance(0.01);
    }
    // From here on a real process or a call over the bus has to finish and a picture be decoded,
    // hence more time than the usual five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 20000);

    QCOMPARE(recording->events, window);
    if (outcome.error) {
        QVERIFY(secrets.isEmpty());
        // A cancelled import has an error but no message, and value_or turns that into the text
        // the row expects.
        QCOMPARE(QRImportService::failureMessage(outcome.error).value_or(cancelled), message);
    } else {
        QVERIFY(message.isEmpty());
        QCOMPARE(secretsOf(outcome.drafts), [&] {
            auto sorted = secrets;
            sorted.sort();
            return sorted;
        }());
    }

    // Only in these rows does the script run. It must be given a private folder and a file name
    // with a 36-character UUID, so that two captures can't share a path.
    if (backEnd == QLatin1String("maim") && !wayland) {
        const QString arguments = readText(tools + QStringLiteral("/arguments"));
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^--select --hidecursor .*/kivo-capture-[^/]+/kivo-qr-[0-9A-F-]{36}\\.png$"))
                .match(arguments)
                .hasMatch(),
            qPrintable(arguments));
        // The script noted the mode while the folder existed; by now the folder is gone and can't
        // be asked.
        QCOMPARE(readText(tools + QStringLiteral("/folder-mode")), QStringLiteral("700"));
    }
    // Holds for each row, also where the tool wrote garbage or exited with an error after writing
    // the picture.
    QCOMPARE(captureFolders(), QStringList());
    if (portal) {
        QCOMPARE(portal->lastOptions.value(QStringLiteral("modal")).toBool(), true);
        QCOMPARE(portal->lastOptions.value(QStringLiteral("interactive")).toBool(), true);
        // The portal builds the request's path from the token the caller chose, which lets the
        // caller know where the response will come from before the call returns.
        QVERIFY(portal->lastHandle.endsWith(
            portal->lastOptions.value(QStringLiteral("handle_token")).toString()));
        // exists follows links and is false for one whose target is gone. Asking isSymLink as well
        // makes a link that was left behind count as present.
        QCOMPARE(QFileInfo::exists(picture) || QFileInfo(picture).isSymLink(), !pictureRemoved);
    }
}

void TestQRImport::portalCall_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<bool>("interactive"); // asked for
    QTest::addColumn<QString>("message");

    QTest::newRow("version 2 lets the user select") << 2u << false << true << cancelled;
    QTest::newRow("version 1 knows no selection") << 1u << false << false << cancelled;
    QTest::newRow("the portal refuses the call") << 2u << true << true << general;
}

// Checks what is asked of the portal rather than what becomes of a picture. Response code 1 ends
// an accepted call as cancelled, so no picture has to be provided.
void TestQRImport::portalCall()
{
    QFETCH(uint, version);
    QFETCH(bool, refuses);
    QFETCH(bool, interactive);
    QFETCH(QString, message);

    // The folder is empty in this test, which leaves the portal as the only back end.
    qputenv("PATH", m_tools->path().toLocal8Bit()); // no tool
    ScreenshotPortalStandIn portal;
    QVERIFY(portal.ownsName());
    portal.version = version;
    portal.refusesCalls = refuses;
    portal.responseCode = 1;

    auto sleeper = std::make_shared<ManualSleeper>();
    QRImportService service(std::make_shared<LinuxScreenCapture>(QDBusConnection::sessionBus()), sleeper);
    auto recording = std::make_shared<RecordingWindow>();
    Outcome outcome;
    auto running = runImport(service, recording, &outcome);
    QTRY_COMPARE(sleeper->armedCount(), 1);
    sleeper->advance(QRImportService::captureDelay);
    QTRY_VERIFY(outcome.done);

    // One call in each row: a refused one is not tried again.
    QCOMPARE(portal.calls, 1);
    // Looks for the option itself, not its value, since version 1 must not be sent it at all.
    QCOMPARE(portal.lastOptions.contains(QStringLiteral("interactive")), interactive);
    QVERIFY(portal.lastOptions.value(QStringLiteral("modal")).toBool());
    QVERIFY(outcome.error);
    QCOMPARE(QRImportService::failureMessage(outcome.error).value_or(cancelled), message);
    QCOMPARE(recording->events, (QStringList { QStringLiteral("hidden"), QStringLiteral("restored") }));
}

void TestQRImport::payloadsToDrafts_data()
{
    QTest::addColumn<QStringList>("payloads");
    QTest::addColumn<QStringList>("secrets"); // in order
    QTest::addColumn<QString>("message");

    // Compared unsorted, so swapping the two drafts fails here although the capture rows would
    // accept it.
    QTest::newRow("two setup codes, in the detector's order")
        << QStringList { setupB, setupA } << QStringList { secretB, secretA } << "";
    QTest::newRow("the same account twice stays twice")
        << QStringList { setupA, setupA } << QStringList { secretA, secretA } << "";
    // With two unusable payloads the message comes from the first: the counter-based one, not the
    // one for the web address behind it.
    QTest::newRow("the first payload explains")
        << QStringList { hotp, webAddress } << QStringList {} << counterBased;
    QTest::newRow("a migration export")
        << QStringList { QStringLiteral("otpauth-migration://offline?data=abc") } << QStringList {}
        << QStringLiteral("This is a Google Authenticator export, which Kivo can't "
                          "import yet. Add each account with its original setup QR "
                          "code or secret instead.");
    QTest::newRow("no payload") << QStringList {} << QStringList {} << noCodes;
}

// Skips screen and picture and hands the texts over directly. Only a QRImportError is caught, so
// an exception of another type fails the test.
void TestQRImport::payloadsToDrafts()
{
    QFETCH(QStringList, payloads);
    QFETCH(QStringList, secrets);
    QFETCH(QString, message);
    try {
        const auto drafts = QRImportService::draftsFromPayloads(payloads);
        QVERIFY(message.isEmpty());
        QStringList found;
        for (const auto &draft : drafts)
            found << draft.secret;
        QCOMPARE(found, secrets);
    } catch (const QRImportError &error) {
        QCOMPARE(error.errorDescription().value_or(QString()), message);
    }
}

// Works on the tool without the service, since quitting can't wait for an import to wind down. The
// script hangs by replacing itself with sleep, so the pid it wrote is the process that has to die.
void TestQRImport::quittingMidCaptureKillsTheTool()
{
    const QString tools = m_tools->path();
    writeText(tools + QStringLiteral("/maim"), fakeMaim, true);
    writeText(tools + QStringLiteral("/behaviour"), "hang");
    qputenv("PATH", tools.toLocal8Bit());
    auto tool = X11CaptureTool::find();
    QVERIFY(tool);

    bool done = false;
    std::exception_ptr error;
    // The captures live in the lambda object and not in the coroutine's frame, so the lambda needs
    // a name and has to outlive the coroutine.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await tool->captureSelection();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto capture = body();
    // The pid shows that the tool is running. Abandoning before that could pass with nothing to
    // kill.
    QTRY_VERIFY(!readText(tools + QStringLiteral("/pid")).isEmpty());
    const pid_t pid = readText(tools + QStringLiteral("/pid")).toInt();
    QCOMPARE(captureFolders().size(), 1);

    X11CaptureTool::abandonRunningCaptures(); // what quitting runs
    // Read without returning to the event loop, so the folder must be gone when the call returns;
    // a quitting application may not run its loop again.
    QCOMPARE(captureFolders(), QStringList());
    // Signal 0 only asks whether the process exists. One that was killed but not yet waited for
    // still does, so this also requires that it has been reaped.
    QVERIFY(::kill(pid, 0) != 0);
    // The coroutine itself may end later, once the event loop runs again. Its error has no
    // message, the same as a cancelled import.
    QTRY_VERIFY(done);
    QVERIFY(error);
    QCOMPARE(QRImportService::failureMessage(error), std::nullopt);
}

// Takes the way of a user's cancel: through the task and the service down to the tool. Unlike on
// quitting, the event loop keeps running, so the clean-up is checked once the task has finished.
void TestQRImport::cancellingMidCaptureKillsTheTool()
{
    const QString tools = m_tools->path();
    writeText(tools + QStringLiteral("/maim"), fakeMaim, true);
    writeText(tools + QStringLiteral("/behaviour"), "hang");
    qputenv("PATH", tools.toLocal8Bit());

    auto sleeper = std::make_shared<ManualSleeper>();
    QRImportService service(std::make_shared<LinuxScreenCapture>(QDBusConnection::sessionBus()), sleeper);
    auto recording = std::make_shared<RecordingWindow>();
    auto import
        = AsyncTask::spawn([&]() -> QCoro::Task<void> { co_await service.scanFromScreen(recording); });
    QTRY_COMPARE(sleeper->armedCount(), 1);
    sleeper->advance(QRImportService::captureDelay);
    QTRY_VERIFY(!readText(tools + QStringLiteral("/pid")).isEmpty());
    const pid_t pid = readText(tools + QStringLiteral("/pid")).toInt();

    import->cancel();
    QTRY_VERIFY(import->isFinished());
    QCOMPARE(captureFolders(), QStringList());
    QVERIFY(::kill(pid, 0) != 0);
    QCOMPARE(recording->events, (QStringList { QStringLiteral("hidden"), QStringLiteral("restored") }));
}

void TestQRImport::windowComesBackAsItWas_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("normal") << Qt::WindowNoState;
    QTest::newRow("maximised") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
}

// Uses a real window in place of the recording one. Window systems may apply a state late, so each
// change of state is waited for, while isHeldAway has to answer at once.
void TestQRImport::windowComesBackAsItWas()
{
    QFETCH(Qt::WindowState, state);
    QWindow window;
    window.resize(320, 240);
    if (state == Qt::WindowMaximized)
        window.showMaximized();
    else if (state == Qt::WindowFullScreen)
        window.showFullScreen();
    else
        window.showNormal();
    // The starting state must have settled before the window is put aside, or there would be no
    // known state to come back to.
    QTRY_COMPARE(window.windowStates(), Qt::WindowStates(state));

    QtCaptureWindow aside(&window);
    aside.hideForCapture();
    QVERIFY(aside.isHeldAway());
    QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);
    aside.restoreAfterCapture();
    QVERIFY(!aside.isHeldAway());
    QVERIFY(window.isVisible());
    // Compares the whole set of states: the minimised flag has to be gone and the maximised or
    // full-screen one back.
    QTRY_COMPARE(window.windowStates(), Qt::WindowStates(state));
}

QTEST_MAIN(TestQRImport)
#include "tst_qrimport.moc"
