#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;

// What the Security tab may offer at the moment: its first slot (the lock
// switch, the hint to unlock first, or nothing), whether "Change…" and "Add
// iPhone or iPad…" are usable, and whether the export row shows.
//
// Whether this computer can confirm its owner runs `passwd -S` and a PAM start,
// so it is asked only when the tab shows or the window becomes active
// (evaluateLockAvailability()), never per redraw; until then the lock counts as
// unavailable.
class SecuritySettingsPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FirstSlot firstSlot READ firstSlot NOTIFY changed)
    Q_PROPERTY(bool isLockEnabled READ isLockEnabled NOTIFY changed)
    Q_PROPERTY(bool canChangePassphrase READ canChangePassphrase NOTIFY changed)
    Q_PROPERTY(bool canAddMobileDevice READ canAddMobileDevice NOTIFY changed)
    Q_PROPERTY(bool showsExportRow READ showsExportRow NOTIFY changed)
    Q_PROPERTY(QString lockSwitchTitle READ lockSwitchTitle CONSTANT)
    Q_PROPERTY(QString lockSwitchFooter READ lockSwitchFooter CONSTANT)

public:
    enum FirstSlot
    {
        NoSlot,
        LockSwitch,
        LockedHint
    };
    Q_ENUM(FirstSlot)

    // The application's state.
    explicit SecuritySettingsPresenter(QObject *parent = nullptr);
    explicit SecuritySettingsPresenter(AppState *state, QObject *parent = nullptr);

    FirstSlot firstSlot() const;
    // The stored setting, never the user's click.
    bool isLockEnabled() const;
    bool canChangePassphrase() const;
    bool canAddMobileDevice() const;
    bool showsExportRow() const;
    bool isLockAvailable() const { return m_lockAvailable; }
    static QString lockSwitchTitle();
    static QString lockSwitchFooter();

    // Asks the platform again whether the owner can be confirmed here.
    Q_INVOKABLE void evaluateLockAvailability();
    // The switch was clicked: asks the state to turn the lock the other way
    // (turning it on confirms the owner first) and returns at once. The switch
    // moves only when the state's setting does.
    Q_INVOKABLE void toggleLock();

signals:
    void changed();

private:
    bool canEditSettings() const;

    QPointer<AppState> m_state;
    bool m_lockAvailable = false;
};
