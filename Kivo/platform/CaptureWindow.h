#pragma once

// The window that steps aside while the user selects an area of the screen,
// so it does not cover what they want to capture.
class CaptureWindow
{
public:
    virtual ~CaptureWindow() = default;

    virtual void hideForCapture() = 0;
    // Brings the window back as it was and in front.
    virtual void restoreAfterCapture() = 0;
};
