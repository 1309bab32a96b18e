/*
 * Checks the mark first as geometry and then as painted images. The path tests use the 570 by 751
 * design box, or rectangles whose fit in it can be worked out by hand, and ask the path for
 * bounds, elements and containment. The image tests then read sizes and single pixels from the
 * menu bar picture and the app icon. The tests share no state, so they can run in any order.
 */
#include "Kivo/qml/kit/KivoMark.h"

#include <QtTest>

class TestKivoMark : public QObject
{
    Q_OBJECT

private slots:
    void designBoxGivesDesignPoints();
    void fitsAndCentres_data();
    void fitsAndCentres();
    void letterIsAHole_data();
    void letterIsAHole();
    void menuBarImage();
    void appIcon();
};

void TestKivoMark::designBoxGivesDesignPoints()
{
    // With a rectangle of exactly the design size the scale is 1 and the offset 0, so the returned
    // coordinates are the design's own.
    const QPainterPath path = KivoMark::path(QRectF(0, 0, 570, 751));
    // The odd-even rule is what opens the letter: a point inside both outlines is crossed an even
    // number of times and stays empty, whichever way the outlines run.
    QCOMPARE(path.fillRule(), Qt::OddEvenFill);
    QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(99, 296));
    QCOMPARE(QPointF(path.elementAt(1)), QPointF(99, 186));
    const QRectF bounds = path.boundingRect();
    QVERIFY(qAbs(bounds.left()) < 1e-6 && qAbs(bounds.top()) < 1e-6);
    QVERIFY(qAbs(bounds.right() - 570) < 1e-6 && qAbs(bounds.bottom() - 751) < 1e-6);
    // Two closed subpaths: the padlock and the letter.
    int moves = 0;
    // The element count includes curve control points, so subpaths are counted by their MoveTo
    // elements.
    for (int i = 0; i < path.elementCount(); ++i)
        moves += path.elementAt(i).type == QPainterPath::MoveToElement;
    QCOMPARE(moves, 2);
}

void TestKivoMark::fitsAndCentres_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("bounds");
    // The scale is the smaller of the two ratios. Here it is min(1000 / 570, 751 / 751) = 1, and
    // the spare width of 430 is split into 215 on either side.
    QTest::newRow("wider: as high, centred across") << QRectF(0, 0, 1000, 751) << QRectF(215, 0, 570, 751);
    // The scale is 285 / 570 = 0.5, so the height is 375.5 and half of the remaining 375.5 is
    // 187.75.
    QTest::newRow("narrower: as wide, centred down")
        << QRectF(0, 0, 285, 751) << QRectF(0, 187.75, 285, 375.5);
    // At a scale of 0.1 the mark fills the rectangle exactly, so only the origin can move it.
    QTest::newRow("offset origin") << QRectF(10, 20, 57, 75.1) << QRectF(10, 20, 57, 75.1);
}

void TestKivoMark::fitsAndCentres()
{
    QFETCH(QRectF, rect);
    QFETCH(QRectF, bounds);
    const QRectF actual = KivoMark::path(rect).boundingRect();
    // An absolute tolerance also works for edges at 0, where a relative comparison would accept
    // almost no deviation.
    QVERIFY2(qAbs(actual.left() - bounds.left()) < 1e-6 && qAbs(actual.top() - bounds.top()) < 1e-6
            && qAbs(actual.width() - bounds.width()) < 1e-6 && qAbs(actual.height() - bounds.height()) < 1e-6,
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(actual.left())
                       .arg(actual.top())
                       .arg(actual.width())
                       .arg(actual.height())));
}

void TestKivoMark::letterIsAHole_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("filled");
    // Points are in design units. This one lies inside the padlock's outline alone and is filled;
    // the next is also inside the letter's outline and so is empty.
    QTest::newRow("body, left of the letter") << QPointF(80, 520) << true;
    QTest::newRow("letter stem") << QPointF(190, 520) << false;
    QTest::newRow("letter upper arm") << QPointF(360, 400) << false;
    QTest::newRow("letter lower arm") << QPointF(380, 640) << false;
    QTest::newRow("body between the arms") << QPointF(400, 520) << true;
    QTest::newRow("shackle, left leg") << QPointF(140, 250) << true;
    QTest::newRow("inside the shackle") << QPointF(285, 200) << false;
    QTest::newRow("gap under the open leg") << QPointF(420, 260) << false;
    QTest::newRow("shackle top") << QPointF(285, 40) << true;
    QTest::newRow("outside a rounded corner") << QPointF(4, 300) << false;
}

void TestKivoMark::letterIsAHole()
{
    QFETCH(QPointF, point);
    QFETCH(bool, filled);
    QCOMPARE(KivoMark::path(QRectF(0, 0, 570, 751)).contains(point), filled);
}

void TestKivoMark::menuBarImage()
{
    const QImage image = KivoMark::menuBarImage(17, Qt::white);
    // The width follows from the height: 17 * 570 / 751 is about 12.9 and gives 13, while 22 gives
    // about 16.7 and so 17.
    QCOMPARE(image.size(), QSize(13, 17));
    QCOMPARE(KivoMark::menuBarImage(22, Qt::white).size(), QSize(17, 22));
    // Drawn in the caller's colour, on a transparent ground.
    bool sawInk = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are compared with the colour. The flag makes sure there was
            // at least one, since the loop would also pass on an empty image.
            if (pixel.alpha() == 255) {
                sawInk = true;
                QCOMPARE(pixel, QColor(Qt::white));
            }
        }
    }
    QVERIFY(sawInk);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void TestKivoMark::appIcon()
{
    const QImage icon = KivoMark::appIconImage(256);
    QCOMPARE(icon.size(), QSize(256, 256));
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0); // rounded corner
    // Top of the square: the light end of the gradient; the mark's body in ink.
    QVERIFY(qAbs(icon.pixelColor(128, 3).green() - 0x9A) < 12);
    // The body is a flat colour, so away from its edges the pixel must match exactly, without the
    // tolerance the gradient needs.
    const QColor body = icon.pixelColor(128 - 40, 150);
    QCOMPARE(body, QColor(0x0F, 0x0F, 0x0F));
    // The letter shows the orange through the body.
    const QColor letter = icon.pixelColor(108, 160);
    // Ink has a red value of only 15, so a letter painted over or filled in would fall far below
    // 200.
    QVERIFY2(letter.red() > 200, qPrintable(letter.name()));
}

QTEST_MAIN(TestKivoMark)
#include "tst_kivomark.moc"
