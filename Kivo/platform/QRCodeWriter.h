#pragma once

#include <QImage>
#include <QString>

// QR codes for the screen: error correction level M and no quiet zone (the
// view draws its own margin).
namespace QRCodeWriter {

// One pixel per module, black on white; a null image when the text is empty
// or too long for a QR code.
QImage modules(const QString &text);

} // namespace QRCodeWriter
