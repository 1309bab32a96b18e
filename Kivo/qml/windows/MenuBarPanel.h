#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickWindow;

// Opens and closes the tray panel's window for the tray icon and the `--panel`
// command. On X11 the panel opens at the pointer, inside the screen's
// available area; on Wayland the compositor places it.
//
// The window may be made at the first opening (a window source): nothing of
// it is made before.
//
// A click on the tray icon takes the focus from an open panel, which hides it,
// before the icon reports the click: a toggle that follows a hide that closely
// is that same click and leaves the panel closed.
class MenuBarPanel : public QObject
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr qint64 sameClickMilliseconds = 300;

    // Makes the panel's window; called once, at the first opening.
    using WindowSource = std::function<QQuickWindow *()>;

    explicit MenuBarPanel(QQuickWindow *window, QObject *parent = nullptr);
    MenuBarPanel(QQuickWindow *window, Clock clock, QObject *parent = nullptr);
    explicit MenuBarPanel(WindowSource source, QObject *parent = nullptr);

    bool isOpen() const;

public slots:
    void open();
    void toggle();
    void close();
    // The panel hid itself because the focus left Kivo (the window's
    // `hiddenOnFocusLoss()`, connected when it has one).
    void noteHiddenOnFocusLoss();

private:
    MenuBarPanel(WindowSource source, Clock clock, QObject *parent);
    QQuickWindow *window();

    WindowSource m_source;
    QPointer<QQuickWindow> m_window;
    Clock m_clock;
    qint64 m_hiddenAt = -1;
};
