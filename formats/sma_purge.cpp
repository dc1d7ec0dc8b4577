// sma_purge.cpp - purging, subsets and clusters of a block-alignment record.
//
// Sections:
//   pair scores   the record's codes laid end to end, pair and mean scores
//   purge         RmHomologs, PutPurgedSMA, PairScoresSMA
//   score flags   LowScoreFlagsSMA, RmLowScoreSMA
//   clusters      ClusterSMA, ClusterAllSMA
#include "formats/sma_purge.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "libzel/blockset.h"
#include "libzel/dheap.h"
#include "libzel/dsets.h"
#include "libzel/histogram.h"

namespace {

//======================== pair scores ========================

// Codes of the sequences at places lo..lo+n-1 over every block position in
// block order: one contiguous row of P codes per sequence, row 0 first.
class CodeRows {
public:
    // Each row joins the sequence's codes of all blocks so that a pair is scored in one pass;
    // seq[t][s] is 1-based, hence the + 1. Row k holds place lo + k.
    CodeRows(sma_typ sma, Int4 lo, Int4 n) : P_(0), score_(sma->A->score)
    {
        for (Int4 t = 1; t <= sma->ntyps; t++) P_ += sma->len[t];
        codes_.resize((size_t)n * (size_t)P_);
        for (Int4 k = 0; k < n; k++) {
            unsigned char *row = &codes_[(size_t)k * (size_t)P_];
            for (Int4 t = 1; t <= sma->ntyps; t++) {
                const Int4 L = sma->len[t];
                std::copy(sma->seq[t][lo + k] + 1, sma->seq[t][lo + k] + 1 + L, row);
                row += L;
            }
        }
    }
    // Best local segment score of rows a and b (0-based).
    Int4 Pair(Int4 a, Int4 b) const
    {
        // A running sum reset at 0 gives the best segment. Example: column scores 3, -5, 4, 2 give
        // runs 3, 0, 4, 6; best is 6, never below 0.
        const unsigned char *x = Row(a), *y = Row(b);
        Int4 run = 0, best = 0;
        for (Int4 i = 0; i < P_; i++) {
            run += score_[x[i]][y[i]];
            if (run < 0) run = 0;
            else if (run > best) best = run;
        }
        return best;
    }
    // Mean pair score of rows a and b: 100 times the summed score per position.
    Int4 Mean(Int4 a, Int4 b) const
    {
        if (P_ == 0) return 0;
        const unsigned char *x = Row(a), *y = Row(b);
        Int4 sum = 0;
        for (Int4 i = 0; i < P_; i++) sum += score_[x[i]][y[i]];
        // The sum is widened before times 100, so the product cannot overflow Int4. Example: sum
        // 37 over P_ 20 gives 185; the division truncates toward zero, so -37 gives -185.
        return (Int4)((long long)sum * 100 / P_);
    }

private:
    const unsigned char *Row(Int4 k) const { return &codes_[(size_t)k * (size_t)P_]; }
    Int4 P_;
    // The record's alphabet matrix, indexed by residue codes.
    signed char **score_;
    std::vector<unsigned char> codes_;
};

struct HistDeleter {
    void operator()(histogram_type *H) const { NilHist(H); }
};
using HistPtr = std::unique_ptr<histogram_type, HistDeleter>;

}  // namespace

//======================== purge ========================

char *RmHomologs(Int4 cutoff, sma_typ sma)
{
    const Int4 N = sma->N;
    // Neighbour sets, made only for sequences that have a neighbour.
    std::vector<blockset_typ> nbr((size_t)N + 1, nullptr);
    std::vector<Int4> degree((size_t)N + 1, 0);
    {
        const CodeRows rows(sma, 1, N);
        // Each pair i < j at or over cutoff goes into both neighbour sets and both degrees.
        for (Int4 i = 1; i < N; i++)
            for (Int4 j = i + 1; j <= N; j++)
                if (rows.Pair(i - 1, j - 1) >= cutoff) {
                    for (Int4 k : {i, j})
                        if (nbr[(size_t)k] == nullptr) nbr[(size_t)k] = MkBlockSet(N + 1);
                    AddBlockSet(j, nbr[(size_t)i]);
                    AddBlockSet(i, nbr[(size_t)j]);
                    degree[(size_t)i]++;
                    degree[(size_t)j]++;
                }
    }
    fprintf(stderr, "\n%d items compared; cutoff %d\n", N, cutoff);
    // Checked after the pair loop, which does nothing for N < 1.
    if (N < 1) print_error("error in RmHomologs( )");

    // Keys are negated degrees, so the min-heap yields the most connected sequence first; the loop
    // stops once the top key is 0, when no sequence left in the heap has a neighbour left.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 3), Nildheap);
    for (Int4 s = 1; s <= N; s++) insrtHeap(s, -(keytyp)degree[(size_t)s], H.get());
    while (!IsEmptyHeap(H.get()) && TopKeyHeap(H.get()) < 0.0) {
        const Int4 i = delminHeap(H.get());
        // Removing i lowers the degree of each neighbour still in the heap. Example: A linked to B
        // and C only: A (degree 2) goes, B and C drop to 0 and both stay.
        for (Int4 j = 1; j <= N; j++) {
            if (!InHeap(j, H.get()) || MemberBlockSet(j, nbr[(size_t)i]) == 0) continue;
            degree[(size_t)j]--;
            chkeyHeap(j, -(keytyp)degree[(size_t)j], H.get());
        }
    }
    // Kept sequences are those still in the heap at the end.
    char *keep = NewZ<char>((size_t)N + 3);
    Int4 left = 0;
    for (Int4 s = 1; s <= N; s++)
        if (InHeap(s, H.get())) {
            keep[s] = 1;
            left++;
        }
    for (blockset_typ B : nbr) NilBlockSet(B);
    fprintf(stderr, "%d sequences left after purging\n", left);
    return keep;
}

char *PutPurgedSMA(FILE *fp, Int4 cutoff, sma_typ sma)
{
    char *keep = RmHomologs(cutoff, sma);
    // order[1..n] lists the kept sequences in record order, 1-based after the placeholder.
    std::vector<Int4> order(1, 0);
    for (Int4 s = 1; s <= sma->N; s++)
        if (keep[s] != 0) order.push_back(s);
    const Int4 n = (Int4)order.size() - 1;
    PutHeadSMA(fp, order.data(), n, sma);
    for (Int4 t = 1; t <= sma->ntyps; t++) PutBlockSMA(fp, t, order.data(), n, sma);
    return keep;
}

void PairScoresSMA(Int4 cutoff, sma_typ sma)
{
    const Int4 N = sma->N;
    const CodeRows rows(sma, 1, N);
    {
        // Scoped so the first histogram is printed and freed before purging.
        HistPtr H(MakeHist("pairwise average scores", 0, 500, 5));
        for (Int4 i = 1; i < N; i++)
            for (Int4 j = i + 1; j <= N; j++) IncdHist(rows.Pair(i - 1, j - 1), H.get());
        PutHist(stderr, 60, H.get());
    }
    // The keep flags are freed with FreeZ when the function returns.
    std::unique_ptr<char, void (*)(void *)> keep(RmHomologs(cutoff, sma), FreeZ);
    HistPtr H(MakeHist("pairwise average scores", 0, 500, 5));
    Int4 k = 0;
    for (Int4 i = 1; i <= N; i++) {
        if (keep.get()[i] == 0) continue;
        fprintf(stderr, "%d: %s\n", ++k, sma->name[i]);
        for (Int4 j = i + 1; j <= N; j++)
            if (keep.get()[j] != 0) IncdHist(rows.Pair(i - 1, j - 1), H.get());
    }
    PutHist(stderr, 60, H.get());
}

//======================== score flags ========================

char *LowScoreFlagsSMA(Int4 *n, sma_typ sma, double cutoff)
{
    char *flags = NewZ<char>((size_t)sma->N + 3);
    *n = 0;
    for (Int4 s = 1; s <= sma->N; s++) {
        // Blocks are scanned until one scores below cutoff; only a scan that passes every block
        // flags the sequence, so with no blocks every sequence is flagged.
        Int4 t = 1;
        while (t <= sma->ntyps && sma->score[t][s] >= cutoff) t++;
        if (t > sma->ntyps) {
            flags[s] = 1;
            (*n)++;
        }
    }
    return flags;
}

char *RmLowScoreSMA(sma_typ *out, sma_typ sma, double cutoff)
{
    Int4 n = 0;
    char *flags = LowScoreFlagsSMA(&n, sma, cutoff);
    fprintf(stderr, "N = %d; new = %d\n", sma->N, n);
    *out = RmSMA(flags, n, sma);
    return flags;
}

//======================== clusters ========================

namespace {

// Puts the sequences at places order[1..n] (a permutation of lo..lo+n-1) at
// places lo..lo+n-1, moving every per-sequence field.
void PermuteSMA(sma_typ sma, Int4 lo, const std::vector<Int4> &order)
{
    const Int4 n = (Int4)order.size() - 1;
    // Applied to each per-sequence array whatever its element type; null arrays are skipped, and
    // the n entries are copied first so writes do not clobber reads. Example: lo 1, order {-, 3,
    // 1, 2}: place 1 gets old 3, place 2 old 1, place 3 old 2.
    auto apply = [&](auto *a) {
        if (a == nullptr) return;
        std::vector<std::remove_reference_t<decltype(a[0])>> old(a + lo, a + lo + n);
        for (Int4 k = 1; k <= n; k++) a[lo + k - 1] = old[(size_t)(order[(size_t)k] - lo)];
    };
    apply(sma->info);
    apply(sma->name);
    apply(sma->keep);
    for (Int4 t = 1; t <= sma->ntyps; t++) {
        apply(sma->seq[t]);
        apply(sma->text[t]);
        apply(sma->start[t]);
        apply(sma->end[t]);
        apply(sma->score[t]);
    }
}

// Clusters the places lo..lo+n-1 at cutoff; returns the clusters found.
Int4 ClusterPlaces(Int4 cutoff, sma_typ sma, Int4 lo, Int4 n)
{
    Int4 found = 0;
    // Each pass clusters at cutoff; a repeated pass raises it by 2. top marks the first pass,
    // whose cluster count is returned.
    for (bool top = true;; top = false, cutoff += 2) {
        fprintf(stderr, "cutoff = %d:\n", cutoff);
        // Fewer than two places: 1 at the first pass, else the count already found.
        if (n < 2) return top ? 1 : found;
        // Disjoint sets over 1..n, index i standing for place lo + i - 1; linking every qualifying
        // pair gives single-linkage clusters.
        std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(n), NilDSets);
        {
            // Rows are rebuilt on each pass because PermuteSMA reorders the places.
            const CodeRows rows(sma, lo, n);
            for (Int4 i = 1; i < n; i++)
                for (Int4 j = i + 1; j <= n; j++)
                    if (rows.Mean(i - 1, j - 1) >= cutoff) {
                        const Int4 x = FindDSets(i, D.get()), y = FindDSets(j, D.get());
                        if (x != y) LinkDSets(x, y, D.get());
                    }
        }
        std::vector<Int4> order(1, 0), first(1, 0), size(1, 0);
        std::vector<char> placed((size_t)n + 1, 0);
        Int4 nclust = 0;
        for (Int4 j = 1; j <= n; j++) {
            // Each root, taken in index order, starts a cluster; its members follow in place
            // order.
            if (FindDSets(j, D.get()) != j) continue;
            fprintf(stderr, "cluster %d:\n", ++nclust);
            first.push_back((Int4)order.size());
            for (Int4 w = 1; w <= n; w++) {
                if (placed[(size_t)w] != 0 || FindDSets(w, D.get()) != j) continue;
                placed[(size_t)w] = 1;
                // order holds old places; first[c] is cluster c's first index in order, so after
                // the permutation its places start at lo + first[c] - 1.
                order.push_back(lo + w - 1);
                fprintf(stderr, "\t%s\n", sma->name[lo + w - 1]);
            }
            size.push_back((Int4)order.size() - first.back());
        }
        // After the permutation each cluster's places are contiguous.
        PermuteSMA(sma, lo, order);
        if (top) found = nclust;
        // One cluster of every place: cluster the same places again at the
        // next cutoff in this loop rather than one call deeper.
        if (nclust == 1) continue;
        // Example: five places splitting into clusters of 3 and 2 at cutoff 100 are clustered
        // again as places lo..lo+2 and lo+3..lo+4 at 102; single members are left alone.
        for (Int4 c = 1; c <= nclust; c++)
            if (size[(size_t)c] > 1) ClusterPlaces(cutoff + 2, sma, lo + first[(size_t)c] - 1, size[(size_t)c]);
        return found;
    }
}

}  // namespace

Int4 ClusterSMA(Int4 cutoff, sma_typ sma)
{
    return ClusterPlaces(cutoff, sma, 1, sma->N);
}

Int4 ClusterAllSMA(sma_typ sma)
{
    const Int4 N = sma->N;
    // best[s] becomes s's highest mean pair score with any other sequence.
    std::vector<Int4> best((size_t)N + 1, -99999);
    {
        const CodeRows rows(sma, 1, N);
        HistPtr H(MakeHist("pairwise average scores", -500, 500, 5));
        for (Int4 i = 1; i < N; i++)
            for (Int4 j = i + 1; j <= N; j++) {
                const Int4 m = rows.Mean(i - 1, j - 1);
                IncdHist(m, H.get());
                best[(size_t)i] = std::max(best[(size_t)i], m);
                best[(size_t)j] = std::max(best[(size_t)j], m);
            }
        PutHist(stderr, 60, H.get());
    }
    // With no sequences the cutoff is never used; ClusterPlaces returns 1 for fewer than two
    // places.
    if (N < 1) return ClusterSMA(100001, sma);
    // C is the smallest of the best scores. Example: bests 150, 120 and 130 give C = 120 and
    // clustering at 122, where the sequence with best 120 has no partner.
    Int4 C = 99999;
    for (Int4 s = 1; s <= N; s++) C = std::min(C, best[(size_t)s]);
    return ClusterSMA(C + 2, sma);
}
