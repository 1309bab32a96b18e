#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

// Opens and closes the tray panel's window for the tray icon and the `--panel`
// command. On X11 the panel opens at the pointer, inside the screen's
// available area; on Wayland the compositor places it.
class MenuBarPanel : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarPanel(QQuickWindow *window, QObject *parent = nullptr);

    bool isOpen() const;

public slots:
    void open();
    void toggle();
    void close();

private:
    QPointer<QQuickWindow> m_window;
};
