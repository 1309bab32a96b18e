#include "Kivo/qml/kit/KivoIcons.h"

#include "Kivo/qml/kit/ProviderPresentation.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {
const QString letterPrefix = QStringLiteral("letter:");

// Name -> glyph, read once from the table the build compiled in.
const QHash<QString, QString> &glyphTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        QFile file(QStringLiteral(":/kivo/icons/symbols.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return result;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            if (fields.size() != 2)
                continue;
            result.insert(fields.at(0),
                fields.at(1).startsWith(letterPrefix)
                    ? fields.at(1)
                    : QStringLiteral(":/kivo/icons/%1.svg").arg(fields.at(1)));
        }
        return result;
    }();
    return table;
}

void drawLetterCircle(QPainter &painter, const QRectF &box, QChar letter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const qreal inset = box.width() / 16; // the glyphs keep a 1/16 margin
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(1, int(box.height() * 0.56)));
    QPainterPath letterPath;
    letterPath.addText(0, 0, font, QString(letter));
    const QRectF bounds = letterPath.boundingRect();
    letterPath.translate(box.center() - bounds.center());
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    painter.drawPath(letterPath);
}
} // namespace

QStringList KivoIcons::names()
{
    QStringList list = glyphTable().keys();
    list.sort();
    return list;
}

bool KivoIcons::isKnown(const QString &name)
{
    return glyphTable().contains(name);
}

QString KivoIcons::glyphFor(const QString &name)
{
    const auto found = glyphTable().constFind(name);
    if (found != glyphTable().constEnd())
        return *found;
    return glyphTable().value(QString::fromLatin1(ProviderPresentation::fallbackSymbol));
}

QString KivoIcons::source(const QString &name, const QColor &color)
{
    const QColor rgb = color.toRgb();
    const QString key = QStringLiteral("%1%2%3%4")
                            .arg(rgb.red(), 2, 16, QLatin1Char('0'))
                            .arg(rgb.green(), 2, 16, QLatin1Char('0'))
                            .arg(rgb.blue(), 2, 16, QLatin1Char('0'))
                            .arg(rgb.alpha(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("image://%1/%2/%3").arg(QLatin1String(providerId), key, name);
}

QImage KivoIcons::render(const QString &name, const QSize &pixels, const QColor &color)
{
    const QSize size = pixels.isValid() && !pixels.isEmpty() ? pixels : QSize(32, 32);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString glyph = glyphFor(name);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (glyph.startsWith(letterPrefix)) {
            drawLetterCircle(painter, QRectF(QPointF(0, 0), QSizeF(size)), glyph.at(letterPrefix.size()));
        } else {
            QSvgRenderer renderer(glyph);
            renderer.setAspectRatioMode(Qt::KeepAspectRatio);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        // Tint: keep the glyph's coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return image;
}

KivoIcons *KivoIcons::create(QQmlEngine *, QJSEngine *)
{
    return new KivoIcons;
}
