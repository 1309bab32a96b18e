/*
 * Encodes a text as a QR code and copies the resulting matrix into an image, one byte per module;
 * a failed encoding comes back as a null image, not as an exception.
 */
#include "Kivo/platform/QRCodeWriter.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace QRCodeWriter {

QImage modules(const QString &text)
{
    if (text.isEmpty())
        return {};
    try {
        // Level 4 is M; ZXing's default is L.
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEccLevel(4)
                                            .setMargin(0)
                                            .encode(text.toStdString(), 0, 0);
        QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < matrix.height(); ++y) {
            // Rows are fetched one by one because QImage pads them to 4 bytes: the smallest QR
            // code, 21 modules wide, takes 24 bytes a row.
            uchar *line = image.scanLine(y);
            for (int x = 0; x < matrix.width(); ++x)
                line[x] = matrix.get(x, y) ? 0 : 255;
        }
        return image;
    } catch (...) {
        // ZXing throws when the text does not fit into a code.
        return {};
    }
}

} // namespace QRCodeWriter
