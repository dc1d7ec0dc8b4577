// gss_typ.h - the gapped sequence set: the true sequences of an alignment,
// one optional gapped form per sequence, the affine gap penalties and flank
// lengths, and the working set of gapped sequences that the block models read.
//
// A sequence without a gapped form is ungapped: every query answers for it
// from the true sequence. The set keeps running totals of gap openings and
// extensions, so the indel penalty of the whole alignment costs nothing to
// read; the working set, once built, is kept in step by every change (only the
// sequence that changed is replaced) and carries that penalty.
//
// Sequence numbers are 1..number. Index, missing-set and consistency
// violations are assertions. One thread at a time.
#ifndef GSS_TYP_H
#define GSS_TYP_H
#include <cstdio>

#include "libgsq/gsq_typ.h"
#include "libzel/alphabet.h"
#include "libzel/idp_typ.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

class gss_typ {
public:
    Int4 number;         // sequences N
    Int4 num_open;       // gap openings over all gapped forms
    Int4 num_extend;     // gap extensions over all gapped forms
    ss_type fakedata;    // working set, built on demand; owns its array, not its sequences
    ss_type truedata;    // true sequence set; not owned
    Int4 open;           // gap open penalty (1/pernats nat)
    Int4 extend;         // gap extend penalty (1/pernats nat)
    Int4 leftflank;      // residues kept before a trace's start
    Int4 rightflank;     // residues kept after a trace's end
    double pernats;      // scale of the integer penalties; 1000 by default
    gsq_typ **gsq;       // gsq[1..N] (N+1 entries, NewZ); null for an ungapped
                         // sequence; each form owned, made by new of one element

    //======================== Construction and lifecycle ========================
    gss_typ();           // empty: no true set, pernats 1000
    // initialize on an empty set.
    gss_typ(ss_type ss, Int4 open, Int4 extend, double pernats, Int4 leftflank, Int4 rightflank);
    gss_typ(const gss_typ &gss);              // empty set, then copy
    gss_typ &operator=(const gss_typ &gss);   // Free and copy; self does nothing
    ~gss_typ() { Free(); }

    // Sets the set up over ss (not null: "seqset!=__null") with no gapped form;
    // what the set held before is released first.
    void initialize(ss_type ss, Int4 open, Int4 extend, double pernats, Int4 leftflank,
                    Int4 rightflank);
    // Releases the set and takes over gsq[1..N] (an array made with NewZ, every
    // entry a form made by new) and makes a new true set named name over A from
    // the forms' real sequences; that set takes the sequences, and the caller
    // frees it (NilSeqSet) after this gapped set. A null entry ends the run with
    // "gss_typ::FromArray( ): input error".
    void FromArray(Int4 N, gsq_typ **gsq, Int4 open, Int4 extend, double pernats,
                   Int4 leftflank, Int4 rightflank, char *name, a_type A);
    // initialize over gss's true set and settings, then a deep copy of every form;
    // builds a working set when gss has one.
    void copy(const gss_typ &gss);
    // As copy, but never builds a working set: for kept copies that are only
    // read back (the working set, a count over every residue, is rebuilt then).
    void CopyForms(const gss_typ &gss);
    // Releases the working set and every form and resets number, totals and
    // penalties to 0 and pernats to 1000; flanks and the true set are kept.
    // A second call does nothing.
    void Free();

    // Builds and returns the working set; requires a true set and no working set
    // ("truedata != __null && fakedata==__null"). With no gapped form (or N < 1)
    // returns the true set and builds nothing, at no cost per sequence.
    ss_type MkFakeSqSet();
    // The working set if it exists, else MkFakeSqSet(): the set to read. Constant
    // time unless it builds the working set.
    ss_type FakeSqSet() { return fakedata != nullptr ? fakedata : MkFakeSqSet(); }
    // Sets both penalties and refreshes the working set's indel penalty.
    void SetPenalties(Int4 open, Int4 extend);

    //======================== Changing one sequence's form ========================
    // Each asserts a true set and 1 <= s <= number.
    // Installs gsq (not null) as form s and frees the old form.
    void Replace(Int4 s, gsq_typ *gsq);
    // As Replace, but returns the old form (or null) to the caller, who frees it
    // (Free and delete).
    gsq_typ *Swap(Int4 s, gsq_typ *gsq);
    // Makes s ungapped (frees its form); nothing when it has none.
    void RmFake(Int4 s);
    // Form s; an ungapped sequence first gets an ungapped form of its true sequence.
    gsq_typ *ForcedGetGSQ(Int4 s);
    // Inserts n deletion positions after gapped position p of s; an ungapped
    // sequence gets a new form of its true sequence with the gap.
    void InsertGap(Int4 s, UInt4 p, UInt2 n);

    //======================== Queries of one sequence ========================
    // Each asserts a true set and 1 <= s <= number; positions are gapped (fake)
    // positions unless named true.
    e_type FakeSeq(Int4 s);              // gapped sequence, or the true one
    Int4 NumOpen(Int4 s);
    Int4 NumExtend(Int4 s);
    Int4 NumIns(Int4 J);
    Int4 NumDel(Int4 J);
    Int4 Insertion(Int4 s, UInt4 i);     // residues inserted after i
    char IsDeleted(Int4 s, UInt4 i);
    // Deletions among a..b; *x = positions of a..b-1 with insertions, *y = residues
    // inserted there.
    Int4 InDels(Int4 s, UInt4 a, UInt4 b, Int4 *x, Int4 *y);
    Int4 TruePos(Int4 s, Int4 i);        // true position of i, without the offset
    Int4 TrueSite(Int4 s, Int4 i);       // true position of i plus the true offset
    Int4 RealToFake(Int4 sq, Int4 r);    // r includes the true sequence's offset
    Int4 TrueFullLength(Int4 s);
    Int4 OverHangN(Int4 s);
    Int4 OverHangC(Int4 s);
    // Writes the len_align positions from site on into buf (see
    // gsq_typ::Region; an ungapped sequence gives its residues site ..
    // site+len_align-1, which must lie in the sequence); returns the length.
    Int4 Region(Int4 s, char *buf, Int4 site, Int4 len_align);
    // Indel penalty of block b of idp read from gapped position start; 0 ungapped.
    Int4 GapPenalty(Int4 s, Int4 start, Int4 b, idp_typ *idp);
    Int4 GapPenalty(Int4 s, Int4 start, idp_typ *idp) { return GapPenalty(s, start, 1, idp); }
    // False when the trace would give the present form (with the set's flanks);
    // always true for an ungapped sequence.
    char NewAlign(char *operation, Int4 trace_length, Int4 start, Int4 s);
    // Form s equals g; an ungapped s equals a g without insertions and deletions.
    char Identical(Int4 s, const gsq_typ &g);
    // New one-block operation string of s (caller frees with FreeZ); with fp the
    // position table is written. Ungapped: "Operation input error", exit 1.
    char *Operation(FILE *fp, Int4 s);

    //======================== Accessors ========================
    e_type TrueSeq(Int4 s) const          // null when s lies outside the set
    {
        assert(truedata!=__null);
        return (s >= 1 && s <= truedata->nent) ? truedata->seqs[s] : nullptr;
    }
    gsq_typ *GetGSQ(Int4 s) const
    {
        assert(truedata != __null);
        assert(s >= 1 && s <= number);
        return gsq[s];
    }
    Int4 NumSeq() const { assert(truedata!=__null); return number; }
    Int4 *Counts() const { assert(truedata!=__null); return truedata->counts; }
    ss_type TrueSqSet() const { return truedata; }
    BooLean Gapped() const { return (num_open + num_extend) > 0 ? TRUE : FALSE; }
    Int4 LeftFlank() const { return leftflank; }
    Int4 RightFlank() const { return rightflank; }
    double PerNats() const { return pernats; }
    Int4 GapOpen() const { return open; }
    Int4 GapExtend() const { return extend; }
    Int4 NumForms() const { return num_forms; }   // sequences that hold a form
    // Recounts the forms, totals and working set (O(N)) and asserts that the
    // kept counts and the working set agree with them; for tests and debugging.
    void Check() const;

    //======================== Penalties (nats) ========================
    double IndelPenalty() const { return ((double)num_open * open + (double)num_extend * extend) / pernats; }
    double IndelPenalty(Int4 s);       // of sequence s; 0 when ungapped
    // (0.5*a*(open+extend) + b*open + c*extend) / pernats in log10 units.
    double LogIndelPenalty(UInt4 a, UInt4 b, UInt4 c) const;

    //======================== Output ========================
    // The working set, or every fake or true sequence, as FASTA.
    void PutFA(FILE *fp);
    void PutFA(char *name);            // opens and closes the file name (no suffix added)
    // Gapped s: its position table and its gapped FASTA form (60 a line);
    // ungapped: its true sequence as FASTA.
    void Put(FILE *fp, Int4 s);
    // Every sequence: gapped forms 60 a line only, ungapped ones as FASTA.
    void Put(FILE *fp);

private:
    // Non-null entries of gsq[1..N], kept by every change of an entry, so that
    // "nothing gapped" is known without a scan.
    Int4 num_forms;

    void Clear();
    void StorePenalty();                // working set's indel penalty, when it exists
    void AddCounts(const gsq_typ *g, Int4 sign);
    void CheckSeq(Int4 s) const
    {
        assert(truedata != __null);
        assert(s >= 1 && s <= number);
    }
};

#endif
