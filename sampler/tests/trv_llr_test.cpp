// Tests of the block sampler's log-likelihood ratio: against the MAP plus the
// penalties the MAP subtracts, and against a plain recount of the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "libzel/statistics.h"
#include "sampler/tests/sampler_test_support.h"
#include "sampler/trv_typ.h"

namespace {

using smptest::Aln;
using smptest::Args;
using testsupport::Protein;

// One alignment case to plant; lens and inactive have an unused slot 0, so block t is found at
// index t.
struct Config {
    const char *what;
    Int4 N;                                  // sequences
    std::vector<Int4> lens;                  // lens[1..B]
    std::vector<std::vector<char>> inactive; // [t]: flags from index 1, empty = all active
};

// Sequences of 40..60 random residues and blocks placed at random colinear
// starts; sequence 1 is left out of the blocks when B = 1 and drop1 is set.
struct Planted {
    std::vector<std::string> seqs;
    std::vector<std::vector<Int4>> starts;
    // Each starts[n][t] is the 1-based position in seqs[n-1] where block t begins, and 0 means
    // sequence n holds no site. starts itself is indexed from 1 by sequence, while seqs is indexed
    // from 0.
    Planted(const Config &c, UInt4 seed, bool drop1)
    {
        std::mt19937 rng(seed);
        const Int4 B = (Int4)c.lens.size() - 1;
        Int4 total = 0;
        for (Int4 t = 1; t <= B; t++) total += c.lens[t];
        starts.assign((size_t)c.N + 1, std::vector<Int4>((size_t)B + 1, 0));
        for (Int4 n = 1; n <= c.N; n++) {
            const Int4 len = 40 + (Int4)(rng() % 21);
            seqs.push_back(smptest::RandomLetters(rng, len));
            if (drop1 && n == 1) continue;
            Int4 pos = 1, slack = len - total;
            for (Int4 t = 1; t <= B; t++) {
                // Each gap is at most the current slack, so the slack never goes negative and the
                // last block ends inside the sequence. For example, with len 40 and blocks 8, 10
                // and 6, the slack is 16 and the first gap is drawn from 0..5.
                const Int4 gap = (Int4)(rng() % (UInt4)(slack / B + 1));
                slack -= gap;
                pos += gap;
                starts[n][t] = pos;
                pos += c.lens[t];
            }
        }
    }
};

trv_typ *Sampler(ss_type set)
{
    Args a({"prog", "in.fa", "-DoNotSeed"});
    return new trv_typ("usage", a.argc(), a.argv(), Protein(), set);
}

// The terms the MAP subtracts: fragmentation, configuration, column transfer.
double MapPenalties(cma_typ cma)
{
    const Int4 T = nBlksCMSA(cma), TL = TotalLenCMSA(cma);
    double pen = 0.0;
    Int4 K = 0, F = 0;
    for (Int4 t = 1; t <= T; t++) {
        fm_type M = cma->mdl->Model(t);
        // Counts the placements of ncols-2 columns among length-2 positions. K sums the active
        // columns of all blocks and F sums their inactive ones.
        pen += LnBinomCoeff(M->length - 2, M->ncols - 2);
        K += M->ncols;
        F += M->length - M->ncols;
    }
    ss_type data = DataCMSA(cma);
    for (Int4 n = 1; n <= data->nent; n++) {
        // With one block, a sequence left out of the alignment adds no term; with two or more
        // blocks, every sequence adds one.
        if (T == 1 && !SeqIsInCMSA(n, cma)) continue;
        // The first argument is kept at T or above. For example, a 40-residue sequence with T = 3
        // and TL = 24 gives LnBinomCoeff(19, 3).
        pen += LnBinomCoeff(std::max(data->seqs[n]->n + T - TL, T), T);
    }
    // The configuration terms apply only to two or more blocks, and the F term only when some
    // column is inactive.
    if (T >= 2) {
        pen += LnBinomCoeff(K - T - 1, T - 1);
        if (F > 0) pen += LnBinomCoeff(T + F - 1, T - 1);
    }
    return pen;
}

// The ratio from the letters alone, with std::lgamma.
double PlainRatio(const Config &c, const Planted &p, ss_type set)
{
    const a_type A = Protein();
    const Int4 nA = A->n, B = (Int4)c.lens.size() - 1;
    // The pseudocount total is 5 for N = 50 and is capped at 20 for N = 300. nonsite starts as the
    // set's counts and loses every active column's letters.
    const double a = std::min(0.1 * c.N, 20.0);
    std::vector<double> alpha((size_t)nA + 1, 0.0);
    std::vector<long> nonsite((size_t)nA + 1, 0);
    for (Int4 r = 1; r <= nA; r++) {
        alpha[r] = a * set->freq[r];
        nonsite[r] = set->counts[r];
    }
    double S = 0.0;
    Int4 ncols = 0;
    for (Int4 t = 1; t <= B; t++) {
        for (Int4 j = 1; j <= c.lens[t]; j++) {
            if (!c.inactive[t].empty() && c.inactive[t][j] != 0) continue;
            ncols++;
            std::vector<long> cnt((size_t)nA + 1, 0);
            long m = 0;
            for (Int4 n = 1; n <= c.N; n++) {
                if (p.starts[n][t] == 0) continue;
                m++;
                // Both the start and j are 1-based while the string is 0-based, hence the offset
                // of 2.
                const char letter = p.seqs[n - 1][p.starts[n][t] + j - 2];
                cnt[AlphaCode(letter, A)]++;
            }
            for (Int4 r = 1; r <= nA; r++) {
                if (alpha[r] > 0.0) S += std::lgamma(cnt[r] + alpha[r]);
                nonsite[r] -= cnt[r];
            }
            // Letters that code to 0 get a count but are left out of the column's total.
            S -= std::lgamma(m - cnt[0] + a);
        }
    }
    double K = std::lgamma(a), U = 0.0, V = 0.0;
    long M = 0, T = 0;
    for (Int4 r = 1; r <= nA; r++) {
        if (alpha[r] > 0.0) {
            K -= std::lgamma(alpha[r]);
            U += std::lgamma(nonsite[r] + alpha[r]);
            M += nonsite[r];
        }
        if (set->counts[r] > 0) {
            V += std::lgamma(set->counts[r] + alpha[r]);
            T += set->counts[r];
        }
    }
    U -= std::lgamma(M + a);
    V -= std::lgamma(T + a);
    // Each active column adds the Dirichlet normalizer K. The background left outside the sites
    // (U) is added and the background of the whole set (V) is subtracted.
    return S + ncols * K + U - V;
}

// Flags has len+2 entries, so columns 1..len can be marked with 1 and index 0 stays unused.
std::vector<char> Flags(Int4 len, std::vector<Int4> off)
{
    std::vector<char> f((size_t)len + 2, 0);
    for (Int4 i : off) f[i] = 1;
    return f;
}

TEST(LogLikeRatio, MapPlusPenaltiesAndPlainRecount)
{
    const Config configs[] = {
        {"one block, N 50", 50, {0, 12}, {{}, Flags(12, {4, 9})}},
        {"three blocks, N 50", 50, {0, 8, 10, 6}, {{}, Flags(8, {3}), {}, Flags(6, {2, 4})}},
        {"three blocks, N 300", 300, {0, 8, 10, 6}, {{}, {}, Flags(10, {5, 6}), {}}},
        {"no inactive column, N 300", 300, {0, 7, 9}, {{}, {}, {}}},
    };
    // The seed rises by one for every planted case, so each case differs but repeats from run to
    // run.
    UInt4 seed = 11;
    for (const Config &c : configs) {
        for (bool drop1 : {false, true}) {
            if (drop1 && c.lens.size() != 2) continue;   // an unaligned sequence: one block only
            SCOPED_TRACE(std::string(c.what) + (drop1 ? ", sequence 1 unaligned" : ""));
            Planted p(c, seed++, drop1);
            Aln aln(p.seqs, c.lens, p.starts, c.inactive);
            trv_typ *T = Sampler(aln.data);
            const double llr = T->log_like_ratio(aln.cma);
            // The same ratio is checked two independent ways, each to within 1e-6.
            EXPECT_NEAR(llr, UnGappedRelMapCMSA(aln.cma) + MapPenalties(aln.cma), 1e-6);
            EXPECT_NEAR(llr, PlainRatio(c, p, aln.data), 1e-6);
            // Free is called before delete on every pass through the loop.
            T->Free();
            delete T;
        }
    }
}

}  // namespace
