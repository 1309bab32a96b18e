/*
 * Maps the look choice to its settings text and back, the stored text being the only state.
 * Reading copes with any text, and writing what is already stored neither touches the settings nor
 * emits changed().
 */
#include "Kivo/platform/AppearancePreference.h"

QString AppearancePreference::rawValue(Value value)
{
    switch (value) {
    case Value::system:
        return QStringLiteral("system");
    case Value::light:
        return QStringLiteral("light");
    case Value::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<AppearancePreference::Value> AppearancePreference::fromRawValue(const QString &text)
{
    for (const Value value : allCases()) {
        if (text == rawValue(value))
            return value;
    }
    return std::nullopt;
}

AppearancePreference::Value AppearancePreference::fromStoredText(const QString &text)
{
    if (text == QLatin1String("dark"))
        return Value::dark;
    if (text == QLatin1String("light"))
        return Value::light;
    return Value::system;
}

AppearancePreference::AppearancePreference(std::shared_ptr<QSettings> settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings ? std::move(settings) : std::make_shared<QSettings>())
{ }

QString AppearancePreference::storedText() const
{
    return m_settings->value(QLatin1String(settingsKey), QStringLiteral("system")).toString();
}

void AppearancePreference::setStoredText(const QString &text)
{
    // Comparing the text is not enough: with no key stored, storedText() already answers "system",
    // yet choosing "system" must still be written. The first setStoredText("system") therefore
    // stores and emits, and a second one returns here.
    if (m_settings->contains(QLatin1String(settingsKey)) && storedText() == text)
        return;
    m_settings->setValue(QLatin1String(settingsKey), text);
    emit changed();
}
