/*
 * Combines the user's preference and the desktop's colour scheme into one dark flag. A change in
 * either leads to update(), which recomputes the flag and signals only when it differs. A missing
 * preference counts as "system", a missing desktop scheme as not dark.
 */
#include "Kivo/platform/Appearance.h"

Appearance::Appearance(AppearancePreference *preference, SystemColorScheme *system, QObject *parent)
    : QObject(parent)
    , m_preference(preference)
    , m_system(system)
{
    if (preference)
        connect(preference, &AppearancePreference::changed, this, &Appearance::update);
    if (system)
        connect(system, &SystemColorScheme::changed, this, &Appearance::update);
    m_isDark = resolveDark(preference ? preference->value() : AppearancePreference::Value::system,
        system && system->prefersDark());
}

bool Appearance::resolveDark(AppearancePreference::Value preference, bool systemPrefersDark)
{
    switch (preference) {
    case AppearancePreference::Value::dark:
        return true;
    case AppearancePreference::Value::light:
        return false;
    case AppearancePreference::Value::system:
        return systemPrefersDark;
    }
    return false;
}

void Appearance::update()
{
    // Both pointers turn null when their object is destroyed, hence the repeated checks.
    const bool dark = resolveDark(m_preference ? m_preference->value() : AppearancePreference::Value::system,
        m_system && m_system->prefersDark());
    // With the preference at dark, for example, a desktop switching to light changes nothing and
    // emits nothing.
    if (dark == m_isDark)
        return;
    m_isDark = dark;
    emit isDarkChanged();
}
