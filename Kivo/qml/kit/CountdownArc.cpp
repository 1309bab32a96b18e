#include "Kivo/qml/kit/CountdownArc.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

CountdownArc::CountdownArc(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CountdownArc::setProgress(qreal progress)
{
    if (qFuzzyCompare(m_progress, progress))
        return;
    m_progress = progress;
    emit progressChanged();
    update();
}

void CountdownArc::setLineWidth(qreal width)
{
    if (qFuzzyCompare(m_lineWidth, width))
        return;
    m_lineWidth = width;
    emit lineWidthChanged();
    update();
}

void CountdownArc::setTrackColor(const QColor &color)
{
    if (m_trackColor == color)
        return;
    m_trackColor = color;
    emit trackColorChanged();
    update();
}

void CountdownArc::setProgressColor(const QColor &color)
{
    if (m_progressColor == color)
        return;
    m_progressColor = color;
    emit progressColorChanged();
    update();
}

void CountdownArc::paint(QPainter *painter)
{
    // The stroke's middle runs half a line inside the square.
    const qreal side = std::min(width(), height());
    const qreal radius = (side - m_lineWidth) / 2;
    if (radius <= 0)
        return;
    const QRectF circle(side / 2 - radius, side / 2 - radius, 2 * radius, 2 * radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_trackColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter->drawEllipse(circle);

    const qreal shown = std::clamp(m_progress, 0.0, 1.0);
    if (shown <= 0)
        return;
    // QPainterPath turns counter-clockwise: start at the top, sweep negative.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, -360 * shown);
    painter->setPen(QPen(m_progressColor, m_lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter->drawPath(arc);
}
