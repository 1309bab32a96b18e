/*
 * Times one KivoClock::now() call per iteration, with DoNotOptimize keeping the unused result from
 * being dropped.
 */
#include "core/KivoClock.h"

#include <benchmark/benchmark.h>

static void BM_CorrectedNow(benchmark::State &state)
{
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(KivoClock::now());
}
BENCHMARK(BM_CorrectedNow);

BENCHMARK_MAIN();
