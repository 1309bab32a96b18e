#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/state/ErrorMessages.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The concealed clipboard on a real X11 clipboard: a private Xvfb, with xclip
// as the other client that copies and pastes.
class TestConcealedClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scenario_data();
    void scenario();

private:
    struct Result
    {
        int exitCode = -1;
        QByteArray output;
    };
    // Runs xclip while this process keeps serving the clipboard.
    static Result xclip(const QStringList &arguments, const QByteArray &input = {});
    static QByteArray paste() { return xclip({ "-o", "-selection", "clipboard" }).output; }
    static bool pastes(const QByteArray &expected);
    static bool pastesNothing();
};

namespace {
// What the error log wrote during a scenario.
QStringList loggedErrors;
QtMessageHandler previousHandler = nullptr;

void recordErrorLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, errorLogger().categoryName()) == 0)
        loggedErrors << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

TestConcealedClipboard::Result TestConcealedClipboard::xclip(
    const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(5000))
        return {};
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    const QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(5);
    }
    // Let the selection events that followed reach the clipboard.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return { process.exitCode(), process.readAllStandardOutput() };
}

bool TestConcealedClipboard::pastes(const QByteArray &expected)
{
    const Result result = xclip({ "-o", "-selection", "clipboard" });
    if (result.exitCode == 0 && result.output == expected)
        return true;
    qWarning() << "pasted" << result.exitCode << result.output << "expected" << expected;
    return false;
}

bool TestConcealedClipboard::pastesNothing()
{
    const Result result = xclip({ "-o", "-selection", "clipboard" });
    if (result.output.isEmpty())
        return true;
    qWarning() << "pasted" << result.output << "expected nothing";
    return false;
}

void TestConcealedClipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip is installed");
    previousHandler = qInstallMessageHandler(recordErrorLog);
}

void TestConcealedClipboard::scenario_data()
{
    // Steps: "copy TEXT SECONDS" (concealed), "plain TEXT" (an ordinary copy by
    // Kivo), "other TEXT" (another client copies), "wait SECONDS", "unfocused"
    // (from now on the clipboard may not be changed, as on Wayland without the
    // focus), "quit" (the quit hook), "replaced" (the quit put new content on
    // the clipboard), "kept" (it left the clipboard as it was, still ours),
    // "formats" (the offered formats are the concealed ones), "pastes TEXT",
    // "empty" (a paste gets nothing), "logs" (the error log has one line, without
    // any copied text), "quiet" (it has none).
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a copy pastes and hides from histories")
        << QStringList { "copy 492039 60", "formats", "pastes 492039" };
    QTest::newRow("the deadline takes it away")
        << QStringList { "copy 492039 60", "wait 59.9", "pastes 492039", "wait 0.1", "empty" };
    QTest::newRow("another client's copy survives")
        << QStringList { "copy 492039 60", "other notes", "wait 60", "pastes notes" };
    QTest::newRow("a later plain copy by Kivo survives")
        << QStringList { "copy 492039 60", "plain hello", "wait 60", "pastes hello" };
    QTest::newRow("of two copies only the second deadline clears") << QStringList { "copy 111111 60",
        "wait 30", "copy 222222 60", "wait 30", "pastes 222222", "wait 30", "empty" };
    QTest::newRow("empty text") << QStringList { "copy - 60", "formats", "pastes -", "wait 60", "empty" };
    QTest::newRow("zero seconds") << QStringList { "copy 492039 0", "pastes 492039", "wait 0", "empty" };
    QTest::newRow("quit clears a pending copy")
        << QStringList { "copy 492039 60", "quit", "replaced", "empty", "quiet" };
    QTest::newRow("quit without the focus withdraws the copy and says so")
        << QStringList { "copy 492039 60", "unfocused", "quit", "kept", "empty", "logs" };
    QTest::newRow("quit without the focus after the deadline says so")
        << QStringList { "unfocused", "copy 492039 60", "wait 60", "empty", "quit", "kept", "logs" };
    QTest::newRow("quit without the focus leaves another client's copy quietly")
        << QStringList { "copy 492039 60", "other notes", "unfocused", "quit", "quiet", "pastes notes" };
    QTest::newRow("quit leaves another client's copy")
        << QStringList { "copy 492039 60", "other notes", "quit", "pastes notes" };
    QTest::newRow("quit leaves a later plain copy")
        << QStringList { "copy 492039 60", "plain hello", "quit", "pastes hello" };
}

void TestConcealedClipboard::scenario()
{
    QFETCH(QStringList, steps);
    auto sleeper = std::make_shared<ManualSleeper>();
    ConcealedClipboard clipboard(sleeper);
    QClipboard *system = QGuiApplication::clipboard();
    loggedErrors.clear();
    QStringList copied;
    int changesAtQuit = 0;

    for (const QString &step : steps) {
        const QString verb = step.section(u' ', 0, 0);
        QString argument = step.section(u' ', 1, 1);
        if (argument == QLatin1String("-"))
            argument.clear();
        if (verb == QLatin1String("copy")) {
            clipboard.copy(argument, step.section(u' ', 2, 2).toDouble());
            copied << argument;
            QVERIFY(system->ownsClipboard());
        } else if (verb == QLatin1String("plain")) {
            system->setText(argument);
        } else if (verb == QLatin1String("other")) {
            QCOMPARE(xclip({ "-i", "-selection", "clipboard" }, argument.toUtf8()).exitCode, 0);
            QTRY_VERIFY(!system->ownsClipboard());
        } else if (verb == QLatin1String("wait")) {
            sleeper->advance(argument.toDouble());
        } else if (verb == QLatin1String("unfocused")) {
            clipboard.setFocusCheck([] { return false; });
        } else if (verb == QLatin1String("quit")) {
            QSignalSpy changes(system, &QClipboard::dataChanged);
            clipboard.clearOnQuit();
            changesAtQuit = int(changes.count());
        } else if (verb == QLatin1String("replaced")) {
            QCOMPARE(changesAtQuit, 1);
        } else if (verb == QLatin1String("kept")) {
            QCOMPARE(changesAtQuit, 0);
            QVERIFY(system->ownsClipboard());
        } else if (verb == QLatin1String("logs")) {
            QCOMPARE(loggedErrors.size(), 1);
            for (const QString &text : std::as_const(copied))
                QVERIFY2(!loggedErrors.first().contains(text), qPrintable(loggedErrors.first()));
        } else if (verb == QLatin1String("quiet")) {
            QVERIFY2(loggedErrors.isEmpty(), qPrintable(loggedErrors.join(u'\n')));
        } else if (verb == QLatin1String("formats")) {
            const QByteArray targets = xclip({ "-o", "-selection", "clipboard", "-t", "TARGETS" }).output;
            const QList<QByteArray> offered = targets.split('\n');
            QVERIFY2(offered.contains("text/plain"), targets.constData());
            QVERIFY2(offered.contains(ConcealedClipboard::passwordManagerHintFormat), targets.constData());
            QVERIFY2(offered.contains(ConcealedClipboard::concealedTypeFormat), targets.constData());
            QCOMPARE(xclip({ "-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint" }).output,
                QByteArray("secret"));
            QCOMPARE(
                xclip({ "-o", "-selection", "clipboard", "-t", "org.nspasteboard.ConcealedType" }).output,
                QByteArray());
        } else if (verb == QLatin1String("pastes")) {
            QVERIFY(pastes(argument.toUtf8()));
        } else if (verb == QLatin1String("empty")) {
            QVERIFY(pastesNothing());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    QCOMPARE(sleeper->armedCount(), clipboard.pendingCount());
}

namespace {
bool acceptsConnections(int display)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// Starts a private X server on a random high display number, away from the
// low numbers other sessions take (a server leaving a display can remove the
// socket of the next one on it). Returns its pid, or -1.
pid_t startPrivateXServer(QByteArray &display)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int number = 200 + int(QRandomGenerator::system()->bounded(2000));
        int channel[2];
        if (pipe(channel) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            // The server goes with the test, also when the test aborts: left
            // running it would hold the test's output open until ctest's timeout.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(channel[0]);
            const QByteArray fd = QByteArray::number(channel[1]);
            const QByteArray name = ":" + QByteArray::number(number);
            if (qEnvironmentVariableIsEmpty("KIVO_XVFB_LOG")) {
                const int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", name.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp",
                "-screen", "0", "800x600x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        // Xvfb writes the number and the line end separately; the pipe stays
        // open while it runs, or its second write fails and it exits.
        QByteArray written;
        char c = 0;
        while (pid > 0 && written.size() < 16 && read(channel[0], &c, 1) == 1 && c != '\n')
            written.append(c);
        const qsizetype length = written.size();
        if (pid > 0 && length > 0 && acceptsConnections(number)) {
            display = ":" + QByteArray::number(number);
            return pid;
        }
        close(channel[0]);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    QByteArray display;
    const pid_t server = startPrivateXServer(display);
    if (server < 0) {
        fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        TestConcealedClipboard test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}

#include "tst_concealedclipboard.moc"
