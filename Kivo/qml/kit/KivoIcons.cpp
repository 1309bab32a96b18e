#include "Kivo/qml/kit/KivoIcons.h"

#include "Kivo/qml/kit/ProviderPresentation.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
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

// The glyph drawn in black, its coverage in the alpha channel.
QImage drawGlyph(const QString &glyph, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (glyph.startsWith(letterPrefix)) {
        drawLetterCircle(painter, QRectF(QPointF(0, 0), QSizeF(size)), glyph.at(letterPrefix.size()));
    } else {
        QSvgRenderer renderer(glyph);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image;
}

// Each glyph is drawn once per size and tinted for each colour: the vault's
// cards show a few glyphs in many accent colours, and drawing one (reading
// its SVG, or laying out its letter) costs far more than tinting it. The
// screens use a few dozen glyphs at a few sizes.
QImage cachedGlyph(const QString &glyph, const QSize &size)
{
    struct Cache
    {
        QMutex mutex;
        QHash<QString, QImage> glyphs;
    };
    static Cache cache;
    const QString key = QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(glyph);
    {
        const QMutexLocker lock(&cache.mutex);
        const auto found = cache.glyphs.constFind(key);
        if (found != cache.glyphs.constEnd())
            return *found;
    }
    QImage drawn = drawGlyph(glyph, size);
    const QMutexLocker lock(&cache.mutex);
    // Bounded all the same, should a screen ask for many sizes.
    if (cache.glyphs.size() >= 512)
        cache.glyphs.clear();
    cache.glyphs.insert(key, drawn);
    return drawn;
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
    // A copy of the shared glyph, which the tint below must not change.
    QImage image = cachedGlyph(glyphFor(name), size).copy();
    {
        // Tint: keep the glyph's coverage, take the colour.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return image;
}

KivoIcons *KivoIcons::create(QQmlEngine *, QJSEngine *)
{
    return new KivoIcons;
}
