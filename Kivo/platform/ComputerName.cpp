/*
 * Asks the system bus for the pretty host name and passes the answer, possibly empty, to an
 * ordered choice that has a fixed wording as its last resort.
 */
#include "Kivo/platform/ComputerName.h"

#include "Kivo/platform/DBusReply.h"
#include "Kivo/state/PlatformWording.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace ComputerName {

// Names are trimmed before the test, so "  " counts as missing and " Desk " comes out as "Desk".
QString choose(const QString &prettyHostname, const QString &machineHostName)
{
    if (QString pretty = prettyHostname.trimmed(); !pretty.isEmpty())
        return pretty;
    if (QString host = machineHostName.trimmed(); !host.isEmpty())
        return host;
    return PlatformWording::unnamedComputer();
}

QCoro::Task<QString> lookUp(QDBusConnection systemBus)
{
    // Stays empty when the bus is down, the call fails or its 3000 ms limit passes, and choose()
    // then moves on to the host name.
    QString pretty;
    if (systemBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"),
            QStringLiteral("/org/freedesktop/hostname1"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        // hostname1 starts on demand; a system without it answers at once with an error.
        const QDBusMessage reply = co_await awaitDBusReply(systemBus.asyncCall(call, 3000));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            pretty = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }
    co_return choose(pretty, QSysInfo::machineHostName());
}

} // namespace ComputerName
