/*
 * Resolves each colour role from one table of light and dark pairs and derives the application's
 * QPalette from the same values, so QML items and toolkit-drawn parts agree. The state behind it
 * is a single dark flag. An appearance, when given, drives that flag through setDark(), which
 * updates the application palette and then tells QML to read its colours again. Lookups by name go
 * through the Role enum's meta data, so enum, table and names must stay in step.
 */
#include "Kivo/qml/KivoPalette.h"

#include "Kivo/platform/Appearance.h"
#include "Kivo/qml/DesktopServices.h"

#include <QGuiApplication>
#include <QMetaEnum>

#include <array>

namespace {
// A role's two values; either may be translucent, so a user that needs an opaque colour has to
// blend it first.
struct RoleColors
{
    QColor light;
    QColor dark;
};

// Indexed by the numeric value of Role, so the entries must stand in the enum's order: Accent is 0
// and reads the first pair, TextSecondary is 2 and reads the third. A new role needs its pair at
// the same position and a larger array size. A pair in the wrong place still compiles and silently
// shifts the colours after it.
const std::array<RoleColors, 22> &roleTable()
{
    static const std::array<RoleColors, 22> table { {
        { QColor(0xE8, 0x50, 0x1F), QColor(0xFF, 0x8F, 0x66) }, // accent
        { QColor(0x11, 0x11, 0x13), QColor(0xF5, 0xF5, 0xF7) }, // textPrimary
        { QColor(0x6E, 0x6E, 0x73), QColor(0x8E, 0x8E, 0x93) }, // textSecondary
        { QColor(0xFF, 0xFF, 0xFF), QColor(0x15, 0x15, 0x17) }, // backgroundTop
        { QColor(0xF4, 0xF4, 0xF6), QColor(0x0A, 0x0A, 0x0B) }, // backgroundBottom
        { QColor(0xFF, 0xFF, 0xFF),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.045f) }, // cardFill
        { QColor::fromRgbF(0x00 / 255.0f, 0x00 / 255.0f, 0x00 / 255.0f, 0.07f),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.07f) }, // hairline
        { QColor::fromRgbF(0x00 / 255.0f, 0x00 / 255.0f, 0x00 / 255.0f, 0.07f),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.07f) }, // divider
        { QColor(0xF1, 0xF1, 0xF3),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.07f) }, // subtleFill
        { QColor(0xFF, 0xFF, 0xFF), QColor(0x17, 0x14, 0x0F) }, // badgeGlyph
        { QColor(0xFF, 0xFF, 0xFF), QColor(0x1D, 0x1D, 0x1F) }, // badgeRing
        { QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.74f),
            QColor::fromRgbF(0x24 / 255.0f, 0x24 / 255.0f, 0x28 / 255.0f, 0.62f) }, // glassFill
        { QColor::fromRgbF(0x00 / 255.0f, 0x00 / 255.0f, 0x00 / 255.0f, 0.07f),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.09f) }, // glassStroke
        { QColor::fromRgbF(0x00 / 255.0f, 0x00 / 255.0f, 0x00 / 255.0f, 0.08f),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.1f) }, // ringTrack
        { QColor::fromRgbF(0x00 / 255.0f, 0x00 / 255.0f, 0x00 / 255.0f, 0.42f),
            QColor::fromRgbF(0xFF / 255.0f, 0xFF / 255.0f, 0xFF / 255.0f, 0.52f) }, // ringProgress
        { QColor(0xC2, 0x7C, 0x0E), QColor(0xE9, 0xB0, 0x4A) }, // ringWarning
        { QColor(0x1A, 0x9A, 0x55), QColor(0x4E, 0xD0, 0x8A) }, // success
        { QColor::fromRgbF(0x1A / 255.0f, 0x9A / 255.0f, 0x55 / 255.0f, 0.06f),
            QColor::fromRgbF(0x4E / 255.0f, 0xD0 / 255.0f, 0x8A / 255.0f, 0.07f) }, // successSoft
        { QColor(0x8A, 0x5A, 0x06), QColor(0xF2, 0xC4, 0x6B) }, // warning
        { QColor::fromRgbF(0xD9 / 255.0f, 0x8A / 255.0f, 0x0B / 255.0f, 0.1f),
            QColor::fromRgbF(0xF2 / 255.0f, 0xB8 / 255.0f, 0x4B / 255.0f, 0.12f) }, // warningSoft
        { QColor(0xC2, 0x41, 0x0C), QColor(0xFF, 0x9F, 0x80) }, // danger
        { QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x12, 0x0E) }, // accentInkColor
    } };
    return table;
}
} // namespace

KivoPalette::KivoPalette(Appearance *appearance, QObject *parent)
    : QObject(parent)
{
    follow(appearance);
}

QColor KivoPalette::color(Role role, bool dark)
{
    // at() checks the range, so a value beyond the table throws instead of reading past its end.
    const auto &entry = roleTable().at(static_cast<size_t>(role));
    return dark ? entry.dark : entry.light;
}

// Turns a QML name into an enum key by raising its first letter: "textSecondary" becomes
// "TextSecondary". The rest must match exactly. The fixed brand colours are not in the enum, so
// "brandOrange" gives an invalid colour here.
QColor KivoPalette::color(const QString &roleName, bool dark)
{
    // Needed before key[0] below, which requires at least one character.
    if (roleName.isEmpty())
        return {};
    const QMetaEnum roles = QMetaEnum::fromType<Role>();
    QString key = roleName;
    key[0] = key[0].toUpper();
    bool found = false;
    const int value = roles.keyToValue(key.toLatin1().constData(), &found);
    if (!found)
        return {};
    return color(static_cast<Role>(value), dark);
}

// The inverse of the name lookup: lowers the first letter of each enum key, in declaration order,
// so each name returned here is accepted by color().
QStringList KivoPalette::roleNames()
{
    const QMetaEnum roles = QMetaEnum::fromType<Role>();
    QStringList names;
    for (int i = 0; i < roles.keyCount(); ++i) {
        QString name = QString::fromLatin1(roles.key(i));
        name[0] = name[0].toLower();
        names.append(name);
    }
    return names;
}

QPalette KivoPalette::toolkitPalette(bool dark)
{
    const auto opaque = [dark](Role role) {
        // Toolkit roles draw on the window background: blend translucent roles onto it.
        const QColor base = color(Role::BackgroundTop, dark);
        const QColor over = color(role, dark);
        // Plain source-over blending. The dark CardFill is white at 0.045 over a red value of 21,
        // which gives 255 * 0.045 + 21 * 0.955, about 32. An opaque role has alpha 1 and comes out
        // unchanged.
        const float a = over.alphaF();
        return QColor::fromRgbF(over.redF() * a + base.redF() * (1 - a),
            over.greenF() * a + base.greenF() * (1 - a), over.blueF() * a + base.blueF() * (1 - a));
    };
    QPalette palette;
    palette.setColor(QPalette::Window, color(Role::BackgroundTop, dark));
    palette.setColor(QPalette::WindowText, color(Role::TextPrimary, dark));
    palette.setColor(QPalette::Base, opaque(Role::CardFill));
    palette.setColor(QPalette::AlternateBase, opaque(Role::SubtleFill));
    palette.setColor(QPalette::Text, color(Role::TextPrimary, dark));
    palette.setColor(QPalette::PlaceholderText, color(Role::TextSecondary, dark));
    palette.setColor(QPalette::Button, opaque(Role::CardFill));
    palette.setColor(QPalette::ButtonText, color(Role::TextPrimary, dark));
    palette.setColor(QPalette::BrightText, color(Role::AccentInkColor, dark));
    palette.setColor(QPalette::Highlight, color(Role::Accent, dark));
    palette.setColor(QPalette::HighlightedText, color(Role::AccentInkColor, dark));
    palette.setColor(QPalette::Link, color(Role::Accent, dark));
    palette.setColor(QPalette::LinkVisited, color(Role::Accent, dark));
    palette.setColor(QPalette::ToolTipBase, opaque(Role::SubtleFill));
    palette.setColor(QPalette::ToolTipText, color(Role::TextPrimary, dark));
    palette.setColor(QPalette::Mid, opaque(Role::Hairline));
    palette.setColor(QPalette::Midlight, opaque(Role::SubtleFill));
    palette.setColor(QPalette::Light, color(Role::BackgroundTop, dark));
    palette.setColor(QPalette::Dark, color(Role::TextSecondary, dark));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    // The calls above without a group set the colour for all groups, so these Disabled overrides
    // must come after them or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, color(Role::TextSecondary, dark));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color(Role::TextSecondary, dark));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(Role::TextSecondary, dark));
    return palette;
}

// The flag changes first because both the application palette and the QML getters read it. The
// signal goes last, so its receivers already find the new palette in place.
void KivoPalette::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    applyToApplication();
    emit darkChanged();
}

void KivoPalette::follow(Appearance *appearance)
{
    if (!appearance)
        return;
    // With `this` as context the connection ends when either object is destroyed, so the lambda
    // runs with neither pointer dangling.
    connect(
        appearance, &Appearance::isDarkChanged, this, [this, appearance] { setDark(appearance->isDark()); });
    setDark(appearance->isDark());
    // setDark() returns early when the appearance is light, because the flag starts as false. This
    // call installs the light palette in that case.
    applyToApplication();
}

// Does nothing under a plain QCoreApplication, which has no palette to set.
void KivoPalette::applyToApplication() const
{
    // Windows, menus and the controls' own parts take the application palette.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setPalette(toolkitPalette(m_dark));
}

// Without desktop services the palette follows nothing and stays light until setDark() is called.
KivoPalette *KivoPalette::create(QQmlEngine *, QJSEngine *)
{
    DesktopServices *services = DesktopServices::current();
    return new KivoPalette(services ? services->appearance() : nullptr);
}
