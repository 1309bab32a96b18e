/*
 * Draws QR codes in a row on a white grayscale image. The texts are encoded first, because the
 * image size depends on the size of each code, and a second pass then paints the black modules.
 */
#include "tests/Kivo/support/QRCodeImages.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <vector>

namespace QRCodeImages {

QImage withCodes(const QStringList &texts, int moduleSize, QSize size)
{
    constexpr int quietZone = 4; // modules
    std::vector<ZXing::BitMatrix> codes;
    // The row begins with one quiet zone and each code adds its width and another. Two codes of 21
    // modules at module size 4 give 16 + 2 * 25 * 4 = 216 pixels by 29 * 4 = 116.
    int width = quietZone * moduleSize;
    int height = 8 * moduleSize;
    for (const QString &text : texts) {
        const ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        // With no margin and no requested size the matrix has one cell per module, which the size
        // sums and the painting rely on.
        codes.push_back(ZXing::MultiFormatWriter(writer).setMargin(0).encode(text.toStdString(), 0, 0));
        width += (codes.back().width() + quietZone) * moduleSize;
        height = std::max(height, (codes.back().height() + 2 * quietZone) * moduleSize);
    }
    if (size.isValid()) {
        // A given size can only enlarge the picture, so codes are never cut off.
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    int left = quietZone * moduleSize;
    for (const ZXing::BitMatrix &code : codes) {
        const int top = quietZone * moduleSize;
        for (int y = 0; y < code.height(); ++y) {
            for (int x = 0; x < code.width(); ++x) {
                if (!code.get(x, y))
                    continue;
                for (int dy = 0; dy < moduleSize; ++dy) {
                    // Rows are reached through scanLine() because QImage may pad them; within a
                    // row one pixel is one byte.
                    uchar *line = image.scanLine(top + y * moduleSize + dy);
                    std::fill_n(line + left + ptrdiff_t(x) * moduleSize, moduleSize, uchar(0));
                }
            }
        }
        left += (code.width() + quietZone) * moduleSize;
    }
    return image;
}

} // namespace QRCodeImages
