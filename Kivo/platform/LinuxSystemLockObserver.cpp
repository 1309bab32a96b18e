/*
 * Turns several desktop signals into one action, a queued request to lock the vault. Sleep and
 * screen saver signals are subscribed to once, in the constructor; the login session's signals
 * need its object path first, which a chain of asynchronous lookups finds. m_sessionPath holds the
 * watched session, or nothing, and is changed only by watchSession() and forgetSession(), which
 * keep the subscriptions in step with it. m_generation numbers the lookups so that answers from
 * before a login manager restart are dropped.
 */
#include "Kivo/platform/LinuxSystemLockObserver.h"

#include "Kivo/state/AppState.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <optional>

#include <unistd.h>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString loginSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString loginUserInterface = QStringLiteral("org.freedesktop.login1.User");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

const QString gnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString freedesktopScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
// Both paths are subscribed to, since the object that sends the signal may sit at either one.
const QString freedesktopScreenSaverPaths[] = {
    QStringLiteral("/ScreenSaver"),
    QStringLiteral("/org/freedesktop/ScreenSaver"),
};

const QString lockedHint = QStringLiteral("LockedHint");
const QString active = QStringLiteral("Active");

// The session object has a method and a signal both named Lock; the explicit
// empty signature subscribes to the argument-less signal alone.
const QString lockSignalSignature = QLatin1String("");

QDBusMessage managerCall(const QString &method, const QVariant &argument)
{
    auto message
        = QDBusMessage::createMethodCall(loginService, loginManagerPath, loginManagerInterface, method);
    message << argument;
    return message;
}

QDBusMessage propertyRead(const QString &path, const QString &interface, const QString &property)
{
    auto message
        = QDBusMessage::createMethodCall(loginService, path, propertiesInterface, QStringLiteral("Get"));
    message << interface << property;
    return message;
}

// An error, a reply without arguments and the path "/" all come out as an empty string, so callers
// need one test before trying the next lookup.
QString objectPathOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

// No value means that the read failed, which must stay distinct from false: Active being false is
// a reason to lock, a failed read is not.
std::optional<QVariant> propertyValueOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// A user's Display property: the (id, object path) pair of their graphical
// session, "/" when there is none.
QString displaySessionPathOf(const QDBusMessage &reply)
{
    const auto value = propertyValueOf(reply);
    if (!value || value->userType() != qMetaTypeId<QDBusArgument>())
        return {};
    const auto argument = value->value<QDBusArgument>();
    // The structure is taken apart only once its signature is known to be a string and an object
    // path, the two types extracted below.
    if (argument.currentSignature() != QLatin1String("(so)"))
        return {};
    QString sessionID;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> sessionID >> path;
    argument.endStructure();
    return path.path() == QLatin1String("/") ? QString() : path.path();
}

} // namespace

LinuxSystemLockObserver::LinuxSystemLockObserver(
    AppState *appState, QDBusConnection systemBus, QDBusConnection sessionBus, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
    // These subscriptions do not depend on a session, so sleep and screen savers still request a
    // lock when the lookup below finds none.
    m_systemBus.connect(loginService, loginManagerPath, loginManagerInterface,
        QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    m_sessionBus.connect(gnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver"), gnomeScreenSaver,
        QStringLiteral("ActiveChanged"), this, SLOT(onGnomeScreenSaverActiveChanged(bool)));
    for (const QString &path : freedesktopScreenSaverPaths) {
        m_sessionBus.connect(freedesktopScreenSaver, path, freedesktopScreenSaver,
            QStringLiteral("ActiveChanged"), this, SLOT(onFreedesktopScreenSaverActiveChanged(bool)));
    }

    m_loginManagerWatcher
        = new QDBusServiceWatcher(loginService, m_systemBus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_loginManagerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        &LinuxSystemLockObserver::onLoginManagerOwnerChanged);
    resolveSession();
}

LinuxSystemLockObserver::~LinuxSystemLockObserver() = default;

// The signal goes out at once, while the lock waits for the event loop. One event can arrive from
// several sources, such as a screen saver and LockedHint, and each then queues its own request.
void LinuxSystemLockObserver::requestLock(const QString &event)
{
    emit lockEventReceived(event);
    // Run after the current event, like any other work started by a signal;
    // the state may be gone by then.
    QMetaObject::invokeMethod(
        this,
        [appState = m_appState] {
            if (appState)
                appState->lockVaultIfProtected();
        },
        Qt::QueuedConnection);
}

void LinuxSystemLockObserver::onPrepareForSleep(bool starting)
{
    if (starting)
        requestLock(QStringLiteral("sleep"));
}

void LinuxSystemLockObserver::onSessionLock()
{
    requestLock(QStringLiteral("session lock"));
}

void LinuxSystemLockObserver::onSessionPropertiesChanged(
    const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    // The subscription covers the properties of every interface on the session object, and another
    // one may use the same property names.
    if (interface != loginSessionInterface)
        return;
    // A missing LockedHint yields an invalid value, which reads as false and does nothing. Active
    // needs the contains() test below, because there a missing entry would read as false and lock:
    // with only IdleHint in `changed`, neither line fires.
    if (changed.value(lockedHint).toBool())
        requestLock(QStringLiteral("screen locked"));
    if (changed.contains(active) && !changed.value(active).toBool())
        requestLock(QStringLiteral("session inactive"));
    // An invalidated property is announced without its new value, so it has to be fetched before
    // deciding.
    for (const QString &property : invalidated) {
        if (property == lockedHint || property == active)
            readInvalidatedProperty(property);
    }
}

// Applies the same two conditions as the change signal, only later. m_sessionPath is read when the
// call is made, and if the session lookup restarts before the answer comes, onReply() drops it.
void LinuxSystemLockObserver::readInvalidatedProperty(const QString &property)
{
    const auto call = m_systemBus.asyncCall(propertyRead(m_sessionPath, loginSessionInterface, property));
    onReply(call, [this, property](const QDBusMessage &reply) {
        const auto value = propertyValueOf(reply);
        if (!value)
            return;
        if (property == lockedHint && value->toBool())
            requestLock(QStringLiteral("screen locked"));
        else if (property == active && !value->toBool())
            requestLock(QStringLiteral("session inactive"));
    });
}

void LinuxSystemLockObserver::onGnomeScreenSaverActiveChanged(bool active)
{
    if (active)
        requestLock(QStringLiteral("screen saver"));
}

void LinuxSystemLockObserver::onFreedesktopScreenSaverActiveChanged(bool active)
{
    if (active)
        requestLock(QStringLiteral("screen saver"));
}

void LinuxSystemLockObserver::onLoginManagerOwnerChanged(
    const QString &, const QString &, const QString &newOwner)
{
    // An empty new owner means the login manager has left the bus. Raising the generation discards
    // lookups still under way, which could otherwise bring back a session of the old instance; the
    // new owner's arrival then starts a fresh lookup.
    if (newOwner.isEmpty()) {
        ++m_generation;
        forgetSession();
        return;
    }
    resolveSession();
}

// Tries the session named in the environment, then the one this process belongs to, then the
// user's graphical session, moving on whenever an answer holds no path. The generation is raised
// before the first call, so the whole chain carries the new number.
void LinuxSystemLockObserver::resolveSession()
{
    ++m_generation;
    forgetSession();
    const QString sessionID = qEnvironmentVariable("XDG_SESSION_ID");
    if (sessionID.isEmpty()) {
        lookUpSessionByPID();
        return;
    }
    const auto call = m_systemBus.asyncCall(managerCall(QStringLiteral("GetSession"), sessionID));
    onReply(call, [this](const QDBusMessage &reply) {
        const QString path = objectPathOf(reply);
        if (path.isEmpty())
            lookUpSessionByPID();
        else
            watchSession(path);
    });
}

void LinuxSystemLockObserver::lookUpSessionByPID()
{
    // The argument has to be an unsigned 32-bit integer to match the method's D-Bus signature; a
    // plain pid_t would go out as a signed one.
    const auto call = m_systemBus.asyncCall(
        managerCall(QStringLiteral("GetSessionByPID"), QVariant::fromValue(quint32(getpid()))));
    onReply(call, [this](const QDBusMessage &reply) {
        const QString path = objectPathOf(reply);
        if (path.isEmpty())
            lookUpUserDisplay();
        else
            watchSession(path);
    });
}

// The last resort, for a process outside any session, such as one started by the user's service
// manager. It takes two calls, first for the user object and then for its Display property; if
// either gives no path, no session is watched.
void LinuxSystemLockObserver::lookUpUserDisplay()
{
    const auto call = m_systemBus.asyncCall(
        managerCall(QStringLiteral("GetUser"), QVariant::fromValue(quint32(getuid()))));
    onReply(call, [this](const QDBusMessage &reply) {
        const QString userPath = objectPathOf(reply);
        if (userPath.isEmpty())
            return;
        const auto read
            = m_systemBus.asyncCall(propertyRead(userPath, loginUserInterface, QStringLiteral("Display")));
        onReply(read, [this](const QDBusMessage &displayReply) {
            const QString path = displaySessionPathOf(displayReply);
            if (!path.isEmpty())
                watchSession(path);
        });
    });
}

void LinuxSystemLockObserver::watchSession(const QString &path)
{
    // Drops the subscriptions of an earlier session before its path is overwritten, because
    // disconnecting needs that path.
    forgetSession();
    m_sessionPath = path;
    m_systemBus.connect(loginService, path, loginSessionInterface, QStringLiteral("Lock"),
        lockSignalSignature, this, SLOT(onSessionLock()));
    m_systemBus.connect(loginService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    emit sessionPathChanged();
}

void LinuxSystemLockObserver::forgetSession()
{
    // Without a path there is nothing subscribed, so repeated calls do nothing and emit no signal.
    if (m_sessionPath.isEmpty())
        return;
    // The arguments must mirror those in watchSession(), signature included, for the connection to
    // be found and removed. The path is cleared only afterwards.
    m_systemBus.disconnect(loginService, m_sessionPath, loginSessionInterface, QStringLiteral("Lock"),
        lockSignalSignature, this, SLOT(onSessionLock()));
    m_systemBus.disconnect(loginService, m_sessionPath, propertiesInterface,
        QStringLiteral("PropertiesChanged"), this,
        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_sessionPath.clear();
    emit sessionPathChanged();
}

// Runs `handle` with the reply, errors included, so each handler checks the message itself. The
// watcher is a child of this object, so no handler runs after the observer is gone.
void LinuxSystemLockObserver::onReply(
    const QDBusPendingCall &call, std::function<void(const QDBusMessage &)> handle)
{
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, generation = m_generation, handle = std::move(handle)] {
            watcher->deleteLater();
            // A reply to a lookup that was overtaken by a newer one is stale.
            if (generation == m_generation)
                handle(watcher->reply());
        });
}
