#include "Kivo/qml/vault/KivoMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QQmlEngine>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString kdeNamespace = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeKey = QStringLiteral("AnimationDurationFactor");

QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

KivoMotion::KivoMotion(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(gnomeNamespace, gnomeKey, true);
    read(kdeNamespace, kdeKey, true);
}

bool KivoMotion::asksForNoMotion(const QString &nameSpace, const QString &key, const QVariant &value)
{
    const QVariant plain = unwrap(value);
    if (nameSpace == gnomeNamespace && key == gnomeKey)
        return plain.typeId() == QMetaType::Bool && !plain.toBool();
    if (nameSpace == kdeNamespace && key == kdeKey) {
        bool ok = false;
        const double factor = plain.toDouble(&ok);
        return ok && factor == 0;
    }
    return false;
}

void KivoMotion::read(const QString &nameSpace, const QString &key, bool useReadOne)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
        useReadOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << nameSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, nameSpace, key, useReadOne](QDBusPendingCallWatcher *pending) {
            pending->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *pending;
            if (reply.isError()) {
                // Portals before version 2 of the interface only have Read.
                if (useReadOne && reply.error().type() == QDBusError::UnknownMethod)
                    read(nameSpace, key, false);
                return;
            }
            apply(nameSpace, key, QVariant::fromValue(reply.value()));
        });
}

void KivoMotion::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    apply(nameSpace, key, value.variant());
}

void KivoMotion::apply(const QString &nameSpace, const QString &key, const QVariant &value)
{
    const bool before = isReduced();
    if (nameSpace == gnomeNamespace && key == gnomeKey)
        m_gnomeOff = asksForNoMotion(nameSpace, key, value);
    else if (nameSpace == kdeNamespace && key == kdeKey)
        m_kdeOff = asksForNoMotion(nameSpace, key, value);
    else
        return;
    if (before != isReduced())
        emit reducedChanged();
}

KivoMotion *KivoMotion::create(QQmlEngine *, QJSEngine *)
{
    auto *motion = new KivoMotion;
    QQmlEngine::setObjectOwnership(motion, QQmlEngine::JavaScriptOwnership);
    return motion;
}
