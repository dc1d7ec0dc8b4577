// cma_edit.cpp - column and block editing of alignments for the refinement.
//
// Sections: Common steps; Trim and extend; Fuse and remove; Transfers and
// shifts; Moving sequences; Random one-block alignments.
#include "refine/cma_edit.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libgsq/gsq_typ.h"
#include "libzel/dheap.h"
#include "libzel/random.h"

//======================== Common steps ========================
namespace {

using PosPtr = std::unique_ptr<Int4, void (*)(void *)>;

// Block lengths of cma at 1..nblks, with room for two more blocks.
std::vector<Int4> Lengths(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    std::vector<Int4> len(static_cast<size_t>(B) + 3, 0);
    for (Int4 t = 1; t <= B; t++) len[t] = LengthCMSA(t, cma);
    return len;
}

// A new alignment over cma's true set with blocks len[1..nblks], cma's gap
// penalties and pernats, flanks 0 and no sites.
cma_typ NewLike(cma_typ cma, Int4 nblks, std::vector<Int4> &len)
{
    gss_typ &gss = SitesCMSA(cma)->gss;
    return MakeCMSAFromSeqSet(nblks, len.data(), TrueDataCMSA(cma), gss.GapOpen(), gss.GapExtend(),
                              gss.PerNats(), 0, 0);
}

// The gapped form of n in cma, or its ungapped form built in plain when it
// has none (cma's gapped set is not touched).
gsq_typ *FormOf(Int4 n, cma_typ cma, gsq_typ &plain)
{
    gss_typ &gss = SitesCMSA(cma)->gss;
    gsq_typ *form = gss.GetGSQ(n);
    if (form != nullptr) return form;
    plain.Free();
    plain.initialize(gss.TrueSeq(n));
    return &plain;
}

// Puts the rebuilt form of n into out and a site of each of its nblks blocks
// at start[1..nblks].
void Install(Int4 n, gsq_typ *form, const Int4 *start, Int4 nblks, cma_typ out)
{
    ReplaceCMSA(n, form, out);
    for (Int4 t = 1; t <= nblks; t++) AddSiteCMSA(t, n, start[t], out);
}

// An unaligned sequence keeps its gapped form, if any, and no site.
void KeepUnaligned(Int4 n, cma_typ cma, cma_typ out)
{
    if (gsq_typ *form = SitesCMSA(cma)->gss.GetGSQ(n)) ReplaceCMSA(n, new gsq_typ(*form), out);
}

// Carries every sequence of cma into out, which has nblks blocks: an aligned
// one through edit(n, form, start), which returns its new form and rewrites its
// block starts start[1..] (read from cma) for out; an unaligned one as it is,
// or not at all when every sequence must be aligned (assertion).
template <class Edit>
void CarrySequences(cma_typ cma, cma_typ out, Int4 nblks, bool all_aligned, Edit edit)
{
    st_type S = SitesCMSA(cma);
    gsq_typ plain;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        if (all_aligned) assert(SeqIsInCMSA(n, cma));
        if (!SeqIsInCMSA(n, cma)) {
            KeepUnaligned(n, cma, out);
            continue;
        }
        PosPtr start(GetPosSites(n, S), FreeZ);
        gsq_typ *form = edit(n, FormOf(n, cma, plain), start.get());
        Install(n, form, start.get(), nblks, out);
    }
}

}  // namespace

//======================== Trim and extend ========================
cma_typ TrimBlkCMSA(cma_typ cma, Int4 Blk, Int4 RmLeft, Int4 RmRight, Int4 limit)
{
    const Int4 B = nBlksCMSA(cma);
    assert(Blk >= 1 && Blk <= B);
    // A block model needs three columns, whatever limit the caller allows.
    if (LengthCMSA(Blk, cma) < RmLeft + RmRight + std::max<Int4>(limit, 3)) return nullptr;
    assert(RmLeft >= 0 && RmRight >= 0);
    std::vector<Int4> len = Lengths(cma), nlen = len;
    nlen[Blk] -= RmLeft + RmRight;
    cma_typ out = NewLike(cma, B, nlen);
    CarrySequences(cma, out, B, false, [&](Int4, gsq_typ *form, Int4 *start) {
        return form->TrimBlk(Blk, RmLeft + 1, RmLeft + nlen[Blk], B, len.data(), start);
    });
    return out;
}

cma_typ ExtendBlkCMSA(cma_typ cma, Int4 Blk, Int4 AddLeft, Int4 AddRight)
{
    MaxFlanksCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    assert(Blk >= 1 && Blk <= B);
    assert(AddLeft >= 0 && AddRight >= 0);
    std::vector<Int4> len = Lengths(cma), nlen = len;
    nlen[Blk] += AddLeft + AddRight;
    cma_typ out = NewLike(cma, B, nlen);
    CarrySequences(cma, out, B, false, [&](Int4, gsq_typ *form, Int4 *start) {
        return form->ExtendBlk(Blk, AddLeft, AddRight, B, len.data(), start);
    });
    return out;
}

//======================== Fuse and remove ========================
cma_typ OneBlockCMSA(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    std::vector<Int4> len = Lengths(cma), one(3, 0);
    one[1] = TotalLenCMSA(cma);
    cma_typ out = NewLike(cma, 1, one);
    CarrySequences(cma, out, 1, false, [&](Int4, gsq_typ *form, Int4 *start) {
        Int4 start1 = 0;
        gsq_typ *g = form->ToOneBlock(B, start, len.data(), &start1);
        start[1] = start1;
        return g;
    });
    return out;
}

cma_typ FuseBlocksCMSA(Int4 Blk, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    assert(Blk >= 1 && Blk < B);
    std::vector<Int4> len = Lengths(cma), nlen(len.size(), 0);
    for (Int4 t = 1; t < Blk; t++) nlen[t] = len[t];
    nlen[Blk] = len[Blk] + len[Blk + 1];
    for (Int4 t = Blk + 1; t < B; t++) nlen[t] = len[t + 1];
    cma_typ out = NewLike(cma, B - 1, nlen);
    CarrySequences(cma, out, B - 1, true, [&](Int4, gsq_typ *form, Int4 *start) {
        return form->FuseBlks(Blk, B, len.data(), start);
    });
    return out;
}

cma_typ RmBlockCMSA(cma_typ cma, Int4 Blk)
{
    const Int4 B = nBlksCMSA(cma);
    assert(Blk >= 1 && Blk <= B);
    std::vector<Int4> len = Lengths(cma), nlen(len.size(), 0);
    for (Int4 t = 1, k = 0; t <= B; t++)
        if (t != Blk) nlen[++k] = len[t];
    cma_typ out = NewLike(cma, B - 1, nlen);
    a_type A = AlphabetCMSA(cma);
    CarrySequences(cma, out, B - 1, true, [&](Int4 n, gsq_typ *form, Int4 *start) {
        const Int4 first = start[Blk], last = first + len[Blk] - 1;
        gsq_typ *g = form->RmBlk(Blk, B, len.data(), start);
        fprintf(stderr, "Blk %d: start...end=%d..%d\n", Blk, first, last);
        g->Put_cma_format(stderr, n, B - 1, start, nlen.data(), A);
        return g;
    });
    return out;
}

//======================== Transfers and shifts ========================
cma_typ TransferColumnCMSA(Int4 Blk, char right, Int4 numCols, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    cma_typ trimmed, out;
    if (right) {
        assert(Blk >= 1 && Blk < B);
        assert(numCols <= LengthCMSA(Blk, cma) - 3);
        trimmed = TrimBlkCMSA(cma, Blk, 0, numCols, 3);
        if (trimmed == nullptr) print_error("TransferColumnCMSA(): too many aligned columns");
        out = ExtendBlkCMSA(trimmed, Blk + 1, numCols, 0);
    } else {
        assert(Blk > 1 && Blk <= B);
        assert(numCols <= LengthCMSA(Blk, cma) - 3);
        trimmed = TrimBlkCMSA(cma, Blk, numCols, 0, 3);
        if (trimmed == nullptr) print_error("TransferColumnCMSA(): too many columns removed from alignment");
        out = ExtendBlkCMSA(trimmed, Blk - 1, 0, numCols);
    }
    NilCMSA(trimmed);
    return out;
}

cma_typ ShiftBlkCMSA(Int4 Blk, Int4 shift, cma_typ cma)
{
    assert(shift != 0);
    cma_typ extended, out;
    if (shift < 0) {
        extended = ExtendBlkCMSA(cma, Blk, 1, 0);
        out = TrimBlkCMSA(extended, Blk, 0, 1, 3);
    } else {
        extended = ExtendBlkCMSA(cma, Blk, 0, 1);
        out = TrimBlkCMSA(extended, Blk, 1, 0, 3);
    }
    NilCMSA(extended);
    if (out == nullptr) print_error("ShiftBlkCMSA(): too many columns removed from alignment");
    return out;
}

//======================== Moving sequences ========================
Int4 MoveAlignmentCMSA(set_typ set, cma_typ From, cma_typ To)
{
    const Int4 B = nBlksCMSA(From);
    assert(B == nBlksCMSA(To));
    for (Int4 t = 1; t <= B; t++) assert(LengthCMSA(t, From) == LengthCMSA(t, To));
    assert(TrueDataCMSA(From) == TrueDataCMSA(To));
    st_type S = SitesCMSA(From);
    gsq_typ plain;
    Int4 moved = 0;
    for (Int4 n = 1; n <= NumSeqsCMSA(From); n++) {
        if (!MemberSet(n, set)) continue;
        assert(SeqIsInCMSA(n, From));
        PosPtr start(GetPosSites(n, S), FreeZ);
        for (Int4 t = 1; t <= B; t++) VacateSiteCMSA(t, n, start.get()[t], From);
        // To takes (a copy of) From's form; From takes To's former form.
        gsq_typ *former = SwapGsqCMSA(n, new gsq_typ(*FormOf(n, From, plain)), To, TRUE);
        ReplaceCMSA(n, former, From);
        for (Int4 t = 1; t <= B; t++) AddSiteCMSA(t, n, start.get()[t], To);
        moved++;
    }
    return moved;
}

void RmInsertByDeleteCMSA(cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    std::vector<Int4> len = Lengths(cma);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        gsq_typ *form = S->gss.GetGSQ(n);
        // An ungapped form has nothing to cancel; an unaligned one no blocks.
        if (form == nullptr || !SeqIsInCMSA(n, cma)) continue;
        PosPtr start(GetPosSites(n, S), FreeZ);
        gsq_typ *clean = form->RmInsertByDelete(B, start.get(), len.data());
        Install(n, clean, start.get(), B, cma);   // ReplaceCMSA vacates the old sites
    }
}

//======================== Random one-block alignments ========================
cma_typ RandomOneBlockCMSA(Int4 nblks, Int4 *lens, ss_type data, double pernats)
{
    std::vector<Int4> len(lens, lens + nblks + 1);
    len.resize(static_cast<size_t>(nblks) + 3, 0);
    Int4 sum = 0;
    for (Int4 t = 1; t <= nblks; t++) sum += lens[t];
    cma_typ cma = MakeCMSAFromSeqSet(nblks, len.data(), data, 19, 2, pernats, 5000, 5000);
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(data->max_len + nblks + 2, 3), Nildheap);
    for (Int4 n = 1; n <= data->nent; n++) {
        const Int4 free_res = data->seqs[n]->n - sum;
        assert(free_res >= 0);
        for (Int4 i = 1; i <= nblks + free_res; i++) insrtHeap(i, static_cast<keytyp>(Random()), H.get());
        Int4 p = 1, k = 1;
        for (Int4 item = delminHeap(H.get()); item != 0; item = delminHeap(H.get())) {
            if (item > nblks) {
                p++;
                continue;
            }
            AddSiteCMSA(k, n, p, cma);
            p += lens[k++];
        }
    }
    cma_typ one = OneBlockCMSA(cma);
    MaxFlanksCMSA(one);
    NilCMSA(cma);
    return one;
}

cma_typ TrimDownCMSA(cma_typ cma)
{
    (void)cma;
    fprintf(stderr, "TrimDownCMSA() currently not working\n");
    return nullptr;
}
