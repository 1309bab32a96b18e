/*
 * Sends each read as an asynchronous call and answers it with one signal, valueRead or readFailed,
 * naming the key again so that callers can tell several pending reads apart. Announced changes
 * take a separate path through the SettingChanged subscription, and both paths unwrap their values
 * the same way.
 */
#include "Kivo/platform/DesktopPortalSettings.h"

#include "Kivo/platform/ProcessDumps.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <memory>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
} // namespace

DesktopPortalSettings::DesktopPortalSettings(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_connected = bus.isConnected();
    if (m_connected)
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
            SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

QVariant DesktopPortalSettings::unwrap(QVariant value)
{
    // A few levels cover every portal.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

void DesktopPortalSettings::read(const QString &nameSpace, const QString &key)
{
    read(nameSpace, key, true);
}

void DesktopPortalSettings::read(const QString &nameSpace, const QString &key, bool useReadOne)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
        useReadOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << nameSpace << key;
    // Made before the call goes out and held by the reply handler, so it spans the whole wait. The
    // handler drops it first, and a second attempt with Read opens its own.
    auto window = std::make_shared<ProcessDumps::PortalCallWindow>();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, nameSpace, key, useReadOne, window](QDBusPendingCallWatcher *pending) mutable {
            window.reset();
            pending->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *pending;
            if (reply.isError()) {
                // Portals before version 2 of the interface only have Read.
                if (useReadOne && reply.error().type() == QDBusError::UnknownMethod)
                    read(nameSpace, key, false);
                else
                    emit readFailed(nameSpace, key);
                return;
            }
            emit valueRead(nameSpace, key, unwrap(QVariant::fromValue(reply.value())));
        });
}

void DesktopPortalSettings::onSettingChanged(
    const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    emit valueChanged(nameSpace, key, unwrap(value.variant()));
}
