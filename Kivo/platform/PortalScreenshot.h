#pragma once

#include "Kivo/platform/ScreenCapture.h"

#include <QDBusConnection>

// Captures through the desktop portal's Screenshot interface (Wayland, and X11
// desktops without a selection tool), letting the user pick the area in the
// portal's own dialog.
//
// The portal answers with a Response signal on a request object named from our
// connection's unique name and a token we choose; the subscription is made
// before the call so an early answer is not lost, and only the portal's current
// owner is heard. The GNOME and KDE portals leave their picture in the user's
// Pictures folder: it is read, then removed when it is a regular file of ours
// written since the request.
class PortalScreenshot : public ScreenCapture
{
public:
    explicit PortalScreenshot(QDBusConnection sessionBus);

    // Whether a portal runs on the session bus or can be started by it.
    static QCoro::Task<bool> isAvailable(QDBusConnection sessionBus);

    QCoro::Task<void> ensureAvailable() override;
    QCoro::Task<QImage> captureSelection() override;

private:
    QCoro::Task<uint> interfaceVersion();

    QDBusConnection m_bus;
};
