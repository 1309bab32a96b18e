#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// Stands in for logind and the screen savers on the test's private bus: its own
// connection owns org.freedesktop.login1, org.gnome.ScreenSaver and
// org.freedesktop.ScreenSaver, answers the Manager's session lookups and the
// Session's and User's properties as scripted, and sends their signals on
// command.
class LoginSessionStandIn
{
public:
    static inline const QString managerPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

    // Connects to the session bus under `connectionName` and takes the names.
    explicit LoginSessionStandIn(const QString &connectionName = QStringLiteral("login-stand-in"));
    ~LoginSessionStandIn();
    bool ownsNames() const { return m_ownsNames; }

    // Answers of the Manager: GetSession by id, GetSessionByPID for any process,
    // GetUser for any user (whose Display names `userDisplayPath`).
    QMap<QString, QString> sessionsByID;
    std::optional<QString> sessionOfAnyProcess;
    std::optional<QString> userDisplayPath;
    // Values of Session properties read with Get, by name.
    QVariantMap sessionProperties;
    // "GetSession c2", "GetSessionByPID 4711", "GetUser 0", "Get Display", ...
    QStringList calls;

    void sendPrepareForSleep(bool starting);
    void sendSessionLock(const QString &sessionPath);
    void sendSessionPropertiesChanged(const QString &sessionPath, const QVariantMap &changed,
        const QStringList &invalidated = {}, const QString &interface = sessionInterface);
    void sendScreenSaverActiveChanged(const QString &service, const QString &path, bool active);

    // Sends `signal` from a connection of its own that owns no name.
    static void sendAsStranger(const QDBusMessage &signal);
    // Waits until the bus has routed everything this stand-in sent so far.
    void sync();

    QDBusConnection connection() const { return m_connection; }

    static QDBusMessage prepareForSleepSignal(bool starting);
    static QDBusMessage sessionLockSignal(const QString &sessionPath);
    static QDBusMessage screenSaverSignal(const QString &service, const QString &path, bool active);

private:
    class Objects;
    QString m_connectionName;
    QDBusConnection m_connection;
    std::unique_ptr<Objects> m_objects;
    bool m_ownsNames = false;
};
