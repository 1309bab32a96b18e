/*
 * Takes a picture in two rounds with the portal: a method call whose reply only names the request,
 * then a Response signal that carries the outcome. captureSelection() subscribes, asks for the
 * interface version, sends the call, follows the handle in the reply and waits for the signal. A
 * successful answer holds a file URI, which a background job turns into an image. Calls to the
 * portal go through awaitPortalReply(), while those to the bus daemon skip it.
 */
#include "Kivo/platform/PortalScreenshot.h"

#include "Kivo/async/BackgroundWork.h"
#include "Kivo/platform/DBusReply.h"
#include "Kivo/platform/PortalRequest.h"
#include "Kivo/platform/ProcessDumps.h"
#include "Kivo/platform/QRImportError.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

enum ResponseCode : uint
{
    success = 0,
    cancelledByUser = 1,
    endedOtherwise = 2, // what the portals answer when capturing is not allowed
};

QDBusMessage busCall(const QString &method, const QString &name)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    // NameHasOwner takes one argument and ListActivatableNames none; a stray one would change the
    // call's signature and the bus would reject it.
    if (!name.isEmpty())
        message << name;
    return message;
}

// A call to the portal and its reply, with the process open to the portal's
// look at who calls it from the sending to the reply.
QCoro::Task<QDBusMessage> awaitPortalReply(QDBusConnection bus, QDBusMessage call)
{
    // A local of the coroutine, so it outlives the suspension and closes once the reply is in, or
    // when the coroutine is destroyed while waiting.
    const ProcessDumps::PortalCallWindow window;
    co_return co_await awaitDBusReply(bus.asyncCall(call));
}

// Where the portal creates the request for `token`: our unique name without
// its colon, dots turned into underscores.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // With the unique name :1.42 and the token kivo_ab, the path ends in request/1_42/kivo_ab.
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Reads the portal's picture, then removes it when it is plainly the copy just
// made for us: a regular file (not a link), owned by this user, written since
// the request.
QImage takePicture(const QString &path, qint64 requestedAt)
{
    // The picture is read before any removal. isFile() follows links, so a linked picture is still
    // read, while lstat() below sees the link itself and leaves it in place.
    QImage image = QFileInfo(path).isFile() ? QImage(path) : QImage();
    struct stat status = {};
    const QByteArray nativePath = QFile::encodeName(path);
    // Both times are whole seconds: a request at 100.9 is kept as 100, so a file written at 100.95
    // passes and one from 99 stays. The file goes even when it did not decode.
    if (::lstat(nativePath.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid()
        && status.st_mtim.tv_sec >= requestedAt) {
        QFile::remove(path);
    }
    return image;
}

} // namespace

PortalScreenshot::PortalScreenshot(QDBusConnection sessionBus)
    : m_bus(std::move(sessionBus))
{ }

QCoro::Task<bool> PortalScreenshot::isAvailable(QDBusConnection sessionBus)
{
    // A running portal settles the question; the second call covers one that the bus can start on
    // demand. An error reply counts as a no to either.
    const QDBusMessage running = co_await awaitDBusReply(
        sessionBus.asyncCall(busCall(QStringLiteral("NameHasOwner"), portalService)));
    if (running.type() == QDBusMessage::ReplyMessage && running.arguments().value(0).toBool())
        co_return true;
    const QDBusMessage startable
        = co_await awaitDBusReply(sessionBus.asyncCall(busCall(QStringLiteral("ListActivatableNames"), {})));
    co_return startable.type()
        == QDBusMessage::ReplyMessage &&startable.arguments().value(0).toStringList().contains(portalService);
}

QCoro::Task<void> PortalScreenshot::ensureAvailable()
{
    if (!co_await isAvailable(m_bus))
        throw QRImportError::captureUnavailable(false);
}

QCoro::Task<uint> PortalScreenshot::interfaceVersion()
{
    auto read = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    read << screenshotInterface << QStringLiteral("version");
    const QDBusMessage reply = co_await awaitPortalReply(m_bus, read);
    // Without a readable version the answer is 1, which makes captureSelection() leave out the
    // interactive option, known to the interface since version 2.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return 1u;
    // Get wraps the value in a D-Bus variant, hence the two steps to reach the number.
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

QCoro::Task<QImage> PortalScreenshot::captureSelection()
{
    // Id128 leaves out braces and dashes, because an element of an object path may hold only
    // letters, digits and underscores.
    const QString token = QStringLiteral("kivo_") + QUuid::createUuid().toString(QUuid::Id128);
    // Listening before the call: the portal may answer before its reply arrives.
    auto request = std::make_shared<PortalRequest>(m_bus, requestPath(m_bus, token));
    const uint version = co_await interfaceVersion();

    QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("modal"), true },
    };
    if (version >= 2)
        options.insert(QStringLiteral("interactive"), true);
    auto call = QDBusMessage::createMethodCall(
        portalService, portalPath, screenshotInterface, QStringLiteral("Screenshot"));
    call << QString() << options;
    // Taken before the call, so that the picture made for it does not look older than the request.
    const qint64 requestedAt = QDateTime::currentSecsSinceEpoch();
    const QDBusMessage reply = co_await awaitPortalReply(m_bus, call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw ScreenCaptureError(
            (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
    // A reply without a handle yields an empty path, and the request keeps listening where it was.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty())
        request->moveTo(handle);

    const auto response = request->response();
    response->setCancelReaction([request] { request->close(); });
    const PortalRequest::Response answer = co_await *response;
    switch (answer.code) {
    case success:
        break;
    case cancelledByUser:
        throw QRImportError(QRImportError::Code::cancelled);
    case endedOtherwise:
        throw QRImportError(QRImportError::Code::capturePermissionDenied);
    default:
        throw QRImportError(QRImportError::Code::captureFailed);
    }
    // A missing uri entry gives an empty URL, which is not a local file and so ends as
    // captureFailed.
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        throw QRImportError(QRImportError::Code::captureFailed);
    const QString path = uri.toLocalFile();
    auto take = [path, requestedAt] { return takePicture(path, requestedAt); };
    const QImage image = co_await runInBackground(std::move(take));
    if (image.isNull())
        throw QRImportError(QRImportError::Code::captureFailed);
    co_return image;
}
