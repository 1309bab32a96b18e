#pragma once

#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/platform/SystemColorScheme.h"

#include <QObject>
#include <QPointer>

// The look every window draws in: the user's preference when it names one,
// else the desktop's colour scheme. One object serves the whole application.
class Appearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)

public:
    Appearance(AppearancePreference *preference, SystemColorScheme *system, QObject *parent = nullptr);

    // The one rule: only an explicit or a desktop dark draws dark.
    static bool resolveDark(AppearancePreference::Value preference, bool systemPrefersDark);

    bool isDark() const { return m_isDark; }
    AppearancePreference *preference() const { return m_preference; }

signals:
    void isDarkChanged();

private:
    void update();

    QPointer<AppearancePreference> m_preference;
    QPointer<SystemColorScheme> m_system;
    bool m_isDark = false;
};
