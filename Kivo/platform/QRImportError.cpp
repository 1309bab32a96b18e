/*
 * Gives an import failure two texts: an optional sentence for the user and a what() text. The
 * public constructor looks the sentence up by code, while the two factories bring one that depends
 * on the case. Both ways end in the private constructor, which derives what() from the sentence.
 */
#include "Kivo/platform/QRImportError.h"

#include "Kivo/state/PlatformWording.h"

namespace {

std::optional<QString> sentenceOf(QRImportError::Code code)
{
    using Code = QRImportError::Code;
    switch (code) {
    case Code::cancelled:
        return std::nullopt;
    case Code::capturePermissionDenied:
        return PlatformWording::screenCapturePermissionDenied();
    case Code::captureFailed:
        return QStringLiteral("The selected screen area could not be captured.");
    case Code::noQRCodeFound:
        return QStringLiteral("No QR codes were found in the selected area.");
    case Code::captureUnavailable:
        return PlatformWording::screenCaptureUnavailable(true);
    case Code::noValidOTPAuthFound:
        break;
    }
    return QString();
}

} // namespace

QRImportError::QRImportError(Code code)
    : QRImportError(code, sentenceOf(code).value_or(QString()))
{
    // The private constructor needs a string, so a cancelled capture arrives there with an empty
    // one, gets its what() text from that and only then loses the sentence.
    if (code == Code::cancelled)
        m_description.reset();
}

// m_what is built from the member because the parameter has been moved from by then; this relies
// on m_description being declared before m_what.
QRImportError::QRImportError(Code code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_what(m_description->isEmpty() ? QByteArrayLiteral("The capture was cancelled.")
                                      : m_description->toUtf8())
{ }

QRImportError QRImportError::noValidOTPAuthFound(const QString &sentence)
{
    return QRImportError(Code::noValidOTPAuthFound, sentence);
}

QRImportError QRImportError::captureUnavailable(bool toolsCouldHelp)
{
    return QRImportError(Code::captureUnavailable, PlatformWording::screenCaptureUnavailable(toolsCouldHelp));
}

std::optional<QString> QRImportError::errorDescription() const
{
    return m_description;
}

const char *QRImportError::what() const noexcept
{
    return m_what.constData();
}
