// gss_typ.cpp - the gapped sequence set.
//   Construction and lifecycle: constructors, initialize, FromArray, copy, Free.
//   Working set: MkFakeSqSet, SetPenalties, Check.
//   Changing one sequence's form: Replace, Swap, RmFake, ForcedGetGSQ, InsertGap.
//   Queries of one sequence.
//   Penalties and output.
#include "libgsq/gss_typ.h"

#include "libzel/afnio.h"
#include "libzel/seq_put.h"

// ---------------------------------------------------------------------------
// Construction and lifecycle: constructors, initialize, FromArray, copy, Free.
// ---------------------------------------------------------------------------

void gss_typ::Clear()
{
    // Sets every field, num_forms included, without releasing anything. It is meant only for an
    // object that holds nothing yet, as the three constructors use it.
    number = 0;
    num_open = num_extend = 0;
    fakedata = truedata = nullptr;
    open = extend = 0;
    leftflank = rightflank = 0;
    pernats = 1000;
    gsq = nullptr;
    num_forms = 0;
}

gss_typ::gss_typ() { Clear(); }

gss_typ::gss_typ(ss_type ss, Int4 op, Int4 ext, double pn, Int4 lf, Int4 rf)
{
    Clear();
    initialize(ss, op, ext, pn, lf, rf);
}

gss_typ::gss_typ(const gss_typ &gss)
{
    Clear();
    copy(gss);
}

gss_typ &gss_typ::operator=(const gss_typ &gss)
{
    // Without this guard, self-assignment would reach Free, which would release the very forms
    // that copy is about to read.
    if (this == &gss) return *this;
    // Free keeps truedata but nulls gsq, so CopyForms then sees no reusable array and goes through
    // initialize.
    if (truedata != nullptr) Free();
    copy(gss);
    return *this;
}

void gss_typ::initialize(ss_type ss, Int4 op, Int4 ext, double pn, Int4 lf, Int4 rf)
{
    ss_type seqset = ss;
    assert(seqset!=__null);
    // truedata is not owned, so releasing the old set means dropping its forms and working set and
    // then overwriting the pointer.
    if (truedata != nullptr) Free();
    truedata = seqset;
    open = op;
    extend = ext;
    pernats = pn;
    leftflank = lf;
    rightflank = rf;
    number = seqset->nent;
    num_open = num_extend = 0;
    fakedata = nullptr;
    // The array has number+1 zeroed entries: index 0 is never used, and a null entry marks an
    // ungapped sequence. So every sequence starts ungapped and num_forms starts at 0.
    gsq = NewZ<gsq_typ *>((size_t)number + 1);
    num_forms = 0;
}

// Adds (sign 1) or removes (sign -1) a form's openings and extensions.
void gss_typ::AddCounts(const gsq_typ *g, Int4 sign)
{
    num_open += sign * g->num_open;
    // Extensions are the gap positions beyond the first of each gap. For example, one opening with
    // 3 inserted and 0 deleted residues gives 3+0-1 = 2 extensions.
    num_extend += sign * (g->num_insert + g->num_del - g->num_open);
}

void gss_typ::FromArray(Int4 N, gsq_typ **forms, Int4 op, Int4 ext, double pn, Int4 lf,
                        Int4 rf, char *name, a_type A)
{
    assert(forms != nullptr && N > 0);
    // Every entry is checked before Free runs, so bad input is reported while the old set is still
    // intact.
    for (Int4 s = 1; s <= N; s++) {
        if (forms[s] == nullptr) print_error("gss_typ::FromArray( ): input error");
    }
    Free();
    // From here the set owns the caller's array and its forms; Free releases them with FreeZ and
    // delete.
    gsq = forms;
    number = N;
    open = op;
    extend = ext;
    pernats = pn;
    leftflank = lf;
    rightflank = rf;
    num_open = num_extend = 0;
    num_forms = N;
    // Index 0 stays unused, matching the 1..N numbering that Array2SeqSet receives.
    e_type *seqs = NewZ<e_type>((size_t)N + 1);
    for (Int4 s = 1; s <= N; s++) {
        AddCounts(gsq[s], 1);
        seqs[s] = gsq[s]->realE;
    }
    truedata = Array2SeqSet(seqs, N, name, A);   // frees seqs
}

void gss_typ::copy(const gss_typ &gss)
{
    CopyForms(gss);
    // The working set is rebuilt rather than copied, so that it points at this set's own fake
    // sequences and not at gss's.
    if (gss.fakedata != nullptr) MkFakeSqSet();
}

void gss_typ::CopyForms(const gss_typ &gss)
{
    if (this == &gss) return;
    ss_type seqset = gss.truedata;
    assert(seqset!=__null);
    // The array is reused only when a true set and an array are already held for the same sequence
    // count; otherwise initialize allocates afresh.
    const bool reuse = truedata != nullptr && gsq != nullptr && number == gss.number;
    if (!reuse) {
        initialize(gss.truedata, gss.open, gss.extend, gss.pernats, gss.leftflank, gss.rightflank);
    } else {
        // A set of the same size (a kept copy saved again) keeps its array and
        // copies each form into the one it holds for that sequence, whose
        // buffers are reused: the result is the one initialize and fresh
        // copies give.
        if (fakedata != nullptr) {
            FreeZ(NilSeqSetKeepSeqs(fakedata));
            fakedata = nullptr;
        }
        truedata = gss.truedata;
        open = gss.open;
        extend = gss.extend;
        pernats = gss.pernats;
        leftflank = gss.leftflank;
        rightflank = gss.rightflank;
        num_open = num_extend = 0;
        num_forms = 0;
    }
    for (Int4 s = 1; s <= number; s++) {
        gsq_typ *g = gsq[s];
        // A sequence that is ungapped in gss must end up ungapped here, so a form left over from
        // reuse is freed.
        if (gss.gsq[s] == nullptr) {
            if (g != nullptr) {   // only when reused
                g->Free();
                delete g;
                gsq[s] = nullptr;
            }
            continue;
        }
        // The form's contents come through gsq_typ's assignment; a new form is made only where the
        // slot was empty.
        if (g == nullptr) g = gsq[s] = new gsq_typ;
        *g = *gss.gsq[s];
        num_forms++;
        AddCounts(g, 1);
    }
    // The totals are rebuilt from the copied forms and must match the source's kept totals, which
    // catches totals that have drifted in gss.
    assert(num_open==gss.num_open && num_extend==gss.num_extend);
}

void gss_typ::Free()
{
    // The working set is released before the forms, since it holds their fake sequences.
    if (fakedata != nullptr) {
        FreeZ(NilSeqSetKeepSeqs(fakedata));   // the sequences belong to the forms or the true set
        fakedata = nullptr;
    }
    if (gsq != nullptr) {
        for (Int4 s = 1; s <= number; s++) {
            if (gsq[s] == nullptr) continue;
            gsq[s]->Free();
            delete gsq[s];
        }
        FreeZ(gsq);
        gsq = nullptr;
    }
    // With number at 0, every later loop over 1..number does nothing, which is why a second Free
    // has no effect.
    number = 0;
    num_forms = 0;
    num_open = num_extend = 0;
    open = extend = 0;
    pernats = 1000;
}

// ---------------------------------------------------------------------------
// Working set: MkFakeSqSet, SetPenalties, Check.
// ---------------------------------------------------------------------------

void gss_typ::StorePenalty()
{
    // Every change that alters the totals ends here, so the penalty that the working set carries
    // stays equal to IndelPenalty().
    if (fakedata != nullptr) SetIndelPenaltySeqSet(IndelPenalty(), fakedata);
}

ss_type gss_typ::MkFakeSqSet()
{
    assert(truedata != __null && fakedata==__null);
    // num_forms must lie in 0..number; the early return below relies on it.
    assert(num_forms >= 0 && num_forms <= number);
    // Callers reach this on every read of an ungapped alignment: the kept count
    // answers "nothing gapped" without a scan.
    if (number < 1 || num_forms == 0) return truedata;
    e_type *seqs = NewZ<e_type>((size_t)number + 1);
    // Gapped sequences contribute their forms' fake sequences and ungapped ones share the true
    // sequence. The working set therefore owns none of them, hence NilSeqSetKeepSeqs.
    for (Int4 s = 1; s <= number; s++) seqs[s] = gsq[s] != nullptr ? gsq[s]->fakeE : truedata->seqs[s];
    fakedata = Array2SeqSet(seqs, number, truedata->name, truedata->A);   // frees seqs
    StorePenalty();
    return fakedata;
}

void gss_typ::SetPenalties(Int4 op, Int4 ext)
{
    open = op;
    // Changing the penalties changes the whole-alignment penalty even though no form changed, so
    // the working set is refreshed.
    extend = ext;
    StorePenalty();
}

void gss_typ::Check() const
{
    Int4 forms = 0, opens = 0, extends = 0;
    for (Int4 s = 1; gsq != nullptr && s <= number; s++) {
        const gsq_typ *g = gsq[s];
        if (g == nullptr) continue;
        forms++;
        opens += g->num_open;
        extends += g->num_insert + g->num_del - g->num_open;
    }
    assert(num_forms == forms);
    assert(num_open == opens && num_extend == extends);
    // Without a working set, only the forms and totals can be checked.
    if (fakedata == nullptr) return;
    assert(truedata != nullptr && fakedata->nent == number);
    for (Int4 s = 1; s <= number; s++) {
        // Each slot must hold exactly the pointer that FakeSeq(s) would return.
        assert(fakedata->seqs[s] == (gsq[s] != nullptr ? gsq[s]->fakeE : truedata->seqs[s]));
    }
}

// ---------------------------------------------------------------------------
// Changing one sequence's form: Replace, Swap, RmFake, ForcedGetGSQ, InsertGap.
// ---------------------------------------------------------------------------

gsq_typ *gss_typ::Swap(Int4 s, gsq_typ *g)
{
    CheckSeq(s);
    assert(g != __null);
    gsq_typ *old = gsq[s];
    // Either the old form's counts are taken out, or, when the slot was empty, the sequence now
    // gains a form.
    if (old != nullptr) AddCounts(old, -1);
    else num_forms++;
    AddCounts(g, 1);
    gsq[s] = g;
    if (fakedata != nullptr) {
        // ReplaceSeqSet returns the sequence the slot held before, which must be old's fake
        // sequence or the true one; otherwise the working set was out of step.
        e_type oldE = ReplaceSeqSet(s, g->fakeE, fakedata);
        e_type oldE2 = old != nullptr ? old->fakeE : truedata->seqs[s];
        assert(oldE == oldE2);
        StorePenalty();
    }
    // The old form is no longer referenced by the working set, so the caller may free it at once.
    return old;
}

void gss_typ::Replace(Int4 s, gsq_typ *g)
{
    gsq_typ *old = Swap(s, g);
    if (old != nullptr) {
        old->Free();
        delete old;
    }
}

void gss_typ::RmFake(Int4 s)
{
    CheckSeq(s);
    gsq_typ *old = gsq[s];
    // An ungapped sequence leaves the counts and the working set untouched.
    if (old == nullptr) return;
    gsq[s] = nullptr;
    num_forms--;
    AddCounts(old, -1);
    if (fakedata != nullptr) {
        // The true sequence goes back into the working set before the old form is freed, so the
        // set never points at a freed sequence.
        e_type oldE = ReplaceSeqSet(s, truedata->seqs[s], fakedata);
        e_type oldE2 = old->fakeE;
        assert(oldE == oldE2);
        StorePenalty();
    }
    old->Free();
    delete old;
}

gsq_typ *gss_typ::ForcedGetGSQ(Int4 s)
{
    CheckSeq(s);
    if (gsq[s] == nullptr) {
        gsq_typ *g = new gsq_typ;
        // The new form goes through Replace, so num_forms, the totals and the working set are all
        // updated as for any other form.
        g->ResetFromSeq(truedata->seqs[s]);
        Replace(s, g);
    }
    return gsq[s];
}

void gss_typ::InsertGap(Int4 s, UInt4 p, UInt2 n)
{
    CheckSeq(s);
    gsq_typ *g = gsq[s];
    // An ungapped sequence gets a form built from its true sequence with the gap already in it.
    if (g == nullptr) {
        g = new gsq_typ;
        g->InsertGap((Int4)p, n, truedata->seqs[s]);
        Replace(s, g);
        return;
    }
    // The form's counts are taken out before the change and added back after it, so the totals
    // gain exactly the new gap.
    AddCounts(g, -1);
    e_type oldE = g->InsertGap((Int4)p, n);
    AddCounts(g, 1);
    if (fakedata != nullptr) {
        e_type oldE2 = ReplaceSeqSet(s, g->fakeE, fakedata);
        StorePenalty();
        assert(oldE==oldE2);
    }
    // The old fake sequence is released only after the working set has stopped holding it.
    NilSeq(oldE);
}

// ---------------------------------------------------------------------------
// Queries of one sequence.
// ---------------------------------------------------------------------------

e_type gss_typ::FakeSeq(Int4 s)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->fakeE : truedata->seqs[s];
}

Int4 gss_typ::NumOpen(Int4 s)
{
    assert(truedata != __null && s >= 1 && s <= number);
    return gsq[s] != nullptr ? gsq[s]->num_open : 0;
}

Int4 gss_typ::NumExtend(Int4 s)
{
    assert(truedata != __null && s >= 1 && s <= number);
    const gsq_typ *g = gsq[s];
    return g != nullptr ? g->num_insert + g->num_del - g->num_open : 0;
}

Int4 gss_typ::NumIns(Int4 J)
{
    assert(truedata != __null);
    assert(J > 0 && J <= number);
    return gsq[J] != nullptr ? gsq[J]->num_insert : 0;
}

Int4 gss_typ::NumDel(Int4 J)
{
    assert(truedata != __null);
    assert(J > 0 && J <= number);
    return gsq[J] != nullptr ? gsq[J]->num_del : 0;
}

Int4 gss_typ::Insertion(Int4 s, UInt4 i)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->Insertion(i) : 0;
}

char gss_typ::IsDeleted(Int4 s, UInt4 i)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->IsDeleted(i) : FALSE;
}

Int4 gss_typ::InDels(Int4 s, UInt4 a, UInt4 b, Int4 *x, Int4 *y)
{
    CheckSeq(s);
    if (gsq[s] != nullptr) return gsq[s]->InDels(a, b, x, y);
    *x = *y = 0;
    return 0;
}

Int4 gss_typ::TruePos(Int4 s, Int4 i)
{
    CheckSeq(s);
    // An ungapped sequence has no gaps, so gapped and true positions coincide.
    return gsq[s] != nullptr ? gsq[s]->FakeToReal(i) : i;
}

Int4 gss_typ::TrueSite(Int4 s, Int4 i)
{
    CheckSeq(s);
    Int4 offset = (Int4)truedata->seqs[s]->offset;
    return (gsq[s] != nullptr ? gsq[s]->FakeToReal(i) : i) + offset;
}

Int4 gss_typ::RealToFake(Int4 sq, Int4 r)
{
    assert(truedata != __null);
    assert(sq >= 1 && sq <= number);
    Int4 offset = (Int4)truedata->seqs[sq]->offset;
    // The offset is taken off before mapping. For example, with offset 10 and r 15, an ungapped
    // sequence gives 5.
    return gsq[sq] != nullptr ? gsq[sq]->RealToFake(r - offset) : r - offset;
}

Int4 gss_typ::TrueFullLength(Int4 s)
{
    CheckSeq(s);
    e_type E = truedata->seqs[s];
    const gsq_typ *g = gsq[s];
    // The length of an ungapped sequence is its residue count plus its offset.
    if (g == nullptr) return E->n + (Int4)E->offset;
    // The true span runs from the first to the last gapped position, plus 1. For example,
    // FakeToReal giving 1 and 120 yields 120 plus the offset.
    return g->FakeToReal(g->fakeE->n) - g->FakeToReal(1) + 1 + (Int4)E->offset;
}

Int4 gss_typ::OverHangN(Int4 s)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->OverHangN() : 0;
}

Int4 gss_typ::OverHangC(Int4 s)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->OverHangC() : 0;
}

Int4 gss_typ::Region(Int4 s, char *buf, Int4 site, Int4 len_align)
{
    CheckSeq(s);
    if (gsq[s] != nullptr) return gsq[s]->Region(buf, site, len_align, truedata->A);
    e_type E = truedata->seqs[s];
    // The window must lie in the true sequence: past its end lie other data.
    assert(site > 0 && len_align >= 0 && site + len_align - 1 <= E->n);
    // Residues come from E->S[site..site+len_align-1]; buf needs room for len_align letters plus
    // the terminator.
    for (Int4 k = 0; k < len_align; k++) buf[k] = AlphaLetter(E->S[site + k], truedata->A);
    buf[len_align] = 0;
    return len_align;
}

Int4 gss_typ::GapPenalty(Int4 s, Int4 start, Int4 b, idp_typ *idp)
{
    CheckSeq(s);
    return gsq[s] != nullptr ? gsq[s]->GapPenalty((UInt4)start, b, idp) : 0;
}

char gss_typ::NewAlign(char *operation, Int4 trace_length, Int4 start, Int4 s)
{
    CheckSeq(s);
    // An ungapped sequence has no form for a trace to match, so any trace counts as new.
    if (gsq[s] == nullptr) return TRUE;
    return gsq[s]->NewAlign(leftflank, rightflank, operation, trace_length, start);
}

char gss_typ::Identical(Int4 s, const gsq_typ &g)
{
    CheckSeq(s);
    if (gsq[s] != nullptr) return gsq[s]->Identical(g);
    // An ungapped sequence matches only a form with no insertions and no deletions.
    return (g.num_insert == 0 && g.num_del == 0) ? TRUE : FALSE;
}

char *gss_typ::Operation(FILE *fp, Int4 s)
{
    CheckSeq(s);
    // The error is raised before gsq[s] is dereferenced.
    if (gsq[s] == nullptr) print_error("Operation input error");
    return gsq[s]->Operation(fp, truedata->A);
}

// ---------------------------------------------------------------------------
// Penalties and output.
// ---------------------------------------------------------------------------

double gss_typ::IndelPenalty(Int4 s)
{
    CheckSeq(s);
    const gsq_typ *g = gsq[s];
    if (g == nullptr) return 0.0;
    Int4 ext = g->num_insert + g->num_del - g->num_open;
    // For example, 1 opening and 2 extensions with open 3000, extend 500 and pernats 1000 give
    // (3000+1000)/1000 = 4.0 nats.
    return ((double)g->num_open * open + (double)ext * extend) / pernats;
}

double gss_typ::LogIndelPenalty(UInt4 a, UInt4 b, UInt4 c) const
{
    // Each unit of a is counted at half of open plus extend. For example, a=2, b=1, c=0 with open
    // 3000, extend 500 and pernats 1000 give 6500/1000 = 6.5 nats, which is about 2.823 after the
    // factor.
    double p = 0.5 * a * (double)(open + extend) + (double)b * open + (double)c * extend;
    return p / pernats * 0.43429448;
}

void gss_typ::PutFA(FILE *fp)
{
    assert(truedata != __null);
    if (fakedata != nullptr) {
        // The working set holds the same sequences that FakeSeq gives, so it can be written in one
        // call.
        PutSeqSetEs(fp, fakedata);
        return;
    }
    for (Int4 s = 1; s <= number; s++) PutFastaSeq(fp, FakeSeq(s), truedata->A);
}

void gss_typ::PutFA(char *name)
{
    // The file is opened for writing, so an existing file of that name is overwritten.
    FILE *fp = OpenFileSuffix(name, "", "w");
    PutFA(fp);
    fclose(fp);
}

void gss_typ::Put(FILE *fp, Int4 s)
{
    CheckSeq(s);
    if (gsq[s] != nullptr) {
        // The first call writes the position table and the second writes the gapped FASTA form.
        gsq[s]->Put(fp, truedata->A);
        gsq[s]->Put(fp, 60, truedata->A);
    } else {
        PutFastaSeq(fp, truedata->seqs[s], truedata->A);
    }
}

void gss_typ::Put(FILE *fp)
{
    assert(truedata != __null);
    for (Int4 s = 1; s <= number; s++) {
        // Unlike Put(fp, s), no position table is written here.
        if (gsq[s] != nullptr) gsq[s]->Put(fp, 60, truedata->A);
        else PutFastaSeq(fp, truedata->seqs[s], truedata->A);
    }
}
