// cma_indels.cpp - break points where insertions pile up, splitting a block
// at them, and the reports of break points and indels.
// Sections: break points; splitting; reports; lengthening.
#include "refine/cma_indels.h"

#include <memory>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libgsq/gss_typ.h"
#include "libzel/dheap.h"
#include "libzel/histogram.h"
#include "libzel/random.h"
#include "libzel/seq_put.h"
#include "refine/cma_edit.h"
#include "refine/ssx_typ.h"

//======================== break points ========================

set_typ IndelBreakPntsCMSA(Int4 Blk, Int4 MinLen, cma_typ cma, Int4 MinIns)
{
    // Go by the block's own columns: with MinLen 2 (w = 4) and len 20, only columns 5..16 can
    // become break points, so every piece is at least w columns long.
    assert(Blk > 0 && Blk <= nBlksCMSA(cma));
    assert(MinLen >= 1);
    const Int4 len = LengthCMSA(Blk, cma), w = 2 * MinLen;
    std::vector<Int4> total((size_t)len + 1, 0);
    // total[i] receives the residues inserted right after column i, summed over the aligned
    // sequences; the count returned is not needed here.
    for (Int4 i = 1; i <= len; i++) NumInsertsAtColCMSA(Blk, i, cma, &total[i]);

    std::vector<char> excluded((size_t)len + 1, 0);
    for (Int4 i = 1; i <= len; i++)
        if (i <= w || i > len - w) excluded[i] = 1;
    // Keys are negated totals, so delminHeap yields the column of largest total first and returns
    // 0 once the heap is empty.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(len > 0 ? len : 1, 4), Nildheap);
    for (Int4 i = w; i <= len - w; i++)
        if (total[i] > 0) insrtHeap(i, -(keytyp)total[i], H.get());

    Int4 threshold = MinIns;
    // With N = 250 and MinIns 0 the threshold is 2; with N under 100 it is 1.
    if (threshold == 0) threshold = NumSeqsCMSA(cma) / 100;
    if (threshold < 1) threshold = 1;

    set_typ breaks = MakeSet(len + 5);
    for (Int4 e; (e = delminHeap(H.get())) != 0;) {
        // A column is skipped when a stronger break nearby already excluded it, or when its total
        // is below the threshold.
        if (excluded[e] || total[e] < threshold) continue;
        AddSet(e, breaks);
        // Taking 10 with w = 4 excludes columns 7..13, so two breaks always lie at least w columns
        // apart.
        for (Int4 i = std::max(1, e - w + 1); i <= std::min(len, e + w - 1); i++) excluded[i] = 1;
    }
    return breaks;
}

//======================== splitting ========================

namespace {

// First columns of the pieces of a block of len columns cut after each
// member of breaks: first[1] = 1, first[2..] ascending. Empty when a member
// lies outside 1 .. len - 1.
std::vector<Int4> PieceStarts(set_typ breaks, Int4 len)
{
    // Slot 0 is padding so that pieces count from 1; break points are visited in ascending order,
    // so first stays ascending.
    std::vector<Int4> first = {0, 1};
    for (Int4 e = 0; e < breaks->N; e++) {
        if (!MemberSet(e, breaks)) continue;
        // Example: len 20 and breaks {6, 12} give first = {0, 1, 7, 13}, pieces 1..6, 7..12 and
        // 13..20; a break at 20 would leave an empty piece, so the whole split is refused.
        if (e < 1 || e > len - 1) return {};
        first.push_back(e + 1);
    }
    return first;
}

// The split of block Blk at the pieces starting at first[1..p]; with the
// set traced (not null), the lines of SplitUpBlocksCMSA.
cma_typ SplitAtPieces(Int4 Blk, const std::vector<Int4> &first, cma_typ cma, set_typ traced)
{
    const bool trace = traced != nullptr;
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    const Int4 B = nBlksCMSA(cma), N = NumSeqsCMSA(cma), len = S->len_elem[Blk];
    // p pieces take the place of one block; blocks after Blk move up by p - 1.
    const Int4 p = (Int4)first.size() - 1, newB = B + p - 1;
    std::vector<Int4> lens((size_t)newB + 3, 0);
    for (Int4 t = 1; t < Blk; t++) lens[t] = S->len_elem[t];
    for (Int4 k = 1; k <= p; k++) {
        // The last piece runs to the block's end; in the example the lengths are 6, 6 and 8.
        const Int4 end = k < p ? first[k + 1] - 1 : len;
        lens[Blk + k - 1] = end - first[k] + 1;
        if (trace) fprintf(stderr, "blk%d: pos=%d; len=%d\n", k, first[k], lens[Blk + k - 1]);
    }
    for (Int4 t = Blk + 1; t <= B; t++) lens[t + p - 1] = S->len_elem[t];
    if (trace) PutSet(stderr, traced);

    cma_typ rcma = MakeCMSAFromSeqSet(newB, lens.data(), TrueDataCMSA(cma), gss.GapOpen(),
                                      gss.GapExtend(), gss.PerNats(), 0, 0);
    assert(rcma != 0);
    // Columns where the pieces after the first begin, by new block number,
    // then 0 for every later block.
    std::vector<Int4> cut((size_t)newB + 3, 0);
    // With Blk 1 in the example, cut[1] = 7 and cut[2] = 13: each entry sits at the new number of
    // the piece just before the cut.
    for (Int4 k = 2; k <= p; k++) cut[Blk + k - 2] = first[k];
    const a_type A = AlphabetCMSA(cma);
    std::vector<Int4> start((size_t)newB + 3, 0);
    for (Int4 n = 1; n <= N; n++) {
        assert(SeqIsInCMSA(n, cma));
        std::unique_ptr<Int4, void (*)(void *)> pos(GetPosSites(n, S), FreeZ);
        // start has room for newB blocks but holds only B old starts; zeroing it keeps values of
        // the previous sequence out of the entries SplitBlk fills.
        std::fill(start.begin(), start.end(), 0);
        for (Int4 t = 1; t <= B; t++) start[t] = pos.get()[t];
        if (trace)
            for (Int4 k = 1; k <= p; k++) fprintf(stderr, "%d: blk%d = %d\n", n, k, TruePosCMSA(n, first[k], cma));
        gsq_typ *form = gss.GetGSQ(n);
        gsq_typ plain;   // an ungapped sequence is split through its ungapped form
        if (form == nullptr) {
            plain.initialize(gss.TrueSeq(n));
            form = &plain;
        }
        // SplitBlk rewrites start[1..newB] to the sites of the new blocks, which the following
        // loop adds to rcma.
        gsq_typ *g = form->SplitBlk(Blk, cut.data(), B, S->len_elem, start.data());
        ReplaceCMSA(n, g, rcma);
        for (Int4 t = 1; t <= newB; t++) AddSiteCMSA(t, n, start[t], rcma);
        if (trace) {
            g->Put_cma_format(stderr, n, newB, start.data(), lens.data(), A);
            PutFastaSeq(stderr, g->FakeSeq(), A);
            PutFastaSeq(stderr, gss.TrueSeq(n), A);
        }
    }
    return rcma;
}

}  // namespace

cma_typ SplitUpBlkCMSA(Int4 Blk, set_typ breaks, cma_typ cma)
{
    assert(Blk > 0 && Blk <= nBlksCMSA(cma));
    const std::vector<Int4> first = PieceStarts(breaks, LengthCMSA(Blk, cma));
    // Nothing is built when a break point is out of range; the caller gets null.
    if (first.empty()) return nullptr;
    return SplitAtPieces(Blk, first, cma, nullptr);
}

cma_typ SplitUpBlocksCMSA(set_typ breaks, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    const std::vector<Int4> first = PieceStarts(breaks, LengthCMSA(1, cma));
    if (first.empty()) return nullptr;
    return SplitAtPieces(1, first, cma, breaks);
}

//======================== reports ========================

void PutIndelBrkPtsCMSA(FILE *fp, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    const Int4 N = NumSeqsCMSA(cma), len = LengthCMSA(1, cma);
    // A break here needs a tenth of the sequences' worth of inserted residues and may sit next to
    // the block's ends (MinLen 1).
    std::unique_ptr<set_type, set_typ (*)(set_typ)> breaks(IndelBreakPntsCMSA(1, 1, cma, N / 10), NilSet);
    fprintf(fp, "  %d blocks [", CardSet(breaks.get()));
    Int4 last = 0;
    for (Int4 e = 1; e <= len; e++) {
        if (!MemberSet(e, breaks.get())) continue;
        Int4 total = 0;
        NumInsertsAtColCMSA(1, e, cma, &total);
        // For breaks {6, 12} in 20 columns the line reads "  2 blocks [ 6 (a) 6 (b) 8]", with a
        // and b the totals divided by all N sequences.
        fprintf(fp, " %d (%.1f)", e - last, (double)total / (double)N);
        last = e;
    }
    fprintf(fp, " %d]\n", len - last);
}

void PutIndelsCMSA(cma_typ cma)
{
    FILE *fp = stdout;
    st_type S = SitesCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const Int4 len = LengthCMSA(t, cma);
        std::unique_ptr<histogram_type, void (*)(h_type)> H(MakeHist("number of hits for each repeat", 0, len, 2),
                                                            NilHist);
        fprintf(fp, "Block %3d:  ins(num)  del\n", t);
        Int4 sum_ins = 0, sum_num = 0, sum_del = 0;
        for (Int4 i = 1; i <= len; i++) {
            Int4 total = 0;
            const Int4 num = NumInsertsAtColCMSA(t, i, cma, &total);
            Int4 del = 0;
            for (Int4 n = 1; n <= N; n++) {
                const Int4 s = MinStartSites(t, n, S);
                // Only sequences with a positive start in block t are looked at; the gapped
                // position of column i in such a sequence is s + i - 1.
                if (s > 0 && IsDeletedCMSA(n, (UInt4)(s + i - 1), cma)) del++;
            }
            fprintf(fp, "%3d         %3d(%3d)  %3d\n", i, total, num, del);
            // The insertions after the last column are left out of the histogram.
            if (i < len) IncdMHist(i, total, H.get());
            sum_ins += total;
            sum_num += num;
            sum_del += del;
        }
        fprintf(fp, "\nTotal:      %3d(%3d)  %3d\n", sum_ins, sum_num, sum_del);
        PutHist(fp, 60, H.get());
    }
}

//======================== lengthening ========================

namespace {

// MapLLR of a fresh profile model of cma (expected lengths 500, 500, 3, 1,
// pernats 1000, mixture 'S'); with frac, also the weighted fraction of
// sequences deleted at column col of block blk.
double ProfileLLR(cma_typ cma, Int4 blk, Int4 col, double *frac)
{
    ssx_typ ssx(500, 500, 3, 1, 1000.0, cma, 'S', nullptr);
    // The score matrices are computed before MapLLR only when the model marks them out of date.
    if (ssx.dirty) ssx.CalcSMX();
    const double llr = ssx.MapLLR('M', nullptr);
    if (frac != nullptr) *frac = ssx.FractionDeleted(blk, col);
    return llr;
}

}  // namespace

cma_typ LengthenBlksCMSA(cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    std::unique_ptr<set_type, set_typ (*)(set_typ)> breaks(IndelBreakPntsCMSA(1, 6, cma, 0), NilSet);
    PutBlocksCMSA(stderr, cma);
    // With no break point nothing is split and the caller gets null.
    if (CardSet(breaks.get()) == 0) return nullptr;
    const std::vector<Int4> first = PieceStarts(breaks.get(), LengthCMSA(1, cma));
    cma_typ cur = SplitAtPieces(1, first, cma, nullptr);
    PutBlocksCMSA(stderr, cur);

    const Int4 B = nBlksCMSA(cur);
    // Item 2j stands for the left end of block j and 2j + 1 for its right end; random keys make
    // the order of the tries random, and 3B slots hold items up to 2B + 1.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(3 * B, 4), Nildheap);
    for (Int4 j = 1; j <= B; j++) {
        insrtHeap(2 * j, (keytyp)Random(), H.get());
        insrtHeap(2 * j + 1, (keytyp)Random(), H.get());
    }
    bool changed = false;
    for (Int4 item; (item = delminHeap(H.get())) != 0;) {
        const Int4 j = item / 2;
        const bool right = item % 2 == 1;
        if (j == 1 && !right) continue;   // the left end of the first block stays
        cma_typ ext = ExtendBlkCMSA(cur, j, right ? 0 : 1, right ? 1 : 0);
        if (ext == nullptr) continue;
        const char side = right ? 'R' : 'L';
        fprintf(stderr, "Try adding column to block %d%c\n", j, side);
        // The baseline is scored on cur each time, since an accepted column changes cur between
        // tries.
        const double orig = ProfileLLR(cur, 0, 0, nullptr);
        double frac = 0.0;
        // The new column is the last one of block j when added on the right and the first one when
        // added on the left.
        const double mod = ProfileLLR(ext, j, right ? LengthCMSA(j, ext) : 1, &frac);
        fprintf(stderr, "Original BILD LLR=%.3f (%.3f nats per column).\n", orig, orig / TotalLenCMSA(cur));
        fprintf(stderr, " fraction deleted in this position = %.2f\n", frac);
        fprintf(stderr, " Modified BILD LLR=%.3f (%.3f nats per column).\n", mod, mod / TotalLenCMSA(ext));
        if (mod > orig && frac < 0.7) {
            fprintf(stderr, "Column added to block %d%c\n", j, side);
            // The accepted end goes back in with a fresh random key, so it gets another try; the
            // loop ends once the heap is empty, that is, once the last try of every end has been
            // refused.
            insrtHeap(item, (keytyp)Random(), H.get());
            // cur is always an owned intermediate, never cma, so freeing it here leaves the input
            // untouched.
            NilCMSA(cur);
            cur = ext;
            changed = true;
        } else NilCMSA(ext);
    }
    // Without any accepted column the split is dropped and null is returned, as when there are no
    // break points.
    if (!changed) {
        NilCMSA(cur);
        return nullptr;
    }
    cma_typ one = OneBlockCMSA(cur);
    NilCMSA(cur);
    return one;
}
