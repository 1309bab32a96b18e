// The tray panel: what one second of an open panel costs on 50 entries (one
// code tick and the frame it redraws; the share of one core is that time per
// second), and the time from a click to the panel's first frame.

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {

QList<Provider> vault(int count)
{
    QList<Provider> entries;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QString::number(i);
        provider.issuer = QStringLiteral("Issuer %1").arg(i);
        provider.name = QStringLiteral("user%1@example.org").arg(i);
        provider.secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
        entries.append(provider);
    }
    return entries;
}

// An AppState with an open vault of `count` entries, the desktop services on a
// manual sleeper, and the panel's window.
struct Panel
{
    explicit Panel(int count)
    {
        state.setPhase(AppState::Phase::vaultReady);
        state.setProviders(vault(count));
        AppStateForeign::setInstance(&state);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        DesktopServices::installInto(engine);
        QQmlComponent component(&engine);
        component.setData("import Kivo\nMenuBarWindow {}\n", QUrl(QStringLiteral("qrc:/bench_menubar.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qFatal("%s", qPrintable(component.errorString()));
    }
    ~Panel()
    {
        window.reset();
        AppStateForeign::setInstance(nullptr);
    }

    TestDevice device;
    AppState state { device.environment() };
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    TestDesktop desktop { sleeper };
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

// One second of an open panel on 50 entries: the tick recomputes the codes,
// the window draws one frame. `core_percent` is that time as a share of the
// second it stands for.
static void BM_OpenPanelSecondFiftyEntries(benchmark::State &state)
{
    Panel panel(50);
    panel.window->show();
    panel.window->grabWindow();
    QElapsedTimer elapsed;
    elapsed.start();
    for ([[maybe_unused]] auto _ : state) {
        panel.sleeper->advance(1);
        benchmark::DoNotOptimize(panel.window->grabWindow());
    }
    // Each iteration stands for one second of the open panel.
    state.counters["core_percent"]
        = 100.0 * double(elapsed.nsecsElapsed()) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_OpenPanelSecondFiftyEntries)->Unit(benchmark::kMillisecond);

// From the click's show() to the panel's first frame on 50 entries.
static void BM_PanelFirstFrame(benchmark::State &state)
{
    Panel panel(50);
    for ([[maybe_unused]] auto _ : state) {
        panel.window->show();
        benchmark::DoNotOptimize(panel.window->grabWindow());
        state.PauseTiming();
        panel.window->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PanelFirstFrame)->Unit(benchmark::kMillisecond);
