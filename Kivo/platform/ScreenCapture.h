#pragma once

#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

// A capture that could not be started at all (the tool would not run, the
// portal refused the call). Its text is for logs; the user sees the import's
// generic sentence.
class ScreenCaptureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The desktop's way of letting the user select an area of the screen and
// handing its image over.
class ScreenCapture
{
public:
    virtual ~ScreenCapture();

    // Ends quietly when this desktop can capture; throws QRImportError
    // (captureUnavailable) when it cannot. Shows nothing.
    virtual QCoro::Task<void> ensureAvailable() = 0;

    // Lets the user select an area and returns its image. Throws QRImportError
    // (cancelled, captureFailed, capturePermissionDenied) or ScreenCaptureError.
    // No copy of the image stays on disk.
    virtual QCoro::Task<QImage> captureSelection() = 0;
};
