/*
 * Picks a capture back-end and forwards the selection to it; the choice is remembered in between,
 * so captureSelection() runs the check itself only when none has been made.
 */
#include "Kivo/platform/LinuxScreenCapture.h"

#include "Kivo/platform/PortalScreenshot.h"
#include "Kivo/platform/QRImportError.h"
#include "Kivo/platform/X11CaptureTool.h"

LinuxScreenCapture::LinuxScreenCapture(QDBusConnection sessionBus)
    : m_bus(std::move(sessionBus))
{ }

QCoro::Task<void> LinuxScreenCapture::ensureAvailable()
{
    // Cleared first, so a check that ends in the exception leaves no earlier choice behind.
    m_chosen.reset();
    // An empty WAYLAND_DISPLAY counts the same as an unset one.
    const bool onX11 = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (onX11) {
        if (auto tool = X11CaptureTool::find()) {
            m_chosen = std::make_shared<X11CaptureTool>(std::move(*tool));
            co_return;
        }
    }
    if (co_await PortalScreenshot::isAvailable(m_bus)) {
        m_chosen = std::make_shared<PortalScreenshot>(m_bus);
        co_return;
    }
    throw QRImportError::captureUnavailable(onX11);
}

QCoro::Task<QImage> LinuxScreenCapture::captureSelection()
{
    if (!m_chosen)
        co_await ensureAvailable();
    // The capture keeps its back-end, whatever the next availability check picks.
    const std::shared_ptr<ScreenCapture> chosen = m_chosen;
    co_return co_await chosen->captureSelection();
}
