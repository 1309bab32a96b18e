/*
 * Loads the kit gallery on a test desktop and compares pixels of a page grab with the palette's
 * colours in each appearance. A message handler, installed before the gallery is built, gathers
 * QML warnings in a shared list; appearance() empties it first and expects it to be empty still
 * after the grab. The places to probe come from named items through centreLeft() and are scaled to
 * device pixels when read. Desktop and gallery live through all the slots, so a preference set by
 * one row stays until the next sets its own.
 */
#include "Kivo/gallery/KitGallery.h"
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/KivoPalette.h"
#include "tests/Kivo/support/TestDesktop.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
QStringList &qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

QtMessageHandler previousHandler = nullptr;

// Keeps warnings and anything more serious that QML raised, told by the category or, for other
// categories, by a .qml file named in the text. Kept or not, the message goes on to the previous
// handler, so the log stays complete.
void collectQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg
        && (category == QLatin1String("qml") || category == QLatin1String("js")
            || message.contains(QLatin1String(".qml"))))
        qmlWarnings() << message;
    previousHandler(type, context, message);
}

// Lays a translucent colour over an opaque one. Black at 0.07 over white gives 0.93 in each
// channel, about 237 of 255.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Compares channel by channel and ignores alpha. With the default tolerance 100 matches 103 but
// not 104.
bool close(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
        && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance;
}
} // namespace

// The kit gallery loads cleanly in both appearances and draws each with the
// palette's colours (probed on flat areas; fonts differ between machines).
class TestKitGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void appearance_data();
    void appearance();
    void copyButtonCopiesConcealed();
    void cleanupTestCase();

private:
    // Gives a null point when no item has that name, which callers must check before they probe.
    // The inset counts from the item's left edge, at half its height.
    QPoint centreLeft(const char *objectName, int inset) const;

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<KitGallery> m_gallery;
};

void TestKitGallery::initTestCase()
{
    previousHandler = qInstallMessageHandler(collectQmlWarnings);
    m_desktop = std::make_unique<TestDesktop>();
    m_gallery = std::make_unique<KitGallery>();
    QVERIFY(m_gallery->isLoaded());
}

void TestKitGallery::cleanupTestCase()
{
    // The gallery's copy button writes to the desktop's copier, so the gallery goes first. The
    // handler is put back last and still sees messages from the teardown.
    m_gallery.reset();
    m_desktop.reset();
    qInstallMessageHandler(previousHandler);
}

QPoint TestKitGallery::centreLeft(const char *objectName, int inset) const
{
    auto *item = m_gallery->window()->findChild<QQuickItem *>(QLatin1String(objectName));
    if (!item)
        return {};
    const QPointF point = item->mapToScene(QPointF(inset, item->height() / 2));
    return point.toPoint();
}

void TestKitGallery::appearance_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << "light" << false;
    QTest::newRow("dark") << "dark" << true;
    QTest::newRow("system (light desktop)") << "system" << false;
}

void TestKitGallery::appearance()
{
    QFETCH(QString, preference);
    QFETCH(bool, dark);
    // Drops what came in earlier, so a row answers only for its own change of preference and its
    // own grab.
    qmlWarnings().clear();
    m_desktop->services().preference()->setStoredText(preference);
    const QImage page = m_gallery->grabWholePage();
    QVERIFY(!page.isNull());
    QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join(u'\n')));

    const qreal ratio = page.devicePixelRatio();
    // Takes logical positions and reads device pixels: at a ratio of 2, (50, 3) reads (100, 6).
    const auto pixel = [&page, ratio](QPoint point) {
        return page.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
    };

    // The window's toolkit palette follows too (menus, selections, the controls' own parts).
    auto *palette = m_gallery->window()->property("palette").value<QObject *>();
    QVERIFY(palette);
    QCOMPARE(palette->property("window").value<QColor>(),
        KivoPalette::color(KivoPalette::Role::BackgroundTop, dark));
    QCOMPARE(
        palette->property("highlight").value<QColor>(), KivoPalette::color(KivoPalette::Role::Accent, dark));

    // The backdrop's top, in the page margin.
    const QColor top = KivoPalette::color(KivoPalette::Role::BackgroundTop, dark);
    const QColor backdrop = pixel(QPoint(int(m_gallery->window()->width()) / 2, 3));
    QVERIFY2(close(backdrop, top, 4), qPrintable(backdrop.name() + " vs " + top.name()));

    // The accent button's fill, left of its label.
    const QPoint button = centreLeft("accentButton", 5);
    QVERIFY(!button.isNull());
    const QColor accent = KivoPalette::color(KivoPalette::Role::Accent, dark);
    QVERIFY2(close(pixel(button), accent), qPrintable(pixel(button).name() + " vs " + accent.name()));

    // The tinted card: the accent at 7 % over the backdrop beside it.
    const QPoint card = centreLeft("tintedCard", 6);
    QVERIFY(!card.isNull());
    // The card is probed 6 inside its left edge, so 10 further left is 4 outside it, on the bare
    // backdrop.
    const QColor beside = pixel(card - QPoint(10, 0));
    QColor tint = accent;
    tint.setAlphaF(0.07f);
    const QColor expected = over(tint, beside);
    QVERIFY2(close(pixel(card), expected), qPrintable(pixel(card).name() + " vs " + expected.name()));
    // The check above could pass with no card drawn: where accent and backdrop are 30 apart, 7 %
    // shifts a channel by about 2, within the tolerance of 3.
    QVERIFY(!close(pixel(card), beside, 1));
}

void TestKitGallery::copyButtonCopiesConcealed()
{
    auto *button = m_gallery->window()->findChild<QQuickItem *>(QStringLiteral("accentButton"));
    QVERIFY(button);
    // Emits the signal directly, so the button's place on the page doesn't matter.
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QCOMPARE(m_desktop->copier().copies, QStringList { QStringLiteral("492039") });
}

int main(int argc, char **argv)
{
    // The platform is chosen when the application object is built, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestKitGallery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kitgallery.moc"
