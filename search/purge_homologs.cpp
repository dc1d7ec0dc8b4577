// purge_homologs.cpp - purging related and identical sequences.
//
// Sections:
//   relations     pairwise tests into relation sets, the removal heap
//   front-ends    RmHomologsSeqs, PurgeSeqSetGBlast, PurgeSeqSet, RmHomologsSeqSet
//   scan hits     PurgeScanInfoRpts, ClusterScanHits
//   identical     RmIdenticalSeqs
#include "search/purge_homologs.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/blockset.h"
#include "libzel/dheap.h"
#include "libzel/dsets.h"
#include "libzel/histogram.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"
#include "search/diagonals.h"
#include "search/gblast.h"
#include "search/sni_typ.h"

namespace {

constexpr Int4 kNoCompare = 99998;   // cut-offs above this compare nothing
constexpr Int4 kCutoffFloor = 20;    // the cut-off search never goes below this
constexpr Int4 kCutoffCeiling = 300; // nor raises beyond this (after its first step)
constexpr Int4 kPrepassCutoff = 500; // strict cut-off of the first thinning of large sets
constexpr Int4 kPrepassSize = 100;   // sets larger than this are thinned first
// Word threshold of that first thinning.
constexpr Int4 kPrepassT = 18;
constexpr Int4 kWordT = 11;

//======================== relations ========================

struct GBlastDeleter {
    void operator()(gb_typ gb) const { NilGBlast(gb); }
};
using GBlastPtr = std::unique_ptr<std::remove_pointer<gb_typ>::type, GBlastDeleter>;

// Relation sets of the sequences 1..N (bit sets over 0..N), their lengths
// and live relation counts.
struct Relations {
    Int4 N;
    // set[i] holds the indices related to i; set[0] stays null. len[i] is the length of sequence
    // i, hits[i] counts relatives not yet removed, and longest is the maximum length.
    std::vector<blockset_typ> set;
    std::vector<Int4> len, hits;
    Int4 longest = 0;

    explicit Relations(Int4 n) : N(n), set((size_t)n + 1, nullptr), len((size_t)n + 1, 0),
                                 hits((size_t)n + 1, 0)
    {
        // N + 1 elements, so indices 0..N fit.
        for (Int4 i = 1; i <= N; i++) set[i] = MkBlockSet(N + 1);
    }
    ~Relations()
    {
        for (blockset_typ B : set) NilBlockSet(B);
    }
    Relations(const Relations &) = delete;
    Relations &operator=(const Relations &) = delete;

    // Both directions are recorded; ComparePairs calls this once per pair i < j, so each relation
    // counts once on each side.
    void Link(Int4 i, Int4 j)
    {
        AddBlockSet(j, set[i]);
        AddBlockSet(i, set[j]);
        hits[i]++;
        hits[j]++;
    }
    // len/(2·longest) lies in 0..0.5, so the key is negative exactly when a live relation remains,
    // and on equal hits the shorter sequence comes first. Example: longest 400, hits 2: length 200
    // gives −1.75, length 100 gives −1.875 and is removed first.
    double Key(Int4 i) const { return (double)len[i] / (2.0 * longest) - hits[i]; }
};

// Tests every pair i < j of seqs[1..N] (unless cutoff is above kNoCompare)
// and records the related ones.
void ComparePairs(Relations &R, Int4 cutoff, char method, Int4 T, e_type *seqs, a_type A)
{
    const Int4 N = R.N;
    const bool quiet = (method == 'B');
    Int4 compared = 0;
    // Above kNoCompare nothing is compared, and every key is at least 0, so nothing is removed.
    if (cutoff <= kNoCompare) {
        compared = N;
        for (Int4 i = 1; i <= N; i++) {
            if (method == 'b' || method == 'B') {
                GBlastPtr finder(MakeGBlast(T, seqs[i], A));
                for (Int4 j = i + 1; j <= N; j++)
                    if (HitGBlast(seqs[j], finder.get(), cutoff) == 1) R.Link(i, j);
            } else if (method == 'h') {
                for (Int4 j = i + 1; j <= N; j++)
                    if (FastRelatedSeqs(seqs[i], seqs[j], A, cutoff)) R.Link(i, j);
            } else {
                for (Int4 j = i + 1; j <= N; j++)
                    if (RelatedSeqs(cutoff, seqs[i], seqs[j], A)) R.Link(i, j);
            }
            // A progress count on standard error, except for 'B'; the summary below is printed for
            // every method.
            if (!quiet) fprintf(stderr, "\r%d", i);
        }
    }
    fprintf(stderr, "\n%d items compared; cutoff %d\n", compared, cutoff);
}

struct HeapDeleter {
    void operator()(dh_type H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<std::remove_pointer<dh_type>::type, HeapDeleter>;

// Runs the comparisons and the removals; returns the heap of the kept
// sequences (sequence 1 included with keep_first).
HeapPtr PurgeHeap(Int4 cutoff, char method, char keep_first, Int4 T, Int4 N, e_type *seqs,
                  a_type A)
{
    const bool quiet = (method == 'B');
    HeapPtr heap(mkdheap(N + 2, 3));
    Relations R(N);
    for (Int4 i = 1; i <= N; i++) {
        R.len[i] = seqs[i]->n;
        R.longest = std::max(R.longest, R.len[i]);
    }
    ComparePairs(R, cutoff, method, T, seqs, A);
    // With keep_first, sequence 1 never enters the heap while removing, so it is never removed; a
    // sequence related to it keeps that hit and is removed in its turn.
    const Int4 first = keep_first ? 2 : 1;
    for (Int4 i = first; i <= N; i++) {
        const double key = R.Key(i);
        insrtHeap(i, key, heap.get());
        if (!quiet && R.hits[i] > 0) printf("#%d: %d hits; key = %f\n", i, R.hits[i], key);
    }
    for (;;) {
        // Without keep_first the last remaining sequence has no live relations and stops the loop
        // below, so the heap empties only for N below 1.
        if (IsEmptyHeap(heap.get())) {
            if (!keep_first || N < 1) print_error("error in RmHomologs( )");
            break;
        }
        // The smallest key is not negative: no two remaining sequences are related.
        if (TopKeyHeap(heap.get()) >= 0.0) break;
        // The most-related sequence goes first; on equal counts the shorter one.
        const Int4 r = delminHeap(heap.get());
        // Walk r's relation words: only its relatives are touched.
        const blockset_typ B = R.set[r];
        for (Int4 w = 0; w < B->nint; w++) {
            UInt4 x = B->i[w];
            while (x != 0) {
                // Bit b counted from the most significant end of word w stands for element 32·w +
                // b: 0x80000000 is element 32·w, 0x40000000 is 32·w + 1. x is never 0 here, where
                // clz would be undefined.
                const Int4 b = __builtin_clz(x);
                x &= ~(0x80000000u >> b);
                const Int4 j = 32 * w + b;
                // Skips sequence 1 under keep_first, bits outside 1..N, r itself and relatives
                // already removed.
                if (j < first || j > N || j == r || !InHeap(j, heap.get())) continue;
                R.hits[j]--;
                chkeyHeap(j, R.Key(j), heap.get());
            }
        }
    }
    // Sequence 1 enters last with the lowest possible key, so NumItemsHeap and InHeap count it as
    // kept.
    if (keep_first) insrtHeap(1, -1e99, heap.get());
    return heap;
}

// A new 1-based array of the set's members (N + 2 entries); the set keeps them.
std::vector<e_type> MemberArray(ss_type set)
{
    // Entry nent + 1 stays null, after the members.
    std::vector<e_type> seqs((size_t)set->nent + 2, nullptr);
    for (Int4 i = 1; i <= set->nent; i++) seqs[i] = set->seqs[i];
    return seqs;
}

}  // namespace

//======================== front-ends ========================

char *RmHomologsSeqs(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                     Int4 T, Int4 N, e_type *seqs, a_type A)
{
    HeapPtr heap = PurgeHeap(cutoff, method, keep_first, T, N, seqs, A);
    // Each kept sequence counts once, sequence 1 included.
    const Int4 count = NumItemsHeap(heap.get());
    char *keep = NewZ<char>((size_t)N + 3);
    // A count outside min_keep..max_keep returns all-zero flags. Example: min_keep 5, max_keep 50
    // and 60 kept returns no sequence.
    if (count > max_keep || count < min_keep) {
        fprintf(stderr, "%d sequences left after purging\n", 0);
        return keep;
    }
    for (Int4 i = 1; i <= N; i++)
        if (InHeap(i, heap.get())) keep[i] = 1;
    fprintf(stderr, "%d sequences left after purging\n", count);
    return keep;
}

Int4 PurgeSeqSetGBlast(const char *fasta, const char *output, Int4 cutoff, Int4 step,
                       Int4 min_keep, Int4 max_keep, a_type A)
{
    std::unique_ptr<seqset_type, void (*)(ss_type)> set(SeqSet_SEG(fasta, A), NilSeqSet);
    std::vector<e_type> seqs = MemberArray(set.get());
    Int4 N = set->nent;
    auto purge = [&](Int4 c, Int4 T) {
        // min_keep 1 and max_keep N mean only a count of 0 yields all-zero flags. N is captured by
        // reference, so after the first thinning the purge sees the smaller set.
        return std::unique_ptr<char, void (*)(char *)>(
            RmHomologsSeqs(c, 'B', 1, N, 0, T, N, seqs.data(), A), [](char *p) { FreeZ(p); });
    };
    if (N > kPrepassSize) {
        // Sets above 100 sequences are first thinned at a cut-off of at least 500 with word
        // threshold 18.
        auto keep = purge(std::max(cutoff, kPrepassCutoff), kPrepassT);
        Int4 k = 0;
        for (Int4 i = 1; i <= N; i++)
            if (keep.get()[i]) seqs[++k] = seqs[i];
        for (Int4 i = k + 1; i <= N; i++) seqs[i] = nullptr;
        N = k;
    }
    auto flagged = [&](const char *keep) {
        Int4 k = 0;
        for (Int4 i = 1; i <= N; i++) k += keep[i] ? 1 : 0;
        return k;
    };
    Int4 c = cutoff;
    auto keep = purge(c, kWordT);
    Int4 k = flagged(keep.get());
    bool lowered = false;
    // A lower cut-off links more pairs and so keeps fewer. Example: cutoff 60, step 10, still too
    // many: tries 50, 40, 30, 20, then stops since 10 is below the floor.
    while (k > max_keep && c - step >= kCutoffFloor) {
        c -= step;
        lowered = true;
        keep = purge(c, kWordT);
        k = flagged(keep.get());
    }
    // Raising is tried only when no lowering happened. Example: cutoff 60, step 100: tries 160 and
    // 260, then stops because 360 is past the ceiling; the first raise itself may pass it.
    if (!lowered && k < min_keep) {
        c = cutoff + step;
        for (;;) {
            keep = purge(c, kWordT);
            k = flagged(keep.get());
            if (k >= min_keep || c + step > kCutoffCeiling) break;
            c += step;
        }
    }
    FILE *fp = OpenFileSuffix(output, "", "w");
    for (Int4 i = 1; i <= N; i++)
        if (keep.get()[i]) PutFastaSeq(fp, seqs[i], A);
    fclose(fp);
    // Returns the number written, the count of the last purge tried.
    return k;
}

Int4 PurgeSeqSet(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                 ss_type set, const char *output, Int4 T)
{
    std::vector<e_type> seqs = MemberArray(set);
    char *keep = RmHomologsSeqs(cutoff, method, min_keep, max_keep, keep_first, T, set->nent,
                                seqs.data(), set->A);
    // The file is written even when the flags are all zero, leaving it empty.
    FILE *fp = OpenFileSuffix(output, "", "w");
    Int4 k = 0;
    for (Int4 i = 1; i <= set->nent; i++) {
        if (!keep[i]) continue;
        PutSeqSetE(fp, i, set);
        k++;
    }
    fclose(fp);
    FreeZ(keep);
    return k;
}

Int4 RmHomologsSeqSet(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                      ss_type set, const char *output, Int4 T)
{
    std::vector<e_type> seqs = MemberArray(set);
    const Int4 N = set->nent;
    HeapPtr heap = PurgeHeap(cutoff, method, keep_first, T, N, seqs.data(), set->A);
    const Int4 count = NumItemsHeap(heap.get());
    // Written only when something was removed and the count lies within min_keep..max_keep; the
    // count is returned either way.
    if (count < N && count >= min_keep && count <= max_keep) {
        FILE *fp = OpenFileSuffix(output, "", "w");
        for (Int4 i = 1; i <= N; i++)
            if (InHeap(i, heap.get())) PutSeqSetE(fp, i, set);
        fclose(fp);
        printf("%d sequences put into file: '%s'\n", count, output);
    }
    return count;
}

//======================== scan hits ========================

void PurgeScanInfoRpts() { print_error("PurgeScanInfoRpts( ) needs work..."); }

namespace {

// Identical residues of the masked views of a and b over the blocks of H,
// block k read from each record's block-k start; positions past either
// sequence's end are not compared.
Int4 BlockIdentity(sni_typ a, sni_typ b, snh_typ H)
{
    const unsigned char *x = a->seq->X, *y = b->seq->X;
    Int4 same = 0;
    for (Int4 k = 1; k <= H->nblks; k++) {
        const Int4 sa = a->start[k], sb = b->start[k];
        // Each block is cut at the end of either sequence. Example: block length 10, a of 100
        // residues starting at 95 compares 6 positions; a negative length compares none.
        const Int4 len = std::min({H->blk_len[k], a->seq->n - sa + 1, b->seq->n - sb + 1});
        for (Int4 t = 0; t < len; t++) same += (x[sa + t] == y[sb + t]) ? 1 : 0;
    }
    return same;
}

}  // namespace

e_type *ClusterScanHits(Int4 cutoff, Int4 left, Int4 right, snh_typ H, a_type A)
{
    Int4 n = 0;
    // n records of domains between left and right, numbered 1..n.
    sni_typ *rec = DomainsScanHeap(&n, left, right, H);
    std::unique_ptr<histogram_type, void (*)(h_type)> hist(MakeHist("pairwise scores", 0, 500, 5),
                                                           NilHist);
    std::unique_ptr<dsets_rec, void (*)(ds_type)> forest(MakeDSets(n), NilDSets);
    for (Int4 i = 1; i <= n; i++) {
        GBlastPtr finder(MakeGBlast(kWordT, rec[i]->seq, A));
        Int4 ri = FindDSets(i, forest.get());
        for (Int4 j = i + 1; j <= n; j++) {
            const Int4 s = MatcherGBlast(nullptr, rec[j]->seq, finder.get());
            // Every pair score goes into the histogram, whether or not it links.
            IncdHist((double)s, hist.get());
            if (s < cutoff) continue;
            const Int4 rj = FindDSets(j, forest.get());
            if (rj != ri) ri = LinkDSets(rj, ri, forest.get());
        }
    }
    PutHist(stderr, 60, hist.get());

    // Members of each root in increasing order; roots in increasing order.
    std::vector<std::vector<Int4>> members((size_t)n + 1);
    // j rises, so each root's list is in increasing order.
    for (Int4 j = 1; j <= n; j++) members[FindDSets(j, forest.get())].push_back(j);
    std::vector<Int4> total((size_t)n + 1, 0), reps;
    for (Int4 r = 1; r <= n; r++) {
        const std::vector<Int4> &M = members[r];
        if (M.empty()) continue;
        // Block identities are summed over pairs in the same cluster only.
        for (size_t a = 0; a < M.size(); a++)
            for (size_t b = a + 1; b < M.size(); b++) {
                const Int4 s = BlockIdentity(rec[M[a]], rec[M[b]], H);
                total[M[a]] += s;
                total[M[b]] += s;
            }
        Int4 best = M[0];
        // Strictly higher wins, so on a tie the lowest-numbered member stays; a lone member is its
        // own representative.
        for (Int4 j : M)
            if (total[j] > total[best]) best = j;
        reps.push_back(best);
    }
    // Representatives leave their records with their sequences; every other
    // record goes with its sequence.
    e_type *rep = NewZ<e_type>(reps.size() + 2);
    for (size_t k = 0; k < reps.size(); k++) {
        // Clearing the slot keeps the sequence from being freed with the records below.
        rep[k + 1] = RtnNilScanInfo(rec[reps[k]]);
        rec[reps[k]] = nullptr;
    }
    for (Int4 j = 1; j <= n; j++) NilScanInfo(rec[j]);
    FreeZ(rec);
    return rep;
}

//======================== identical ========================

Int4 RmIdenticalSeqs(e_type *seqs)
{
    Int4 N = 0;
    while (seqs[N + 1] != nullptr) N++;
    std::vector<e_type> kept;
    for (Int4 i = 1; i <= N; i++) {
        // Entries already freed as duplicates of an earlier sequence are passed over.
        if (seqs[i] == nullptr) continue;
        kept.push_back(seqs[i]);
        for (Int4 j = i + 1; j <= N; j++) {
            if (seqs[j] == nullptr || seqs[j]->n != seqs[i]->n) continue;
            // Only equal-length sequences reach IdentXSeqs.
            if (!IdentXSeqs(seqs[i], seqs[j])) continue;
            NilSeq(seqs[j]);
            seqs[j] = nullptr;
        }
        // Every slot is cleared as it is handled, so after the loop 1..N is all null before the
        // kept ones move back.
        seqs[i] = nullptr;
    }
    // Survivors keep their first-seen order, and entries past them stay null, so the array stays
    // null-terminated. Example: A, B, then a copy of A: the copy is freed and A, B remain, with
    // seqs[3] null.
    for (size_t k = 0; k < kept.size(); k++) seqs[k + 1] = kept[k];
    return (Int4)kept.size();
}
