/*
 * Answers login manager calls and sends login and screen saver signals over a bus connection of
 * its own. A virtual object receives the calls, notes them in the owner's list of calls and builds
 * each reply from the owner's public fields, which it reads at the time of the call, so a test can
 * change the answers between two calls. The signals are built by static functions, so the same
 * message can go out from the name-owning connection or from a stranger. After sending, sync()
 * gives a point at which the bus has passed the signals on.
 */
#include "tests/Kivo/support/LoginSessionStandIn.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString userInterface = QStringLiteral("org.freedesktop.login1.User");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// GetUser hands out this path whatever the user id, and propertyReply() recognises the user object
// by it.
const QString userPath = QStringLiteral("/org/freedesktop/login1/user/_1000");

// A connection under its own name is separate from QDBusConnection::sessionBus() and has its own
// unique bus name, so receivers see its messages as coming from another client.
QDBusConnection connectPrivately(const QString &name)
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

// Handles the calls to the manager, session and user paths in one place, telling them apart by
// interface and member. It holds only a reference to its owner, which must outlive it.
class LoginSessionStandIn::Objects : public QDBusVirtualObject
{
public:
    explicit Objects(LoginSessionStandIn &owner)
        : m_owner(owner)
    { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        // value() gives an invalid QVariant when the call has no arguments, where indexing would
        // be out of range.
        const QVariant first = arguments.value(0);
        QDBusMessage reply;
        if (message.interface() == managerInterface && member == QLatin1String("GetSession")) {
            m_owner.calls << QStringLiteral("GetSession %1").arg(first.toString());
            reply = pathReply(message, m_owner.sessionsByID.value(first.toString()));
        } else if (message.interface() == managerInterface && member == QLatin1String("GetSessionByPID")) {
            // The process id is only recorded; each process gets the same session, or an error
            // while sessionOfAnyProcess is unset.
            m_owner.calls << QStringLiteral("GetSessionByPID %1").arg(first.toUInt());
            reply = pathReply(message, m_owner.sessionOfAnyProcess.value_or(QString()));
        } else if (message.interface() == managerInterface && member == QLatin1String("GetUser")) {
            m_owner.calls << QStringLiteral("GetUser %1").arg(first.toUInt());
            // The field only decides here whether the user exists. Its value, the session's path,
            // is given out later through the user's Display property.
            reply = pathReply(message, m_owner.userDisplayPath ? userPath : QString());
        } else if (message.interface() == propertiesInterface && member == QLatin1String("Get")) {
            const QString property = arguments.value(1).toString();
            m_owner.calls << QStringLiteral("Get %1").arg(property);
            reply = propertyReply(message, property);
        } else {
            // Unknown members get an error reply at once, so the caller need not wait for its
            // timeout.
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        // True tells QtDBus that the message has been dealt with; the reply has already been sent
        // above.
        return true;
    }

private:
    // An empty path stands for "no such session", since D-Bus doesn't allow an empty object path.
    static QDBusMessage pathReply(const QDBusMessage &message, const QString &path)
    {
        if (path.isEmpty())
            return message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), {});
        return message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
    }

    QDBusMessage propertyReply(const QDBusMessage &message, const QString &property) const
    {
        // Display is a structure of session id and object path, and Get returns its value inside a
        // variant, hence the two wrappings. On other paths a property named Display is looked up
        // in sessionProperties like the rest.
        if (message.path() == userPath && property == QLatin1String("Display")) {
            QDBusArgument display;
            display.beginStructure();
            display << QStringLiteral("c1")
                    << QDBusObjectPath(m_owner.userDisplayPath.value_or(QStringLiteral("/")));
            display.endStructure();
            return message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(display))));
        }
        // The object path isn't looked at here, so all sessions share one set of properties. A
        // name that was not scripted gives an error rather than an empty value.
        if (!m_owner.sessionProperties.contains(property))
            return message.createErrorReply(QDBusError::InvalidArgs, property);
        return message.createReply(
            QVariant::fromValue(QDBusVariant(m_owner.sessionProperties.value(property))));
    }

    LoginSessionStandIn &m_owner;
};

LoginSessionStandIn::LoginSessionStandIn(const QString &connectionName)
    : m_connectionName(connectionName)
    , m_connection(connectPrivately(connectionName))
    , m_objects(std::make_unique<Objects>(*this))
{
    // The object is registered before the names are taken, so a client that waits for a name can
    // call as soon as it appears. SubPath also routes paths below the manager's here, such as the
    // user path.
    m_connection.registerVirtualObject(managerPath, m_objects.get(), QDBusConnection::SubPath);
    // The chain stops at the first name that can't be had, so m_ownsNames is true only when all
    // three are held.
    m_ownsNames = m_connection.registerService(loginService)
        && m_connection.registerService(QStringLiteral("org.gnome.ScreenSaver"))
        && m_connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

LoginSessionStandIn::~LoginSessionStandIn()
{
    // m_objects is destroyed before m_connection, so the connection must let go of the object
    // first.
    m_connection.unregisterObject(managerPath, QDBusConnection::UnregisterTree);
    // This drops the name from Qt's list; the connection itself closes once the last
    // QDBusConnection referring to it is gone, m_connection included.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage LoginSessionStandIn::prepareForSleepSignal(bool starting)
{
    auto signal
        = QDBusMessage::createSignal(managerPath, managerInterface, QStringLiteral("PrepareForSleep"));
    signal << starting;
    return signal;
}

QDBusMessage LoginSessionStandIn::sessionLockSignal(const QString &sessionPath)
{
    return QDBusMessage::createSignal(sessionPath, sessionInterface, QStringLiteral("Lock"));
}

QDBusMessage LoginSessionStandIn::screenSaverSignal(const QString &service, const QString &path, bool active)
{
    // The service name doubles as the interface name, so "org.gnome.ScreenSaver" serves as both.
    auto signal = QDBusMessage::createSignal(path, service, QStringLiteral("ActiveChanged"));
    signal << active;
    return signal;
}

void LoginSessionStandIn::sendPrepareForSleep(bool starting)
{
    m_connection.send(prepareForSleepSignal(starting));
}

void LoginSessionStandIn::sendSessionLock(const QString &sessionPath)
{
    m_connection.send(sessionLockSignal(sessionPath));
}

void LoginSessionStandIn::sendSessionPropertiesChanged(const QString &sessionPath, const QVariantMap &changed,
    const QStringList &invalidated, const QString &interface)
{
    auto signal
        = QDBusMessage::createSignal(sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
    // The order is fixed by the D-Bus signal: interface name, changed values, then the names of
    // properties whose new value isn't sent.
    signal << interface << changed << invalidated;
    m_connection.send(signal);
}

void LoginSessionStandIn::sendScreenSaverActiveChanged(
    const QString &service, const QString &path, bool active)
{
    m_connection.send(screenSaverSignal(service, path, active));
}

void LoginSessionStandIn::sendAsStranger(const QDBusMessage &signal)
{
    // connectToBus() returns the existing connection when a name is already in use, so a fresh
    // name is needed to get a new sender each time.
    const QString name = QStringLiteral("stranger-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        auto stranger = connectPrivately(name);
        stranger.send(signal);
        // A call after the signal returns once the bus has routed the signal.
        stranger.interface()->serviceOwner(loginService);
    }
    // The inner block has released the local QDBusConnection by now, so no reference of this
    // function keeps the connection open.
    QDBusConnection::disconnectFromBus(name);
}

void LoginSessionStandIn::sync()
{
    // The call blocks until the bus replies, and the bus handles one connection's messages in
    // order, so the earlier signals have been routed by then. Receivers may still have to run
    // their event loop to see them.
    m_connection.interface()->serviceOwner(loginService);
}
