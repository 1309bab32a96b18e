#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Stands in for the desktop portal's Screenshot interface on the test's
// private bus: its own connection owns org.freedesktop.portal.Desktop, answers
// each Screenshot call with the request's handle and then sends the scripted
// Response on it.
class ScreenshotPortalStandIn
{
public:
    explicit ScreenshotPortalStandIn(const QString &connectionName = QStringLiteral("portal-stand-in"));
    ~ScreenshotPortalStandIn();
    bool ownsName() const { return m_ownsName; }

    uint version = 2;
    // Answers Screenshot calls with an error instead of a request.
    bool refusesCalls = false;
    // The Response: its code and, for 0, the picture handed over as a file:// uri.
    uint responseCode = 0;
    QString picturePath;
    // Runs when a Screenshot call arrives, before the answer (writes the picture).
    std::function<void()> onCall;
    // A success answer handing `decoyPicturePath` comes first, from a connection
    // that does not own the portal's name, or on another request's path.
    bool strangerAnswersFirst = false;
    bool anotherRequestAnsweredFirst = false;
    QString decoyPicturePath;

    int calls = 0;
    QVariantMap lastOptions;
    QString lastHandle;

private:
    class Portal;
    void answer(const QString &handle);

    QString m_connectionName;
    QDBusConnection m_connection;
    std::unique_ptr<Portal> m_portal;
    bool m_ownsName = false;
};
