// vkr_typ.cpp - the refinement sampler: set-up and release, the conventions
// every move shares (current LLR, restoring the best, realigning one
// sequence), and the alignments built from the sampler's profile.
//
// Sections: set-up and release; shared steps; alignments from the profile.
#include "refine/vkr_typ.h"

#include <cstring>
#include <memory>

#include "alignment/cmsa_operations.h"
#include "formats/cmsa_derived.h"

namespace {

// Frees a FreeZ array when it goes out of scope.
struct FreeZDeleter {
    // Lets PosPtr release position arrays from NewZ or GetPosSites with FreeZ whenever the holder
    // leaves scope.
    void operator()(Int4 *p) const { FreeZ(p); }
};
using PosPtr = std::unique_ptr<Int4, FreeZDeleter>;

}  // namespace

// ================================================================ set-up and release

void vkr_typ::init(Int4 io, Int4 do_, Int4 ie, Int4 de, cma_typ cma, char dm, double prior_wt,
                   ssx_typ *twin, bool counts_only)
{
    gss_typ &gss = SitesCMSA(cma)->gss;
    // The negated equality is true for every value other than exactly VKR_PERNATS; a test such as
    // != would agree, but < or > alone would let NaN through.
    if (!(gss.pernats == VKR_PERNATS)) {   // NaN included
        fprintf(stderr, "PerNats(%.2f) reset to 1000\n", gss.pernats);
        gss.pernats = VKR_PERNATS;
        gss.SetPenalties(10000, 2000);
    }
    PerNats = VKR_PERNATS;
    x_io = io;
    x_do = do_;
    x_ie = ie;
    x_de = de;
    assert(x_de > 0);
    dmp = dm;
    Fixed = nullptr;
    AddOp = nullptr;
    Traces = nullptr;
    MaxIter = VKR_NO_ITER_LIMIT;
    AB = AlphabetCMSA(cma);
    // Only the zeroed table of n + 5 pointers is allocated here; no per-letter vector exists yet.
    ResCnts = NewZ<Int4 *>((size_t)AB->n + 5);
    const Int4 N = NumSeqsCMSA(cma);
    // Zeroed, so slots 1..N for which no consensus is made stay null.
    CsqQuery = NewZ<e_type>((size_t)N + 5);
    for (Int4 n = 1; n <= N; n++) ReFlankSeqCMSA(n, cma);
    SSX = new ssx_typ(x_io, x_do, x_ie, x_de, VKR_PERNATS, cma, dmp, twin, counts_only);
    if (prior_wt > 0 && !counts_only) SSX->NDL->SetPriorWt(prior_wt);
}

void vkr_typ::Free()
{
    FreeZ(AddOp);
    AddOp = nullptr;
    delete Traces;   // with its strings
    Traces = nullptr;
    // N is read through SSX->CMA, so this block must run while SSX still exists; with SSX null no
    // consensus is freed and only the table goes.
    if (CsqQuery != nullptr) {
        // The table has a slot per sequence of the alignment's true set.
        const Int4 N = SSX != nullptr ? NumSeqsCMSA(SSX->CMA) : 0;
        for (Int4 n = 1; n <= N; n++) NilSeq(CsqQuery[n]);
        FreeZ(CsqQuery);
        CsqQuery = nullptr;
    }
    FreeZ(ResCnts);
    ResCnts = nullptr;
    // Deleted last because the consensus loop above reads the sequence count through it.
    delete SSX;
    SSX = nullptr;
}

void vkr_typ::PutAlignSeq(FILE *fp, char c, e_type E, double temperature)
{
    SSX->PutAlignSeq(fp, c, E, temperature);
}

void vkr_typ::NilSSX(ssx_typ *ssx)
{
    // cma is saved first because ssx is deleted before its alignment's gapped set and the
    // alignment are freed.
    cma_typ cma = ssx->CMA;
    delete ssx;
    SitesCMSA(cma)->gss.Free();
    NilCMSA(cma);
}

// ================================================================ shared steps

double vkr_typ::CurrentLLR(char mode)
{
    // Matrices are rebuilt only when the model marks them dirty, so repeated reads of an unchanged
    // alignment cost one MapLLR each.
    if (SSX->dirty) SSX->CalcSMX();
    return SSX->MapLLR(mode, nullptr);
}

void vkr_typ::RestoreBest()
{
    // The saved best sites replace the current ones, but the model's counts still describe the
    // discarded state, so residues and then indels are recounted.
    RestoreBestCMSA(Alignment());
    SSX->RecountCnts();
    SSX->NDL->InitIndels(SSX->Wt);
}

gsq_typ *vkr_typ::TraceGsq(e_type E, double temperature, Int4 *pos)
{
    gss_typ &gss = SitesCMSA(Alignment())->gss;
    Int4 start = 0, score = 0;
    // op is a new operation string (freed below) for E starting at start; score is not used
    // afterwards.
    char *op = SSX->AlignSeqTrace(E, &start, &score, temperature);
    gsq_typ *g = new gsq_typ;
    // pos receives block starts at 1..nblks, so the caller's array needs at least nblks + 1 slots.
    g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, (Int4)strlen(op), start, E, pos);
    FreeZ(op);
    return g;
}

bool vkr_typ::SamePlace(Int4 sq, const gsq_typ &g, const Int4 *newpos, const Int4 *oldpos)
{
    cma_typ CMA = Alignment();
    // A different gapped form decides it at once; only then are the starts compared block by
    // block.
    if (!SitesCMSA(CMA)->gss.Identical(sq, g)) return false;
    for (Int4 t = 1; t <= nBlksCMSA(CMA); t++)
        if (newpos[t] != oldpos[t]) return false;
    return true;
}

// ================================================================ alignments from the profile

cma_typ vkr_typ::EmptyLike(ss_type data)
{
    cma_typ CMA = Alignment();
    gss_typ &gss = SitesCMSA(CMA)->gss;
    cma_typ cma = MakeCMSAFromSeqSet(nBlksCMSA(CMA), SitesCMSA(CMA)->len_elem, data, gss.GapOpen(),
                                     gss.GapExtend(), gss.PerNats(), gss.LeftFlank(),
                                     gss.RightFlank());
    // Refreshes the matrices so traces made later by PlaceAligned use the current profile.
    if (SSX->dirty) SSX->CalcSMX();
    return cma;
}

void vkr_typ::CopyPlacement(Int4 from, Int4 to, cma_typ dst)
{
    cma_typ CMA = Alignment();
    // GetPosSites returns a new array of from's block starts, freed by PosPtr on return.
    PosPtr pos(GetPosSites(from, SitesCMSA(CMA)));
    const gsq_typ *form = SitesCMSA(CMA)->gss.GetGSQ(from);
    // An ungapped sequence stays ungapped: its sites are true positions.
    if (form != nullptr) {
        gsq_typ *g = new gsq_typ;
        *g = *form;
        // The copy becomes to's form in dst; the form SwapGsqCMSA hands back is deleted.
        delete SwapGsqCMSA(to, g, dst, TRUE);
    }
    for (Int4 t = 1; t <= nBlksCMSA(CMA); t++) AddSiteCMSA(t, to, pos.get()[t], dst);
}

void vkr_typ::PlaceAligned(Int4 s, e_type E, cma_typ dst)
{
    const Int4 nblks = nBlksCMSA(dst);
    // nblks + 3 zeroed slots cover the starts TraceGsq writes at 1..nblks.
    PosPtr pos(NewZ<Int4>((size_t)nblks + 3));
    gsq_typ *g = TraceGsq(E, 0.0, pos.get());
    delete SwapGsqCMSA(s, g, dst, TRUE);
    for (Int4 t = 1; t <= nblks; t++) AddSiteCMSA(t, s, pos.get()[t], dst);
}

cma_typ vkr_typ::CreateFullCMSA(ss_type full, set_typ kept)
{
    cma_typ CMA = Alignment();
    const Int4 NumKept = NumSeqsCMSA(CMA);
    cma_typ cma = EmptyLike(full);
    // k counts the kept members seen so far: with kept {2, 5}, s = 2 copies sampler sequence 1, s
    // = 5 sequence 2, and every other s is aligned anew.
    for (Int4 s = 1, k = 0; s <= full->nent; s++) {
        e_type sqE = full->seqs[s];
        if (MemberSet(s, kept)) {
            k++;
            assert(k <= NumKept);
            e_type SqE = TrueDataCMSA(CMA)->seqs[k];
            assert(sqE==SqE);
            CopyPlacement(k, s, cma);
        } else PlaceAligned(s, sqE, cma);
    }
    return cma;
}

cma_typ vkr_typ::CreatePurgedCMSA(Int4 percent, e_type *seqs, set_typ &kept, ss_type &data)
{
    cma_typ CMA = Alignment();
    ss_type truedata = TrueDataCMSA(CMA);
    const Int4 N = truedata->nent;
    // The set starts full so every sequence of the true set is a candidate representative.
    set_typ all = MakeSet(N + 4);
    FillSet(all);
    kept = RtnFastRepSetCMSA(stderr, percent, all, CMA);
    NilSet(all);
    const Int4 Nset = CardSet(kept);
    fprintf(stderr, "...file (\"%s\"): (%d/%d removed; %d remain).\n", truedata->name, N - Nset, N,
            Nset);
    // E is 1-based: Nset + 2 slots, filled at 1..Nset.
    e_type *E = NewZ<e_type>((size_t)Nset + 2);
    Int4 i = 0;
    for (Int4 s = 1; s <= N; s++)
        if (MemberSet(s, kept)) E[++i] = seqs[s];
    assert(i==Nset);
    data = Array2SeqSet(E, Nset, truedata->name, AB);   // takes E over
    cma_typ cma = EmptyLike(data);
    // j walks the kept sequences in the order E was filled, so data->seqs[j] is seqs[s] for the
    // j-th kept s.
    for (Int4 s = 1, j = 0; s <= N; s++) {
        if (!MemberSet(s, kept)) continue;
        j++;
        e_type sqE = data->seqs[j], SqE = truedata->seqs[s];
        assert(sqE==SqE);
        CopyPlacement(s, j, cma);
    }
    return cma;
}

Int4 vkr_typ::AlignUnaligned()
{
    cma_typ CMA = Alignment();
    Int4 n = 0;
    for (Int4 s = 1; s <= NumSeqsCMSA(CMA); s++) {
        // Placed sequences keep their placement; n counts only those PutBack adds.
        if (SeqIsInCMSA(s, CMA)) continue;
        PutBack(s, 0.0);
        n++;
    }
    return n;
}

cma_typ vkr_typ::AlignSeqSetCMSA(ss_type data)
{
    cma_typ cma = EmptyLike(data);
    // Each sequence of data is traced against the sampler's profile, which this call leaves
    // unchanged.
    for (Int4 s = 1; s <= data->nent; s++) PlaceAligned(s, data->seqs[s], cma);
    return cma;
}
