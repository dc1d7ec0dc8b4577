// swt_bench.cpp - time of the Henikoff weights of a generated one-block
// alignment (5,000 sequences by 300 columns unless given other sizes).
#include <benchmark/benchmark.h>

#include "report/swt_typ.h"
#include "report/tests/stat_test_support.h"

static void BM_HenikoffWeights(benchmark::State &state)
{
    const Int4 nseq = (Int4)state.range(0), len = (Int4)state.range(1);
    auto cma = stattest::CmaOfRows(stattest::RandomRows(nseq, len, 40, 0.05, 1));
    for (auto _ : state) {
        swt_typ w(cma.get());
        w.SetVerbose(0);
        w.HenikoffWeights();
        benchmark::DoNotOptimize(w.GetAveSqWt());
    }
}
BENCHMARK(BM_HenikoffWeights)->Args({5000, 300})->Args({1000, 100})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
