// vkr_moves_bench.cpp - times the refinement sampler's set moves and column
// edits on 1,000 sequences of a 120-column family, as a refinement stage
// runs them: a fresh sampler on a copy of the alignment, one sticky run (the
// modes R, W, D and T) or one column edit (adding, removing). Run by hand.
#include <benchmark/benchmark.h>

#include "refine/bench/bench_family.h"
#include "refine/vkr_typ.h"

namespace {

const Int4 NSEQ = 1000, NCOL = 120;

// The family, read once: 5% deletions at every column.
cma_typ Family()
{
    static cma_typ cma = benchfam::ReadFamily(benchfam::FamilyText("moves", NSEQ, NCOL, 77, 5));
    return cma;
}

// A sampler as a stage makes it (io 20, do 120, ie 1, de 1, mixture 'T') on
// a copy of the family; fn runs on it.
template <class Fn>
void OnCopy(benchmark::State &state, Fn fn)
{
    for (auto _ : state) {
        state.PauseTiming();
        cma_typ cma = CopyCMSA(Family());
        state.ResumeTiming();
        vkr_typ *v = new vkr_typ;
        v->init(20, 120, 1, 1, cma, 'T', 0.0, nullptr);
        cma_typ got = fn(*v);
        cma_typ now = v->SSX->CMA;
        v->Free();
        delete v;
        state.PauseTiming();
        if (got != nullptr && got != now) NilCMSA(got);
        NilCMSA(now);
        state.ResumeTiming();
    }
}

void Sticky(benchmark::State &state, char mode, double frac, double T)
{
    OnCopy(state, [&](vkr_typ &v) -> cma_typ {
        v.SampleStickyTogether(nullptr, 2, frac, nullptr, T, mode);
        return nullptr;
    });
}

void BM_StickyRandom(benchmark::State &state) { Sticky(state, 'R', 0.05, 100.0); }
void BM_StickyWorst(benchmark::State &state) { Sticky(state, 'W', 0.05, 100.0); }
void BM_StickyDeletions(benchmark::State &state) { Sticky(state, 'D', 0.1, 100.0); }
void BM_StickyInsertions(benchmark::State &state) { Sticky(state, 'V', 0.1, 100.0); }

void BM_AddColumns(benchmark::State &state)
{
    OnCopy(state, [](vkr_typ &v) { return v.AddColumns(10.0, 1, nullptr, 0.3, 0); });
}

void BM_RmColumns(benchmark::State &state)
{
    OnCopy(state, [](vkr_typ &v) { return v.RmColumns(0.5, 1, 0.35); });
}

}  // namespace

BENCHMARK(BM_StickyRandom)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StickyWorst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StickyDeletions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StickyInsertions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RmColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
