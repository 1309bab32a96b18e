#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// How an import of setup QR codes from the screen can fail, each with the
// sentence the vault screen shows (none for a cancelled capture).
class QRImportError : public std::exception
{
public:
    enum class Code
    {
        noValidOTPAuthFound, // codes found, none an importable setup link
        cancelled,
        capturePermissionDenied,
        captureFailed,
        noQRCodeFound,
        captureUnavailable, // this desktop offers no way to capture the screen
    };

    explicit QRImportError(Code code);
    // The parser's sentence for the first payload.
    static QRImportError noValidOTPAuthFound(const QString &sentence);
    // Where capture tools could be installed (X11), the sentence names them.
    static QRImportError captureUnavailable(bool toolsCouldHelp);

    Code code() const { return m_code; }
    std::optional<QString> errorDescription() const;
    const char *what() const noexcept override;

private:
    QRImportError(Code code, QString description);

    Code m_code;
    std::optional<QString> m_description;
    QByteArray m_what;
};
