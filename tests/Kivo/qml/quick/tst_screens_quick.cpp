#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/qml/quick/ScreenTestHarness.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

// One application state per test file, on a scripted device: the screens
// under test read it as they read the real one.
class ScreenTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_device = std::make_unique<TestDevice>();
        m_state = std::make_unique<AppState>(m_device->environment());
        AppStateForeign::setInstance(m_state.get());
        m_services = std::make_unique<DesktopServices>(
            DesktopServices::Parts { m_device->sleeper, m_device->settings });
        DesktopServices::installInto(*engine);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_harness = std::make_unique<ScreenTestHarness>(m_device.get(), m_state.get(), engine);
        m_harness->reset();
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), m_harness.get());
    }

    // This object outlives the application object: everything that needs it goes here,
    // in the reverse order of its making.
    void cleanupTestCase()
    {
        m_harness.reset();
        m_services.reset();
        AppStateForeign::setInstance(nullptr);
        m_state.reset();
        m_device.reset();
    }

private:
    std::unique_ptr<TestDevice> m_device;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DesktopServices> m_services;
    std::unique_ptr<ScreenTestHarness> m_harness;
};

QUICK_TEST_MAIN_WITH_SETUP(screens, ScreenTestSetup)
#include "tst_screens_quick.moc"
