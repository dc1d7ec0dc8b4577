// cma_cols_bench.cpp - times the column clean-up, the column moves and the
// core of two alignments on 3,000 sequences of a 200-column family, as the
// per-run driver calls them: gappy columns at 0.2 on a copy, the weakest
// columns down to 150, the column moves of a model, and the core of the
// family with a copy of itself shifted by one column. Run by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "formats/cmsa_io.h"
#include "libzel/random.h"
#include "refine/cma_cols.h"
#include "refine/cma_core.h"
#include "refine/cma_edit.h"

namespace {

const Int4 NSEQ = 3000, NCOL = 200;

// .cma text of NSEQ sequences: per column 70% of the residues its own;
// deletions in 5% of the sequences, in 30% at every tenth column; after 4%
// of the columns an insertion of 1..3 residues in 40% of the sequences.
std::string Family()
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(91);
    auto pick = [&](Int4 n) { return (Int4)(rng() % (UInt4)n); };
    std::string cons, site;
    for (Int4 j = 0; j < NCOL; j++) {
        cons += aa[pick(20)];
        site += pick(100) < 4 ? 'y' : 'n';
    }
    std::string text = "[0_(1)=cols(" + std::to_string(NSEQ) + "){go=19,gx=2,pn=1000.0,lf=500,rf=500}:\n(" +
                       std::to_string(NCOL) + ")" + std::string(NCOL, '*') + "\n\n";
    for (Int4 n = 1; n <= NSEQ; n++) {
        std::string body = "{(";
        Int4 res = 0, glen = 0;
        for (Int4 k = pick(20); k > 0; k--, res++, glen++) body += aa[pick(20)];
        body += ")";
        for (Int4 j = 0; j < NCOL; j++, glen++) {
            if (pick(100) < (j % 10 == 5 ? 30 : 5)) body += '-';
            else {
                body += pick(100) < 70 ? cons[j] : aa[pick(20)];
                res++;
            }
            if (j + 1 < NCOL && site[j] == 'y' && pick(100) < 40)
                for (Int4 g = 1 + pick(3); g > 0; g--, res++) body += (char)(aa[pick(20)] - 'A' + 'a');
        }
        body += "(";
        for (Int4 k = 1 + pick(19); k > 0; k--, res++, glen++) body += aa[pick(20)];
        text += "$" + std::to_string(n) + "=" + std::to_string(res) + "(" + std::to_string(glen) + "):\n>s" +
                std::to_string(n) + " \n" + body + ")}*\n\n";
    }
    return text + "_0].\n";
}

cma_typ Fam()
{
    static a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    static cma_typ cma = nullptr;
    if (cma == nullptr) {
        const std::string text = Family();
        FILE *fp = tmpfile();
        fputs(text.c_str(), fp);
        rewind(fp);
        cma = ReadOneCMSA(fp, A);
        fclose(fp);
        InitThreadRandoms(5, 1);
    }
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
