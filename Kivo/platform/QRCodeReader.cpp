/*
 * Gives ZXing an 8-bit grey view of the picture and collects the texts it reads; a null image
 * yields an empty list, and repeated texts are kept.
 */
#include "Kivo/platform/QRCodeReader.h"

#include <ZXing/ReadBarcode.h>

namespace QRCodeReader {

QStringList payloads(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows gray's pixels, so gray must outlive the read. QImage pads rows to 4 bytes:
    // 10 pixels take 12, hence the explicit stride.
    const ZXing::ImageView view(
        gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid() || result.text().empty())
            continue;
        texts << QString::fromStdString(result.text());
    }
    return texts;
}

} // namespace QRCodeReader
