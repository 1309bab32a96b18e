#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The countdown ring's drawing: a full track and, over it, the progress arc from
// the top running clockwise, with round ends. Painted with QPainter, which
// costs far less to make than a Shape and looks the same on every scene graph;
// rings that look alike share one drawing.
class CountdownArc : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // 0 to 1 of a full turn; none below 0.
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor NOTIFY progressColorChanged)

public:
    explicit CountdownArc(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor &color);
    QColor progressColor() const { return m_progressColor; }
    void setProgressColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void progressChanged();
    void lineWidthChanged();
    void trackColorChanged();
    void progressColorChanged();

private:
    qreal m_progress = 0;
    qreal m_lineWidth = 2;
    QColor m_trackColor = Qt::transparent;
    QColor m_progressColor = Qt::transparent;
};
