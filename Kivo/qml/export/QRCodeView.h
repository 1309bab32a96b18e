#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A QR code of `text` (error correction M, UTF-8) on a white rounded square, 8
// points of margin round the code. Every module covers the same whole number
// of device pixels, so the code stays sharp at any size and scale. The text is
// a property, never part of an image URL, so it shows up in no cache or log.
class QRCodeView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side; 0 when no code could be made.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal padding = 8;

    explicit QRCodeView(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int moduleCount() const { return m_modules.width(); }

    // One pixel per module, black on white; a null image when the text cannot
    // be encoded.
    static QImage encode(const QString &text);
    // Device pixels per module for a code of `modules` in `side` device pixels.
    static int pixelsPerModule(int side, int modules);

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QImage m_modules;
};
