#pragma once

#include "Kivo/platform/CaptureWindow.h"
#include "Kivo/platform/QRImportError.h"
#include "Kivo/platform/ScreenCapture.h"

#include "core/Provider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

class Sleeper;

// Adds entries from setup QR codes shown anywhere on the screen: checks that
// this desktop can capture, steps the window aside, waits a moment for it to
// go, lets the user select an area, brings the window back whatever happened,
// reads the codes off the main thread and turns their links into drafts. It
// saves nothing; the vault screen hands the drafts to the state's import.
class QRImportService
{
public:
    using ImportError = QRImportError;

    // The pause between stepping the window aside and starting the capture.
    static constexpr double captureDelay = 0.3;

    QRImportService(std::shared_ptr<ScreenCapture> capture, std::shared_ptr<Sleeper> sleeper);

    // The drafts of the setup codes in the selected area, never empty. Throws
    // ImportError, or another failure when the capture could not start.
    // `window` may be null (no main window to step aside).
    QCoro::Task<QList<ProviderDraft>> scanFromScreen(std::shared_ptr<CaptureWindow> window);

    // The drafts of the payloads that are setup links, in payload order. Throws
    // noQRCodeFound without payloads, and noValidOTPAuthFound with the parser's
    // sentence for the first payload when none is a setup link.
    static QList<ProviderDraft> draftsFromPayloads(const QStringList &payloads);

    // What the vault screen shows for a failed import: the error's sentence,
    // nothing for a cancelled capture, a general sentence for anything else.
    static std::optional<QString> failureMessage(const std::exception_ptr &error);

private:
    std::shared_ptr<ScreenCapture> m_capture;
    std::shared_ptr<Sleeper> m_sleeper;
};
