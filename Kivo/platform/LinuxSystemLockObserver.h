#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class AppState;
class QDBusMessage;
class QDBusPendingCall;
class QDBusServiceWatcher;

// Locks the vault when the computer is about to sleep, the screen locks or
// blanks, or the user's session is switched away: each such event queues one
// AppState::lockVaultIfProtected() on the event loop, which does nothing unless
// the lock is on and the vault is open.
//
// The events, true values only:
//  - logind's PrepareForSleep(true) on the system bus;
//  - on our logind session: the Lock signal (loginctl lock-session, obeyed by
//    KDE and wlroots lockers), LockedHint turning true (GNOME, KDE) and Active
//    turning false (a switch to another session);
//  - ActiveChanged(true) of the GNOME and freedesktop screen savers on the
//    session bus (display sleep and screen savers).
// Every signal is subscribed by its service's well-known name, so only the
// name's current owner is heard. A missing service is no error: logind's
// session is looked up again whenever logind's owner changes.
class LinuxSystemLockObserver : public QObject
{
    Q_OBJECT

public:
    // Made once, right after the AppState, and kept for the life of the process:
    //   LinuxSystemLockObserver observer(&appState, QDBusConnection::systemBus(),
    //                                    QDBusConnection::sessionBus());
    // The observer never keeps `appState` alive. Our logind session is found by
    // $XDG_SESSION_ID, else by our process id, else as the display session of
    // our user.
    LinuxSystemLockObserver(
        AppState *appState, QDBusConnection systemBus, QDBusConnection sessionBus, QObject *parent = nullptr);
    ~LinuxSystemLockObserver() override;

    // The object path of the logind session watched, empty while none is known.
    QString sessionPath() const { return m_sessionPath; }

signals:
    // An event arrived; the lock it asks for is queued, not yet run.
    void lockEventReceived(const QString &event);
    void sessionPathChanged();

private slots:
    void onPrepareForSleep(bool starting);
    void onSessionLock();
    void onSessionPropertiesChanged(
        const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onGnomeScreenSaverActiveChanged(bool active);
    void onFreedesktopScreenSaverActiveChanged(bool active);
    void onLoginManagerOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    void requestLock(const QString &event);

    // Session lookup: by id, by process, by the user's display session.
    void resolveSession();
    void lookUpSessionByPID();
    void lookUpUserDisplay();
    void watchSession(const QString &path);
    void forgetSession();
    void readInvalidatedProperty(const QString &property);
    // Runs `handle` with the reply when it arrives, unless the session was
    // looked up again meanwhile.
    void onReply(const QDBusPendingCall &call, std::function<void(const QDBusMessage &)> handle);

    QPointer<AppState> m_appState;
    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    QDBusServiceWatcher *m_loginManagerWatcher = nullptr;
    QString m_sessionPath;
    quint64 m_generation = 0;
};
