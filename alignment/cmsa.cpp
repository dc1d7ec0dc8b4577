// cmsa.cpp - the alignment record: makers, copy, release, best state, block
// models, log-gamma table and the record's own fields.
// Sections: makers; copy and release; best configuration and models;
// log-gamma table; fields.
#include "alignment/cmsa.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/dom_typ.h"
#include "alignment/fmodel.h"

// ================================================================ makers

cma_typ NewCMSAFromSites(st_type sites)
{
    cma_typ cma = NewZ<colinearmaln_type>(1);   // every field none or 0
    cma->sites = sites;
    // L is the true set's longest sequence. Every scratch and best_null buffer gets 2*L + 2
    // entries, so L = 300 gives 602, and maxlen[t] records L so FitBuffersCMSA and SaveBestCMSA
    // know the size each buffer fits.
    const Int4 L = sites->gss.TrueSqSet()->max_len;
    const Int4 ntyp = sites->ntyp;
    cma->scratch_pos = NewZ<Int4>(2 * (size_t)L + 2);
    cma->scratch_chr = NewZ<char>(2 * (size_t)L + 2);
    // ntyp + 2 slots so that blocks can be indexed 1..ntyp.
    cma->maxlen = NewZ<Int4>((size_t)ntyp + 2);
    cma->best_null = NewZ<char *>((size_t)ntyp + 2);
    for (Int4 t = 1; t <= ntyp; t++) {
        cma->best_null[t] = NewZ<char>(2 * (size_t)L + 2);
        cma->maxlen[t] = L;
    }
    return cma;
}

cma_typ MakeCMSAFromSeqSet(Int4 nblks, Int4 *lengths, ss_type data, Int4 open, Int4 extend,
                           double pernats, Int4 leftflank, Int4 rightflank)
{
    // The sites come first because NewCMSAFromSites sizes its buffers from the true set they
    // carry, and the table and models read that set through them.
    st_type sites = MkSites(nblks, lengths, data, open, extend, pernats, leftflank, rightflank);
    cma_typ cma = NewCMSAFromSites(sites);
    MkLnGammaCMSA(cma);
    std::vector<char *> null((size_t)nblks + 3, nullptr);   // every column active
    // NewModelCMSA asserts a null mdl, which holds on the fresh record; no site is counted here.
    NewModelCMSA(cma, null.data());
    return cma;
}

cma_typ MakeRandomCMSA(Int4 nblks, Int4 *lengths, gss_typ &gss)
{
    // No NewModelCMSA here, so mdl stays null; the NilModelCMSA in InitCMSA then deletes nothing
    // before building the models.
    cma_typ cma = NewCMSAFromSites(RandomSites(nblks, lengths, gss));
    MkLnGammaCMSA(cma);
    return cma;
}

// Record, models from null (all columns active when null is a null pointer)
// and every site counted.
static cma_typ SitesModelCMSA(st_type sites, char **null)
{
    cma_typ cma = NewCMSAFromSites(sites);
    std::vector<char *> all_active;
    // With ntyp + 2 null entries no block has inactive-column flags; all_active lives until
    // return, so the pointer stays valid through NewModelCMSA.
    if (null == nullptr) {
        all_active.assign((size_t)sites->ntyp + 2, nullptr);
        null = all_active.data();
    }
    NewModelCMSA(cma, null);
    // Counting needs the models, so it must follow NewModelCMSA.
    AddAllSitesCMSA(cma);
    return cma;
}

cma_typ SitesToCMSA(st_type sites, char **null)
{
    cma_typ cma = SitesModelCMSA(sites, null);
    // lngamma is already null on the zeroed record; with it null, MkLnGammaCMSA takes its
    // allocating branch.
    cma->lngamma = nullptr;
    MkLnGammaCMSA(cma);
    return cma;
}

// lngamma stays null until MkLnGammaCMSA or ResetLnGammaCMSA is called on the result.
cma_typ SitesModelToCMSA(st_type sites, char **null) { return SitesModelCMSA(sites, null); }

// ================================================================ copy and release

// Makes every best_null[t] hold 2*maxlen[t] + 2 and the scratch arrays
// 2*(largest maxlen) + 2 entries, given that they hold 2*L + 2 now.
static void FitBuffersCMSA(Int4 L, cma_typ cma)
{
    // Example: L = 200 and maxlen = {250, 180}. best_null[1] grows from 402 to 502 entries,
    // best_null[2] keeps 402, longest becomes 250, and both scratch arrays grow to 502.
    Int4 longest = L;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const Int4 m = cma->maxlen[t];
        if (m > L) cma->best_null[t] = ReNewZ(cma->best_null[t], 2 * (size_t)L + 2, 2 * (size_t)m + 2);
        longest = std::max(longest, m);
    }
    if (longest > L) {
        cma->scratch_pos = ReNewZ(cma->scratch_pos, 2 * (size_t)L + 2, 2 * (size_t)longest + 2);
        cma->scratch_chr = ReNewZ(cma->scratch_chr, 2 * (size_t)L + 2, 2 * (size_t)longest + 2);
    }
}

cma_typ CopyCMSA(cma_typ msa)
{
    assert(msa);
    const Int4 ntyp = nBlksCMSA(msa);
    // flags owns each block's zeroed flag array for the length of this call. null holds raw
    // pointers into it, which SitesToCMSA only reads, leaving them the caller's.
    std::vector<std::vector<char>> flags((size_t)ntyp + 2);
    std::vector<char *> null((size_t)ntyp + 2, nullptr);
    for (Int4 t = 1; t <= ntyp; t++) {
        fm_type M = msa->mdl->Model(t);
        flags[t].assign((size_t)M->length + 5, 0);
        NullColsFModel(flags[t].data(), M);
        null[t] = flags[t].data();
    }
    // The sites are copied while the true set stays shared. The models are rebuilt with msa's
    // active columns, every site is recounted, then the table is built.
    cma_typ cma = SitesToCMSA(CopySites(msa->sites), null.data());

    // The copy's buffers start at the true set's longest length; a source that
    // grew its buffers passes its maxlen on, so the buffers grow with it.
    for (Int4 t = 1; t <= ntyp; t++) cma->maxlen[t] = msa->maxlen[t];
    // SaveBestCMSA asserted maxlen[t] >= len_elem[t] for the saved sites, so once grown, each
    // best_null[t] has room for the len_elem[t] flags copied from index 1 below.
    FitBuffersCMSA(TrueDataCMSA(cma)->max_len, cma);

    if (msa->best != nullptr) {
        cma->best = CopySavedSites(msa->best);
        for (Int4 t = 1; t <= ntyp; t++)
            memcpy(cma->best_null[t] + 1, msa->best_null[t] + 1, (size_t)msa->best->len_elem[t]);
    }
    // CopyFullSeqCMSA asserts equal sequence counts, which holds because the copy is built on
    // msa's true set.
    if (msa->FullSeq != nullptr) CopyFullSeqCMSA(cma, msa);
    // Domains are copied after the full sequences because CopyFullSeqCMSA starts with
    // NilFullSeqCMSA, which calls RmDomainsCMSA and would drop a table copied earlier.
    if (msa->domains != nullptr) CopyDomainsCMSA(cma, msa);
    cma->level = msa->level;
    cma->alpha = msa->alpha;
    cma->a0 = msa->a0;
    cma->b0 = msa->b0;
    cma->sets_mode = msa->sets_mode;
    return cma;
}

void NilCMSA(cma_typ cma)
{
    if (cma == nullptr) return;
    if (cma->lngamma != nullptr) {
        FreeZ(cma->lngamma[0]);   // the rows share one block
        FreeZ(cma->lngamma);
    }
    if (cma->best_null != nullptr) {
        // The best_null rows are counted through sites->ntyp, so this must run before NilSites
        // frees the sites below.
        const Int4 ntyp = cma->sites != nullptr ? cma->sites->ntyp : 0;
        for (Int4 t = 1; t <= ntyp; t++) FreeZ(cma->best_null[t]);
        FreeZ(cma->best_null);
    }
    // Deleting a null mdl does nothing, so a record from MakeRandomCMSA without models is released
    // too.
    delete cma->mdl;
    FreeZ(cma->scratch_pos);
    FreeZ(cma->maxlen);
    FreeZ(cma->scratch_chr);
    NilSavedSites(cma->best);
    NilSites(cma->sites);
    // NilFullSeqCMSA already removes the domain table; RmDomainsCMSA then covers a table held
    // without full sequences and returns at once otherwise.
    if (cma->FullSeq != nullptr) NilFullSeqCMSA(cma);
    RmDomainsCMSA(cma);
    FreeZ(cma);
}

void TotalNilCMSA(cma_typ cma)
{
    if (cma == nullptr) return;
    // The true set is taken before the gapped set is freed, because NilCMSA leaves it. It is
    // released only after the record is gone.
    ss_type data = nullptr;
    if (cma->sites != nullptr) {
        data = cma->sites->gss.TrueSqSet();
        cma->sites->gss.Free();
    }
    NilCMSA(cma);
    NilSeqSet(data);
}

// ================================================================ best configuration and models

void SaveBestCMSA(cma_typ cma)
{
    assert(cma->mdl != nullptr);
    // The first save allocates; later saves overwrite the existing record through ResaveSites.
    if (cma->best == nullptr) cma->best = SaveSites(cma->sites);
    else ResaveSites(cma->best, cma->sites);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        // best_null[t] holds 2*maxlen[t] + 2 flags, so the block must be no longer than maxlen[t]
        // before the model writes its flags from index 1.
        assert(cma->maxlen[t] >= (((cma)->sites)->len_elem[((t))]));
        NullColsFModel(cma->best_null[t], cma->mdl->Model(t));
    }
}

void RestoreBestCMSA(cma_typ cma)
{
    if (cma->best == nullptr) return;
    // The current sites are replaced by a fresh restore, so the save survives for later restores.
    // The models are dropped, rebuilt from the saved flags and refilled.
    NilSites(cma->sites);
    cma->sites = RestoreSites(cma->best);
    NilModelCMSA(cma);
    NewModelCMSA(cma, cma->best_null);
    AddAllSitesCMSA(cma);
}

void InitCMSA(cma_typ L)
{
    assert(L->sites != __null);
    // Shuffling makes the old counts stale, so the models are deleted, rebuilt with all columns
    // active and recounted.
    ShuffleCLSites(L->sites);
    NilModelCMSA(L);
    std::vector<char *> null((size_t)nBlksCMSA(L) + 3, nullptr);
    NewModelCMSA(L, null.data());
    AddAllSitesCMSA(L);
}

BooLean CheckSitesCMSA(cma_typ cma)
{
    st_type S = cma->sites;
    // Sequence 1 is the reference. With nseq <= 1 the inner loop never runs and TRUE follows.
    for (Int4 t = 1; t <= S->ntyp; t++)
        for (Int4 n = 2; n <= S->nseq; n++)
            if (S->nsites[t][n] != S->nsites[t][1]) return FALSE;
    return TRUE;
}

void NewModelCMSA(cma_typ cma, char **null)
{
    assert(cma->mdl == nullptr);
    st_type S = cma->sites;
    Int4 *counts = S->gss.Counts();   // asserts a true set
    ss_type data = S->gss.TrueSqSet();
    // The pseudocount weight is sqrt of the true set size, e.g. 100 sequences give 10.
    cma->mdl = new mdl_typ(S->ntyp, S->len_elem, data->max_len, counts, null,
                           std::sqrt((double)data->nent), data->A);
}

void AddAllSitesCMSA(cma_typ cma)
{
    ss_type data = DataCMSA(cma);
    st_type S = cma->sites;
    Int4 *pos = cma->scratch_pos;
    // For each block, the starts of every sequence, taken from N down to 1, go through
    // scratch_pos; each site's residues are counted from its start.
    for (Int4 t = 1; t <= S->ntyp; t++)
        for (Int4 n = data->nent; n >= 1; n--) {
            unsigned char *seq = data->seqs[n]->S;
            const Int4 k = PosTSites(t, n, pos, S);
            for (Int4 i = 1; i <= k; i++) cma->mdl->AddSiteCounts(t, seq, pos[i]);
        }
}

void NilModelCMSA(cma_typ cma)
{
    delete cma->mdl;
    cma->mdl = nullptr;
}

void SetPseudoCMSA(cma_typ cma) { cma->mdl->SetPseudo(DataCMSA(cma)->nent, 0.1); }

char NullSiteCMSA(Int4 t, Int4 i, cma_typ cma)
{
    assert(t > 0 && t <= nBlksCMSA(cma));
    return NullColFModel(i, cma->mdl->Model(t));
}

char **NullColsCMSA(cma_typ cma)
{
    const Int4 ntyp = nBlksCMSA(cma);
    char **null = NewZ<char *>((size_t)ntyp + 2);
    for (Int4 t = 1; t <= ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        // The flag array is zeroed with length + 2 slots, since NullColsFModel writes flags from
        // index 1.
        null[t] = NewZ<char>((size_t)M->length + 2);
        NullColsFModel(null[t], M);
    }
    return null;
}

void ModelLengthsCMSA(Int4 *len, cma_typ cma)
{
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) len[t] = cma->mdl->Model(t)->length;
}

void ModelColumnsCMSA(Int4 *ncols, cma_typ cma)
{
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) ncols[t] = cma->mdl->Model(t)->ncols;
}

// ================================================================ log-gamma table

void MkLnGammaCMSA(cma_typ cma)
{
    ss_type data = TrueDataCMSA(cma);
    const Int4 N = data->nent;
    const Int4 nA = data->A->n;
    // A row covers residue codes 0..nA plus one spare. All N + 1 rows sit in one block of (N +
    // 1)*(nA + 2) doubles, which is why releasing frees lngamma[0] before lngamma.
    const size_t row = (size_t)nA + 2;
    const double *f = data->freq;
    if (cma->lngamma == nullptr) {
        // One block for all rows: one allocation, contiguous rows.
        cma->lngamma = NewZ<double *>((size_t)N + 2);
        double *block = NewZ<double>(((size_t)N + 1) * row);
        for (Int4 n = 0; n <= N; n++) cma->lngamma[n] = block + (size_t)n * row;
    }
    // For N = 50, u is 5; for N = 500, 50 is capped to 20. w[r] = u*f[r] is the offset added to
    // each count n.
    const double u = std::min(20.0, 0.1 * N);
    std::vector<double> w((size_t)nA + 3, 0.0);
    for (Int4 r = 0; r <= nA; r++) w[r] = u * f[r];
    // Alignments over one sequence set get the same table again and again:
    // the thread keeps the last one made and copies it when N, u and the
    // frequencies are those it was made from.
    thread_local std::vector<double> last_key, last_table;
    // The key packs N, u and all nA + 1 frequencies, so a hit needs an identical count and
    // frequency vector.
    std::vector<double> key;
    key.reserve((size_t)nA + 4);
    key.push_back((double)N);
    key.push_back(u);
    for (Int4 r = 0; r <= nA; r++) key.push_back(f[r]);
    const size_t cells = ((size_t)N + 1) * row;
    // On a hit the stored table is copied into this record's block and no lgamma is evaluated.
    if (key == last_key && last_table.size() == cells) {
        std::copy(last_table.begin(), last_table.end(), cma->lngamma[0]);
        return;
    }
    for (Int4 n = 0; n <= N; n++) {
        double *lg = cma->lngamma[n];
        for (Int4 r = 0; r <= nA; r++) {
            int sign;   // lgamma_r leaves the process-wide signgam alone
            // A code with f[r] = 0 gets 0 and never reaches lgamma, where n = 0 with w = 0 would
            // be a pole.
            lg[r] = f[r] > 0.0 ? lgamma_r((double)n + w[r], &sign) : 0.0;
        }
    }
    last_key = std::move(key);
    // The thread keeps a copy rather than a pointer, so freeing or refilling this record leaves
    // the cache intact.
    last_table.assign(cma->lngamma[0], cma->lngamma[0] + cells);
}

void ResetLnGammaCMSA(cma_typ cma)
{
    // Freeing first makes MkLnGammaCMSA allocate anew, since a block kept from before keeps its
    // old size even when N or nA changed.
    if (cma->lngamma != nullptr) {
        FreeZ(cma->lngamma[0]);
        FreeZ(cma->lngamma);
        cma->lngamma = nullptr;
    }
    MkLnGammaCMSA(cma);
}

// ================================================================ fields

void AddDomainsCMSA(dom_typ *domains, cma_typ cma)
{
    // The old table goes first, so a failed assertion below leaves cma without any table.
    RmDomainsCMSA(cma);
    assert(cma->FullSeq);
    const UInt4 F = (UInt4)cma->FullSeq->nent;
    assert(domains->NumSeq() == F);
    for (UInt4 s = 1; s <= F; s++)
        for (UInt4 d = 1; d <= domains->NumDomains(s); d++)
            assert(domains->SqEnd(s, d) <= (UInt4)cma->FullSeq->seqs[s]->n);
    cma->domains = domains;
}

void CopyDomainsCMSA(cma_typ cma, cma_typ source)
{
    RmDomainsCMSA(cma);
    if (source->domains == nullptr) return;
    // cma owns a new dom_typ that takes source's table through dom_typ assignment; RmDomainsCMSA
    // later frees it with Free and delete.
    cma->domains = new dom_typ();
    *cma->domains = *source->domains;
}

void RmDomainsCMSA(cma_typ cma)
{
    if (cma->domains == nullptr) return;
    // Free releases the table's contents before delete releases the object.
    cma->domains->Free();
    delete cma->domains;
    cma->domains = nullptr;
}

double GetBPPSValuesCMSA(Int4 *a0, Int4 *b0, char *sets_mode, cma_typ cma)
{
    *a0 = cma->a0;
    *b0 = cma->b0;
    *sets_mode = cma->sets_mode;
    return cma->alpha;
}

void SetBPPSValuesCMSA(Int4 a0, Int4 b0, char sets_mode, double alpha, cma_typ cma)
{
    cma->a0 = a0;
    cma->b0 = b0;
    cma->sets_mode = sets_mode;
    cma->alpha = alpha;
}

void ReNameCMSA(const char *name, cma_typ cma)
{
    ss_type fake = DataCMSA(cma);
    ss_type data = TrueDataCMSA(cma);
    ReNameSeqSet(name, fake);
    // The working set is the true set while no sequence is gapped; this test keeps it from being
    // renamed twice.
    if (data != fake) ReNameSeqSet(name, data);
    if (cma->FullSeq != nullptr) ReNameSeqSet(name, cma->FullSeq);
}

// Applies label to every true sequence and to its working sequence when that
// is a sequence of its own.
static void ForEachSeqCMSA(void (*label)(e_type), cma_typ cma)
{
    ss_type fake = DataCMSA(cma);
    ss_type data = TrueDataCMSA(cma);
    for (Int4 n = 1; n <= data->nent; n++) {
        e_type E = data->seqs[n];
        label(E);
        // The pointer test skips labelling a sequence twice when its working sequence is the true
        // one.
        if (fake->seqs[n] != E) label(fake->seqs[n]);
    }
}

void LabelSeqsCMSA(cma_typ cma) { ForEachSeqCMSA(LabelSeq, cma); }

void UnLabelSeqsCMSA(cma_typ cma) { ForEachSeqCMSA(UnLabelSeq, cma); }
