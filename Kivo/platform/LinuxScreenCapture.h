#pragma once

#include "Kivo/platform/ScreenCapture.h"

#include <QDBusConnection>

#include <memory>

// The capture this desktop offers, chosen afresh for each import: on X11 (no
// WAYLAND_DISPLAY) the first installed selection tool, else the desktop
// portal. X11 tools see no Wayland window, so under Wayland (and XWayland)
// only the portal is used.
class LinuxScreenCapture : public ScreenCapture
{
public:
    explicit LinuxScreenCapture(QDBusConnection sessionBus);

    QCoro::Task<void> ensureAvailable() override;
    QCoro::Task<QImage> captureSelection() override;

private:
    QDBusConnection m_bus;
    std::shared_ptr<ScreenCapture> m_chosen;
};
