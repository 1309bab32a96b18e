/*
 * Plays the desktop portal's screenshot service on its own bus connection. A Screenshot call is
 * recorded, then either refused or answered with a request handle, and the result follows later as
 * a Response signal on that handle. The owner's public fields decide the outcome and whether
 * misleading responses go out first. The order matters to callers: handle first, then any decoys,
 * then the real response.
 */
#include "tests/Kivo/support/ScreenshotPortalStandIn.h"

#include "tests/Kivo/support/LoginSessionStandIn.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUrl>

#include <sys/prctl.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The results hold a file URL under "uri", or nothing at all when there is no picture.
QDBusMessage responseSignal(const QString &handle, uint code, const QString &picture)
{
    auto signal = QDBusMessage::createSignal(handle, requestInterface, QStringLiteral("Response"));
    QVariantMap results;
    if (!picture.isEmpty())
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString());
    signal << code << results;
    return signal;
}

} // namespace

class ScreenshotPortalStandIn::Portal : public QDBusVirtualObject
{
public:
    explicit Portal(ScreenshotPortalStandIn &owner)
        : m_owner(owner)
    { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantList arguments = message.arguments();
        // Each Get is answered with the version, whichever property is asked for.
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_owner.version))));
            return true;
        }
        if (message.member() != QLatin1String("Screenshot")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        // Counted and recorded before the refusals below, so a refused call shows up in the
        // owner's fields too.
        ++m_owner.calls;
        // The options are the second argument and arrive still packed as a QDBusArgument, which
        // qdbus_cast unpacks.
        m_owner.lastOptions = qdbus_cast<QVariantMap>(arguments.value(1));
        // The real portal opens the caller's /proc/<pid>/root to tell who
        // calls, and refuses a non-dumpable process. The caller is this process.
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied,
                QStringLiteral("Portal operation not allowed: Unable to open /proc/%1/root")
                    .arg(QCoreApplication::applicationPid())));
            return true;
        }
        if (m_owner.refusesCalls) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("Not allowed")));
            return true;
        }
        // The handle follows from the caller's bus name and token, so a caller can subscribe
        // before it calls: ":1.42" with token "t1" gives a path ending in "/request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle
            = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                  .arg(sender, m_owner.lastOptions.value(QStringLiteral("handle_token")).toString());
        m_owner.lastHandle = handle;
        // The hook runs before the reply leaves, while the caller still waits for its handle.
        if (m_owner.onCall)
            m_owner.onCall();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        // Queued so that the response is sent from the event loop, after the reply carrying the
        // handle.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, handle] { m_owner.answer(handle); }, Qt::QueuedConnection);
        return true;
    }

private:
    ScreenshotPortalStandIn &m_owner;
};

ScreenshotPortalStandIn::ScreenshotPortalStandIn(const QString &connectionName)
    : m_connectionName(connectionName)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_portal(std::make_unique<Portal>(*this))
{
    // Registered before the name is taken, so the object is in place once clients can see the
    // service.
    m_connection.registerVirtualObject(portalPath, m_portal.get());
    m_ownsName = m_connection.registerService(portalService);
}

ScreenshotPortalStandIn::~ScreenshotPortalStandIn()
{
    // The portal object is destroyed before the connection, so it is unregistered first.
    m_connection.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void ScreenshotPortalStandIn::answer(const QString &handle)
{
    // The decoy claims success on the right handle but comes from another sender; a caller that
    // checks only the path would take the wrong picture. sendAsStranger() returns after the bus
    // has routed it, so it precedes the real response.
    if (strangerAnswersFirst)
        LoginSessionStandIn::sendAsStranger(responseSignal(handle, 0, decoyPicturePath));
    if (anotherRequestAnsweredFirst) {
        // Here the sender is right and the path is wrong, which catches a caller that listens to
        // responses on any handle.
        m_connection.send(responseSignal(handle + QStringLiteral("_other"), 0, decoyPicturePath));
        m_connection.interface()->serviceOwner(portalService); // routed before the real answer
    }
    // Only code 0 carries the picture; other codes are sent with empty results.
    m_connection.send(responseSignal(handle, responseCode, responseCode == 0 ? picturePath : QString()));
}
