/*
 * Gives QML one property per colour role, all computed on demand from the role and the current
 * dark flag. A property read goes through its small getter to the static color(), so no colour is
 * stored and one signal is enough to refresh them all. The static functions take the flag as an
 * argument and serve callers that have no instance or want the other appearance. A new role has to
 * be added in several places together: the enum, the table in the source file, a property and a
 * getter.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class Appearance;
class QJSEngine;
class QQmlEngine;

// The colours every screen draws with, by role. Each dynamic role has a light
// and a dark value; `dark` picks one set for the whole application, and every
// binding to a role follows when it flips. The fixed brand colours are the same
// in both.
class KivoPalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY darkChanged)
    Q_PROPERTY(QColor backgroundTop READ backgroundTop NOTIFY darkChanged)
    Q_PROPERTY(QColor backgroundBottom READ backgroundBottom NOTIFY darkChanged)
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY darkChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY darkChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY darkChanged)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY darkChanged)
    Q_PROPERTY(QColor badgeGlyph READ badgeGlyph NOTIFY darkChanged)
    Q_PROPERTY(QColor badgeRing READ badgeRing NOTIFY darkChanged)
    Q_PROPERTY(QColor glassFill READ glassFill NOTIFY darkChanged)
    Q_PROPERTY(QColor glassStroke READ glassStroke NOTIFY darkChanged)
    Q_PROPERTY(QColor ringTrack READ ringTrack NOTIFY darkChanged)
    Q_PROPERTY(QColor ringProgress READ ringProgress NOTIFY darkChanged)
    Q_PROPERTY(QColor ringWarning READ ringWarning NOTIFY darkChanged)
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged)
    Q_PROPERTY(QColor successSoft READ successSoft NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor warningSoft READ warningSoft NOTIFY darkChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY darkChanged)
    Q_PROPERTY(QColor accentInkColor READ accentInkColor NOTIFY darkChanged)
    Q_PROPERTY(QColor brandOrange READ brandOrange CONSTANT)
    Q_PROPERTY(QColor brandOrangeLight READ brandOrangeLight CONSTANT)
    Q_PROPERTY(QColor markInk READ markInk CONSTANT)
    Q_PROPERTY(QStringList roleNames READ roleNames CONSTANT)

public:
    // The order is part of the contract, since each value is used as an index into the colour
    // table. Keep the values consecutive from zero, and insert a role here only together with its
    // pair at the same position. The keys start with a capital because QML requires that of enum
    // keys; the QML role names are the same words with a small first letter.
    enum class Role
    {
        Accent,
        TextPrimary,
        TextSecondary,
        BackgroundTop,
        BackgroundBottom,
        CardFill,
        Hairline,
        Divider,
        SubtleFill,
        BadgeGlyph,
        BadgeRing,
        GlassFill,
        GlassStroke,
        RingTrack,
        RingProgress,
        RingWarning,
        Success,
        SuccessSoft,
        Warning,
        WarningSoft,
        Danger,
        AccentInkColor
    };
    // Registers the keys with the meta-object system, which both the lookup by name and
    // roleNames() depend on.
    Q_ENUM(Role)

    // Follows `appearance` when one is given; tests set `dark` themselves.
    explicit KivoPalette(Appearance *appearance, QObject *parent = nullptr);

    // The one resolution rule: the dark value only for a dark appearance.
    static QColor color(Role role, bool dark);
    // A role by its QML name ("textSecondary"); invalid for an unknown name.
    static QColor color(const QString &roleName, bool dark);
    // Lists the dynamic roles only, without `dark` and the fixed brand colours.
    static QStringList roleNames();
    // The toolkit palette of a window in this appearance, so menus, selections
    // and the controls' own parts follow it.
    static QPalette toolkitPalette(bool dark);

    bool isDark() const { return m_dark; }
    // Setting the present value again does nothing: no palette update and no signal. While an
    // appearance is followed, its next change replaces a value set here.
    void setDark(bool dark);

    // For a role name known only at run time. A QML binding that merely calls this function does
    // not depend on `dark`, because the engine tracks property reads and not what a C++ method
    // looks at. Such a binding must also read `dark`, or another property with the same notify
    // signal, to follow a flip.
    Q_INVOKABLE QColor role(const QString &roleName) const { return color(roleName, m_dark); }
    // Built anew on each call and, like role(), not tracked by bindings.
    Q_INVOKABLE QPalette windowPalette() const { return toolkitPalette(m_dark); }

    // The getters from here to accentInkColor() pass the current flag to the shared lookup, so
    // their result is right only for the moment of the call. Their properties name darkChanged as
    // the notify signal, which makes bindings call them again.
    QColor accent() const { return color(Role::Accent, m_dark); }
    QColor textPrimary() const { return color(Role::TextPrimary, m_dark); }
    QColor textSecondary() const { return color(Role::TextSecondary, m_dark); }
    QColor backgroundTop() const { return color(Role::BackgroundTop, m_dark); }
    QColor backgroundBottom() const { return color(Role::BackgroundBottom, m_dark); }
    QColor cardFill() const { return color(Role::CardFill, m_dark); }
    QColor hairline() const { return color(Role::Hairline, m_dark); }
    QColor divider() const { return color(Role::Divider, m_dark); }
    QColor subtleFill() const { return color(Role::SubtleFill, m_dark); }
    QColor badgeGlyph() const { return color(Role::BadgeGlyph, m_dark); }
    QColor badgeRing() const { return color(Role::BadgeRing, m_dark); }
    QColor glassFill() const { return color(Role::GlassFill, m_dark); }
    QColor glassStroke() const { return color(Role::GlassStroke, m_dark); }
    QColor ringTrack() const { return color(Role::RingTrack, m_dark); }
    QColor ringProgress() const { return color(Role::RingProgress, m_dark); }
    QColor ringWarning() const { return color(Role::RingWarning, m_dark); }
    QColor success() const { return color(Role::Success, m_dark); }
    QColor successSoft() const { return color(Role::SuccessSoft, m_dark); }
    QColor warning() const { return color(Role::Warning, m_dark); }
    QColor warningSoft() const { return color(Role::WarningSoft, m_dark); }
    QColor danger() const { return color(Role::Danger, m_dark); }
    QColor accentInkColor() const { return color(Role::AccentInkColor, m_dark); }
    // The brand colours ignore the flag, which is why their properties can be CONSTANT and their
    // getters static.
    static QColor brandOrange() { return QColor(0xFF, 0x4F, 0x23); }
    static QColor brandOrangeLight() { return QColor(0xFF, 0x9A, 0x4D); }
    static QColor markInk() { return QColor(0x0F, 0x0F, 0x0F); }

    // The factory QML uses for the singleton, as the constructor needs an Appearance argument that
    // the engine cannot supply.
    static KivoPalette *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    // Emitted after the flag and the application palette have changed, and shared by `dark` and
    // the role colours.
    void darkChanged();

private:
    void follow(Appearance *appearance);
    void applyToApplication() const;

    // Light until an appearance or a caller says otherwise.
    bool m_dark = false;
};
