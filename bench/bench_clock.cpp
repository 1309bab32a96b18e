#include "core/KivoClock.h"

#include <benchmark/benchmark.h>

static void BM_CorrectedNow(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(KivoClock::now());
}
BENCHMARK(BM_CorrectedNow);

BENCHMARK_MAIN();
