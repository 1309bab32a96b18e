#include "Kivo/platform/QtCaptureWindow.h"

#include <QGuiApplication>

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QtCaptureWindow::QtCaptureWindow(QWindow *window)
    : m_window(window)
{ }

void QtCaptureWindow::hideForCapture()
{
    if (!m_window)
        return;
    m_states = m_window->windowStates() & ~Qt::WindowMinimized;
    m_heldAway = true;
    if (onWayland())
        m_window->hide();
    else
        m_window->showMinimized();
}

void QtCaptureWindow::restoreAfterCapture()
{
    if (!m_heldAway)
        return;
    m_heldAway = false;
    if (!m_window)
        return;
    if (m_states & Qt::WindowFullScreen)
        m_window->showFullScreen();
    else if (m_states & Qt::WindowMaximized)
        m_window->showMaximized();
    else
        m_window->showNormal();
    m_window->raise();
    m_window->requestActivate();
}
