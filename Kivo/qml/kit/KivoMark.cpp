/*
 * Builds the logo outline once in design coordinates and fits it into whatever rectangle a caller
 * gives. The tray image, the icon artwork and the two QML items all fill the outline that path()
 * returns, so a change to the design shows in each of them. The icon image and the icon item share
 * paintAppIcon, which adds the gradient background.
 */
#include "Kivo/qml/kit/KivoMark.h"

#include "Kivo/qml/KivoPalette.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace KivoMark {

namespace {
// The letter cut through the body, clockwise from the stem's top-left corner.
constexpr QPointF letterOutline[] = {
    { 158, 394 },
    { 228, 394 },
    { 228, 494 },
    { 318, 394 },
    { 408, 394 },
    { 288, 519 },
    { 413, 654 },
    { 323, 654 },
    { 228, 549 },
    { 228, 654 },
    { 158, 654 },
};

// The outer contour starts at the shackle's lower left, goes over its outside, back along its
// inside, then clockwise round the body. Each arc begins where the previous segment ended, because
// arcTo would otherwise add a joining line.
QPainterPath designPath()
{
    QPainterPath path;
    const auto arc = [&path](qreal cx, qreal cy, qreal r, qreal startDegrees, qreal sweepDegrees) {
        // The design box grows downwards, so a positive sweep runs clockwise on
        // screen; QPainterPath measures angles counter-clockwise on screen.
        path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -startDegrees, -sweepDegrees);
    };
    // The right leg stops at y 231 while the body starts at 296, which leaves the shackle open by
    // 65 units.
    path.moveTo(99, 296);
    path.lineTo(99, 186);
    arc(285, 186, 186, 180, 180);
    path.lineTo(471, 231);
    path.lineTo(379, 231);
    path.lineTo(379, 186);
    arc(285, 186, 94, 0, -180);
    path.lineTo(191, 296);
    path.lineTo(474, 296);
    // Angles here count clockwise from the right, so 270 is the top: this corner runs from (474,
    // 296) to (570, 392).
    arc(474, 392, 96, 270, 90);
    path.lineTo(570, 655);
    arc(474, 655, 96, 0, 90);
    path.lineTo(96, 751);
    arc(96, 655, 96, 90, 90);
    path.lineTo(0, 392);
    arc(96, 392, 96, 180, 90);
    path.closeSubpath();

    path.moveTo(letterOutline[0]);
    for (const QPointF &point : letterOutline)
        path.lineTo(point);
    path.closeSubpath();
    // Body and letter both run clockwise, so a winding fill would paint the letter solid; even-odd
    // makes it a hole.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}
} // namespace

QPainterPath path(const QRectF &rect)
{
    static const QPainterPath design = designPath();
    const qreal scale = std::min(rect.width() / designWidth, rect.height() / designHeight);
    QTransform transform;
    // QTransform applies the last added operation first: points are scaled, then moved. The
    // offsets are therefore in target units, with the design's half size already scaled.
    transform.translate(
        rect.center().x() - designWidth / 2 * scale, rect.center().y() - designHeight / 2 * scale);
    transform.scale(scale, scale);
    QPainterPath fitted = transform.map(design);
    fitted.setFillRule(Qt::OddEvenFill);
    return fitted;
}

QImage menuBarImage(int height, const QColor &color)
{
    // The small subtraction keeps a rounding error from adding a column when the width is a whole
    // number. Height 22 gives 16.7, so 17 pixels; rounding up leaves the height as the limiting
    // side in path().
    const int width = int(std::ceil(height * designWidth / designHeight - 1e-9));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(QRectF(0, 0, width, height)), color);
    return image;
}

void paintAppIcon(QPainter &painter, const QRectF &square)
{
    // A rectangle that is not square gets the largest centred square.
    const qreal size = std::min(square.width(), square.height());
    const QRectF box(square.center().x() - size / 2, square.center().y() - size / 2, size, size);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, KivoPalette::brandOrangeLight());
    gradient.setColorAt(0.75, KivoPalette::brandOrange());
    gradient.setColorAt(1, KivoPalette::brandOrange());
    QPainterPath background;
    background.addRoundedRect(box, size * 0.2237, size * 0.2237);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(background, gradient);
    // At size 1024 the mark is 600 high and about 455 wide.
    const qreal markHeight = size * 600 / 1024;
    const qreal markWidth = markHeight * designWidth / designHeight;
    const QRectF markBox(
        box.center().x() - markWidth / 2, box.center().y() - markHeight / 2, markWidth, markHeight);
    painter.fillPath(path(markBox), KivoPalette::markInk());
}

QImage appIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppIcon(painter, QRectF(0, 0, size, size));
    return image;
}

} // namespace KivoMark

KivoMarkItem::KivoMarkItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KivoMarkItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void KivoMarkItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(KivoMark::path(QRectF(0, 0, width(), height())), m_color);
}

KivoAppIconItem::KivoAppIconItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KivoAppIconItem::paint(QPainter *painter)
{
    KivoMark::paintAppIcon(*painter, QRectF(0, 0, width(), height()));
}
