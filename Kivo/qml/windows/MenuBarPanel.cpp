#include "Kivo/qml/windows/MenuBarPanel.h"

#include "Kivo/platform/TrayPanelPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

MenuBarPanel::MenuBarPanel(QQuickWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{ }

bool MenuBarPanel::isOpen() const
{
    return m_window && m_window->isVisible();
}

void MenuBarPanel::open()
{
    if (!m_window)
        return;
    // The tray icon's own geometry is empty or at (0,0) on X11 trays: the
    // pointer that clicked it stands for it.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !m_window->isVisible()) {
        const QPoint pointer = QCursor::pos();
        QScreen *screen = QGuiApplication::screenAt(pointer);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            m_window->setPosition(
                TrayPanelPlacement::topLeft(pointer, m_window->size(), screen->availableGeometry()));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MenuBarPanel::toggle()
{
    if (isOpen())
        close();
    else
        open();
}

void MenuBarPanel::close()
{
    if (m_window)
        m_window->hide();
}
