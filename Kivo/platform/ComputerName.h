#pragma once

#include <QDBusConnection>
#include <QString>

#include <QCoro/QCoroTask>

// The name this computer shows to the other device of a pairing: the pretty
// host name the user gave it (systemd's hostname1), else the machine's host
// name, else a plain wording.
namespace ComputerName {

// Asks hostname1 on `systemBus` without blocking; a missing service or bus
// falls through to the host name.
QCoro::Task<QString> lookUp(QDBusConnection systemBus = QDBusConnection::systemBus());

// The choice between the answers, apart from the bus.
QString choose(const QString &prettyHostname, const QString &machineHostName);

} // namespace ComputerName
