// ppg_sweep_bench.cpp - times one propagation sweep (every sequence
// resampled once by PropagateSeq) over a generated alignment of 1,000
// sequences of 250..349 residues with 5 blocks (69 columns), without
// temperature, at 150 K and in best-site mode. Run by hand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/seqset.h"
#include "sampler/gibbs.h"
#include "sampler/ppg_typ.h"

namespace {

// Every generated sequence gets a site in every block, so the alignment has N rows and B blocks.
const Int4 N = 1000;
const Int4 B = 5;
// Entry 0 is unused so blocks index 1..B; the widths 12+15+10+18+14 sum to the 69 residues that
// each sequence reserves for blocks.
const Int4 kLens[B + 1] = {0, 12, 15, 10, 18, 14};

// Builds the alignment once; each handle is owned here and freed by the destructor in reverse
// order of creation.
struct Bench {
    a_type A = nullptr;
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    gs_type G = nullptr;
    ppg_typ *ppg = nullptr;

    Bench()
    {
        static const char residues[] = "ACDEFGHIKLMNPQRSTVWY";
        // Fixed-seed linear congruential generator, so every run builds the same alignment; next()
        // returns the high bits of the state.
        uint32_t x = 2024;
        auto next = [&x]() {
            x = x * 1103515245u + 12345u;
            return x >> 16;
        };
        auto letters = [&](Int4 len) {
            std::string s;
            for (Int4 i = 0; i < len; i++) s += residues[next() % 20];
            return s;
        };
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        std::vector<std::string> motif(B + 1);
        for (Int4 t = 1; t <= B; t++) motif[t] = letters(kLens[t]);
        e_type *E = NewZ<e_type>(N + 1);
        std::vector<std::vector<Int4>> starts(N + 1, std::vector<Int4>(B + 1, 0));
        for (Int4 n = 1; n <= N; n++) {
            const Int4 len = 250 + static_cast<Int4>(next() % 100);
            // Residues left for gaps and the tail: a 250-residue sequence has 181.
            Int4 free = len - 69;
            std::string s;
            for (Int4 t = 1; t <= B; t++) {
                // The divisor counts the blocks still to place plus the tail, so gaps never use up
                // more than free; e.g. t = 1, free = 181 gives a gap in 0..30.
                const Int4 gap = static_cast<Int4>(next() % (free / (B - t + 2) + 1));
                free -= gap;
                s += letters(gap);
                // The 1-based start of block t is taken before its motif is appended.
                starts[n][t] = static_cast<Int4>(s.size()) + 1;
                std::string m = motif[t];
                for (auto &c : m)
                    if (next() % 5 == 0) c = residues[next() % 20];
                s += m;
            }
            s += letters(free);
            E[n] = MkSeqFromStr(s.c_str(), "bench", n, A);
        }
        data = Array2SeqSet(E, N, "bench", A);
        // The widths are copied into a B + 2 array whose last entry is 0.
        Int4 lens[B + 2];
        for (Int4 t = 0; t <= B; t++) lens[t] = kLens[t];
        lens[B + 1] = 0;
        st_type S = MkSites(B, lens, data, 11, 1, 1000.0, 0, 0);
        for (Int4 t = 1; t <= B; t++)
            for (Int4 n = 1; n <= N; n++) AddSite(t, n, starts[n][t], S);
        cma = SitesToCMSA(S, nullptr);
        G = MakeGibbs();
        G->cmsa = cma;
        GetArgsGibbs(0, nullptr, G);
        ppg = new ppg_typ(G);
        ppg->UpdatePropagate('p');
        // Seeds the sampler's generator once, after setup, because Shared() builds the alignment
        // only on its first call.
        sRandom(7);
    }
    ~Bench()
    {
        delete ppg;
        NilGibbs(G);
        NilCMSA(cma);
        NilSeqSet(data);
        NilAlpha(A);
    }
};

// A function-local static shared by every benchmark argument, so each run starts from the sites
// that the earlier runs left.
Bench &Shared()
{
    static Bench b;
    return b;
}

// One sweep per iteration; the argument is the temperature (0: none).
void BM_PropagateSweep(benchmark::State &state)
{
    Bench &b = Shared();
    const double T = static_cast<double>(state.range(0));
    // Resets to the no-temperature mode before each run, because the shared sampler keeps whatever
    // the previous argument set.
    b.G->smpl_mode = GIBBS_NO_TEMP;
    b.G->temperature = 0.0;
    b.G->beta = 1.0;
    if (T > 0.0) SetTemperatureGibbs(b.G, T);
    std::vector<char> moved(B + 2, 0);
    double lpr = 0.0;
    Int4 nmoved = 0;
    for (auto _ : state) {
        for (Int4 n = 1; n <= N; n++) nmoved += b.ppg->PropagateSeq(n, &lpr, moved.data());
        benchmark::DoNotOptimize(lpr);
    }
    // One item is one sequence resampled, so items per second counts PropagateSeq calls.
    state.SetItemsProcessed(state.iterations() * N);
    state.counters["moved/sweep"] = static_cast<double>(nmoved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PropagateSweep)->Arg(0)->Arg(150)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
