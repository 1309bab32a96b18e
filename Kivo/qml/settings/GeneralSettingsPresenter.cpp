/*
 * Connects the appearance tiles to the stored preference, using its raw texts as the tiles'
 * identifiers. choices() lists them, selected() reads the current one back, and choose() writes
 * one, after which the preference's own change signal updates the selection. Without a preference
 * the tab still shows its tiles, with System selected.
 */
#include "Kivo/qml/settings/GeneralSettingsPresenter.h"

#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/state/PlatformWording.h"

#include <QGuiApplication>
#include <QPalette>

GeneralSettingsPresenter::GeneralSettingsPresenter(QObject *parent)
    : GeneralSettingsPresenter(
        DesktopServices::current() ? DesktopServices::current()->preference() : nullptr, parent)
{ }

GeneralSettingsPresenter::GeneralSettingsPresenter(AppearancePreference *preference, QObject *parent)
    : QObject(parent)
    , m_preference(preference)
{
    if (preference)
        connect(preference, &AppearancePreference::changed, this, &GeneralSettingsPresenter::changed);
}

QStringList GeneralSettingsPresenter::choices()
{
    QStringList raw;
    // Taken from the preference's own list, so each text here is one that choose() can turn back
    // into a value.
    for (const AppearancePreference::Value value : AppearancePreference::allCases())
        raw << AppearancePreference::rawValue(value);
    return raw;
}

QString GeneralSettingsPresenter::selected() const
{
    const AppearancePreference::Value value
        = m_preference ? m_preference->value() : AppearancePreference::Value::system;
    return AppearancePreference::rawValue(value);
}

QColor GeneralSettingsPresenter::selectionColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QString GeneralSettingsPresenter::caption()
{
    return PlatformWording::appearanceCaption();
}

QString GeneralSettingsPresenter::title(const QString &choice)
{
    // Reads leniently, unlike choose(): a tile needs some title for whatever text it passes.
    switch (AppearancePreference::fromStoredText(choice)) {
    case AppearancePreference::Value::system:
        return QStringLiteral("System");
    case AppearancePreference::Value::light:
        return QStringLiteral("Light");
    case AppearancePreference::Value::dark:
        return QStringLiteral("Dark");
    }
    // Reached only by a value outside the three cases; the function must still return a title.
    return QStringLiteral("System");
}

void GeneralSettingsPresenter::choose(const QString &choice)
{
    // Reads strictly, so an unknown text stores nothing instead of falling back to System.
    const auto value = AppearancePreference::fromRawValue(choice);
    if (!value || !m_preference)
        return;
    m_preference->setValue(*value);
}
