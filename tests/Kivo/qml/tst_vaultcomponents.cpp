// The vault's QML components as a screen uses them: what an entry card shows
// and offers, and how the code text picks its font.
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/vault/CodeScramble.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Pulls in the statically linked QML plugin, so that `import Kivo` in the snippets below can be
// resolved.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

class TestVaultComponents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardMenu_data();
    void cardMenu();
    void nextCodePreview_data();
    void nextCodePreview();
    void copyMarksTheCardForOneAndAHalfSeconds();
    void compactFontWhenTheLineDoesNotFit();
    void codeTextAnimatesOnlyOnScreen();
    void codeTextIsOneTextUntilItAnimates();
    void hintMadeAtTheFirstHover();
    void cardScreenshots();

private:
    std::unique_ptr<QObject> make(const QByteArray &qml);
    // One clock for the whole class. A wait that one test leaves armed is still there in the next,
    // so tests either run their waits out or compare counts before and after.
    std::shared_ptr<ManualSleeper> m_sleeper = std::make_shared<ManualSleeper>();
    std::unique_ptr<DesktopServices> m_services;
    // Declared last and so destroyed first, while the services and the sleeper still exist.
    QQmlEngine m_engine;
};

void TestVaultComponents::initTestCase()
{
    DesktopServices::Parts parts;
    // The components' waits then run on the sleeper the tests advance, not on real time.
    parts.sleeper = m_sleeper;
    m_services = std::make_unique<DesktopServices>(parts);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(m_engine);
}

std::unique_ptr<QObject> TestVaultComponents::make(const QByteArray &qml)
{
    QQmlComponent component(&m_engine);
    component.setData(
        "import QtQuick\nimport Kivo\n" + qml, QUrl(QStringLiteral("qrc:/tst_vaultcomponents.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning() << component.errorString();
    return object;
}

namespace {
// The texts of the menu's items that would show, separators as "-".
QStringList menuTexts(QObject *card)
{
    // The card makes its menu when it first opens it.
    QVariant made;
    // An untyped QML function returns a QVariant, so the menu has to be received as one and
    // unpacked. Without a menu the list stays empty, which fails each row of cardMenu, as they all
    // expect at least "Copy Code".
    QMetaObject::invokeMethod(card, "entryMenu", Q_RETURN_ARG(QVariant, made));
    auto *menu = made.value<QObject *>();
    QStringList texts;
    if (!menu)
        return texts;
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem *quickItem = nullptr;
        // The return type has to match the method's own, or the call fails and the item stays
        // null, to be skipped below.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, quickItem), Q_ARG(int, index));
        // The menu is not open: an item's own `shown` says whether it would be.
        if (!quickItem || (quickItem->property("shown").isValid() && !quickItem->property("shown").toBool()))
            continue;
        const QString text = quickItem->property("text").toString();
        // A separator is known by its class name, which carries the name of its QML type.
        texts << (QByteArray(quickItem->metaObject()->className()).contains("Separator") ? QStringLiteral("-")
                                                                                         : text);
    }
    return texts;
}
} // namespace

void TestVaultComponents::cardMenu_data()
{
    QTest::addColumn<QByteArray>("actions");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("read-only: copy alone") << QByteArray() << QStringList { "Copy Code" };
    QTest::newRow("delete only: a divider before it")
        << QByteArray("canDelete: true") << QStringList { "Copy Code", "-", "Delete Provider…" };
    QTest::newRow("everything, pinned")
        << QByteArray("canPin: true; canEdit: true; canDelete: true; isPinned: true")
        << QStringList { "Copy Code", "Unpin", "-", "Edit Provider…", "Delete Provider…" };
    // Pinning stands beside Copy Code without a divider. The divider belongs to editing and
    // deleting, which is why deleting alone brings one.
    QTest::newRow("pin only") << QByteArray("canPin: true") << QStringList { "Copy Code", "Pin to Top" };
}

void TestVaultComponents::cardMenu()
{
    QFETCH(QByteArray, actions);
    QFETCH(QStringList, items);
    // The row's actions are pasted into the braces as plain property settings; a property the row
    // leaves out keeps the card's default.
    auto card = make("EntryCard { code: \"123456\"; issuer: \"Bank\"; name: \"savings\"; " + actions + " }");
    QVERIFY(card);
    QCOMPARE(menuTexts(card.get()), items);
}

void TestVaultComponents::nextCodePreview_data()
{
    QTest::addColumn<QString>("nextCode");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("shows");
    QTest::newRow("last seconds") << "654321" << false << true;
    QTest::newRow("not the last seconds") << "" << false << false;
    QTest::newRow("copied: hidden") << "654321" << true << false;
}

void TestVaultComponents::nextCodePreview()
{
    QFETCH(QString, nextCode);
    QFETCH(bool, copied);
    QFETCH(bool, shows);
    auto card = make("EntryCard { code: \"123456\"; name: \"alice\" }");
    QVERIFY(card);
    // Made only once the card previews.
    QVERIFY(!card->findChild<QQuickItem *>(QStringLiteral("nextCodePreview")));
    // Set only now, so that the check above sees a card that has not previewed yet.
    card->setProperty("nextCode", nextCode);
    if (copied)
        QMetaObject::invokeMethod(card.get(), "copyCode");
    QCOMPARE(card->property("showsPreview").toBool(), shows);
    auto *preview = card->findChild<QQuickItem *>(QStringLiteral("nextCodePreview"));
    // A copied card may still hold the preview item made when nextCode was set a moment earlier,
    // so the item is looked for only where it should show.
    if (shows) {
        QVERIFY(preview);
        // The next code is split into groups of three, as the code itself is.
        QCOMPARE(preview->property("text").toString(), QStringLiteral("next 654 321"));
    }
    // The copied row has left its wait on the shared sleeper; two seconds run it out before the
    // next test.
    m_sleeper->advance(2);
}

void TestVaultComponents::copyMarksTheCardForOneAndAHalfSeconds()
{
    auto card = make("EntryCard { code: \"123456\"; name: \"alice\" }");
    QVERIFY(card);
    // The signal is reached by its name, because the card is known here only as a QObject and has
    // no C++ member to point at.
    QSignalSpy copies(card.get(), SIGNAL(copyRequested()));
    QMetaObject::invokeMethod(card.get(), "copyCode");
    QVERIFY(card->property("copied").toBool());
    m_sleeper->advance(1.0);
    // A second copy starts the wait again.
    QMetaObject::invokeMethod(card.get(), "copyCode");
    m_sleeper->advance(1.0);
    // Two seconds after the first copy but only one after the second. Had the first wait gone on,
    // the mark would be gone by now.
    QVERIFY(card->property("copied").toBool());
    // Now 1.6 s after the second copy, just past the second and a half.
    m_sleeper->advance(0.6);
    QVERIFY(!card->property("copied").toBool());
    QCOMPARE(copies.count(), 2);
    // A card that goes leaves no wait behind.
    QMetaObject::invokeMethod(card.get(), "copyCode");
    // Only the difference counts, because other objects may have waits on the shared sleeper. The
    // card must take away exactly its own.
    const int armed = m_sleeper->armedCount();
    card.reset();
    QCOMPARE(m_sleeper->armedCount(), armed - 1);
}

void TestVaultComponents::compactFontWhenTheLineDoesNotFit()
{
    auto text = make("DecryptingCodeText { code: \"12345678\"; hasCompactFont: true;"
                     " font: KivoFont.monospaced(22); compactFont: KivoFont.monospaced(18) }");
    QVERIFY(text);
    // 1000 is ample for eight digits and 40 far too narrow at size 22, so the result does not hang
    // on the exact widths of the font at hand.
    text->setProperty("availableWidth", 1000);
    QVERIFY(!text->property("usesCompactFont").toBool());
    text->setProperty("availableWidth", 40);
    QVERIFY(text->property("usesCompactFont").toBool());
    // Without a compact font, the one font always.
    text->setProperty("hasCompactFont", false);
    QVERIFY(!text->property("usesCompactFont").toBool());
}

void TestVaultComponents::codeTextAnimatesOnlyOnScreen()
{
    auto text = make("DecryptingCodeText { code: \"111111\" }");
    QVERIFY(text);
    auto *scramble = text->findChild<CodeScramble *>(QStringLiteral("codeScramble"));
    QVERIFY(scramble);
    // True from the start, although the item stands in no window; the test turns it off below
    // through visibleOnScreen.
    QVERIFY(scramble->isVisibleOnScreen());
    text->setProperty("code", QStringLiteral("123456"));
    QVERIFY(scramble->isAnimating());
    // Longer than a whole animation, the hold at its end included.
    m_sleeper->advance(2);
    QVERIFY(!scramble->isAnimating());
    text->setProperty("visibleOnScreen", false);
    text->setProperty("code", QStringLiteral("654321"));
    QVERIFY(!scramble->isAnimating());
    // Off screen the new code is in place at once, with the space between its groups as a
    // character of its own.
    QCOMPARE(scramble->characters().join(QString()), QStringLiteral("654 321"));
}

// A settled code is one Text; the row of glyphs exists only while the code
// animates, and the line keeps its size across the switches (a scrambling
// glyph may be wider than a digit, as it always was).
// A card's hint is made when the pointer first comes over it, and kept.
void TestVaultComponents::hintMadeAtTheFirstHover()
{
    auto window = make(R"(
import QtQuick.Window
Window {
    width: 400; height: 200; visible: true
    property alias card: card
    EntryCard { id: card; x: 20; y: 20; width: 340; code: "123456"; issuer: "Bank"; name: "savings" }
})");
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    // The pointer's moves are sent to the window, so it has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
    auto *card = window->property("card").value<QObject *>();
    QVERIFY(!card->findChild<QObject *>(QStringLiteral("copyHint")));

    QTest::mouseMove(quickWindow, QPoint(100, 50));
    // Asked for again and again, because the hover reaches the card through the event loop.
    QTRY_VERIFY(card->findChild<QObject *>(QStringLiteral("copyHint")));
    auto *hint = card->findChild<QObject *>(QStringLiteral("copyHint"));
    QCOMPARE(hint->property("text").toString(), QStringLiteral("Click to copy the code"));
    QVERIFY(hint->property("shown").toBool());

    // The card ends at x = 360 (20 + 340), so 390 is off it whatever its height.
    QTest::mouseMove(quickWindow, QPoint(390, 190));
    QTRY_VERIFY(!hint->property("shown").toBool());
    // The same object as before: leaving the card hides the hint and does not destroy it.
    QCOMPARE(card->findChild<QObject *>(QStringLiteral("copyHint")), hint);
}

// Follows one change of code through its stages: settled text, scrambling glyphs, glyphs locked
// in, settled text again. At each stage exactly one of the two forms is in use.
void TestVaultComponents::codeTextIsOneTextUntilItAnimates()
{
    // In a window: the row lays its glyphs out when the window polishes it.
    auto window = make(R"(
import QtQuick.Window
Window {
    width: 200; height: 60; visible: true
    DecryptingCodeText { objectName: "code"; code: "111111" }
})");
    QVERIFY(window);
    auto *text = window->findChild<QQuickItem *>(QStringLiteral("code"));
    QVERIFY(text);
    auto *scramble = text->findChild<CodeScramble *>(QStringLiteral("codeScramble"));
    auto *settled = text->findChild<QQuickItem *>(QStringLiteral("settledCode"));
    auto *scrambling = text->findChild<QQuickItem *>(QStringLiteral("scramblingCode"));
    QVERIFY(scramble && settled && scrambling);
    // The holder is there from the start, but its `item` is null while no row exists. It is read
    // anew on each call, because the row comes and goes with the animation.
    const auto glyphRow = [scrambling] { return scrambling->property("item").value<QQuickItem *>(); };
    const auto glyphTexts = [&glyphRow] {
        QStringList texts;
        if (QQuickItem *row = glyphRow()) {
            for (QQuickItem *glyph : row->childItems()) {
                // The row may have children that are not glyphs; QQuickText is the class behind
                // QML's Text.
                if (glyph->inherits("QQuickText"))
                    texts << glyph->property("text").toString();
            }
        }
        return texts;
    };
    QCOMPARE(settled->property("text").toString(), QStringLiteral("111 111"));
    QVERIFY(settled->isVisible());
    QVERIFY(!glyphRow());
    // The measure for the later stages, taken before anything has moved.
    const QSizeF settledSize(text->implicitWidth(), text->implicitHeight());
    QVERIFY(settledSize.width() > 0);

    text->setProperty("code", QStringLiteral("123456"));
    QVERIFY(scramble->isAnimating());
    QVERIFY(glyphRow());
    QVERIFY(!settled->isVisible());
    // Six digits and the space between the groups, which stands at index 3.
    QCOMPARE(glyphTexts().size(), 7);
    QCOMPARE(glyphTexts().at(3), QStringLiteral(" "));
    // Locked in, held for a moment, still as glyphs.
    m_sleeper->advance(1.0);
    QVERIFY(scramble->isAnimating());
    QCOMPARE(glyphTexts().join(QString()), QStringLiteral("123 456"));
    // Waited for, because the row takes its new size only at the window's next polish.
    QTRY_COMPARE(QSizeF(text->implicitWidth(), text->implicitHeight()), settledSize);

    m_sleeper->advance(1.0);
    QVERIFY(!scramble->isAnimating());
    QVERIFY(!glyphRow());
    QVERIFY(settled->isVisible());
    QCOMPARE(settled->property("text").toString(), QStringLiteral("123 456"));
    // No waiting here: a single text knows its size at once.
    QCOMPARE(QSizeF(text->implicitWidth(), text->implicitHeight()), settledSize);
}

// Leaves the cards in their states, light and dark, in the build folder for a
// person to look at: plain, pinned in its last seconds, copied, a long name.
void TestVaultComponents::cardScreenshots()
{
    auto window = make(R"(
import QtQuick.Window
Window {
    width: 380; height: 400; visible: true
    color: KivoPalette.backgroundTop
    Column {
        x: 20; y: 20; spacing: 10; width: 340
        EntryCard { width: parent.width; issuer: "GitHub"; name: "ada@example.com"; code: "123456"
            symbolName: "chevron.left.forwardslash.chevron.right"; secondsRemaining: 21 }
        EntryCard { width: parent.width; issuer: "Google"; name: "ada@example.com"; code: "654321"
            isPinned: true; symbolName: "g.circle.fill"; secondsRemaining: 4; nextCode: "112233" }
        EntryCard { objectName: "copiedCard"; width: parent.width; name: "bank-savings"; code: "24681357"
            secondsRemaining: 12 }
        EntryCard { width: parent.width; issuer: "A service with a rather long name"
            name: "someone.with.a.long.address@example.org"; code: "987654"; secondsRemaining: 9 }
    }
})");
    QVERIFY(window);
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    QVERIFY(quickWindow);
    // The copied mark waits on the manual sleeper, which this test does not advance, so it stays
    // for both pictures however long they take in real time.
    QMetaObject::invokeMethod(quickWindow->findChild<QObject *>(QStringLiteral("copiedCard")), "copyCode");
    const QString folder = QStringLiteral(KIVO_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    // Gives vault-cards-light.png and vault-cards-dark.png; a later run writes over them.
    for (const auto &[value, name] : { std::pair { AppearancePreference::Value::light, "light" },
             std::pair { AppearancePreference::Value::dark, "dark" } }) {
        m_services->preference()->setValue(value);
        // Real time, because the manual sleeper does not drive drawing: the window needs turns of
        // the event loop to repaint in the new colours.
        QTest::qWait(400);
        const QImage image = quickWindow->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(folder + QStringLiteral("/vault-cards-%1.png").arg(QLatin1String(name))));
    }
    // The services outlive this test, so dark must not carry over to whatever runs next.
    m_services->preference()->setValue(AppearancePreference::Value::light);
}

QTEST_MAIN(TestVaultComponents)
#include "tst_vaultcomponents.moc"
