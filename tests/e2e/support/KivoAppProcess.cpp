/*
 * Runs the application as the head of its own process group and watches it through a local socket:
 * query() opens a connection, sends one line of JSON and reads one line back. The waiting methods
 * repeat such queries until a condition holds, while clicks and keys go through xdotool on the
 * session's display. launch() comes before all of these, since it hands the application the
 * socket's path. One object holds one run at a time, and launching again ends the previous one.
 * Failures leave their reason in m_errorString, which is mutable so that the const queries can set
 * it.
 */
#include "tests/e2e/support/KivoAppProcess.h"

#include "tests/e2e/support/E2ESession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {
// Shared by all objects of the test process, so two applications in one session get sockets of
// their own: probe-1, probe-2.
int probeCounter = 0;
// Used for both waits in endGroup() and not scaled, so ending a group takes at most about 6 s.
constexpr int terminationGraceMilliseconds = 3000;

// Under the sanitizers the application runs several times slower (its key
// derivations most of all): every wait for it gives it that much longer.
int scaled(int timeoutMilliseconds)
{
#if defined(__SANITIZE_ADDRESS__)
    // A wait of 10000 ms becomes 50000 ms. The macro tells how the test itself was built, so the
    // application is expected to be built the same way.
    return timeoutMilliseconds * 5;
#else
    return timeoutMilliseconds;
#endif
}

// The application leads a process group of its own, so that ending it also ends
// what it started: a child it forked that never reached exec would otherwise
// outlive the test, re-parented to init. It also ends with the test, when the
// test aborts before its teardown. Returns the group, or 0.
pid_t startInOwnGroup(QProcess &process, const QStringList &arguments)
{
    // Read before the fork: inside the modifier getpid() would give the child's own id.
    const pid_t test = ::getpid();
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // setpgid(0, 0) makes the group's id equal to the child's process id, which is why processId()
    // can be returned as the group below.
    process.setChildProcessModifier([test] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl() took effect, no death signal will come; the changed
        // parent gives this away and the child leaves by itself.
        if (::getppid() != test)
            ::_exit(127);
    });
    process.start(QStringLiteral(KIVO_E2E_EXECUTABLE), arguments);
    return process.waitForStarted(10000) ? pid_t(process.processId()) : 0;
}

// SIGTERM to the whole group, SIGKILL to whatever is left of it after a grace
// period: also what the leader left behind when it ended on its own.
void endGroup(QProcess &process, pid_t group)
{
    // With group 0 the call would become kill(0, ...), which signals the test's own process group.
    if (group <= 0)
        return;
    ::kill(-group, SIGTERM);
    // The grace period belongs to the leader: once it has ended, whatever remains of the group
    // gets SIGKILL without further delay.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(terminationGraceMilliseconds);
    ::kill(-group, SIGKILL);
    // Collects the killed leader, so that QProcess knows of its end; returns at once when it had
    // ended before.
    process.waitForFinished(terminationGraceMilliseconds);
}

// Replaces characters one by one, so "Vault: Open" becomes "vault--open". Names that differ only
// in case or punctuation end up the same, and their screenshots overwrite each other.
QString fileSafe(QString text)
{
    for (QChar &c : text) {
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'-';
    }
    return text.toLower();
}
} // namespace

// Keeps a reference to the session, which must outlive this object.
KivoAppProcess::KivoAppProcess(E2ESession &session, QString name)
    : m_session(session)
    , m_name(fileSafe(std::move(name)))
    , m_probePath(QDir(session.runtimeDirectory()).filePath(QStringLiteral("probe-%1").arg(++probeCounter)))
{ }

KivoAppProcess::~KivoAppProcess()
{
    end();
}

void KivoAppProcess::end()
{
    // The group is set to 0 so that a second call sends no signals to an id the system may have
    // given to others since. m_process stays, so exitCode() and standardError() can still be asked
    // after the end.
    if (m_process)
        endGroup(*m_process, std::exchange(m_group, 0));
}

bool KivoAppProcess::start(const QStringList &arguments)
{
    return launch(arguments) && waitUntilReady();
}

bool KivoAppProcess::launch(const QStringList &arguments)
{
    end();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = m_session.applicationEnvironment();
    // Values from setEnvironment() replace the session's, but the probe's path goes in last and
    // cannot be replaced by them.
    environment.insert(m_environment);
    environment.insert(QStringLiteral("KIVO_E2E_PROBE_SOCKET"), m_probePath);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_group = startInOwnGroup(*m_process, arguments);
    if (m_group == 0) {
        m_errorString = QStringLiteral("kivo-e2e does not start: ") + m_process->errorString();
        return false;
    }
    return true;
}

bool KivoAppProcess::waitUntilReady(int timeoutMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < scaled(timeoutMilliseconds)) {
        // Checked in each round, so that an application that crashes at start is reported with its
        // error output instead of after the full time-out.
        if (!isRunning()) {
            m_errorString
                = QStringLiteral("kivo-e2e ended at start: ") + QString::fromLocal8Bit(standardError());
            return false;
        }
        // An empty answer means that the socket is not there yet or the probe does not reply.
        if (!state().isEmpty())
            return true;
        // Also notices the process ending (QProcess learns of it only while waiting).
        m_process->waitForFinished(50);
    }
    m_errorString = QStringLiteral("the probe never answered: ") + QString::fromLocal8Bit(standardError());
    return false;
}

// Uses a process and a group of its own and leaves m_process alone, so it can run beside the
// application started by launch().
int KivoAppProcess::runToExit(const QStringList &arguments, int timeoutMilliseconds)
{
    QProcess process;
    QProcessEnvironment environment = m_session.applicationEnvironment();
    // A path of its own, so that the second start does not compete for the running application's
    // socket.
    environment.insert(QStringLiteral("KIVO_E2E_PROBE_SOCKET"), m_probePath + QStringLiteral("-once"));
    process.setProcessEnvironment(environment);
    const pid_t group = startInOwnGroup(process, arguments);
    const bool ended = group != 0 && process.waitForFinished(scaled(timeoutMilliseconds));
    // Read before endGroup(), whose signals would otherwise decide how the process ended. No
    // start, a time-out and a crash all give -1.
    const int exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    endGroup(process, group);
    return exitCode;
}

bool KivoAppProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// True when the application ended on request, or was not running at all; false when its group had
// to be killed. A failed key press is not reported, since the next step covers it.
bool KivoAppProcess::quit()
{
    if (!isRunning())
        return true;
    pressKey(QStringLiteral("ctrl+q"));
    if (waitForExit(3000))
        return true;
    // Ctrl+Q reaches Kivo only while one of its windows has the focus; with
    // none left focused (the panel just hidden), quit as a second start does.
    runToExit({ QStringLiteral("--quit") });
    if (waitForExit(10000))
        return true;
    end();
    return false;
}

bool KivoAppProcess::waitForExit(int timeoutMilliseconds)
{
    // waitForFinished() also returns false for a process that has already ended; isRunning() turns
    // that case into true.
    return !m_process || m_process->waitForFinished(scaled(timeoutMilliseconds)) || !isRunning();
}

int KivoAppProcess::exitCode() const
{
    // Means something only once the process has ended, so call waitForExit() first. A crash gives
    // -1.
    return m_process && m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

QByteArray KivoAppProcess::standardError() const
{
    // Reading empties the buffer: a later call returns only what was written since, and the
    // messages of waitUntilReady() take their text from here too.
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

qint64 KivoAppProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QJsonObject KivoAppProcess::query(const QJsonObject &request) const
{
    QLocalSocket socket;
    socket.connectToServer(m_probePath);
    if (!socket.waitForConnected(2000))
        return {};
    // The newline ends the request. Compact JSON contains none itself, because line breaks within
    // strings are escaped.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Half a second without data does not end the wait, since the application may be busy; a lost
    // connection or 20 s in total does. A reply cut short does not parse and gives an empty
    // object.
    while (!reply.contains('\n') && timer.elapsed() < 20000) {
        if (socket.waitForReadyRead(500))
            reply += socket.readAll();
        else if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    QJsonObject answer = QJsonDocument::fromJson(reply).object();
    // A missing "ok" is not equal to false, so an empty answer leaves the earlier error text in
    // place.
    if (answer.value(QStringLiteral("ok")) == false)
        m_errorString = answer.value(QStringLiteral("error")).toString();
    return answer;
}

QJsonObject KivoAppProcess::state() const
{
    return query({ { "cmd", "state" } });
}

QString KivoAppProcess::route() const
{
    return state().value(QStringLiteral("route")).toString();
}

bool KivoAppProcess::waitForState(
    const std::function<bool(const QJsonObject &)> &predicate, int timeoutMilliseconds) const
{
    QElapsedTimer timer;
    timer.start();
    QJsonObject last;
    while (timer.elapsed() < scaled(timeoutMilliseconds)) {
        last = state();
        // The predicate sees only real answers. Without the first test, an application that does
        // not answer would count as having hidden its window in waitForWindow(name, false).
        if (!last.isEmpty() && predicate(last))
            return true;
        QThread::msleep(50);
    }
    m_errorString = QStringLiteral("timed out; last state: ")
        + QString::fromUtf8(QJsonDocument(last).toJson(QJsonDocument::Compact));
    return false;
}

bool KivoAppProcess::waitForRoute(const QString &route, int timeoutMilliseconds) const
{
    return waitForState(
        [&](const QJsonObject &s) { return s.value(QStringLiteral("route")) == route; }, timeoutMilliseconds);
}

// Two screens can each hold a sheet of the same name (the export sheet of the
// Account and the Security tab): the shown one is the one meant.
QJsonObject KivoAppProcess::window(const QString &name) const
{
    const QJsonArray windows = state().value(QStringLiteral("windows")).toArray();
    QJsonObject hidden;
    for (const QJsonValue value : windows) {
        QJsonObject window = value.toObject();
        if (window.value(QStringLiteral("name")) != name)
            continue;
        if (window.value(QStringLiteral("visible")).toBool())
            return window;
        // Keeps the first hidden match, used only if no visible one follows; without a match the
        // result is empty.
        if (hidden.isEmpty())
            hidden = window;
    }
    return hidden;
}

bool KivoAppProcess::waitForWindow(const QString &name, bool visible, int timeoutMilliseconds) const
{
    // The two directions are judged differently. A window that is visible but not yet exposed does
    // not count as shown when waiting for it to appear, yet still counts when waiting for it to
    // go, so both waits continue.
    const auto shown = [&](const QJsonObject &s) {
        for (const QJsonValue value : s.value(QStringLiteral("windows")).toArray()) {
            const QJsonObject window = value.toObject();
            if (window.value(QStringLiteral("name")) == name
                && window.value(QStringLiteral("visible")).toBool()
                && (!visible || window.value(QStringLiteral("exposed")).toBool()))
                return true;
        }
        return false;
    };
    return waitForState([&](const QJsonObject &s) { return shown(s) == visible; }, timeoutMilliseconds);
}

bool KivoAppProcess::waitForActiveWindow(const QString &name, int timeoutMilliseconds) const
{
    const auto active = [&](const QJsonObject &s) {
        for (const QJsonValue value : s.value(QStringLiteral("windows")).toArray()) {
            const QJsonObject window = value.toObject();
            if (window.value(QStringLiteral("name")) == name
                && window.value(QStringLiteral("active")).toBool())
                return true;
        }
        return false;
    };
    return waitForState(active, timeoutMilliseconds);
}

QJsonObject KivoAppProcess::item(const QString &objectName) const
{
    return query({ { "cmd", "item" }, { "name", objectName } });
}

bool KivoAppProcess::waitForItem(const QString &objectName, int timeoutMilliseconds) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < scaled(timeoutMilliseconds)) {
        // No answer at all reads as not found, and the polling goes on.
        if (item(objectName).value(QStringLiteral("found")).toBool())
            return true;
        QThread::msleep(50);
    }
    m_errorString = QStringLiteral("no item %1").arg(objectName);
    return false;
}

// Takes a rectangle as settled when two readings at least 60 ms apart agree: with x at 100, 140,
// 160, 160 the fourth reading is returned.
QRect KivoAppProcess::settledRect(const QString &objectName, int timeoutMilliseconds) const
{
    const auto rectOf = [this, &objectName]() -> QRect {
        const QJsonObject found = item(objectName);
        if (!found.value(QStringLiteral("found")).toBool())
            return {};
        return { found.value("x").toInt(), found.value("y").toInt(), found.value("width").toInt(),
            found.value("height").toInt() };
    };
    QElapsedTimer timer;
    timer.start();
    QRect last = rectOf();
    while (timer.elapsed() < scaled(timeoutMilliseconds)) {
        QThread::msleep(60);
        const QRect now = rectOf();
        // A missing item gives an invalid rectangle, so two misses in a row, though equal, do not
        // pass as settled.
        if (now.isValid() && now == last)
            return now;
        last = now;
    }
    m_errorString = QStringLiteral("no settled item %1").arg(objectName);
    return {};
}

bool KivoAppProcess::click(const QString &objectName)
{
    const QRect rect = settledRect(objectName);
    return rect.isValid() && clickAt(rect.center());
}

bool KivoAppProcess::clickAt(const QPoint &point)
{
    // `mousemove --sync` waits for the pointer to move, forever when it is
    // already there (a second click on the same spot), so step off it first.
    const QPoint aside = point.x() > 0 ? point - QPoint(1, 0) : point + QPoint(1, 0);
    // The step goes left, or right at x = 0 where the screen ends: (200, 50) is reached by way of
    // (199, 50), (0, 50) by way of (1, 50).
    if (!tool({ QStringLiteral("mousemove"), QString::number(aside.x()), QString::number(aside.y()) }))
        return false;
    // Moving and clicking in a single xdotool run makes the click wait for the pointer's arrival.
    return tool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
        QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1") });
}

bool KivoAppProcess::typeText(const QString &text)
{
    // The "--" ends the options, so that text beginning with a dash is typed and not parsed.
    return tool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("4"),
        QStringLiteral("--"), text });
}

bool KivoAppProcess::pressKey(const QString &keys)
{
    return tool({ QStringLiteral("key"), QStringLiteral("--"), keys });
}

// Success means that xdotool ran, not that the application has reacted; follow it with one of the
// waits.
bool KivoAppProcess::tool(const QStringList &arguments)
{
    if (!m_session.runTool(QStringLiteral("xdotool"), arguments)) {
        m_errorString = QStringLiteral("xdotool %1 failed").arg(arguments.join(u' '));
        return false;
    }
    return true;
}

void KivoAppProcess::advance(double seconds)
{
    // The reply is dropped, so a refusal shows only in errorString().
    query({ { "cmd", "advance" }, { "seconds", seconds } });
}

void KivoAppProcess::setLockOn()
{
    query({ { "cmd", "lockOn" } });
}

bool KivoAppProcess::call(const QString &objectName, const QString &method)
{
    const QJsonObject reply = query({ { "cmd", "call" }, { "object", objectName }, { "method", method } });
    // Stricter than query(): a missing "ok" counts as a failure here, with an empty error text if
    // the probe did not answer.
    if (!reply.value("ok").toBool())
        m_errorString = reply.value("error").toString();
    return reply.value("ok").toBool();
}

QStringList KivoAppProcess::screenshot(const QString &step, const QString &window)
{
    // A base without an extension: the application writes the files and reports their full paths.
    // The name "Sign In" with the step "Empty form" gives "e2e-sign-in-empty-form".
    const QString base = QDir(E2ESession::screenshotDirectory())
                             .filePath(QStringLiteral("e2e-%1-%2").arg(m_name, fileSafe(step)));
    const QJsonObject reply = query({ { "cmd", "screenshots" }, { "window", window }, { "base", base } });
    QStringList paths;
    for (const QJsonValue path : reply.value(QStringLiteral("paths")).toArray())
        paths << path.toString();
    return paths;
}

QString KivoAppProcess::screenshotScreen(const QString &step)
{
    const QString path = QDir(E2ESession::screenshotDirectory())
                             .filePath(QStringLiteral("e2e-%1-%2-screen.png").arg(m_name, fileSafe(step)));
    const QJsonObject reply = query({ { "cmd", "grab" }, { "path", path } });
    // The path comes from the reply and not from the request, so it is empty when the probe does
    // not answer.
    return reply.value(QStringLiteral("path")).toString();
}
