/*
 * Ties a D-Bus signal subscription to an awaitable result. The subscription lasts from
 * construction to destruction and follows the request's path. The portal's Response lands in
 * onResponse(), which resolves the suspension that response() hands to the waiting task.
 */
#include "Kivo/platform/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, QString path)
    : m_bus(std::move(bus))
    , m_path(std::move(path))
{
    subscribe();
}

PortalRequest::~PortalRequest()
{
    unsubscribe();
}

void PortalRequest::moveTo(const QString &path)
{
    if (path == m_path)
        return;
    // disconnect must name the same path that connect was given, so the old subscription has to go
    // before m_path changes.
    unsubscribe();
    m_path = path;
    subscribe();
}

void PortalRequest::close()
{
    m_bus.asyncCall(
        QDBusMessage::createMethodCall(portalService, m_path, requestInterface, QStringLiteral("Close")));
}

void PortalRequest::onResponse(uint code, const QVariantMap &results)
{
    m_response->resolve(Response { code, results });
}

void PortalRequest::subscribe()
{
    m_bus.connect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::unsubscribe()
{
    m_bus.disconnect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap)));
}
