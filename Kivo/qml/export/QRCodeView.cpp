/*
 * Turns a text into a grid of QR modules and paints it centred on a white rounded square. Encoding
 * runs when the text changes and its image is kept, so a repaint just scales the stored grid.
 */
#include "Kivo/qml/export/QRCodeView.h"

#include "Kivo/platform/QRCodeWriter.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

QRCodeView::QRCodeView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void QRCodeView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // moduleCount shares the textChanged signal, so the new modules must be in place before it is
    // emitted.
    m_modules = encode(text);
    emit textChanged();
    update();
}

QImage QRCodeView::encode(const QString &text)
{
    // A text too long for a QR code leaves the white square alone.
    return QRCodeWriter::modules(text);
}

int QRCodeView::pixelsPerModule(int side, int modules)
{
    if (modules <= 0)
        return 0;
    return std::max(1, side / modules);
}

void QRCodeView::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QPainterPath square;
    square.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(square, Qt::white);
    if (m_modules.isNull())
        return;

    // Work in device pixels so every module is a whole number of them.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // For 200 × 200 points at ratio 1.5 and 29 modules, 276 pixels are available, each module gets
    // 9, and the 261-pixel code starts at 20.
    const int available = int(std::floor((std::min(width(), height()) - 2 * padding) * ratio));
    const int scale = pixelsPerModule(available, m_modules.width());
    const int side = scale * m_modules.width();
    const int left = int(std::round(width() * ratio / 2 - side / 2.0));
    const int top = int(std::round(height() * ratio / 2 - side / 2.0));
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    // Without smoothing, the enlarged one-pixel modules keep hard edges.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRect(left, top, side, side), m_modules);
    painter->restore();
}
