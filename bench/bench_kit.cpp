// The visual kit's steady-state work: one code tick over a full vault, and
// drawing one entry symbol at the entry card's size.

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/EntryListModel.h"
#include "Kivo/qml/kit/KivoIcons.h"
#include "Kivo/qml/kit/ProviderPresentation.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <benchmark/benchmark.h>

namespace {
QList<Provider> vault(int count)
{
    const QStringList issuers = ProviderPresentation::issuerKeywords();
    QList<Provider> entries;
    for (int i = 0; i < count; ++i) {
        Provider provider;
        provider.id = QString::number(i);
        provider.issuer = issuers.at(i % issuers.size());
        provider.name = QStringLiteral("user%1@example.org").arg(i);
        provider.secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
        provider.period = i % 3 == 0 ? 60 : 30;
        entries.append(provider);
    }
    return entries;
}
} // namespace

// One tick for 200 entries: every code and its seconds left, with the accent
// and symbol cached per row (only changed rows notify).
static void BM_TickTwoHundredEntries(benchmark::State &state)
{
    TestDevice device;
    AppState appState(device.environment());
    appState.setProviders(vault(200));
    auto sleeper = std::make_shared<ManualSleeper>();
    double wall = 1797501600.0;
    CodeTicker ticker(sleeper, [&wall] { return wall; });
    EntryListModel model(&appState, &ticker, nullptr);
    ticker.hold();
    for ([[maybe_unused]] auto _ : state) {
        wall += 1;
        sleeper->advance(sleeper->nextWait());
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_TickTwoHundredEntries)->Unit(benchmark::kMicrosecond);

// The same, each row's accent and symbol looked up afresh: what the cache saves.
static void BM_AccentAndSymbolTwoHundred(benchmark::State &state)
{
    const QList<Provider> entries = vault(200);
    for ([[maybe_unused]] auto _ : state) {
        for (const Provider &provider : entries) {
            benchmark::DoNotOptimize(ProviderPresentation::accentColor(provider));
            benchmark::DoNotOptimize(ProviderPresentation::symbolName(provider));
        }
    }
}
BENCHMARK(BM_AccentAndSymbolTwoHundred)->Unit(benchmark::kMicrosecond);

// One 34-px symbol at a device pixel ratio of 2, drawn: each glyph is drawn
// once per size, so the sizes go round more of them (625 around 68 px) than
// the drawings kept.
static void BM_DrawSymbol34(benchmark::State &state)
{
    int turn = 0;
    for ([[maybe_unused]] auto _ : state) {
        const QSize pixels(60 + turn % 25, 60 + (turn / 25) % 25);
        ++turn;
        benchmark::DoNotOptimize(
            KivoIcons::render(QStringLiteral("cloud.fill"), pixels, QColor(0xE8, 0x50, 0x1F)));
    }
}
BENCHMARK(BM_DrawSymbol34)->Unit(benchmark::kMicrosecond);

// The same symbol once drawn, tinted for another card's colour.
static void BM_TintSymbol34(benchmark::State &state)
{
    KivoIcons::render(QStringLiteral("cloud.fill"), QSize(68, 68), Qt::black);
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(
            KivoIcons::render(QStringLiteral("cloud.fill"), QSize(68, 68), QColor(0xE8, 0x50, 0x1F)));
}
BENCHMARK(BM_TintSymbol34)->Unit(benchmark::kMicrosecond);
