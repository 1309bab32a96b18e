/*
 * Builds a throwaway desktop for one test: private folders below a temporary root, a PAM service,
 * a backend, and then either Xvfb with openbox or a headless weston. start() runs these steps in
 * that order and stops at the first that fails, leaving the reason in m_errorString.
 * applicationEnvironment() gathers the results into the variables the window manager, weston, the
 * tools and the application run with; it reads m_displayName and the backend's addresses at the
 * moment of the call, so both have to be set by then. The destructor ends whatever had been
 * started.
 */
#include "tests/e2e/support/E2ESession.h"

#include "tests/support/PamPasswordService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>

namespace {

// Polls on the calling thread, every 20 ms, without running an event loop. The condition is tested
// before the clock, so it gets at least one try even with a time-out of 0. The clock is read only
// between tries: a condition that blocks, such as a runTool() call, can overrun the limit by its
// own duration.
bool waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMilliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// SIGTERM first, SIGKILL after 3 s, so this blocks for at most about 6 s. The pointer is null
// afterwards, and null is accepted: a Wayland session has no window manager to stop.
void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

// Id128 gives 32 hex digits without braces or dashes; the first 12 make the id differ from session
// to session, so that what is stored under it (SeededAccount names its keychain service after it)
// does not mix with another run's.
E2ESession::E2ESession(Display display)
    : m_display(display)
    , m_bundleID(QStringLiteral("app.kivo.e2e.") + QUuid::createUuid().toString(QUuid::Id128).left(12))
{ }

E2ESession::~E2ESession()
{
    // The window manager is a client of the X server, so it goes first, while its display still
    // exists. The members follow in reverse order of declaration: the backend ends before m_root
    // removes the folders.
    stopProcess(m_windowManager);
    stopProcess(m_server);
}

// The names in this and the next two methods must stay the same as those made in start() and
// exported by applicationEnvironment().
QString E2ESession::runtimeDirectory() const
{
    return m_root.filePath(QStringLiteral("runtime"));
}

QString E2ESession::dataDirectory() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString E2ESession::configDirectory() const
{
    return m_root.filePath(QStringLiteral("config"));
}

QString E2ESession::screenshotDirectory()
{
    QString path = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QDir().mkpath(path);
    return path;
}

bool E2ESession::start()
{
    // The folder was already made when the object was constructed; a failure there shows only
    // here.
    if (!m_root.isValid()) {
        m_errorString = QStringLiteral("no temporary folder");
        return false;
    }
    for (const char *folder : { "home", "data", "config", "cache", "runtime", "pam" })
        QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
    // The XDG base directory specification asks for mode 0700 on the runtime folder, while
    // mkpath() leaves the mode to the umask.
    QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!writePamService())
        return false;
    // Comes before the display because both display starters call applicationEnvironment(), which
    // reads the backend's addresses.
    if (!m_backend.start()) {
        m_errorString = QStringLiteral("kivo-backend: ") + m_backend.errorString();
        return false;
    }
    return m_display == Display::x11 ? startX11() : startWayland();
}

// The user's password check as PAM runs it for Kivo: the tests' module accepts
// userPassword() and nothing else.
bool E2ESession::writePamService()
{
    // The application is told of this folder through KIVO_E2E_PAM_DIR.
    return PamPasswordService::write(m_root.filePath(QStringLiteral("pam")), QStringLiteral("kivo"),
        userPassword().toUtf8(), &m_errorString);
}

bool E2ESession::startX11()
{
    // Xvfb picks a free display itself and writes its number on -displayfd.
    m_server = std::make_unique<QProcess>();
    // Standard output must carry the display number alone; standard error is kept apart for the
    // message below.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height()),
            QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!m_server->waitForStarted(5000)) {
        m_errorString = QStringLiteral("Xvfb does not start (install xvfb)");
        return false;
    }
    // The number may arrive in pieces, and only the newline proves it complete: "1" and then "2\n"
    // make display :12. The 10 s apply to one read, not to the whole loop.
    QByteArray number;
    while (!number.contains('\n') && m_server->waitForReadyRead(10000))
        number += m_server->readAllStandardOutput();
    if (!number.contains('\n')) {
        m_errorString = QStringLiteral("Xvfb gave no display: ")
            + QString::fromLocal8Bit(m_server->readAllStandardError());
        return false;
    }
    m_displayName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    m_windowManager = std::make_unique<QProcess>();
    // Needs m_displayName from above, which becomes DISPLAY here.
    m_windowManager->setProcessEnvironment(applicationEnvironment());
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    // This proves only that the program was executed, not that it manages the display yet, hence
    // the wait below.
    if (!m_windowManager->waitForStarted(5000)) {
        m_errorString = QStringLiteral("openbox does not start (install openbox)");
        return false;
    }
    // Managed from the moment the window manager announces itself on the root window.
    const bool managed = waitUntil(
        [this] {
            // xprop also exits with 0 when the property is not set, so its output has to be
            // checked too.
            QByteArray output;
            return runTool(QStringLiteral("xprop"),
                       { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") }, &output)
                && output.contains("window id");
        },
        30000);
    if (!managed) {
        // Say whether it ended or only took too long (a loaded machine).
        m_errorString = m_windowManager->state() == QProcess::NotRunning
            ? QStringLiteral("openbox ended before it took the display (exit code %1)")
                  .arg(m_windowManager->exitCode())
            : QStringLiteral("openbox did not take the display within 30 s");
    }
    return managed;
}

bool E2ESession::startWayland()
{
    // A fixed name does not clash between sessions, because the socket lies in each session's own
    // runtime folder.
    m_displayName = QStringLiteral("kivo-e2e-wayland");
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(applicationEnvironment());
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // An idle time of 0 keeps weston from blanking the screen, and --no-config keeps the machine's
    // weston.ini out. The size is fixed: setScreenSize() has no effect here.
    m_server->start(QStringLiteral("weston"),
        { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + m_displayName,
            QStringLiteral("--width=1280"), QStringLiteral("--height=800"), QStringLiteral("--idle-time=0"),
            QStringLiteral("--no-config") });
    if (!m_server->waitForStarted(5000)) {
        m_errorString = QStringLiteral("weston does not start (install weston)");
        return false;
    }
    const QString socket = QDir(runtimeDirectory()).filePath(m_displayName);
    if (!waitUntil([&] { return QFile::exists(socket) || m_server->state() == QProcess::NotRunning; }, 10000)
        || !QFile::exists(socket)) {
        m_errorString
            = QStringLiteral("weston gave no socket: ") + QString::fromLocal8Bit(m_server->readAll());
        return false;
    }
    return true;
}

QProcessEnvironment E2ESession::applicationEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QDir root(m_root.path());
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("KIVO_BUNDLE_ID"), m_bundleID);
    environment.insert(QStringLiteral("KIVO_E2E_PAM_DIR"), root.filePath(QStringLiteral("pam")));
    environment.insert(QStringLiteral("KIVO_IDENTITY_URL"), m_backend.identityBaseUrl());
    environment.insert(QStringLiteral("KIVO_SECURE_TOKEN_URL"), m_backend.secureTokenBaseUrl());
    environment.insert(QStringLiteral("KIVO_FIRESTORE_URL"), m_backend.firestoreBaseUrl());
    environment.insert(QStringLiteral("KIVO_FUNCTIONS_URL"), m_backend.functionsBaseUrl());
    environment.insert(QStringLiteral("KIVO_PROJECT_ID"), m_backend.projectId());
    environment.insert(QStringLiteral("KIVO_API_KEY"), m_backend.apiKey());
    // The software renderer: the same pixels on every machine, no GPU needed.
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Names the session manager of the desktop the tests were started from, which Qt's xcb plugin
    // would otherwise contact.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    if (m_display == Display::x11) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        // Each branch removes the other system's variable, so that a program cannot fall back to
        // the developer's own desktop.
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_displayName);
        // The headless compositor has a seat without devices, and Qt 6.4's
        // Wayland text input dereferences the missing keyboard when a text field
        // is made; a desktop always has one. The platform's plain input context
        // serves the test.
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("none"));
        environment.remove(QStringLiteral("DISPLAY"));
    }
    return environment;
}

// True only for a normal exit with code 0. A program that cannot be started fails the wait and
// gives false as well. `output` is left untouched on a time-out but is filled when the tool ends
// with an error code.
bool E2ESession::runTool(
    const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMilliseconds) const
{
    QProcess process;
    process.setProcessEnvironment(applicationEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
