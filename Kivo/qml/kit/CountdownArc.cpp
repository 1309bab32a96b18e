#include "Kivo/qml/kit/CountdownArc.h"

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQuickWindow>
#include <QRgba64>
#include <QtMath>

#include <algorithm>
#include <deque>

namespace {

struct RingLook
{
    qreal side = 0;
    qreal ratio = 1;
    qreal lineWidth = 0;
    qreal progress = 0;
    QRgba64 trackColor;
    QRgba64 progressColor;

    bool operator==(const RingLook &) const = default;
};

void drawRing(QPainter *painter, const RingLook &look)
{
    // The stroke's middle runs half a line inside the square.
    const qreal radius = (look.side - look.lineWidth) / 2;
    if (radius <= 0)
        return;
    const QRectF circle(look.side / 2 - radius, look.side / 2 - radius, 2 * radius, 2 * radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor::fromRgba64(look.trackColor), look.lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter->drawEllipse(circle);

    const qreal shown = std::clamp(look.progress, 0.0, 1.0);
    if (shown <= 0)
        return;
    // QPainterPath turns counter-clockwise: start at the top, sweep negative.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, -360 * shown);
    painter->setPen(
        QPen(QColor::fromRgba64(look.progressColor), look.lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter->drawPath(arc);
}

// The rings drawn last, shared by every ring that looks the same: the cards
// of one period show the same seconds and move together, so a window of
// cards draws each step of their rings once. Rings paint on the scene
// graph's threads, one per window.
class RecentRings
{
public:
    QImage picture(const RingLook &look)
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = std::find_if(
            m_rings.begin(), m_rings.end(), [&look](const auto &ring) { return ring.first == look; });
        if (found != m_rings.end())
            return found->second;
        const int pixels = qCeil(look.side * look.ratio);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(look.ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            drawRing(&painter, look);
        }
        m_rings.emplace_front(look, image);
        if (m_rings.size() > maximumRings)
            m_rings.pop_back();
        return image;
    }

private:
    // Enough for every period and colour a window shows at once.
    static constexpr std::size_t maximumRings = 32;
    QMutex m_mutex;
    std::deque<std::pair<RingLook, QImage>> m_rings;
};

RecentRings &recentRings()
{
    static RecentRings rings;
    return rings;
}

} // namespace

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
    RingLook look;
    look.side = std::min(width(), height());
    look.ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    look.lineWidth = m_lineWidth;
    look.progress = m_progress;
    look.trackColor = m_trackColor.rgba64();
    look.progressColor = m_progressColor.rgba64();
    if (look.side <= m_lineWidth)
        return;
    painter->drawImage(QRectF(0, 0, look.side, look.side), recentRings().picture(look));
}
