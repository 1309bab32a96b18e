/*
 * Builds kit components from short QML snippets and checks the sizes, colours, drawings and clicks
 * that come out. initTestCase() runs first and readies the one engine that the slots share; a slot
 * then hands its snippet to make() and owns the resulting object until it ends. Sizes and colours
 * are read as properties, while the arc tests show a window and read pixels from a grab. Where a
 * component fades, the check waits with a QTRY macro; a plain check right after a change means
 * that the change must take effect at once.
 */
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoPalette.h"
#include "tests/Kivo/support/DrawnText.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Brings the statically linked plugin into the test. The "import Kivo" that make() puts before a
// snippet depends on it.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

// The kit's QML components: the geometry and colours the screens rely on.
class TestKitComponents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonPadding_data();
    void buttonPadding();
    void disabledWinsOverPressed();
    void pinBadge_data();
    void pinBadge();
    void pinBadgeMadeOnlyWhileShown();
    void countdownRing_data();
    void countdownRing();
    void countdownRingFollowsAppearanceAtOnce();
    void countdownArc_data();
    void countdownArc();
    void ringsThatLookAlikeShareADrawing();
    void tintedCard();
    void fieldWarning();
    void toolbarButtonMatchesGlassButton_data();
    void toolbarButtonMatchesGlassButton();
    void toolbarButtonClicks();
    void searchFieldMatchesTextField();
    void hoverHintMadeOnlyWhileShown();
    void textDrawnLiterally_data();
    void textDrawnLiterally();
    void vaultScrollBarAttachesToItsGrid();

private:
    // Returns null, after printing the errors, when the snippet can't be compiled or created.
    // Otherwise the caller owns the object.
    std::unique_ptr<QObject> make(const QByteArray &qml);
    // One engine serves the whole class, so QML singletons such as KivoPalette carry their state
    // from one slot to the next. The objects from make() are locals of the slots and are gone
    // before the engine is.
    QQmlEngine m_engine;
};

// The graphics API has to be chosen before the first QQuickWindow exists, and the import path has
// to be known before the first snippet is compiled, so both are settled here, ahead of the other
// slots.
void TestKitComponents::initTestCase()
{
    // The scene graph many desktops and every test session draw with.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(m_engine);
}

// The two imports come before the snippet. A snippet may therefore start with further imports, as
// the ones with a Window do, followed by its root object.
std::unique_ptr<QObject> TestKitComponents::make(const QByteArray &qml)
{
    QQmlComponent component(&m_engine);
    // The URL gives the snippet a base for relative paths and a name in error messages.
    component.setData(
        "import QtQuick\nimport Kivo\n" + qml, QUrl(QStringLiteral("qrc:/tst_kitcomponents.qml")));
    std::unique_ptr<QObject> object(component.create());
    // The component holds the reasons for a failure and dies on return, so they are printed here.
    if (!object)
        qWarning() << component.errorString();
    return object;
}

void TestKitComponents::buttonPadding_data()
{
    QTest::addColumn<QByteArray>("qml");
    // Left and right padding added together: a button with 16 on either side would count as 32.
    QTest::addColumn<double>("padding");
    QTest::newRow("accent") << QByteArray("AccentButton { text: \"Sign In\" }") << 32.0;
    QTest::newRow("glass") << QByteArray("GlassButton { text: \"Cancel\" }") << 28.0;
    QTest::newRow("compact glass") << QByteArray("GlassButton { text: \"Show\"; isCompact: true }") << 20.0;
    QTest::newRow("link") << QByteArray("LinkButton { text: \"Forgot password?\" }") << 0.0;
}

void TestKitComponents::buttonPadding()
{
    QFETCH(QByteArray, qml);
    QFETCH(double, padding);
    auto button = make(qml);
    QVERIFY(button);
    auto *label = button->property("contentItem").value<QQuickItem *>();
    QVERIFY(label);
    // Taking the label's own width off the button's leaves only the padding, so the result doesn't
    // depend on the font of the machine.
    QCOMPARE(button->property("implicitWidth").toDouble() - label->implicitWidth(), padding);
}

void TestKitComponents::disabledWinsOverPressed()
{
    for (const QByteArray type : { "AccentButton", "GlassButton", "LinkButton" }) {
        // Both states hold at once here. The pressed opacities checked further down are 0.7, 0.6
        // and 0.82, so 0.45 shows that the disabled look has won.
        auto button = make(type + " { text: \"Go\"; enabled: false; down: true }");
        QVERIFY(button);
        QCOMPARE(button->property("opacity").toDouble(), 0.45);
    }
    // The glass and link styles change at once when pressed.
    auto glass = make("GlassButton { text: \"Go\"; down: true }");
    QCOMPARE(glass->property("opacity").toDouble(), 0.7);
    auto link = make("LinkButton { text: \"Go\"; down: true }");
    QCOMPARE(link->property("opacity").toDouble(), 0.6);
    // The accent style fades to 0.82.
    auto accent = make("AccentButton { text: \"Go\" }");
    // Set after creation, unlike the two above, so that the opacity has a value to fade from.
    accent->setProperty("down", true);
    QTRY_COMPARE(accent->property("opacity").toDouble(), 0.82);
}

void TestKitComponents::pinBadge_data()
{
    QTest::addColumn<double>("tile");
    QTest::addColumn<double>("badge");
    // The badge is 0.42 of the tile, but at least 12. A tile of 34 gives 14.28; one of 20 would
    // give 8.4 and gets 12 instead.
    QTest::newRow("20: the smallest badge") << 20.0 << 12.0;
    QTest::newRow("34: the entry card's") << 34.0 << 14.28;
}

void TestKitComponents::pinBadge()
{
    QFETCH(double, tile);
    QFETCH(double, badge);
    auto item = make("ProviderTile { isPinned: true; size: " + QByteArray::number(tile) + " }");
    QVERIFY(item);
    auto *pin = item->findChild<QQuickItem *>(QStringLiteral("pinBadge"));
    QVERIFY(pin);
    QVERIFY(qAbs(pin->width() - badge) < 1e-9);
    // Straddles the top-trailing corner.
    QVERIFY(qAbs(pin->x() - (tile - badge + tile * 0.16)) < 1e-9);
    // The badge sticks out by 0.16 of the tile at the top and at the right. For a tile of 34 that
    // is 5.44, which puts it at x = 34 - 14.28 + 5.44 = 25.16 and y = -5.44.
    QVERIFY(qAbs(pin->y() + tile * 0.16) < 1e-9);
    item->setProperty("isPinned", false);
    // The badge fades before it is hidden, so its visibility can't be checked at once.
    QTRY_VERIFY(!pin->isVisible());

    auto small = make("PinBadge { size: 10 }");
    QCOMPARE(small->property("ringWidth").toDouble(), 1.5);
}

// Few entries are pinned: a tile makes its badge when pinned and lets it go
// once it has faded out, and the badge pops in and fades out both ways.
void TestKitComponents::pinBadgeMadeOnlyWhileShown()
{
    auto tile = make("ProviderTile { size: 34 }");
    QVERIFY(tile);
    auto *badge = tile->findChild<QQuickItem *>(QStringLiteral("pinBadge"));
    QVERIFY(badge);
    // The item named pinBadge stays for as long as the tile; what comes and goes is the object in
    // its "item" property. That is read anew on each call, because a kept pointer would dangle
    // once the badge is let go.
    const auto made = [badge] { return badge->property("item").value<QQuickItem *>(); };
    QVERIFY(!made());

    tile->setProperty("isPinned", true);
    QVERIFY(made());
    // The badge is there at once but not yet visible. An opacity of 1 at this point would mean
    // that it skipped its fade.
    QCOMPARE(badge->opacity(), 0.0);
    QTRY_COMPARE(badge->opacity(), 1.0);
    QTRY_VERIFY(qAbs(badge->scale() - 1) < 0.01);

    tile->setProperty("isPinned", false);
    // Right after unpinning, the badge is still there at full opacity: were it let go now, nothing
    // would be left to fade out.
    QVERIFY(made());
    QCOMPARE(badge->opacity(), 1.0);
    QTRY_VERIFY(!made());
    QCOMPARE(badge->opacity(), 0.0);
    QVERIFY(!badge->isVisible());
}

void TestKitComponents::countdownRing_data()
{
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<double>("lineWidth");
    // The line is 0.12 of the size, but at least 2. A ring of 20 gets 2.4, while 14 would give
    // 1.68 and 10 would give 1.2, so both get 2.
    QTest::newRow("full period") << 30 << 30 << 20.0 << 1.0 << false << 2.4;
    QTest::newRow("6 left") << 6 << 30 << 20.0 << 0.2 << false << 2.4;
    // The warning begins at 5 left; the row above, with 6, is still without it.
    QTest::newRow("5 left warns") << 5 << 30 << 20.0 << 1.0 / 6 << true << 2.4;
    // A total of zero or less gives progress 0, with no division by it. The warning looks at what
    // remains and not at the total, so 12 left stays calm here and 3 left warns in the next row.
    QTest::newRow("total 0") << 12 << 0 << 14.0 << 0.0 << false << 2.0;
    QTest::newRow("negative total") << 3 << -5 << 14.0 << 0.0 << true << 2.0;
    QTest::newRow("small ring") << 20 << 30 << 10.0 << 2.0 / 3 << false << 2.0;
}

void TestKitComponents::countdownRing()
{
    QFETCH(int, remaining);
    QFETCH(int, total);
    QFETCH(double, size);
    QFETCH(double, progress);
    QFETCH(bool, warning);
    QFETCH(double, lineWidth);
    auto ring = make(QStringLiteral("CountdownRing { remaining: %1; total: %2; size: %3 }")
                         .arg(remaining)
                         .arg(total)
                         .arg(size)
                         .toUtf8());
    QVERIFY(ring);
    QVERIFY(qAbs(ring->property("progress").toDouble() - progress) < 1e-9);
    QCOMPARE(ring->property("warning").toBool(), warning);
    QVERIFY(qAbs(ring->property("lineWidth").toDouble() - lineWidth) < 1e-9);
    const QColor expected = KivoPalette::color(
        warning ? KivoPalette::Role::RingWarning : KivoPalette::Role::RingProgress, false);
    // The turn to the warning colour fades, so the final colour may take a while to arrive.
    QTRY_COMPARE(ring->property("ringColor").value<QColor>(), expected);
}

// A change of appearance repaints the ring at once; only the turn to the
// warning colour fades.
void TestKitComponents::countdownRingFollowsAppearanceAtOnce()
{
    auto ring = make("CountdownRing { remaining: 20; total: 30 }");
    QVERIFY(ring);
    // A property of a small helper object hands C++ the palette singleton of this engine, the same
    // one the ring's colours follow.
    auto holder = make("QtObject { property QtObject palette: KivoPalette }");
    QVERIFY(holder);
    auto *palette = qobject_cast<KivoPalette *>(holder->property("palette").value<QObject *>());
    QVERIFY(palette);
    // The palette outlives this slot, and later slots expect the light colours. The guard also
    // runs when a failed check returns early, and it runs before holder is destroyed.
    const auto restore = qScopeGuard([palette] { palette->setDark(false); });
    palette->setDark(true);
    QCOMPARE(ring->property("ringColor").value<QColor>(),
        KivoPalette::color(KivoPalette::Role::RingProgress, true));

    ring->setProperty("remaining", 5);
    // No events are handled between the change and this read, so finding the full warning colour
    // already would mean that there is no fade.
    QVERIFY(ring->property("ringColor").value<QColor>()
        != KivoPalette::color(KivoPalette::Role::RingWarning, true));
    QTRY_COMPARE(ring->property("ringColor").value<QColor>(),
        KivoPalette::color(KivoPalette::Role::RingWarning, true));
}

void TestKitComponents::countdownArc_data()
{
    // A ring of 40 at (10, 10) with a 6 wide line: its middle runs on a circle
    // of radius 17 round (30, 30). Each row names a pixel and what covers it.
    QTest::addColumn<double>("progress");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("covered");
    // The line covers the radii from 14 to 20. The centre of pixel (42, 17) is 12.5 right of and
    // 12.5 above the middle, about 17.7 out and an eighth of a turn from the top, so a quarter
    // covers it.
    QTest::newRow("a quarter: clockwise from the top") << 0.25 << QPoint(42, 17) << "progress";
    // A quarter ends at (47, 30), and its round end reaches 3 further. The centre of (46, 31) is
    // about 1.6 from that point and is covered; the centre of (46, 35) is about 5.5 away and shows
    // the track.
    QTest::newRow("a quarter: a round end past 3 o'clock") << 0.25 << QPoint(46, 31) << "progress";
    QTest::newRow("a quarter: the track after the end") << 0.25 << QPoint(46, 35) << "track";
    QTest::newRow("a quarter: the track below") << 0.25 << QPoint(29, 47) << "track";
    QTest::newRow("a quarter: the track before the top") << 0.25 << QPoint(17, 17) << "track";
    QTest::newRow("a quarter: the middle stays clear") << 0.25 << QPoint(29, 29) << "nothing";
    QTest::newRow("half: down the right side") << 0.5 << QPoint(47, 29) << "progress";
    QTest::newRow("half: not the left") << 0.5 << QPoint(12, 29) << "track";
    QTest::newRow("full: the left too") << 1.0 << QPoint(12, 29) << "progress";
    QTest::newRow("empty: no arc at all") << 0.0 << QPoint(42, 17) << "track";
    // A line of no length with round ends would still leave a dot of radius 3 at the top, which
    // this pixel would catch.
    QTest::newRow("empty: no dot at the top") << 0.0 << QPoint(29, 12) << "track";
}

// The ring as the scene graph draws it: the track in full, the progress arc
// from the top clockwise with round ends.
void TestKitComponents::countdownArc()
{
    QFETCH(double, progress);
    QFETCH(QPoint, pixel);
    QFETCH(QString, covered);
    auto window = make(QStringLiteral(R"(
import QtQuick.Window
Window {
    width: 60; height: 60; visible: true; color: "white"
    CountdownArc {
        x: 10; y: 10; width: 40; height: 40; lineWidth: 6; progress: %1
        trackColor: "blue"; progressColor: "red"
    }
})")
                           .arg(progress)
                           .toUtf8());
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    const QImage image = quickWindow->grabWindow();
    QVERIFY(!image.isNull());
    // The grab holds device pixels, without saying their ratio.
    const int scale = image.width() / quickWindow->width();
    // Reads the middle of the device pixels that make up one logical pixel: at a scale of 2, (42,
    // 17) becomes (85, 35).
    const QColor color = image.pixelColor(pixel * scale + QPoint(scale / 2, scale / 2));
    // Red and blue are given some slack for blended pixels, while "nothing" needs exact white. A
    // colour that fits none of these goes on by its own name, so that a failed comparison prints
    // it.
    const QString seen = color.red() > 200 && color.green() < 60 && color.blue() < 60
        ? QStringLiteral("progress")
        : color.blue() > 200 && color.red() < 60 && color.green() < 60 ? QStringLiteral("track")
        : color == QColor(Qt::white)                                   ? QStringLiteral("nothing")
                                                                       : color.name();
    QCOMPARE(seen, covered);
}

// Rings that look alike share one drawing; one that changes is drawn anew, and
// its twin keeps its own look.
void TestKitComponents::ringsThatLookAlikeShareADrawing()
{
    auto window = make(R"(
import QtQuick.Window
Window {
    width: 120; height: 60; visible: true; color: "white"
    property alias first: first
    property alias second: second
    CountdownArc {
        id: first
        x: 10; y: 10; width: 40; height: 40; lineWidth: 6; progress: 0.5
        trackColor: "blue"; progressColor: "red"
    }
    CountdownArc {
        id: second
        x: 70; y: 10; width: 40; height: 40; lineWidth: 6; progress: 0.5
        trackColor: "blue"; progressColor: "red"
    }
})");
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    auto *second = window->property("second").value<QObject *>();
    // The left side of each ring, in device pixels.
    const auto leftSide = [quickWindow](int ringX) {
        const QImage image = quickWindow->grabWindow();
        const int scale = image.width() / quickWindow->width();
        return image.pixelColor(QPoint(ringX + 4, 29) * scale + QPoint(scale / 2, scale / 2));
    };
    // Half the progress runs down the right side, so the left of both rings starts out as track.
    QCOMPARE(leftSide(10), QColor(Qt::blue));
    QCOMPARE(leftSide(70), QColor(Qt::blue));
    // From here on only the second ring changes. Were the shared drawing altered in place, the
    // first ring would change with it, which is why its blue is checked again after each step.
    second->setProperty("progress", 1.0);
    QTRY_COMPARE(leftSide(70), QColor(Qt::red));
    QCOMPARE(leftSide(10), QColor(Qt::blue));
    second->setProperty("progress", 0.5);
    second->setProperty("trackColor", QColor(Qt::green));
    QTRY_COMPARE(leftSide(70), QColor(Qt::green));
    QCOMPARE(leftSide(10), QColor(Qt::blue));
    // A 2 wide line covers only the radii from 18 to 20. The probed pixel, 15.5 out, was on the 6
    // wide line and now shows the window behind.
    second->setProperty("lineWidth", 2);
    // A thinner line leaves the old line's outer pixels clear.
    QTRY_COMPARE(leftSide(70), QColor(Qt::white));
    QCOMPARE(leftSide(10), QColor(Qt::blue));
}

void TestKitComponents::tintedCard()
{
    auto tinted = make("CardBackground { tint: \"#e8501f\" }");
    const QColor fill = tinted->property("color").value<QColor>();
    const QColor border = tinted->property("border").value<QObject *>()->property("color").value<QColor>();
    // rgb() leaves the alpha out, so the colour and its opacity are checked apart. The slack of
    // 0.005 is a little more than one step of an 8-bit alpha, about 0.004.
    QCOMPARE(fill.rgb(), QColor(0xE8, 0x50, 0x1F).rgb());
    QVERIFY(qAbs(fill.alphaF() - 0.07) < 0.005);
    QVERIFY(qAbs(border.alphaF() - 0.45) < 0.005);

    auto plain = make("CardBackground {}");
    QCOMPARE(
        plain->property("color").value<QColor>(), KivoPalette::color(KivoPalette::Role::CardFill, false));
}

void TestKitComponents::fieldWarning()
{
    auto border = make("FieldBorder { showsWarning: true }");
    // The border is an object of its own, so reaching its colour takes two property reads.
    const auto colorOf = [](QObject *item) {
        return item->property("border").value<QObject *>()->property("color").value<QColor>();
    };
    const QColor warning = colorOf(border.get());
    QCOMPARE(warning.rgb(), KivoPalette::color(KivoPalette::Role::Warning, false).rgb());
    QVERIFY(qAbs(warning.alphaF() - 0.55) < 0.005);
    border->setProperty("showsWarning", false);
    // Read without waiting: the border has to drop the warning at once.
    QCOMPARE(colorOf(border.get()), KivoPalette::color(KivoPalette::Role::Hairline, false));
}

void TestKitComponents::toolbarButtonMatchesGlassButton_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("symbol and label") << QStringLiteral("Import QR Code from Screen");
    // Without a label the glass button's Text is invisible. A RowLayout leaves invisible items out
    // along with their spacing, so only the symbol counts towards the width.
    QTest::newRow("symbol alone") << QString();
}

// The vault's toolbar once had glass buttons with a symbol and a label: the
// plain-item button keeps their size, so the toolbar looks as it did.
void TestKitComponents::toolbarButtonMatchesGlassButton()
{
    QFETCH(QString, label);
    // A single arg() call replaces both %1 markers, so the two buttons are sure to get the same
    // label.
    auto toolbar = make(QStringLiteral(R"(
import QtQuick.Layouts
Item {
    property Item plain: ToolbarButton { symbol: "qrcode.viewfinder"; text: "Import"; label: "%1" }
    property Item glass: GlassButton {
        id: glass
        text: "%1"
        leftPadding: 10
        contentItem: RowLayout {
            spacing: 6
            KivoSymbol { name: "qrcode.viewfinder"; size: 13 }
            Text { visible: glass.text.length > 0; text: glass.text; font: glass.font }
        }
    }
})")
                            .arg(label)
                            .toUtf8());
    QVERIFY(toolbar);
    auto *plain = toolbar->property("plain").value<QQuickItem *>();
    auto *glass = toolbar->property("glass").value<QQuickItem *>();
    // Implicit sizes are known without a window, so neither button has to be shown.
    QCOMPARE(plain->implicitWidth(), glass->implicitWidth());
    QCOMPARE(plain->implicitHeight(), glass->implicitHeight());
}

void TestKitComponents::toolbarButtonClicks()
{
    // A property only refers to the button and doesn't place it in the scene; setting its parent
    // to contentItem does, and without that no click would reach it.
    auto window = make(R"(
import QtQuick.Window
Window {
    width: 200; height: 60; visible: true
    property int clicks: 0
    property Item button: ToolbarButton { parent: contentItem; x: 10; y: 10; text: "Add"; symbol: "plus"; onClicked: ++clicks }
})");
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    auto *button = window->property("button").value<QQuickItem *>();
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();

    QTest::mouseClick(quickWindow, Qt::LeftButton, {}, centre);
    QCOMPARE(window->property("clicks").toInt(), 1);
    // Key events go to the item with the active focus. Space and Return then count as one click
    // each, which takes the total from 1 to 3.
    button->forceActiveFocus();
    QTest::keyClick(quickWindow, Qt::Key_Space);
    QTest::keyClick(quickWindow, Qt::Key_Return);
    QCOMPARE(window->property("clicks").toInt(), 3);

    // Disabling shows at once in the opacity, and the click that follows has to leave the count at
    // 3.
    button->setEnabled(false);
    QCOMPARE(button->opacity(), 0.45);
    QTest::mouseClick(quickWindow, Qt::LeftButton, {}, centre);
    QCOMPARE(window->property("clicks").toInt(), 3);
}

// The vault's search field once was a KivoTextField: the plain-item field
// keeps its height and shows its placeholder only while empty.
void TestKitComponents::searchFieldMatchesTextField()
{
    auto fields = make(R"(
Item {
    property Item plain: SearchField { placeholderText: "Search" }
    property Item controls: KivoTextField { placeholderText: "Search"; font: KivoFont.system(13); topPadding: 6; bottomPadding: 6 }
})");
    QVERIFY(fields);
    auto *plain = fields->property("plain").value<QQuickItem *>();
    auto *controls = fields->property("controls").value<QQuickItem *>();
    QCOMPARE(plain->implicitHeight(), controls->implicitHeight());

    // The placeholder is looked up by its text among the field's direct children. The pointer is
    // kept because the checks below follow the same item as the field is filled and emptied.
    QQuickItem *placeholder = nullptr;
    for (QQuickItem *child : plain->childItems()) {
        if (child->property("text").toString() == QLatin1String("Search"))
            placeholder = child;
    }
    QVERIFY(placeholder);
    QVERIFY(placeholder->isVisible());
    plain->setProperty("text", QStringLiteral("bank"));
    QVERIFY(!placeholder->isVisible());
    plain->setProperty("text", QString());
    QVERIFY(placeholder->isVisible());
}

// The tooltip and its Controls are made at the first hover, not before.
void TestKitComponents::hoverHintMadeOnlyWhileShown()
{
    // Both tip properties fall back to a plain value while hint.item is null, so they can be read
    // before the tooltip has been made.
    auto window = make(R"(
import QtQuick.Window
import QtQuick.Controls.Basic
Window {
    width: 200; height: 100; visible: true
    property alias hint: hint
    readonly property bool tipShown: hint.item ? hint.item.tip.visible : false
    readonly property string tipText: hint.item ? hint.item.tip.text : ""
    Item {
        width: 100; height: 40
        HoverHint { id: hint; text: "Click to copy the code"; delay: 0 }
    }
})");
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    auto *hint = window->property("hint").value<QObject *>();
    QVERIFY(!hint->property("item").value<QObject *>());

    // Setting the property takes the place of a real hover. The item has to be there at once,
    // while the tip inside it may take a moment to become visible.
    hint->setProperty("shown", true);
    QVERIFY(hint->property("item").value<QObject *>());
    QTRY_VERIFY(window->property("tipShown").toBool());
    QCOMPARE(window->property("tipText").toString(), QStringLiteral("Click to copy the code"));

    hint->setProperty("shown", false);
    // No wait here: hiding the hint has to let its item go at once.
    QVERIFY(!hint->property("item").value<QObject *>());
}

void TestKitComponents::textDrawnLiterally_data()
{
    // The rows refer to page.markup, and page is the id of the window that textDrawnLiterally()
    // wraps around them, so a row can't be loaded alone.
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<bool>("literal");
    QTest::newRow("accent button") << QByteArray("AccentButton { text: page.markup }") << true;
    QTest::newRow("busy accent button")
        << QByteArray("BusyAccentButton { text: page.markup; isBusy: true }") << true;
    QTest::newRow("glass button") << QByteArray("GlassButton { text: page.markup }") << true;
    QTest::newRow("link button") << QByteArray("LinkButton { text: page.markup }") << true;
    QTest::newRow("toolbar button") << QByteArray("ToolbarButton { text: page.markup }") << true;
    QTest::newRow("settings button") << QByteArray("SettingsButton { text: page.markup }") << true;
    QTest::newRow("settings tab") << QByteArray("SettingsTabButton { text: page.markup }") << true;
    QTest::newRow("panel footer button") << QByteArray("MenuTextButton { text: page.markup }") << true;
    QTest::newRow("check box") << QByteArray("EditorCheckBox { text: page.markup }") << true;
    QTest::newRow("picker") << QByteArray("EditorPicker { model: [page.markup] }") << true;
    QTest::newRow("search placeholder") << QByteArray("SearchField { placeholderText: page.markup }") << true;
    QTest::newRow("info note") << QByteArray("InfoNote { message: page.markup }") << true;
    QTest::newRow("notice") << QByteArray("NoticeCallout { message: page.markup }") << true;
    QTest::newRow("action note") << QByteArray("ActionNote { message: page.markup }") << true;
    QTest::newRow("settings hint") << QByteArray("SettingsHint { text: page.markup }") << true;
    // The alert opens itself and the hint below is set as shown with no delay, because the test
    // only waits for text and triggers nothing.
    QTest::newRow("alert") << QByteArray("KivoAlert { title: page.markup; message: page.markup; "
                                         "buttons: [{ text: page.markup, role: \"cancel\" }]; "
                                         "Component.onCompleted: open() }")
                           << true;
    QTest::newRow("hover hint") << QByteArray("HoverHint { text: page.markup; delay: 0; shown: true }")
                                << true;
    // What the measure tells apart.
    QTest::newRow("rich text") << QByteArray("Text { textFormat: Text.RichText; text: page.markup }")
                               << false;
}

// Text a kit component is given from outside is drawn as the characters it
// holds: a name with tags in it shows its tags, not bold type and a large
// fake code.
void TestKitComponents::textDrawnLiterally()
{
    QFETCH(QByteArray, qml);
    QFETCH(bool, literal);
    // The markup contains double quotes, so the QML string around it uses single ones. The row's
    // snippet lands inside the Item that fills the window.
    auto window = make(R"(
import QtQuick.Window
Window {
    id: page
    width: 640; height: 400; visible: true
    readonly property string markup: '<b>Bold</b> iPad<font size="6">000000</font>'
    Item {
        anchors.fill: parent
        )"
        + qml + R"(
    }
})");
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    const QString markup = window->property("markup").toString();
    // Searches the scene anew on each call. Looking for the markup within a text, not for an equal
    // text, leaves a component free to draw something around it.
    const auto drawingsOfMarkup = [&] {
        QList<DrawnText::Drawing> found;
        for (const DrawnText::Drawing &drawing : DrawnText::within(quickWindow->contentItem())) {
            if (drawing.text.contains(markup))
                found << drawing;
        }
        return found;
    };
    // Popups may need time to appear. The wait also makes sure that the loop below has something
    // to check, since it would pass on an empty list.
    QTRY_VERIFY(!drawingsOfMarkup().isEmpty());
    for (const DrawnText::Drawing &drawing : drawingsOfMarkup())
        QVERIFY2(drawing.literal == literal, qPrintable(drawing.text));
}

// The vault grid's scroll bar, made after the first frame, still attaches.
void TestKitComponents::vaultScrollBarAttachesToItsGrid()
{
    // The test for null matters: with nothing loaded and no scroll bar attached, both sides of the
    // comparison would be null and count as equal.
    auto view = make(R"(
import QtQuick.Controls.Basic
Item {
    width: 100; height: 100
    property alias loader: loader
    readonly property bool attached: loader.item !== null && grid.ScrollBar.vertical === loader.item
    Flickable { id: grid; anchors.fill: parent; contentHeight: 400 }
    Loader {
        id: loader
        Component.onCompleted: setSource("qrc:/qt/qml/Kivo/vault/VaultScrollBar.qml", { flickable: grid })
    }
})");
    QVERIFY(view);
    // setSource() passes the grid along as an initial property, and a Loader takes a local file
    // synchronously unless told otherwise, so the bar is expected to be attached by now.
    QVERIFY(view->property("attached").toBool());
}

QTEST_MAIN(TestKitComponents)
#include "tst_kitcomponents.moc"
