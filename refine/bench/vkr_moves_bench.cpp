// vkr_moves_bench.cpp - times the refinement sampler's set moves and column
// edits on 1,000 sequences of a 120-column family, as a refinement stage
// runs them: a fresh sampler on a copy of the alignment, one sticky run (the
// modes R, W, D and T) or one column edit (adding, removing). Run by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "formats/cmsa_io.h"
#include "libzel/random.h"
#include "refine/vkr_typ.h"

namespace {

const Int4 NSEQ = 1000, NCOL = 120;

// .cma text of NSEQ sequences: per column 70% of the residues its own, 5%
// deletions, and after 4% of the columns an insertion of 1..3 residues in
// 40% of the sequences (so the column edits find sites); flanks of 0..19.
std::string MovesFamily()
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(77);
    auto pick = [&](Int4 n) { return (Int4)(rng() % (UInt4)n); };
    std::string cons, site;
    for (Int4 j = 0; j < NCOL; j++) {
        cons += aa[pick(20)];
        site += pick(100) < 4 ? 'y' : 'n';
    }
    std::string text = "[0_(1)=moves(" + std::to_string(NSEQ) + "){go=19,gx=2,pn=1000.0,lf=500,rf=500}:\n(" +
                       std::to_string(NCOL) + ")" + std::string(NCOL, '*') + "\n\n";
    for (Int4 n = 1; n <= NSEQ; n++) {
        std::string body = "{(";
        Int4 res = 0, glen = 0;
        for (Int4 k = pick(20); k > 0; k--, res++, glen++) body += aa[pick(20)];
        body += ")";
        for (Int4 j = 0; j < NCOL; j++, glen++) {
            if (pick(100) < 5) body += '-';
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

cma_typ Family()
{
    static a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    static cma_typ cma = nullptr;
    if (cma == nullptr) {
        const std::string text = MovesFamily();
        FILE *fp = tmpfile();
        fputs(text.c_str(), fp);
        rewind(fp);
        cma = ReadOneCMSA(fp, A);
        fclose(fp);
        InitThreadRandoms(5, 1);
    }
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
