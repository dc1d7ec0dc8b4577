// cmsa_operations.cpp - editing the sites and gapped forms of single
// sequences of an alignment, with the block models kept in step.
// Sections: sites with their counts; gapped forms; derived alignments.
#include "alignment/cmsa_operations.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/fmodel.h"
#include "alignment/sites.h"

// Residue codes of the working sequence n (gapped form or true sequence).
static inline unsigned char *WorkingResCMSA(Int4 n, cma_typ cma)
{
    return cma->sites->gss.FakeSeq(n)->S;
}

// ================================================================ sites with their counts

void AddSiteCMSA(Int4 t, Int4 n, Int4 s, cma_typ cma)
{
    AddSite(t, n, s, cma->sites);
    // AddSite may have replaced the working sequence by a longer one.
    cma->mdl->AddSiteCounts(t, WorkingResCMSA(n, cma), s);
}

void VacateSiteCMSA(Int4 t, Int4 n, Int4 s, cma_typ cma)
{
    VacateSite(t, n, s, cma->sites);
    cma->mdl->RmSiteCounts(t, WorkingResCMSA(n, cma), s);
}

void VacateSitesCMSA(Int4 n, cma_typ cma)
{
    st_type S = cma->sites;
    unsigned char *seq = WorkingResCMSA(n, cma);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        while (S->nsites[t][n] > 0) {
            // VacateSite moves the last entry into the freed slot, so the
            // list is sorted again before each removal.
            if (S->nsites[t][n] > 1) SortPosListSites(S->site_list[t][n]);
            const Int4 s = (Int4)S->site_list[t][n][1];
            cma->mdl->RmSiteCounts(t, seq, s);
            VacateSite(t, n, s, S);
        }
    }
}

// ================================================================ gapped forms

// Grows the position buffers of the alignment to hold a working sequence of
// newlen positions (2 * newlen + 2 entries each).
static void GrowBuffersCMSA(Int4 newlen, cma_typ cma)
{
    const Int4 ntyp = nBlksCMSA(cma);
    const size_t room = 2 * (size_t)newlen + 2;
    FreeZ(cma->scratch_pos);
    cma->scratch_pos = NewZ<Int4>(room);
    FreeZ(cma->scratch_chr);
    cma->scratch_chr = NewZ<char>(room);
    const Int4 old = cma->maxlen[1];
    for (Int4 t = 1; t <= ntyp; t++) {
        char *flags = NewZ<char>(room);
        // Entries 0..maxlen[1] are kept, bounded by the old buffer of block t.
        const size_t had = 2 * (size_t)std::max<Int4>(cma->maxlen[t], 0) + 2;
        const size_t keep = std::min((size_t)old + 1, had);
        memcpy(flags, cma->best_null[t], keep);
        FreeZ(cma->best_null[t]);
        cma->best_null[t] = flags;
    }
    for (Int4 t = 1; t <= ntyp; t++) cma->maxlen[t] = newlen;
}

gsq_typ *SwapGsqCMSA(Int4 n, gsq_typ *gsq, cma_typ cma, BooLean swap)
{
    st_type S = cma->sites;
    const Int4 newlen = gsq != nullptr ? gsq->FakeSeq()->n : S->gss.TrueSeq(n)->n;
    const bool grow = newlen > cma->maxlen[1];
    if (grow) GrowBuffersCMSA(newlen, cma);
    VacateSitesCMSA(n, cma);
    gsq_typ *old = nullptr;
    if (swap) old = SwapSeqSites(n, gsq, S);
    else ReplaceSeqSites(n, gsq, S);
    if (grow)
        for (Int4 t = nBlksCMSA(cma); t >= 1; t--) GrowMaxLenFModel(newlen, cma->mdl->Model(t));
    return old;
}

void ReplaceCMSA(Int4 s, gsq_typ *gsq, cma_typ cma)
{
    // Assertions stay on in every build of this tree (NDEBUG is never set).
    assert(SwapGsqCMSA(s,gsq,cma,0) == 0);
}

void ReFlankSeqCMSA(Int4 n, cma_typ cma)
{
    if (!SeqIsInCMSA(n, cma)) return;
    st_type S = cma->sites;
    gsq_typ *form = S->gss.GetGSQ(n);
    // An ungapped sequence already holds every residue as a position: there
    // is no flank to rebuild.
    if (form == nullptr) return;
    std::unique_ptr<Int4, void (*)(Int4 *)> pos(GetPosSites(n, S), [](Int4 *p) { FreeZ(p); });
    if (form->SameWhenRebuilt(S->ntyp, pos.get(), S->len_elem)) {
        // The rebuilt form would equal this one field by field: this one is
        // put back in its place, its sites removed and added as for a new form.
        gsq_typ *back = SwapGsqCMSA(n, form, cma, TRUE);
        assert(back == form);
    } else {
        char *op = form->Operation(S->ntyp, pos.get(), S->len_elem);
        gsq_typ *fresh = new gsq_typ;
        fresh->init();
        fresh->initialize(op, form->RealSeq(), pos.get());   // new block starts into pos
        FreeZ(op);
        ReplaceCMSA(n, fresh, cma);
    }
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) AddSiteCMSA(t, n, pos.get()[t], cma);
}

void MaxFlanksCMSA(cma_typ cma)
{
    gss_typ &gss = cma->sites->gss;
    gss.leftflank = 500;
    gss.rightflank = 500;
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 n = 1; n <= N; n++) ReFlankSeqCMSA(n, cma);
}

// ================================================================ derived alignments

cma_typ RmWrinklesCMSA(cma_typ cma)
{
    assert((((((cma))->sites))->ntyp)==1);
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    Int4 len[3] = {0, S->len_elem[1], 0};
    cma_typ ncma = MakeCMSAFromSeqSet(1, len, TrueDataCMSA(cma), gss.GapOpen(), gss.GapExtend(),
                                      gss.PerNats(), 0, 0);
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 i = 1; i <= N; i++) {
        std::unique_ptr<Int4, void (*)(Int4 *)> pos(GetPosSites(i, S), [](Int4 *p) { FreeZ(p); });
        gsq_typ *form = gss.GetGSQ(i);
        Int4 start = pos.get()[1];
        if (start > 0) {
            // An ungapped form has nothing to iron out: it stays ungapped.
            if (form != nullptr)
                ReplaceCMSA(i, form->IronOut(1, pos.get(), S->len_elem, &start), ncma);
            AddSiteCMSA(1, i, start, ncma);
        } else if (form != nullptr) {
            // An unaligned sequence has no block to iron against.
            ReplaceCMSA(i, new gsq_typ(*form), ncma);
        }
    }
    return ncma;
}

cma_typ CropToBlocksCMSA(cma_typ cma)
{
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    const Int4 N = NumSeqsCMSA(cma);
    const Int4 ntyp = nBlksCMSA(cma);
    const size_t row = (size_t)ntyp + 3;   // room GetPosSites gives
    std::vector<Int4> starts(((size_t)N + 1) * row, 0);
    gsq_typ **forms = NewZ<gsq_typ *>((size_t)N + 1);   // taken over by FromArray
    for (Int4 n = 1; n <= N; n++) {
        assert(SeqIsInCMSA(n, cma));
        const Int4 first = TruePosCMSA(n, 1, 1, cma);
        const Int4 last = TruePosCMSA(n, ntyp, S->len_elem[ntyp], cma);
        Int4 *pos = GetPosSites(n, S);
        gsq_typ *form = gss.GetGSQ(n);
        if (form != nullptr) {
            forms[n] = form->SubGapped(ntyp, pos, S->len_elem, first, last);
        } else {
            gsq_typ plain;   // an ungapped sequence is cut through its ungapped form
            plain.initialize(gss.TrueSeq(n));
            forms[n] = plain.SubGapped(ntyp, pos, S->len_elem, first, last);
        }
        memcpy(&starts[(size_t)n * row], pos, row * sizeof(Int4));
        FreeZ(pos);
    }
    ss_type data = TrueDataCMSA(cma);
    gss_typ cut;
    cut.FromArray(N, forms, 0, 0, gss.PerNats(), 0, 0, data->name, data->A);
    st_type sites = MkSitesFromGSS(ntyp, S->len_elem, cut);
    char **null = NullColsCMSA(cma);
    cma_typ ncma = SitesToCMSA(sites, null);
    for (Int4 t = 1; t <= ntyp; t++) FreeZ(null[t]);
    FreeZ(null);
    ncma->level = cma->level;
    for (Int4 n = 1; n <= N; n++)
        for (Int4 t = 1; t <= ntyp; t++) AddSiteCMSA(t, n, starts[(size_t)n * row + t], ncma);
    return ncma;
}
