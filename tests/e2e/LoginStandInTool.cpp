// kivo-e2e-login-stand-in: logind and the screen savers for an end-to-end run.
// It owns their names on the session bus (which the application under test
// takes as its system bus too), answers the session lookups with one session,
// and sends their signals on command, one per line on its standard input:
//   locked-hint   the session's LockedHint turns true (a screen locker)
//   sleep         PrepareForSleep(true)
//   lock          the session's Lock signal (loginctl lock-session)
//   screen-saver  the GNOME screen saver's ActiveChanged(true)
//   calls         prints the lookups answered so far, on one line
// It prints "ready" once it owns the names and "sent <command>" once the bus
// has routed a signal. It ends when its standard input closes.
#include "tests/Kivo/support/LoginSessionStandIn.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/e2e");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LoginSessionStandIn standIn(QStringLiteral("e2e-login-stand-in"));
    if (!standIn.ownsNames()) {
        std::fprintf(stderr, "kivo-e2e-login-stand-in: the names are taken\n");
        return 1;
    }
    standIn.sessionOfAnyProcess = sessionPath;
    const QString sessionID = qEnvironmentVariable("XDG_SESSION_ID");
    if (!sessionID.isEmpty())
        standIn.sessionsByID.insert(sessionID, sessionPath);
    standIn.sessionProperties
        = { { QStringLiteral("LockedHint"), false }, { QStringLiteral("Active"), true } };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (command == QLatin1String("locked-hint"))
                standIn.sendSessionPropertiesChanged(sessionPath, { { QStringLiteral("LockedHint"), true } });
            else if (command == QLatin1String("sleep"))
                standIn.sendPrepareForSleep(true);
            else if (command == QLatin1String("lock"))
                standIn.sendSessionLock(sessionPath);
            else if (command == QLatin1String("screen-saver"))
                standIn.sendScreenSaverActiveChanged(
                    QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"), true);
            else if (command == QLatin1String("calls")) {
                say(standIn.calls.join(QLatin1Char(';')));
                continue;
            } else {
                say(QStringLiteral("unknown ") + command);
                continue;
            }
            standIn.sync();
            say(QStringLiteral("sent ") + command);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
