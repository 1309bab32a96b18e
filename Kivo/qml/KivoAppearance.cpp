#include "Kivo/qml/KivoAppearance.h"

#include "Kivo/platform/Appearance.h"
#include "Kivo/qml/DesktopServices.h"

KivoAppearance::KivoAppearance(Appearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    if (!appearance)
        return;
    connect(appearance, &Appearance::isDarkChanged, this, &KivoAppearance::isDarkChanged);
    if (appearance->preference())
        connect(appearance->preference(), &AppearancePreference::changed, this,
            &KivoAppearance::preferenceChanged);
}

QString KivoAppearance::preference() const
{
    if (!m_appearance || !m_appearance->preference())
        return QStringLiteral("system");
    return AppearancePreference::rawValue(m_appearance->preference()->value());
}

void KivoAppearance::setPreference(const QString &preference)
{
    if (!m_appearance || !m_appearance->preference())
        return;
    // The settings offer the three values; anything else is stored as "system".
    const auto value
        = AppearancePreference::fromRawValue(preference).value_or(AppearancePreference::Value::system);
    m_appearance->preference()->setValue(value);
}

bool KivoAppearance::isDark() const
{
    return m_appearance && m_appearance->isDark();
}

KivoAppearance *KivoAppearance::create(QQmlEngine *, QJSEngine *)
{
    DesktopServices *services = DesktopServices::current();
    return new KivoAppearance(services ? services->appearance() : nullptr);
}
