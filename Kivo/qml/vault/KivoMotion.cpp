/*
 * Reads one GNOME and one KDE setting through the portal and folds them into a single
 * reduced-motion flag. First reads and later changes both arrive at apply(), which stores the
 * answer for its desktop. It signals only when the combined result differs.
 */
#include "Kivo/qml/vault/KivoMotion.h"

#include "Kivo/platform/DesktopPortalSettings.h"

#include <QQmlEngine>

namespace {
const QString gnomeNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString kdeNamespace = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeKey = QStringLiteral("AnimationDurationFactor");
} // namespace

KivoMotion::KivoMotion(QObject *parent)
    : QObject(parent)
{
    auto *portal = new DesktopPortalSettings(this);
    if (!portal->isConnected())
        return;
    // Connected before the reads are requested, so no answer can arrive unheard.
    connect(portal, &DesktopPortalSettings::valueRead, this, &KivoMotion::apply);
    connect(portal, &DesktopPortalSettings::valueChanged, this, &KivoMotion::apply);
    portal->read(gnomeNamespace, gnomeKey);
    portal->read(kdeNamespace, kdeKey);
}

bool KivoMotion::asksForNoMotion(const QString &nameSpace, const QString &key, const QVariant &value)
{
    const QVariant plain = DesktopPortalSettings::unwrap(value);
    if (nameSpace == gnomeNamespace && key == gnomeKey)
        return plain.typeId() == QMetaType::Bool && !plain.toBool();
    if (nameSpace == kdeNamespace && key == kdeKey) {
        bool ok = false;
        const double factor = plain.toDouble(&ok);
        return ok && factor == 0;
    }
    return false;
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
    // With both flags set, clearing one leaves isReduced() true, so nothing is emitted.
    if (before != isReduced())
        emit reducedChanged();
}

KivoMotion *KivoMotion::create(QQmlEngine *, QJSEngine *)
{
    auto *motion = new KivoMotion;
    // The object has no parent, so the engine is made its owner.
    QQmlEngine::setObjectOwnership(motion, QQmlEngine::JavaScriptOwnership);
    return motion;
}
