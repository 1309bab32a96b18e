#include "Kivo/platform/SystemColorScheme.h"

#include "Kivo/platform/DesktopPortalSettings.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
} // namespace

SystemColorScheme::~SystemColorScheme() = default;

PortalColorScheme::PortalColorScheme(QObject *parent)
    : SystemColorScheme(parent)
    , m_paletteWasDark(paletteIsDark())
{
    auto *portal = new DesktopPortalSettings(this);
    if (!portal->isConnected()) {
        fallBackToPalette();
        return;
    }
    connect(portal, &DesktopPortalSettings::valueRead, this, &PortalColorScheme::onSetting);
    connect(portal, &DesktopPortalSettings::valueChanged, this, &PortalColorScheme::onSetting);
    connect(portal, &DesktopPortalSettings::readFailed, this, [this] {
        if (m_source == Source::pending)
            fallBackToPalette();
    });
    portal->read(appearanceNamespace, colorSchemeKey);
}

bool PortalColorScheme::isDarkValue(const QVariant &value)
{
    const QVariant plain = DesktopPortalSettings::unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    return ok && scheme == 1;
}

void PortalColorScheme::onSetting(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    apply(isDarkValue(value), Source::portal);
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
