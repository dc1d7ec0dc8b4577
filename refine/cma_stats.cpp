// cma_stats.cpp - measures of sequence sets and of the sequences of an
// alignment.
//
// Sections: Lengths and counts; Representative subsets; Diversity; Score
// distributions; Weights.
#include "refine/cma_stats.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_repset.h"
#include "formats/cmsa_derived.h"
#include "formats/cmsa_text.h"
#include "libzel/dheap.h"
#include "libzel/dsets.h"
#include "libzel/histogram.h"
#include "libzel/sequence.h"

namespace {
using HistPtr = std::unique_ptr<histogram_type, void (*)(h_type)>;
using SeqPtr = std::unique_ptr<sequence_type, void (*)(e_type)>;

bool Selected(set_typ set, Int4 n) { return set == nullptr || MemberSet(n, set); }

// Members of set that are sequences of cma (1..N); sets are often filled
// over N + 4 elements.
Int4 SeqMembers(set_typ set, cma_typ cma)
{
    Int4 k = 0;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma) && n < set->N; n++) k += MemberSet(n, set) ? 1 : 0;
    return k;
}
}  // namespace

//======================== Lengths and counts ========================
Int4 MedianSeqLenSeqSet(ss_type P)
{
    // Keys are negated lengths, so delminHeap yields the longest sequence first and the k-th
    // removal is the k-th longest. For lengths 10, 30, 20 and 40 (N = 4, k = 2), the removals give
    // 40 and then 30, so 30 is returned.
    const Int4 N = P->nent;
    assert(N > 0);
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 4), Nildheap);
    for (Int4 i = 1; i <= N; i++) insrtHeap(i, -static_cast<keytyp>(P->seqs[i]->n), H.get());
    // For N = 1, N / 2 would be 0, no item would be removed and item would stay 0; raising k to 1
    // returns the only sequence.
    const Int4 k = N > 1 ? N / 2 : 1;
    Int4 item = 0;
    for (Int4 j = 1; j <= k; j++) item = delminHeap(H.get());
    return P->seqs[item]->n;
}

Int4 NumAlignedSeqsCMSA(cma_typ cma)
{
    Int4 n = 0;
    for (Int4 s = 1; s <= NumSeqsCMSA(cma); s++)
        if (SeqIsInCMSA(s, cma)) n++;
    return n;
}

//======================== Representative subsets ========================
set_typ RtnRepSubSetCMSA(FILE *fp, Int4 percent_ident, set_typ Set, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    assert(((Set)->N) >= N);
    Int4 from = 1;
    // A negative cut-off leaves sequence 1 out. The outer loop then starts at 2, and partners j
    // always follow i, so sequence 1 is never compared or linked and stays a cluster of its own
    // when it is in Set.
    if (percent_ident < 0) {
        percent_ident = -percent_ident;
        from = 2;
    }
    assert(percent_ident > 0 && percent_ident <= 100);
    // L counts the columns of all blocks. need is the fewest identical columns that meet the
    // cut-off: with 90 and L = 57 it is (5130 + 99) / 100 = 52, and 52/57 is 91.2% while 51/57 is
    // 89.5%. The 64-bit product keeps percent x L from overflowing.
    const Int4 L = TotalLenCMSA(cma);
    // floor(100 x identical / L) >= percent_ident once identical reaches need.
    const Int4 need = static_cast<Int4>((static_cast<int64_t>(percent_ident) * L + 99) / 100);

    // Residue codes of every member at every block column, one row each.
    std::vector<unsigned char> rows((static_cast<size_t>(N) + 1) * static_cast<size_t>(L), 0);
    // Row n starts at n x L, and row 0 is unused. Only members' rows are filled, and the k-th
    // column over all blocks in order lands at row[k]. Non-members' rows stay zero and are skipped
    // by the pair loops.
    for (Int4 n = 1; n <= N; n++) {
        if (!MemberSet(n, Set)) continue;
        unsigned char *row = rows.data() + static_cast<size_t>(n) * L;
        for (Int4 t = 1, k = 0; t <= nBlksCMSA(cma); t++)
            for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) row[k++] = static_cast<unsigned char>(ResidueCMSA(t, n, c, cma));
    }
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    for (Int4 i = from; i <= N; i++) {
        if (!MemberSet(i, Set)) continue;
        if (fp != nullptr && i % 1000 == 0) fprintf(stderr, "\r%.1f", 100.0 * i / N);
        const unsigned char *x = rows.data() + static_cast<size_t>(i) * L;
        for (Int4 j = i + 1; j <= N; j++) {
            if (!MemberSet(j, Set)) continue;
            // Pairs already in one cluster skip the L-column comparison. The two roots found here
            // are the ones later passed to LinkDSets.
            const Int4 ri = FindDSets(i, D.get()), rj = FindDSets(j, D.get());
            if (ri == rj) continue;
            const unsigned char *y = rows.data() + static_cast<size_t>(j) * L;
            Int4 same = 0;
            for (Int4 k = 0; k < L; k++) same += x[k] == y[k];
            if (same >= need) LinkDSets(ri, rj, D.get());
        }
    }
    // rep is made over Set's universe, not N, so the caller can use it with the same set
    // operations as Set.
    set_typ rep = MakeSet(Set->N);
    ClearSet(rep);
    std::vector<Int4> root(static_cast<size_t>(N) + 1, 0);
    for (Int4 n = 1; n <= N; n++)
        if (MemberSet(n, Set)) root[n] = FindDSets(n, D.get());
    // Each member that is its own root stands for one cluster. The root's probability is the
    // starting best, and only a strictly higher GetTotalProbCMSA replaces it, so ties keep the
    // root.
    for (Int4 r = 1; r <= N; r++) {
        if (!MemberSet(r, Set) || root[r] != r) continue;
        Int4 pick = r;
        double best = GetTotalProbCMSA(r, cma);
        for (Int4 m = 1; m <= N; m++) {
            if (m == r || root[m] != r) continue;
            const double p = GetTotalProbCMSA(m, cma);
            if (p > best) {
                best = p;
                pick = m;
            }
        }
        AddSet(pick, rep);
    }
    return rep;
}

double AveResEntropyCMSA(set_typ set, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), nA = AlphabetCMSA(cma)->n;
    Int4 counted = 0;
    // counted is the denominator of every column's frequencies; it is the same for all columns
    // because every selected sequence contributes one code per column.
    for (Int4 n = 1; n <= N; n++) counted += Selected(set, n);
    std::vector<Int4> cnt(static_cast<size_t>(nA) + 1);
    double sum = 0.0;
    Int4 cols = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++, cols++) {
            std::fill(cnt.begin(), cnt.end(), 0);
            for (Int4 n = 1; n <= N; n++)
                if (Selected(set, n)) cnt[ResidueCMSA(t, n, c, cma)]++;
            // Code 0 is counted like a residue, and the log is natural, so the entropy is in nats.
            // A column of four selected sequences holding A, A, B, B gives -2 x 0.5 ln 0.5 = ln 2,
            // about 0.693.
            for (Int4 r = 0; r <= nA; r++) {
                if (cnt[r] == 0) continue;
                const double p = static_cast<double>(cnt[r]) / counted;
                sum -= p * log(p);
            }
        }
    }
    // cols runs over all blocks; an alignment without columns yields 0 rather than a division by
    // zero.
    return cols > 0 ? sum / cols : 0.0;
}

set_typ RtnDiverseRepSetCMSA(Int4 id, set_typ set, char *name, cma_typ cma)
{
    // x is 1 when every column is constant and falls as columns vary. Two equal halves in every
    // column give exp(-ln 2) = 0.5, the edge of the low band.
    const double x = exp(-AveResEntropyCMSA(set, cma));
    const Int4 b = SeqMembers(set, cma);
    const bool low = x < 0.5, high = x >= 0.75;
    Int4 cut;
    // Each row reads low ? a : (b + extra). With b = 3000 and x = 0.8, the b > 500 row applies and
    // x is high, so cut = 95 + 3 = 98. With b = 250 and x = 0.4, cut is 0.
    if (b > 100000) cut = low ? 70 : 80 + (high ? 5 : 0);
    else if (b > 20000) cut = low ? 80 : 85 + (high ? 5 : 0);
    else if (b > 4000) cut = low ? 85 : 90 + (high ? 5 : 0);
    else if (b > 500) cut = low ? 90 : 95 + (high ? 3 : 0);
    else if (b > 200) cut = low ? 0 : 90 + (high ? 5 : 0);
    else cut = 0;
    // With cut 0 the set is copied, so the caller owns a new set in both branches.
    set_typ rep = cut > 0 ? RtnFastRepSetCMSA(nullptr, cut, set, cma) : CopySet(set);
    fprintf(stderr, "%d: %s = %d seqs; ave res freq = %.3f (-U%d); retained seqs =%d.\n", id, name, b, x, cut,
            SeqMembers(rep, cma));
    return rep;
}

//======================== Diversity ========================
double ResidueDiversityCMSA3(set_typ set, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma), nA = AlphabetCMSA(cma)->n, L = LengthCMSA(1, cma);
    std::vector<Int4> start(static_cast<size_t>(N) + 1, 0);
    for (Int4 n = 1; n <= N; n++) {
        // start[n] stays 0 for non-members and for sequences without a site in block 1, and the
        // column loop skips them by that 0.
        if (!MemberSet(n, set) || S->nsites[1][n] < 1) continue;
        // Sorting puts the sites in position order, so a sequence with several sites is read from
        // its first one only.
        if (S->nsites[1][n] > 1) SortPosListSites(S->site_list[1][n]);
        start[n] = static_cast<Int4>(S->site_list[1][n][1]);
    }
    std::vector<char> seen(static_cast<size_t>(nA) + 1);
    Int4 total = 0;
    for (Int4 c = 1; c <= L; c++) {
        std::fill(seen.begin(), seen.end(), 0);
        for (Int4 n = 1; n <= N; n++) {
            if (start[n] == 0) continue;
            // The residue under column c is taken from the ungapped sequence at offset c - 1 from
            // that site; gapped forms are not consulted.
            const Int4 r = data->seqs[n]->S[start[n] + c - 1];
            // Codes outside 1..nA are ignored. seen counts each code once per column, so total
            // sums the distinct residues of every column.
            if (r >= 1 && r <= nA && !seen[r]) {
                seen[r] = 1;
                total++;
            }
        }
    }
    // Under the one-block assertion, TotalLenCMSA equals L, so this is the mean count per column.
    return static_cast<double>(total) / TotalLenCMSA(cma);
}

//======================== Score distributions ========================
namespace {
// The score of E against itself: its residues' diagonal matrix entries.
Int4 SelfScore(e_type E, a_type A)
{
    Int4 s = 0;
    for (Int4 i = 1; i <= E->n; i++)
        if (E->S[i] != 0) s += A->score[E->S[i]][E->S[i]];
    return s;
}
}  // namespace

void PutSetScoresCMSA(FILE *fp, set_typ set, cma_typ cma)
{
    SeqPtr E(MkSubSetConsensusSeqCMSA(set, cma), NilSeq);
    const Int4 s = SelfScore(E.get(), AlphabetCMSA(cma));
    // The histograms span [-200, s) with bin width ceil(s / 40): a self-score of 500 gives bins of
    // 13.
    const double bin = ceil(s / 40.0);
    HistPtr in(MakeHist("in-set sequence scores", -200, s, bin), NilHist);
    HistPtr out(MakeHist("out-of-set sequence scores", -200, s, bin), NilHist);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        if (!SeqIsInCMSA(n, cma)) continue;
        // Each aligned sequence lands in exactly one of the two histograms, chosen by set
        // membership.
        IncdHist(PseudoAlnScoreSqToCMSA(E.get(), n, cma), MemberSet(n, set) ? in.get() : out.get());
    }
    PutHist(fp, 50, in.get());
    PutHist(fp, 50, out.get());
}

void PutSetFootprintsCMSA(FILE *fp, set_typ set, cma_typ cma)
{
    HistPtr in(MakeHist("in-set domain footprints", 0, 1000, 10), NilHist);
    HistPtr out(MakeHist("out-of-set domain footprints", 0, 1000, 10), NilHist);
    const Int4 L = LengthCMSA(1, cma);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        if (!SeqIsInCMSA(n, cma)) continue;
        // The footprint is the span in true positions from block 1's first to its last column: a
        // first column at 11 and a last at 110 give 100.
        const Int4 d = TruePosCMSA(n, 1, 1, cma), e = TruePosCMSA(n, 1, L, cma);
        IncdHist(e - d + 1, MemberSet(n, set) ? in.get() : out.get());
    }
    PutHist(fp, 50, in.get());
    PutHist(fp, 50, out.get());
}

void PutScoreRSDCMSA(FILE *fp, set_typ set, cma_typ cma)
{
    SeqPtr E(MkConsensusSeqCMSA(cma), NilSeq);
    const Int4 s = SelfScore(E.get(), AlphabetCMSA(cma));
    HistPtr H(MakeHist("sequence scores", -200, s, ceil(s / 25.0)), NilHist);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++)
        if (MemberSet(n, set) && SeqIsInCMSA(n, cma)) IncdHist(PseudoAlnScoreSqToCMSA(E.get(), n, cma), H.get());
    // The RSD is the standard deviation as a percentage of the mean of the member scores.
    const double rsd = 100.0 * sqrt(VarianceHist(H.get())) / MeanHist(H.get());
    fprintf(fp, "%s %.2f\n", TrueDataCMSA(cma)->name, rsd);
    PutHist(fp, 50, H.get());
    fprintf(fp, "RSD: %.2f\n", rsd);
}

//======================== Weights ========================
double HenikoffSumCMSA(cma_typ cma, set_typ set)
{
    const Int4 N = NumSeqsCMSA(cma), nA = AlphabetCMSA(cma)->n, L = TotalLenCMSA(cma);
    std::vector<double> w(static_cast<size_t>(N) + 1, 0.0);
    std::vector<char> chosen(static_cast<size_t>(N) + 1, 0);
    std::vector<unsigned char *> res(static_cast<size_t>(N) + 1, nullptr);
    std::vector<Int4> cnt(static_cast<size_t>(nA) + 1);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        for (Int4 n = 1; n <= N; n++) {
            // res[n] is reset for each block. chosen records a selected sequence that holds a site
            // in any block, and only those enter the final sum.
            res[n] = Selected(set, n) ? SiteSeqPtrCMSA(t, n, cma) : nullptr;
            if (res[n] != nullptr) chosen[n] = 1;
        }
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) {
            std::fill(cnt.begin(), cnt.end(), 0);
            Int4 kinds = 0;
            for (Int4 n = 1; n <= N; n++) {
                if (res[n] == nullptr) continue;
                const Int4 r = res[n][c];
                // The post-increment both counts code r and detects its first occurrence, so kinds
                // ends as the number of distinct codes 1..nA in the column.
                if (r != 0 && r <= nA && cnt[r]++ == 0) kinds++;
            }
            for (Int4 n = 1; n <= N; n++) {
                if (res[n] == nullptr) continue;
                const Int4 r = res[n][c];
                // In a column holding A, A, A, B, kinds is 2: each A sequence gets 1 / (3 x 2) =
                // 1/6 and the B sequence 1 / (1 x 2) = 1/2, and the column's share sums to 1.
                if (r != 0 && r <= nA) w[n] += 1.0 / (static_cast<double>(cnt[r]) * kinds);
            }
        }
    }
    double top = 0.0;
    for (Int4 n = 1; n <= N; n++)
        if (chosen[n]) top = std::max(top, w[n] / L);
    // No counted residue anywhere returns 0 instead of dividing by a zero maximum.
    if (top <= 0.0) return 0.0;
    double sum = 0.0;
    for (Int4 n = 1; n <= N; n++)
        if (chosen[n]) sum += (w[n] / L) / top;
    return sum;
}
