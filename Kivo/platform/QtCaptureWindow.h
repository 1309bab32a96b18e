#pragma once

#include "Kivo/platform/CaptureWindow.h"

#include <QPointer>
#include <QWindow>

// Steps a Qt window aside for a capture. On X11 it is minimised and then shown
// again in the state it had (maximised, full screen or normal); Wayland lets no
// application restore a minimised window, so there it is hidden and shown.
// Hiding is not closing: the window keeps its content.
class QtCaptureWindow : public CaptureWindow
{
public:
    explicit QtCaptureWindow(QWindow *window);
    ~QtCaptureWindow() override;

    void hideForCapture() override;
    void restoreAfterCapture() override;

    // True from hideForCapture() until the window is back: the application
    // going to the background meanwhile is the capture, not the user leaving.
    bool isHeldAway() const { return m_heldAway; }
    // Whether any window is held away for a capture right now.
    static bool anyHeldAway();

private:
    QPointer<QWindow> m_window;
    Qt::WindowStates m_states;
    bool m_heldAway = false;
};
