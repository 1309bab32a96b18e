#include "Kivo/qml/DesktopServices.h"

#include "Kivo/async/Sleeper.h"
#include "Kivo/platform/Appearance.h"
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/platform/CodeTicker.h"
#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/platform/SystemColorScheme.h"
#include "Kivo/qml/kit/KivoIconProvider.h"
#include "Kivo/qml/kit/KivoIcons.h"

#include <QPointer>
#include <QQmlEngine>

namespace {
QPointer<DesktopServices> &currentServices()
{
    static QPointer<DesktopServices> services;
    return services;
}
} // namespace

DesktopServices::DesktopServices(QObject *parent)
    : DesktopServices(Parts {}, parent)
{ }

DesktopServices::DesktopServices(Parts parts, QObject *parent)
    : QObject(parent)
    , m_sleeper(parts.sleeper ? std::move(parts.sleeper) : std::make_shared<BootTimeSleeper>())
{
    m_ticker = new CodeTicker(m_sleeper, KivoClock::localNow, this);
    if (parts.copier) {
        m_copier = parts.copier;
    } else {
        m_clipboard = new ConcealedClipboard(m_sleeper, nullptr, this);
        m_copier = m_clipboard;
    }
    m_preference = new AppearancePreference(parts.settings, this);
    m_colorScheme = parts.colorScheme ? parts.colorScheme : new PortalColorScheme(this);
    m_appearance = new Appearance(m_preference, m_colorScheme, this);
    currentServices() = this;
}

DesktopServices::~DesktopServices() = default;

DesktopServices *DesktopServices::current()
{
    return currentServices();
}

void DesktopServices::installInto(QQmlEngine &engine)
{
    engine.addImageProvider(QString::fromLatin1(KivoIcons::providerId), new KivoIconProvider);
}
