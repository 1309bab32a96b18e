/*
 * Drives one alert, inside a real active window, by keys and mouse and checks which button index
 * it reports. initTestCase() builds the window once; a test then calls open(), finds buttons by
 * their numbered object names and watches buttonClicked with a spy. The alert is reused, so keys()
 * waits for it to close before the next row opens it again.
 */
#include "Kivo/qml/DesktopServices.h"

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

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
// Searches depth first through the visual children, which can differ from the QObject children
// that findChild() follows. The item itself counts as a match, and a null item gives null.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

// The confirmation alert by keyboard and mouse: "Cancel" has the focus and
// answers Escape; Return takes the focused button; the order is the caller's.
class TestKivoAlert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keys_data();
    void keys();
    void buttonsInTheGivenOrder();

private:
    QObject *alert() const { return m_window->findChild<QObject *>(QStringLiteral("alert")); }
    void open();
    QQuickItem *button(int index) const
    {
        return findItem(alert()->property("contentItem").value<QQuickItem *>(),
            QStringLiteral("alertButton%1").arg(index));
    }

    // Members are destroyed from the last to the first: the window goes before the engine that
    // made it, and the folder with the settings file goes last.
    QTemporaryDir m_scratch;
    std::unique_ptr<DesktopServices> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestKivoAlert::initTestCase()
{
    DesktopServices::Parts parts;
    // The settings live in a temporary folder, so the test doesn't touch those of the user.
    parts.settings = std::make_shared<QSettings>(m_scratch.filePath("kivo.ini"), QSettings::IniFormat);
    m_services = std::make_unique<DesktopServices>(parts);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(m_engine.get());
    component.setData(R"(
        import QtQuick
        import Kivo
        Window {
            width: 600; height: 400
            KivoAlert {
                objectName: "alert"
                title: "Log out of Kivo?"
                message: "Your codes stay on this computer until you log out."
                buttons: [{ text: "Export Keys First", role: "normal" },
                          { text: "Log Out", role: "destructive" },
                          { text: "Cancel", role: "cancel" }]
            }
        }
    )",
        QUrl(QStringLiteral("qrc:/tst_kivoalert.qml")));
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    QVERIFY2(m_window, qPrintable(component.errorString()));
    m_window->show();
    // Key presses and active focus need an active window, so setup fails here if the window
    // doesn't become one.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// Waits until the alert reports itself as opened, so keys and clicks sent afterwards don't arrive
// too early.
void TestKivoAlert::open()
{
    QMetaObject::invokeMethod(alert(), "open");
    QTRY_VERIFY(alert()->property("opened").toBool());
}

void TestKivoAlert::keys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("chosen");
    // The indices follow the list of buttons: 0 exports, 1 logs out, 2 cancels. Focus starts on 2,
    // so Tab wraps round to 0 and Backtab steps back to 1.
    QTest::newRow("Escape cancels") << QList<int> { Qt::Key_Escape } << 2;
    QTest::newRow("Return takes the focused Cancel") << QList<int> { Qt::Key_Return } << 2;
    QTest::newRow("Tab round to the first button") << QList<int> { Qt::Key_Tab, Qt::Key_Return } << 0;
    QTest::newRow("back to the destructive one") << QList<int> { Qt::Key_Backtab, Qt::Key_Return } << 1;
    QTest::newRow("space presses too") << QList<int> { Qt::Key_Backtab, Qt::Key_Space } << 1;
}

void TestKivoAlert::keys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, chosen);
    open();
    QQuickItem *cancel = button(2);
    QVERIFY(cancel);
    // Tab and Return act on whatever has the focus, so no key is sent until Cancel has it.
    QTRY_VERIFY(cancel->hasActiveFocus());
    // The signal is named by text because the test knows the alert only as a QObject.
    QSignalSpy clicks(alert(), SIGNAL(buttonClicked(int)));
    for (const int key : keys)
        QTest::keyClick(m_window.get(), Qt::Key(key));
    QTRY_COMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().at(0).toInt(), chosen);
    QTRY_VERIFY(!alert()->property("visible").toBool());
}

void TestKivoAlert::buttonsInTheGivenOrder()
{
    open();
    QStringList texts;
    // Starts below zero so that a first button at the very top, with y = 0, still counts as lower.
    qreal lastY = -1;
    for (int i = 0; i < 3; ++i) {
        QQuickItem *shown = button(i);
        QVERIFY(shown);
        texts << shown->property("text").toString();
        // Three buttons stack, top to bottom in order.
        const qreal y = shown->mapToScene(QPointF(0, 0)).y();
        QVERIFY(y > lastY);
        lastY = y;
    }
    QCOMPARE(texts, (QStringList { "Export Keys First", "Log Out", "Cancel" }));
    QSignalSpy clicks(alert(), SIGNAL(buttonClicked(int)));
    QQuickItem *logOut = button(1);
    // The point (10, 10) is within the button and is mapped to the scene, since the click is sent
    // to the window.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, logOut->mapToScene(QPointF(10, 10)).toPoint());
    QTRY_COMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().at(0).toInt(), 1);
}

QTEST_MAIN(TestKivoAlert)
#include "tst_kivoalert.moc"
