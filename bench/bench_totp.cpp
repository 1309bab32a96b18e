/*
 * Times code generation at two levels: TOTPGenerator called directly for three algorithms, and
 * Provider::code() on an entry with its other fields at their defaults.
 */
#include "core/Provider.h"
#include "core/TOTPGenerator.h"
#include <benchmark/benchmark.h>

// Nanoseconds per code, for each hash function: the screens compute one code
// per visible entry every second.
static void BM_TOTPCode(benchmark::State &state)
{
    // DenseRange passes 0, 1 and 2, cast straight to the enum.
    const auto algorithm = TOTPAlgorithm(state.range(0));
    const QString secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    double time = 1700000000.0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(TOTPGenerator::code(secret, time, 30, 6, algorithm));
        // One whole period, so each iteration computes a new time step: 56666666, then 56666667.
        time += 30;
    }
    state.SetLabel(rawValue(algorithm).toStdString());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TOTPCode)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

static void BM_ProviderCode(benchmark::State &state)
{
    Provider provider;
    // Lower case with spaces, unlike the secret above.
    provider.secret = QStringLiteral("jbsw y3dp ehpk 3pxp");
    double time = 1700000000.0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(provider.code(time));
        time += 30;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProviderCode)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
