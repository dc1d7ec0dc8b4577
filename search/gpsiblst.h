// gpsiblst.h - the word-hit finder of a profile pass: every three-residue
// word of a scanned sequence that scores at least T against the query's
// position-specific matrix is a hit; hits are extended along their diagonal
// without gaps under an X-drop rule, and the best extensions are kept in a
// bounded queue for the gapped stage. The matrix counterpart is gb_typ
// (gblast.h), whose word automaton this finder shares.
//
// Positions of the query and of the scanned sequence are 1-based. The PSSM
// is seen from row 1: row p holds query position p (1..len) and one score
// per residue code 0..n. A caller holding a 0-based matrix (posMatrix of
// my_posit.h) passes a row view v with v[p] = posMatrix[p - 1], never a
// pointer before its array; the finder copies the row pointers it is given.
// A diagonal is query position minus subject position.
//
// Ownership: the finder owns its automaton, word table, queue and arrays,
// not the query, the alphabet or the PSSM rows. A finder belongs to one
// thread.
#ifndef GPSIBLST_H
#define GPSIBLST_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/mheap.h"
#include "libzel/sequence.h"
#include "search/lists.h"

// T of this or more can find no word.
constexpr Int4 kMaxWordThresholdGPsiBlst = 39;

typedef struct gpsiblst_rec {
    Int4 nQS;                // automaton states 1..(n+1)+(n+1)^2 (462 for n = 20)
    Int4 **d_a_w;            // [0..n]: next state by the code read (gblast.h)
    mlist_type mlist;        // word table: one list of query positions per word key
    Int4 *tmp;               // [0..len+1]: receives one list
    a_type A;                // not owned
    Int4 **pssm;             // [0..len]: owned copy of the row pointers, rows 1..len (not owned)
    e_type E;                // the query; not owned
    Int4 xdrop;              // X-drop of the ungapped extension
    Int4 cutoff;             // a hit enters the queue at this score
    Int4 maxhits;            // queue slots
    Int4 *hit_start;         // [0..maxhits+4]: subject start of the hit in each queue slot
    Int4 *hit_end;           //   subject end
    Int4 *hit_diag;          //   diagonal
    Int4 *sorted_start;      // [0..maxhits+4]: sorted hits 1..nsorted, best first
    Int4 *sorted_end;
    Int4 *sorted_diag;
    BooLean unsorted;        // the queue holds hits not yet sorted
    double *sorted_score;    // [0..maxhits+2]
    Int4 nsorted;
    mh_type mH;              // maxhits slots, arity 3, keyed by -score
    Int4 end_of_list;        // link marker; always diag_low, below every reachable diagonal
    Int4 *diag_link;         // diag_link[d], d = diag_low..len+4: next touched diagonal
    Int4 *diag_end;          // diag_end[d]: subject end of the last extension on d, 0 = untouched
    Int4 diag_low;           // lowest slot: -100000, lower after a longer sequence was scanned
    Int4 *diag_link_mem;     // storage of diag_link
    Int4 *diag_end_mem;      // storage of diag_end
} gpsiblst_rec, *gpb_typ;

// A finder for query with the PSSM rows pssm[1..query length]. Keeps at
// most maxhits (>= 1) hits scoring at least cutoff; xdrop is the X of the
// extension. T of 40 or more ends the run with
// "T too large; no hits possible."; an alphabet of more than 21 letters
// after X (the word keys need fewer than 512 automaton states) with
// "MkGPsiBlst( ) input error: more than 21 residue letters". Free with
// NilGPsiBlst.
gpb_typ MkGPsiBlst(Int4 maxhits, Int4 cutoff, Int4 T, e_type query, a_type A, Int4 **pssm,
                   Int4 xdrop);

// Frees everything the finder owns and the finder; null is a no-op.
void NilGPsiBlst(gpb_typ B);

// Scans residues str[1..len] (codes 0..n, any length): empties the queue,
// extends each word hit unless an earlier extension on its diagonal reached
// the word's second residue, offers hits reaching the cutoff to the queue
// (unsorted) and returns the best extension score (0 without a hit). The
// diagonal arrays grow to the sequence and are clean again afterwards. The
// query must be shorter than 100000 residues (assertion).
Int4 MatcherGPsiBlstStr(Int4 len, unsigned char *str, gpb_typ B);

// Empties the queue into the sorted arrays (1..nsorted), best score first,
// and clears the unsorted flag.
void SortHitsGPsiBlst(gpb_typ B);

// Diagnostic scan of E's masked residues: every word hit extended, no
// diagonal skipping, the queue untouched; returns the best score. When it
// is positive and fp is given, writes "hits = %d; max score = %d\n",
// "score = %d; offset = %d\n" and the best diagonal (PutDiagonalSeq).
Int4 MatcherGPsiBlst(FILE *fp, e_type E, gpb_typ B);

#endif
