#include "Kivo/platform/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

QVariant unwrap(QVariant value)
{
    // A D-Bus variant may hold another; a few levels cover every portal.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else
            break;
    }
    return value;
}
} // namespace

SystemColorScheme::~SystemColorScheme() = default;

PortalColorScheme::PortalColorScheme(QObject *parent)
    : SystemColorScheme(parent)
    , m_paletteWasDark(paletteIsDark())
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBackToPalette();
        return;
    }
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(true);
}

bool PortalColorScheme::isDarkValue(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    return ok && scheme == 1;
}

void PortalColorScheme::read(bool useReadOne)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
        useReadOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, useReadOne](QDBusPendingCallWatcher *pending) {
            pending->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *pending;
            if (reply.isError()) {
                // Portals before version 2 of the interface only have Read.
                if (useReadOne && reply.error().type() == QDBusError::UnknownMethod) {
                    read(false);
                    return;
                }
                if (m_source == Source::pending)
                    fallBackToPalette();
                return;
            }
            apply(isDarkValue(QVariant::fromValue(reply.value())), Source::portal);
        });
}

void PortalColorScheme::onSettingChanged(
    const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    apply(isDarkValue(value.variant()), Source::portal);
}

void PortalColorScheme::fallBackToPalette()
{
    apply(m_paletteWasDark, Source::palette);
}

bool PortalColorScheme::paletteIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void PortalColorScheme::apply(bool dark, Source source)
{
    const bool first = m_source == Source::pending;
    const bool changedValue = m_prefersDark != dark;
    m_prefersDark = dark;
    m_source = source;
    if (changedValue)
        emit changed();
    if (first)
        emit resolved();
}
