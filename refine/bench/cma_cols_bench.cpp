// cma_cols_bench.cpp - times the column clean-up, the column moves and the
// core of two alignments on 3,000 sequences of a 200-column family, as the
// per-run driver calls them: gappy columns at 0.2 on a copy, the weakest
// columns down to 150, the column moves of a model, and the core of the
// family with a copy of itself shifted by one column. Run by hand.
#include <benchmark/benchmark.h>

#include "refine/bench/bench_family.h"
#include "refine/cma_cols.h"
#include "refine/cma_core.h"
#include "refine/cma_edit.h"

namespace {

const Int4 NSEQ = 3000, NCOL = 200;

// The family, read once: deletions in 30% of the sequences at every tenth
// column, 5% elsewhere.
cma_typ Fam()
{
    static cma_typ cma = benchfam::ReadFamily(benchfam::FamilyText("cols", NSEQ, NCOL, 91, 30));
    return cma;
}

void BM_RmGappyColumns(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        cma_typ cma = CopyCMSA(Fam());
        state.ResumeTiming();
        benchmark::DoNotOptimize(RmGappyColumnsCMSA(0.2, cma));
        state.PauseTiming();
        NilCMSA(cma);
        state.ResumeTiming();
    }
}

void BM_RmWorstCols(benchmark::State &state)
{
    ssx_typ model(20, 120, 1, 1, 1000, Fam(), 'T', nullptr);
    for (auto _ : state) {
        cma_typ out = RmWorstColsCMSA(150, &model);
        state.PauseTiming();
        NilCMSA(out);
        state.ResumeTiming();
    }
}

void BM_MvColumns(benchmark::State &state)
{
    ssx_typ model(20, 120, 1, 1, 1000, Fam(), 'T', nullptr);
    for (auto _ : state) {
        set_typ S = nullptr;
        cma_typ out = MvColumnsCMSA(&model, S);
        state.PauseTiming();
        NilCMSA(out);
        NilSet(S);
        state.ResumeTiming();
    }
}

void BM_GetCore(benchmark::State &state)
{
    cma_typ shifted = ShiftBlkCMSA(1, 1, Fam());
    for (auto _ : state) {
        double score = 0;
        cma_typ *core = GetCoreCMSA(Fam(), shifted, score, 0.5, nullptr);
        state.PauseTiming();
        if (core != nullptr) {
            NilCMSA(core[1]);
            NilCMSA(core[2]);
            FreeZ(core);
        }
        state.ResumeTiming();
    }
    NilCMSA(shifted);
}

}  // namespace

BENCHMARK(BM_RmGappyColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RmWorstCols)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MvColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetCore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
