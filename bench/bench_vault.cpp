// The vault screen's steady state: one scramble tick across 200 changing
// codes, and the CPU a window of 50 entry cards takes while it sits there
// (the rings' short ease each second is its only motion), shown and hidden.
// The idle run lasts KIVO_BENCH_IDLE_SECONDS (60 by default); run it under
// Xvfb (DISPLAY set) for the real window, or offscreen.

#include "Kivo/async/Sleeper.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/vault/CodeScramble.h"
#include "Kivo/qml/vault/ScrambleDriver.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
QList<Provider> vault(int count)
{
    QList<Provider> entries;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QString::number(i);
        provider.issuer = QStringLiteral("Service %1").arg(i);
        provider.name = QStringLiteral("user%1@example.org").arg(i);
        provider.secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
        provider.digits = i % 4 == 0 ? 8 : 6;
        entries.append(provider);
    }
    return entries;
}

double processCPUSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` of real time and returns the share of one
// core the process used meanwhile, in percent.
double cpuPercentOver(double seconds)
{
    const double before = processCPUSeconds();
    QElapsedTimer timer;
    timer.start();
    // A real event loop: processEvents() with a time limit never waits for
    // events, so it would measure its own spinning.
    QEventLoop loop;
    QTimer::singleShot(qint64(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (processCPUSeconds() - before) / (double(timer.elapsed()) / 1000.0) * 100.0;
}
} // namespace

// One tick of the shared driver while 200 codes scramble at once.
static void BM_ScrambleTickTwoHundredCards(benchmark::State &state)
{
    auto sleeper = std::make_shared<ManualSleeper>();
    auto generator = std::make_shared<std::mt19937>(7u);
    auto driver = std::make_shared<ScrambleDriver>(
        sleeper, [generator](int bound) { return int((*generator)() % unsigned(bound)); });
    std::vector<std::unique_ptr<CodeScramble>> codes;
    for (int i = 0; i < 200; ++i) {
        auto code = std::make_unique<CodeScramble>(driver);
        code->setCode(QStringLiteral("000000"));
        code->setVisibleOnScreen(true);
        codes.push_back(std::move(code));
    }
    int round = 0;
    for ([[maybe_unused]] auto _ : state) {
        if (driver->liveCount() == 0) {
            state.PauseTiming();
            ++round;
            for (auto &code : codes)
                code->setCode(QStringLiteral("%1").arg(100000 + round % 800000));
            state.ResumeTiming();
        }
        sleeper->advance(ScrambleDriver::tickInterval);
    }
}
BENCHMARK(BM_ScrambleTickTwoHundredCards)->Unit(benchmark::kMicrosecond);

// A window of 50 cards on the real ticker: CPU while shown, then while hidden.
static void BM_IdleWindowFiftyCards(benchmark::State &state)
{
    const double seconds = qEnvironmentVariableIsSet("KIVO_BENCH_IDLE_SECONDS")
        ? qEnvironmentVariable("KIVO_BENCH_IDLE_SECONDS").toDouble()
        : 60.0;
    TestDevice device;
    AppState appState(device.environment());
    appState.setProviders(vault(50));
    AppStateForeign::setInstance(&appState);
    DesktopServices services;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Kivo
Window {
    id: benchWindow
    width: 820; height: 900; visible: true
    color: KivoPalette.backgroundTop
    CodeTickerHold { active: benchWindow.visible }
    EntryListModel { id: entries }
    GridView {
        anchors.fill: parent; anchors.margins: 22
        cellWidth: Math.floor((width + 10) / Math.max(1, Math.floor((width + 10) / 350)))
        cellHeight: 86
        model: entries
        delegate: Item {
            required property string entryId
            required property string issuer
            required property string name
            required property string code
            required property string nextCode
            required property int secondsRemaining
            required property int period
            width: GridView.view.cellWidth; height: 86
            EntryCard {
                width: parent.width - 10; height: 76
                issuer: parent.issuer; name: parent.name; code: parent.code; nextCode: parent.nextCode
                secondsRemaining: parent.secondsRemaining; period: parent.period
            }
        }
    }
})",
        QUrl(QStringLiteral("qrc:/bench_vault.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        window->show();
        cpuPercentOver(2); // settle: the first frames and codes
        state.counters["shown_cpu_percent"] = cpuPercentOver(seconds);
        window->hide();
        cpuPercentOver(1);
        state.counters["hidden_cpu_percent"] = cpuPercentOver(std::min(seconds, 10.0));
    }
    AppStateForeign::setInstance(nullptr);
}
BENCHMARK(BM_IdleWindowFiftyCards)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
