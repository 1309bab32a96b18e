/*
 * Reads a colour and a symbol name out of the image id, settles on a usable size and hands the
 * drawing to KivoIcons::render.
 */
#include "Kivo/qml/kit/KivoIconProvider.h"

#include "Kivo/qml/kit/KivoIcons.h"

KivoIconProvider::KivoIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QImage KivoIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // <rrggbbaa>/<name>
    const qsizetype slash = id.indexOf(u'/');
    QColor color(Qt::black);
    QString name = id;
    // Without a slash at index 8 the whole id is the name, drawn in black. A prefix that does not
    // parse as hex is still cut off, and black stays. "ff9500ff/lock.fill" gives 255, 149, 0, 255.
    if (slash == 8) {
        bool ok = false;
        const uint rgba = id.left(8).toUInt(&ok, 16);
        if (ok)
            color = QColor(
                int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF), int(rgba & 0xFF));
        name = id.mid(slash + 1);
    }
    QSize pixels = requestedSize;
    // A side at zero or below copies the other, so 24 × 0 becomes 24 × 24.
    if (pixels.width() <= 0 && pixels.height() <= 0)
        pixels = QSize(32, 32);
    else if (pixels.width() <= 0)
        pixels.setWidth(pixels.height());
    else if (pixels.height() <= 0)
        pixels.setHeight(pixels.width());
    QImage image = KivoIcons::render(name, pixels, color);
    if (size)
        *size = image.size();
    return image;
}
