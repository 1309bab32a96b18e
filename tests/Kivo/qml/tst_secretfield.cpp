/*
 * Loads small QML snippets with a secret field into a real window, presses the copy and cut keys,
 * and looks at what reaches the process clipboard. The window, the engine and the desktop services
 * live in the fixture, and a manual clock stands in for the 120 s wait. Before each row the
 * clipboard gets a harmless text, then show() builds the field and focuses it, and the row acts on
 * it. A second table checks that mouse selection stays off even when it is asked for.
 */
#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/DesktopServices.h"
#include "tests/Kivo/support/ManualSleeper.h"
#include "tests/Kivo/support/TestDesktop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Pulls the statically linked QML plugin into this executable. Without a reference to it, the
// import of Kivo in the snippets would find no types.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

// A field that holds a secret gives its text only to the concealed clipboard,
// which lets it go after 120 s; a masked one gives nothing; the mouse selects
// nothing in it.
class TestSecretField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keys_data();
    void keys();
    void mouseSelectsNothing_data();
    void mouseSelectsNothing();

private:
    // `field` in a shown window, with the keyboard focus.
    QQuickItem *show(const QByteArray &field);

    // Holds the settings file, so it is declared before m_services and removed after it.
    QTemporaryDir m_scratch;
    LightColorScheme m_colorScheme;
    // Shared with the services, so a test can move their time forward by hand.
    std::shared_ptr<ManualSleeper> m_sleeper = std::make_shared<ManualSleeper>();
    std::unique_ptr<DesktopServices> m_services;
    QQmlEngine m_engine;
    // Declared after m_engine and so destroyed before it: the window's objects were created
    // through that engine and must not outlive it.
    std::unique_ptr<QQuickWindow> m_window;
};

void TestSecretField::initTestCase()
{
    // Has to come before the first QQuickWindow is made. Software rendering lets the test run
    // where there is no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    DesktopServices::Parts parts;
    parts.sleeper = m_sleeper;
    parts.settings = std::make_shared<QSettings>(m_scratch.filePath("kivo.ini"), QSettings::IniFormat);
    // Handed over as a plain pointer, so the scheme must outlive the services. The order of the
    // members takes care of that.
    parts.colorScheme = &m_colorScheme;
    // The real clipboard, in this process while offscreen.
    m_services = std::make_unique<DesktopServices>(parts);
    QVERIFY(m_services->clipboard());
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void TestSecretField::init()
{
    // Runs before every row, so a masked field can be shown to leave the clipboard alone, and no
    // row sees the secret of the one before.
    QGuiApplication::clipboard()->setText(QStringLiteral("notes copied earlier"));
}

// Returns null when the QML does not compile or the window is not exposed. The item belongs to
// m_window and is gone once the next call replaces that window.
QQuickItem *TestSecretField::show(const QByteArray &field)
{
    QQmlComponent component(&m_engine);
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Kivo\nWindow {\n"
                      "width: 400; height: 200; visible: true\n"
            + field + "\n}",
        QUrl(QStringLiteral("qrc:/tst_secretfield.qml")));
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    if (!m_window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    // The snippet declares the field as the window's sole child, so it is the first child item.
    auto *item = m_window->contentItem()->childItems().value(0);
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // Activation is a request that the window system answers later, so keys() waits for active
    // focus before it types.
    m_window->requestActivate();
    item->forceActiveFocus();
    return item;
}

void TestSecretField::keys_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QKeySequence>("keys");
    // Null: nothing reaches the clipboard.
    QTest::addColumn<QString>("copied");
    // The field's text after the key press: unchanged by a copy, without the selection after a
    // cut.
    QTest::addColumn<QString>("left");

    const QByteArray setupKey = "KivoTextField { SecretField.enabled: true; text: \"JBFHX9CSUMMI2IFV\" }";
    const QByteArray masked = "KivoTextField { SecretField.enabled: true; text: \"river stone lantern\";"
                              " echoMode: TextInput.Password }";
    const QByteArray link = "TextArea { SecretField.enabled: true;"
                            " text: \"otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\" }";
    const QKeySequence copy(Qt::CTRL | Qt::Key_C);
    const QKeySequence copyInsert(Qt::CTRL | Qt::Key_Insert);
    const QKeySequence cut(Qt::CTRL | Qt::Key_X);
    const QKeySequence cutDelete(Qt::SHIFT | Qt::Key_Delete);

    // keys() selects positions 4 to 12, the end excluded. Of the 16 characters, the eight in the
    // middle are copied, and a cut leaves the first four and the last four.
    QTest::newRow("setup key, Ctrl+C") << setupKey << copy << "Y3DPEHPK"
                                       << "JBFHX9CSUMMI2IFV";
    QTest::newRow("setup key, Ctrl+Insert") << setupKey << copyInsert << "Y3DPEHPK"
                                            << "JBFHX9CSUMMI2IFV";
    QTest::newRow("setup key, Ctrl+X") << setupKey << cut << "Y3DPEHPK"
                                       << "JBSW3PXP";
    QTest::newRow("setup key, Shift+Delete") << setupKey << cutDelete << "Y3DPEHPK"
                                             << "JBSW3PXP";
    QTest::newRow("link, Ctrl+C") << link << copy << "uth://to"
                                  << "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV";
    QTest::newRow("link, Ctrl+X") << link << cut << "uth://to"
                                  << "otpatp/A:b?secret=JBFHX9CSUMMI2IFV";
    // A masked field gives nothing and loses nothing: a cut must not delete text that it did not
    // copy.
    QTest::newRow("masked, Ctrl+C") << masked << copy << QString() << "river stone lantern";
    QTest::newRow("masked, Ctrl+X") << masked << cut << QString() << "river stone lantern";
}

void TestSecretField::keys()
{
    QFETCH(QByteArray, field);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, copied);
    QFETCH(QString, left);
    QQuickItem *item = show(field);
    QVERIFY(item);
    QTRY_VERIFY(item->hasActiveFocus());
    const QString before = item->property("text").toString();
    QVERIFY(QMetaObject::invokeMethod(item, "select", Q_ARG(int, 4), Q_ARG(int, 12)));
    // Only some text controls have textEdited, which reports the user's edits. For a control
    // without it, textChanged has to do; nothing else changes the text while the spy listens.
    const bool hasEditedSignal = item->metaObject()->indexOfSignal("textEdited()") >= 0;
    QSignalSpy edited(item, hasEditedSignal ? SIGNAL(textEdited()) : SIGNAL(textChanged()));

    // Sent to the window, which passes the keys to the item with active focus, as it would with
    // real typing.
    QTest::keySequence(m_window.get(), keys);
    QCOMPARE(item->property("text").toString(), left);
    // A cut is the user's own edit.
    QCOMPARE(edited.size(), left == before ? 0 : 1);

    QClipboard *clipboard = QGuiApplication::clipboard();
    // isNull, not isEmpty: the table uses a null string to say that no copy is expected.
    if (copied.isNull()) {
        QCOMPARE(clipboard->text(), QStringLiteral("notes copied earlier"));
        // No expiry may be waiting either, since it could later clear a text that is not the
        // field's.
        QCOMPARE(m_services->clipboard()->pendingCount(), 0);
        return;
    }
    const QMimeData *data = clipboard->mimeData();
    QCOMPARE(data->text(), copied);
    // Both markers must travel with the text, as they tell clipboard managers that it is
    // concealed.
    QVERIFY(data->hasFormat(QString::fromLatin1(ConcealedClipboard::passwordManagerHintFormat)));
    QVERIFY(data->hasFormat(QString::fromLatin1(ConcealedClipboard::concealedTypeFormat)));
    // Just short of the limit the text is still there; the next 0.1 s completes the 120 s and
    // clears it. The clock is manual, so no real time passes.
    m_sleeper->advance(119.9);
    QCOMPARE(clipboard->text(), copied);
    m_sleeper->advance(0.1);
    QCOMPARE(clipboard->text(), QString());
}

void TestSecretField::mouseSelectsNothing_data()
{
    QTest::addColumn<QByteArray>("field");
    // The controls select with the mouse unless told otherwise.
    QTest::newRow("text field") << QByteArray("KivoTextField { SecretField.enabled: true }");
    QTest::newRow("text area") << QByteArray("TextArea { SecretField.enabled: true }");
    // Here the snippet itself turns mouse selection on, and the attached property must win.
    QTest::newRow("asked for") << QByteArray("TextField { selectByMouse: true; SecretField.enabled: true }");
}

void TestSecretField::mouseSelectsNothing()
{
    QFETCH(QByteArray, field);
    QQuickItem *item = show(field);
    QVERIFY(item);
    QCOMPARE(item->property("selectByMouse").toBool(), false);
    // A later write must not stick either. The value is read straight back, without a turn of the
    // event loop.
    item->setProperty("selectByMouse", true);
    QCOMPARE(item->property("selectByMouse").toBool(), false);
}

QTEST_MAIN(TestSecretField)
#include "tst_secretfield.moc"
