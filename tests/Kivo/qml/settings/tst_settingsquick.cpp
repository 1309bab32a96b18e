// The runner of the settings window's Qt Quick tests: one ctest per tst_*.qml,
// offscreen, over the fixture's state.
#include "Kivo/qml/DesktopServices.h"
#include "tests/Kivo/qml/settings/SettingsFixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Has to be set before the first Quick window starts rendering; the software renderer
        // needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_fixture = std::make_unique<SettingsFixture>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        DesktopServices::installInto(*engine);
        // The engine only borrows the fixture, which must stay alive while tests use it.
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    // Destroys the fixture while the application object still exists; the Setup object is a local
    // of main() and outlives it.
    void cleanupTestCase() { m_fixture.reset(); }

private:
    std::unique_ptr<SettingsFixture> m_fixture;
};

int main(int argc, char **argv)
{
    // The platform is chosen when the application object is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "settings", KIVO_QUICK_TEST_DIR, &setup);
}

#include "tst_settingsquick.moc"
