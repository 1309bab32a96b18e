#include "Kivo/qml/DesktopServices.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

// Symbols on a screen at twice the scale: drawn at the screen's pixels, no
// larger (a larger drawing costs four times the work and shows softer once
// scaled down).
class TestSymbolScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnAtTheScreensPixels_data();
    void drawnAtTheScreensPixels();

private:
    QQmlEngine m_engine;
};

void TestSymbolScale::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(m_engine);
}

void TestSymbolScale::drawnAtTheScreensPixels_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("pixels");
    QTest::newRow("tile") << 14.96 << 30;
    QTest::newRow("toolbar") << 13.0 << 26;
    QTest::newRow("badge") << 6.0 << 12;
}

void TestSymbolScale::drawnAtTheScreensPixels()
{
    QFETCH(qreal, size);
    QFETCH(int, pixels);
    QQmlComponent component(&m_engine);
    component.setData("import QtQuick\nimport Kivo\nWindow { width: 60; height: 60; visible: true\n"
                      "    property alias symbol: symbol\n"
                      "    KivoSymbol { id: symbol; name: \"cube.fill\" } }",
        QUrl(QStringLiteral("qrc:/tst_symbolscale.qml")));
    std::unique_ptr<QObject> window(component.create());
    QVERIFY2(window, qPrintable(component.errorString()));
    QCOMPARE(qobject_cast<QQuickWindow *>(window.get())->devicePixelRatio(), 2.0);
    auto *symbol = window->property("symbol").value<QQuickItem *>();
    QVERIFY(symbol);
    symbol->setProperty("size", size);
    QTRY_COMPARE(symbol->property("status").toInt(), 1); // Image.Ready
    // The image's own size in logical pixels: the screen's pixels it was drawn at, halved.
    QCOMPARE(qRound(symbol->implicitWidth() * 2), pixels);
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    TestSymbolScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_symbolscale.moc"
