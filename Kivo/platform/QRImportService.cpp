/*
 * Runs an import as one coroutine, from the check of the desktop to the finished drafts. Failures
 * leave it as exceptions at whichever step they arise, and failureMessage() turns them into the
 * sentence to show. After the first suspension the coroutine uses only its own copies and static
 * members, so the service object need not live on.
 */
#include "Kivo/platform/QRImportService.h"

#include "Kivo/async/BackgroundWork.h"
#include "Kivo/async/Cancellation.h"
#include "Kivo/async/Sleeper.h"
#include "Kivo/platform/QRCodeReader.h"

#include "core/OTPAuthParser.h"

namespace {

// Brings the window back when the capture is over, however it ended.
class WindowAside
{
public:
    explicit WindowAside(std::shared_ptr<CaptureWindow> window)
        : m_window(std::move(window))
    {
        if (m_window)
            m_window->hideForCapture();
    }
    ~WindowAside() { restore(); }
    WindowAside(const WindowAside &) = delete;
    WindowAside &operator=(const WindowAside &) = delete;

    void restore()
    {
        // m_window is emptied before the call, so restore() followed by the destructor brings the
        // window back once.
        if (auto window = std::exchange(m_window, nullptr))
            window->restoreAfterCapture();
    }

private:
    std::shared_ptr<CaptureWindow> m_window;
};

} // namespace

QRImportService::QRImportService(std::shared_ptr<ScreenCapture> capture, std::shared_ptr<Sleeper> sleeper)
    : m_capture(std::move(capture))
    , m_sleeper(std::move(sleeper))
{ }

QCoro::Task<QList<ProviderDraft>> QRImportService::scanFromScreen(std::shared_ptr<CaptureWindow> window)
{
    // Keep both alive for the whole import, whoever owns this service.
    const auto capture = m_capture;
    const auto sleeper = m_sleeper;
    // Checked before the window moves, so that it does not vanish for nothing on a desktop that
    // cannot capture.
    co_await capture->ensureAvailable();

    QImage image;
    {
        // The block ends before decoding starts, so the window is back while the picture is read;
        // a throw from the sleep or the capture restores it too.
        WindowAside aside(std::move(window));
        co_await sleeper->sleep(captureDelay);
        image = co_await capture->captureSelection();
    }

    auto read = [image] { return draftsFromPayloads(QRCodeReader::payloads(image)); };
    co_return co_await runInBackground(std::move(read));
}

QList<ProviderDraft> QRImportService::draftsFromPayloads(const QStringList &payloads)
{
    if (payloads.isEmpty())
        throw ImportError(ImportError::Code::noQRCodeFound);
    QList<ProviderDraft> drafts;
    // An unusable code does not spoil the rest: three payloads with two setup links among them
    // give two drafts.
    for (const QString &payload : payloads) {
        if (auto draft = OTPAuthParser::parse(payload))
            drafts << *draft;
    }
    if (drafts.isEmpty())
        throw ImportError::noValidOTPAuthFound(OTPAuthParser::failureMessage(payloads.constFirst()));
    return drafts;
}

std::optional<QString> QRImportService::failureMessage(const std::exception_ptr &error)
{
    try {
        // `error` must not be null. A ScreenCaptureError is no ImportError, so it ends in the
        // general sentence.
        std::rethrow_exception(error);
    } catch (const ImportError &importError) {
        return importError.errorDescription();
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (...) {
        return QStringLiteral("Kivo couldn't read a QR code from the screen. Try again, or add the provider "
                              "with its setup key.");
    }
}
