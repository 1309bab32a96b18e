/*
 * Builds each font from a system default, changing only its size and weight.
 */
#include "Kivo/qml/KivoTextStyles.h"

#include <QFontDatabase>
#include <QGuiApplication>

QFont KivoTextStyles::system(qreal pixelSize, int weight)
{
    QFont font = QGuiApplication::font();
    // Rounded to whole pixels and kept at 1 or more, since Qt rejects sizes of zero or less: 12.5
    // becomes 13.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont KivoTextStyles::monospaced(qreal pixelSize, int weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

KivoTextStyles *KivoTextStyles::create(QQmlEngine *, QJSEngine *)
{
    return new KivoTextStyles;
}
