#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// The user's choice of look: follow the desktop, always light or always dark.
// Stored as text under "kivo.appearance" in the application's settings. QSettings
// has no change signal, so this one object owns the key: the General tab writes
// through it and every window follows its changed() signal.
class AppearancePreference : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString storedText READ storedText WRITE setStoredText NOTIFY changed)

public:
    enum class Value
    {
        system,
        light,
        dark
    };
    Q_ENUM(Value)

    static constexpr const char *settingsKey = "kivo.appearance";

    // Every case, in the order the settings offer them.
    static QList<Value> allCases() { return { Value::system, Value::light, Value::dark }; }
    static QString rawValue(Value value);
    // Exactly "system", "light" or "dark"; anything else is no value.
    static std::optional<Value> fromRawValue(const QString &text);
    // What a stored text means: "dark" and "light" decide, anything else
    // (nothing stored, "Dark", "auto") follows the desktop.
    static Value fromStoredText(const QString &text);

    // `settings`: the application's own settings when none.
    explicit AppearancePreference(std::shared_ptr<QSettings> settings = {}, QObject *parent = nullptr);

    QString storedText() const;
    Value value() const { return fromStoredText(storedText()); }

    void setStoredText(const QString &text);
    void setValue(Value value) { setStoredText(rawValue(value)); }

signals:
    void changed();

private:
    std::shared_ptr<QSettings> m_settings;
};
