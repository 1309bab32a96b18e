/*
 * Renders icons by name with KivoIcons and judges the results by their pixels, since no reference
 * pictures are stored. One helper counts the covered pixels and compares their colour with the
 * tint, and the colour tests build on it. The other tests compare whole images, probe single
 * pixels or read alpha alone. The last one goes through the image provider instead, with an id
 * taken from the URL that KivoIcons builds.
 */
#include "Kivo/qml/kit/KivoIconProvider.h"
#include "Kivo/qml/kit/KivoIcons.h"

#include <QtTest>

namespace {
// Pixels with any coverage, and whether all of them have the colour's hue.
int inkedPixels(const QImage &image, const QColor &color, bool *allInColor = nullptr)
{
    int count = 0;
    bool inColor = true;
    // ARGB32 keeps the colour channels unmultiplied by alpha, so a half-covered edge pixel can
    // still be compared with the tint itself.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++count;
            // Faint pixels count as ink but are not judged by colour: at low alpha, rounding in
            // premultiplied drawing can shift a channel far. Above 200 a difference of 2 is enough
            // to absorb it.
            if (pixel.alpha() > 200
                && (qAbs(pixel.red() - color.red()) > 2 || qAbs(pixel.green() - color.green()) > 2
                    || qAbs(pixel.blue() - color.blue()) > 2))
                inColor = false;
        }
    }
    // An image without a pixel above alpha 200 also reports true, so callers check the count as
    // well.
    if (allInColor)
        *allInColor = inColor;
    return count;
}
} // namespace

class TestKivoIcons : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the _data slot first and then calls the slot of the same name once per row.
    void everyNameRenders_data();
    void everyNameRenders();
    void unknownNamesDrawTheFallback();
    void oneGlyphInManyColours();
    void lettersAreCutOut();
    void providerReadsColourAndSize();
};

void TestKivoIcons::everyNameRenders_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = KivoIcons::names();
    // A floor and not an exact count: icons can be added freely, but a list that loads short fails
    // here instead of just producing fewer rows.
    QVERIFY(names.size() >= 40);
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestKivoIcons::everyNameRenders()
{
    QFETCH(QString, name);
    QVERIFY(KivoIcons::isKnown(name));
    const QColor tint(0xE8, 0x50, 0x1F);
    const QImage image = KivoIcons::render(name, QSize(34, 34), tint);
    QCOMPARE(image.size(), QSize(34, 34));
    bool inColor = false;
    const int inked = inkedPixels(image, tint, &inColor);
    // Together the two bounds reject a blank image and a solid square: of 34 * 34 = 1156 pixels,
    // at least 21 must be inked and at least one must stay clear.
    QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
    QVERIFY(inked < 34 * 34);
    QVERIFY(inColor);
}

void TestKivoIcons::unknownNamesDrawTheFallback()
{
    const QImage fallback = KivoIcons::render(QStringLiteral("lock.shield.fill"), QSize(20, 20), Qt::black);
    for (const QString &unknown :
        { QStringLiteral("not.a.symbol"), QString(), QStringLiteral("Lock.Shield.Fill") }) {
        // An unknown name still gives a picture, so isKnown is the way to tell it apart. The third
        // name differs from a real one only in its capitals, which makes the lookup
        // case-sensitive.
        QVERIFY(!KivoIcons::isKnown(unknown));
        QCOMPARE(KivoIcons::render(unknown, QSize(20, 20), Qt::black), fallback);
    }
}

// A glyph is drawn once per size and tinted per colour: each colour still
// gets the glyph in that colour alone, and tinting never changes the glyph
// the next colour starts from.
void TestKivoIcons::oneGlyphInManyColours()
{
    for (const QString &name : { QStringLiteral("cube.fill"), QStringLiteral("g.circle.fill") }) {
        const QColor red(0xE0, 0x20, 0x20);
        const QColor blue(0x20, 0x40, 0xE0);
        const QImage first = KivoIcons::render(name, QSize(15, 15), red);
        const QImage other = KivoIcons::render(name, QSize(15, 15), blue);
        bool inColor = false;
        // Coverage depends on the glyph and the size, so two opaque colours must ink the same
        // number of pixels.
        QCOMPARE(inkedPixels(other, blue, &inColor), inkedPixels(first, red));
        QVERIFY(inColor);
        QCOMPARE(KivoIcons::render(name, QSize(15, 15), red), first);
        // Another size is its own drawing.
        QCOMPARE(KivoIcons::render(name, QSize(30, 30), red).size(), QSize(30, 30));
        // Translucent colours keep their alpha over the glyph's coverage.
        const QImage faint = KivoIcons::render(name, QSize(15, 15), QColor(0, 0, 0, 128));
        // Opaque black has the glyph's bare coverage as its alpha, which makes it the upper limit
        // for the translucent copy.
        const QImage solid = KivoIcons::render(name, QSize(15, 15), Qt::black);
        int maximum = 0;
        for (int y = 0; y < faint.height(); ++y) {
            for (int x = 0; x < faint.width(); ++x) {
                maximum = qMax(maximum, qAlpha(faint.pixel(x, y)));
                QVERIFY(qAlpha(faint.pixel(x, y)) <= qAlpha(solid.pixel(x, y)));
            }
        }
        // A fully covered pixel takes the colour's own alpha, 255 becoming 128, so the maximum is
        // exact as long as the glyph has one such pixel at this size.
        QCOMPARE(maximum, 128);
    }
}

void TestKivoIcons::lettersAreCutOut()
{
    // A letter circle: filled round its edge, the letter clear inside it.
    for (const QString &name : { QStringLiteral("g.circle.fill"), QStringLiteral("h.circle.fill"),
             QStringLiteral("v.circle.fill") }) {
        const QImage image = KivoIcons::render(name, QSize(64, 64), Qt::black);
        QCOMPARE(image.pixelColor(32, 6).alpha(), 255);
        int holes = 0;
        // The window is the inner 40 by 40 pixels. The comparison adds 1 for a fully transparent
        // pixel, so antialiased letter edges do not count as holes.
        for (int y = 12; y < 52; ++y)
            for (int x = 12; x < 52; ++x)
                holes += image.pixelColor(x, y).alpha() == 0;
        QVERIFY2(holes > 60, qPrintable(name + QString::number(holes)));
    }
    const QImage h = KivoIcons::render(QStringLiteral("h.circle.fill"), QSize(64, 64), Qt::black);
    QCOMPARE(h.pixelColor(32, 32).alpha(), 0); // the H's bar
}

void TestKivoIcons::providerReadsColourAndSize()
{
    KivoIconProvider provider;
    QSize size;
    // The engine strips the scheme and the provider's name before it calls requestImage, so the
    // test cuts the same prefix off.
    const QString id = KivoIcons::source(QStringLiteral("checkmark"), QColor(0x1A, 0x9A, 0x55, 0x80))
                           .mid(QStringLiteral("image://kivoicon/").size());
    // Alpha comes last in the id: red 1a, green 9a, blue 55, alpha 80. QColor's own eight-digit
    // form puts alpha first.
    QCOMPARE(id, QStringLiteral("1a9a5580/checkmark"));
    // A height of 0 means that only the width was asked for, and the provider then makes a square:
    // 24 by 0 gives 24 by 24.
    const QImage image = provider.requestImage(id, &size, QSize(24, 0));
    QCOMPARE(size, QSize(24, 24));
    int maxAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            maxAlpha = qMax(maxAlpha, image.pixelColor(x, y).alpha());
    // The colour's alpha is 0x80, or 128. The range 113 to 129 leaves room for a stroke without
    // full coverage and for rounding up by one.
    QVERIFY(maxAlpha > 0x70 && maxAlpha <= 0x81);
}

QTEST_MAIN(TestKivoIcons)
#include "tst_kivoicons.moc"
