/*
 * Steps a window aside and puts it back, keeping one count across all instances for anyHeldAway().
 * m_heldAway records whether this instance is in the count, so a repeated hide or restore does not
 * count twice. The count is a plain int without a lock, so all of this belongs on one thread.
 */
#include "Kivo/platform/QtCaptureWindow.h"

#include <QGuiApplication>

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

int &windowsHeldAway()
{
    static int count = 0;
    return count;
}

} // namespace

QtCaptureWindow::QtCaptureWindow(QWindow *window)
    : m_window(window)
{ }

QtCaptureWindow::~QtCaptureWindow()
{
    if (m_heldAway)
        --windowsHeldAway();
}

bool QtCaptureWindow::anyHeldAway()
{
    return windowsHeldAway() > 0;
}

void QtCaptureWindow::hideForCapture()
{
    if (!m_window)
        return;
    m_states = m_window->windowStates() & ~Qt::WindowMinimized;
    // Counted before the window goes, so whatever reacts to its going already sees it as held
    // away.
    if (!m_heldAway)
        ++windowsHeldAway();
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
    // Done before the null check, so the count also falls when the window was destroyed meanwhile.
    m_heldAway = false;
    --windowsHeldAway();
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
