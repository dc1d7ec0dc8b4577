// ssx_align_bench.cpp - times the alignment of sequences to the profile
// scoring model: 1,000 sequences of length 300 aligned one by one to a
// 250-column profile built from an alignment of those sequences, with the
// model's own matrices (T < 30) and with sampled matrices (T = 300), and the
// rebuild of the model's matrices after a change of counts. Run by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "formats/cmsa_io.h"
#include "refine/ssx_typ.h"

namespace {

const Int4 NSEQ = 1000, NCOL = 250, SEQLEN = 300;

// .cma text of NSEQ sequences of SEQLEN residues: a family of NCOL columns
// (70% of the residues the column's own, deletions 5%, insertions of 1..3
// residues after 3% of the columns) between random flanks.
std::string FamilyText()
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(2024);
    auto pick = [&](Int4 n) { return (Int4)(rng() % (UInt4)n); };
    std::string cons;
    for (Int4 j = 0; j < NCOL; j++) cons += aa[pick(20)];
    std::string text = "[0_(1)=bench(" + std::to_string(NSEQ) + "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" +
                       std::to_string(NCOL) + ")" + std::string(NCOL, '*') + "\n\n";
    for (Int4 n = 1; n <= NSEQ; n++) {
        std::string core;
        Int4 res = 0, pos = 0;
        for (Int4 j = 0; j < NCOL; j++, pos++) {
            if (pick(100) < 5) core += '-';
            else {
                core += pick(100) < 70 ? cons[j] : aa[pick(20)];
                res++;
            }
            if (j + 1 < NCOL && pick(100) < 3)
                for (Int4 g = 1 + pick(3); g > 0; g--, res++) core += (char)(aa[pick(20)] - 'A' + 'a');
        }
        const Int4 flank = SEQLEN - res, left = flank / 2, right = flank - left;
        std::string l, r;
        for (Int4 k = 0; k < left; k++) l += aa[pick(20)];
        for (Int4 k = 0; k < right; k++) r += aa[pick(20)];
        text += "$" + std::to_string(n) + "=" + std::to_string(SEQLEN) + "(" +
                std::to_string(pos + left + right) + "):\n>s" + std::to_string(n) + " \n{(" + l + ")" +
                core + "(" + r + ")}*\n\n";
    }
    return text + "_0].\n";
}

struct Fixture {
    a_type A;
    cma_typ cma;
    ssx_typ *ssx;
    Fixture()
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        const std::string text = FamilyText();
        FILE *fp = tmpfile();
        fputs(text.c_str(), fp);
        rewind(fp);
        cma = ReadOneCMSA(fp, A);
        fclose(fp);
        ssx = new ssx_typ(20, 150, 1, 1, 1000, cma, 'F', nullptr);
    }
};

Fixture &Get()
{
    static Fixture f;
    return f;
}

void AlignAll(benchmark::State &state, double T)
{
    Fixture &f = Get();
    ss_type data = TrueDataCMSA(f.cma);
    for (auto _ : state) {
        Int4 total = 0;
        for (Int4 sq = 1; sq <= NSEQ; sq++) {
            Int4 start, score;
            char *op = f.ssx->AlignSeqTrace(data->seqs[sq], &start, &score, T);
            total += score;
            FreeZ(op);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * NSEQ);
}

void BM_AlignOwnMatrices(benchmark::State &state) { AlignAll(state, 0.0); }
void BM_AlignSampledMatrices(benchmark::State &state) { AlignAll(state, 300.0); }

// One sequence out and back in, then the matrices rebuilt: the model's cost
// per sampled sequence besides its alignment.
void BM_RemoveAddRecalc(benchmark::State &state)
{
    Fixture &f = Get();
    Int4 sq = 1;
    for (auto _ : state) {
        Int4 *pos = f.ssx->RemoveFromAlign(sq);
        f.ssx->CalcSMX();
        f.ssx->AddToAlign(sq, pos);
        FreeZ(pos);
        sq = sq % NSEQ + 1;
    }
}

// The log-likelihood ratio scored after each sampling step.
void BM_MapLLR(benchmark::State &state)
{
    Fixture &f = Get();
    for (auto _ : state) benchmark::DoNotOptimize(f.ssx->MapLLR('S', nullptr));
}

}  // namespace

BENCHMARK(BM_AlignOwnMatrices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignSampledMatrices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAddRecalc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLLR)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
