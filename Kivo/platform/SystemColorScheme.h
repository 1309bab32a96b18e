#pragma once

#include <QObject>
#include <QVariant>

// Whether the desktop asks applications for a dark look. The desktop portal
// answers on a real session; tests use a scheme of their own.
class SystemColorScheme : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SystemColorScheme() override;

    virtual bool prefersDark() const = 0;

signals:
    void changed();
};

// The desktop portal's org.freedesktop.appearance color-scheme, read without
// blocking and followed live. 1 asks for dark; 0 (no preference, GNOME's
// default), 2 (light) and any unknown value draw light. Without a portal the
// platform palette decides: a dark window colour means a dark desktop.
class PortalColorScheme : public SystemColorScheme
{
    Q_OBJECT

public:
    enum class Source
    {
        pending,
        portal,
        palette
    };
    Q_ENUM(Source)

    explicit PortalColorScheme(QObject *parent = nullptr);

    bool prefersDark() const override { return m_prefersDark; }
    Source source() const { return m_source; }

    // The portal's value as it arrives: a number, possibly wrapped in one or
    // more variants (older portals' Read adds one). True only for 1.
    static bool isDarkValue(const QVariant &value);

signals:
    // The first answer arrived (from the portal or, failing it, the palette).
    void resolved();

private:
    void onSetting(const QString &nameSpace, const QString &key, const QVariant &value);
    void fallBackToPalette();
    void apply(bool dark, Source source);
    // The platform's own palette, read before Kivo sets the application's.
    static bool paletteIsDark();

    bool m_paletteWasDark = false;
    bool m_prefersDark = false;
    Source m_source = Source::pending;
};
