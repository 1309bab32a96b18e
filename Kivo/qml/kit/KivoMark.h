#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// The logo: a padlock with an open shackle whose body has a "K" cut through it.
// Drawn from one path in a 570 × 751 design box; fill it with the even-odd rule,
// which turns the letter into a hole.
namespace KivoMark {

inline constexpr qreal designWidth = 570;
inline constexpr qreal designHeight = 751;

// The mark fitted into `rect`: the design box scaled to fit and centred.
QPainterPath path(const QRectF &rect);

// The menu-bar (tray) image: the mark alone, `height` pixels high and as wide as
// its proportion asks, rounded up; filled in `color` (a tray has no template
// images, so the caller picks the colour for its panel).
QImage menuBarImage(int height, const QColor &color);

// The application icon's artwork: the mark in ink on an orange rounded square.
QImage appIconImage(int size);
void paintAppIcon(QPainter &painter, const QRectF &square);

} // namespace KivoMark

// The mark as a QML item, filled in `color`.
class KivoMarkItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KivoMark)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit KivoMarkItem(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};

// The application icon's artwork as a QML item of `width` × `height`.
class KivoAppIconItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KivoAppIcon)

public:
    explicit KivoAppIconItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};
