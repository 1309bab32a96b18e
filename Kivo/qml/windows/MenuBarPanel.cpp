/*
 * Shows, hides and toggles one panel window, which is either handed over or made by a source at
 * the first opening. The constructors all end in the one that stores source and clock. Opening
 * fetches the window first; closing and asking whether it is open never make one. The time of the
 * last hide on focus loss is what lets a toggle tell a new click from the one that closed the
 * panel.
 */
#include "Kivo/qml/windows/MenuBarPanel.h"

#include "Kivo/platform/TrayPanelPlacement.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <utility>

namespace {
qint64 monotonicMilliseconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}
} // namespace

MenuBarPanel::MenuBarPanel(QQuickWindow *window, QObject *parent)
    : MenuBarPanel(window, monotonicMilliseconds, parent)
{ }

MenuBarPanel::MenuBarPanel(QQuickWindow *window, Clock clock, QObject *parent)
    : MenuBarPanel([window] { return window; }, std::move(clock), parent)
{
    // Takes the existing window at once, so that its signal is connected and isOpen() sees it
    // before the first open().
    this->window();
}

MenuBarPanel::MenuBarPanel(WindowSource source, QObject *parent)
    : MenuBarPanel(std::move(source), monotonicMilliseconds, parent)
{ }

MenuBarPanel::MenuBarPanel(WindowSource source, Clock clock, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_clock(std::move(clock))
{ }

QQuickWindow *MenuBarPanel::window()
{
    if (m_source) {
        // The source is emptied before it runs, so it runs once even if it returns null.
        m_window = std::exchange(m_source, nullptr)();
        if (m_window && m_window->metaObject()->indexOfSignal("hiddenOnFocusLoss()") >= 0)
            connect(m_window, SIGNAL(hiddenOnFocusLoss()), this, SLOT(noteHiddenOnFocusLoss()));
    }
    return m_window;
}

void MenuBarPanel::noteHiddenOnFocusLoss()
{
    m_hiddenAt = m_clock();
}

bool MenuBarPanel::isOpen() const
{
    return m_window && m_window->isVisible();
}

void MenuBarPanel::open()
{
    if (!window())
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
    // Minus one means no such hide yet. Hidden at 1000, a toggle at 1200 does nothing and one at
    // 1300 opens.
    if (isOpen())
        close();
    else if (m_hiddenAt < 0 || m_clock() - m_hiddenAt >= sameClickMilliseconds)
        open();
}

void MenuBarPanel::close()
{
    if (m_window)
        m_window->hide();
}
