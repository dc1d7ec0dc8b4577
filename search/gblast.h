// gblast.h - the word-hit finder of a query under a substitution matrix:
// every three-residue word of a subject that scores at least T against some
// query word is a hit; hits are extended without gaps under an X-drop rule,
// and those reaching a cutoff go into a bounded heap, best first. Chains of
// hits are judged with sum statistics.
//
// Positions are 1-based. A diagonal is query position minus subject
// position. The query is read through its masked view (masked residues are
// X, code 0), whose letter takes part in words like any other. The finder
// lists the query's neighbourhood words once, when it is made; a scan then
// costs one automaton step and one list lookup per subject position.
//
// Ownership: the finder owns its tables, heap and arrays, not the query or
// the alphabet. A finder belongs to one thread. The alphabet needs a score
// matrix and at most 21 letters besides X (asserted).
#ifndef GBLAST_H
#define GBLAST_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/mheap.h"
#include "libzel/sequence.h"
#include "search/lists.h"

// Expected number of neighbourhood words per query position by T (0..33);
// T of 34 or more finds no word.
constexpr Int4 kMaxWordThresholdGBlast = 33;
extern const Int4 words_per_position[kMaxWordThresholdGBlast + 1];

typedef struct gblast_rec {
    // word coding and lists
    Int4 nstates;         // states of the automaton, 0 (start) included
    Int4 **word_table;    // [0..n][0..(n+1)^2+n+3]: next state on reading a code
    mlist_type word_lists;// one list per word key: 1-based query word starts
    Int4 *hits;           // [0..query length+1]: buffer receiving one list
    a_type A;             // not owned
    e_type query;         // not owned
    Int4 x_drop;          // X-drop of the ungapped extension (22 unless set)
    Int4 cutoff;          // a hit enters the heap at this score
    // hit heap: N slots keyed by -score
    Int4 N;
    mh_type mheap;        // null for a finder from MakeGBlast
    Int4 *heap_start;     // [0..N+4]: subject start of the hit in each slot
    Int4 *heap_end;       // subject end
    Int4 *heap_diag;      // diagonal
    // sorted hits, 1..nsorted, best first
    Int4 *sorted_start;   // [0..N+4]
    Int4 *sorted_end;
    Int4 *sorted_diag;
    double *sorted_score; // [0..N+2]
    Int4 nsorted;
    BooLean unsorted;     // the heap holds hits not yet sorted
    // per diagonal, for diagonals diag_low..query length + 4
    Int4 diag_low;        // lowest diagonal covered; grows down with the subjects seen
    Int4 *diag_end_mem;   // storage of diag_end
    Int4 *diag_link_mem;  // storage of diag_link
    Int4 *diag_end;       // diag_end[d]: end of the last extension on d in this scan, 0 = none
    Int4 *diag_link;      // diag_link[d]: next diagonal used in this scan
    Int4 diag_head;       // first diagonal used in this scan; kFreeDiagGBlast = none
} gblast_rec, *gb_typ;

// Chain end and mark of an unused diagonal link; no real diagonal.
constexpr Int4 kFreeDiagGBlast = -2147483647 - 1;

//======================== Word coding ========================
// Shared with the profile finder (gpsiblst.h). State 0 is the start; for
// each code x = 0..n the one-letter state x(n+2)+1 is followed by the
// two-letter states x(n+2)+y+2, y = 0..n. After two letters the state names
// both, so a word xyz has the key TwoLetterStateGBlast(x, y) + 512 z, which
// needs fewer than 512 states (n <= 21).

constexpr Int4 kWordKeyStrideGBlast = 512;
inline Int4 OneLetterStateGBlast(Int4 x, Int4 n) { return x * (n + 2) + 1; }
inline Int4 TwoLetterStateGBlast(Int4 x, Int4 y, Int4 n) { return x * (n + 2) + y + 2; }

// The automaton: rows [0..n] of (n+1)^2+n+4 next states by the code read;
// *nstates = (n+1)(n+2)+1, the start included. Free with NilWordTableGBlast.
Int4 **MakeWordTableGBlast(Int4 n, Int4 *nstates);
// Frees rows 0..n and the array; null is a no-op.
void NilWordTableGBlast(Int4 **table, Int4 n);

//======================== Makers and release ========================

// A finder of query's words that score at least T. T of 34 or more ends the
// run with "MakeGBlast( ) T too large; no hits possible."; more word cells
// than an Int4 counts end it with "gblast: too many neighbourhood words".
// This finder has no hit heap: HitGBlast, HitStrGBlast and MatcherGBlast
// work, MatcherGBlastStr does not. Free with NilGBlast.
gb_typ MakeGBlast(Int4 T, e_type query, a_type A);

// MakeGBlast with a heap of N (>= 1) hits, the hit arrays, the diagonal
// arrays and the cutoff; MakeHitsXGBlast also sets the X-drop.
gb_typ MakeHitsGBlast(Int4 N, Int4 cutoff, Int4 T, e_type query, a_type A);
gb_typ MakeHitsXGBlast(Int4 N, Int4 cutoff, Int4 T, e_type query, a_type A, Int4 x_drop);

// Frees everything the finder owns and the finder; null is a no-op.
void NilGBlast(gb_typ gb);

//======================== Scans ========================

// Scans subject[1..len] (any length) with the matrix's byte rows by code:
// empties the heap, extends each word hit unless an earlier extension on its
// diagonal reached the word's second residue, offers hits reaching the
// cutoff to the heap (unsorted), and returns the highest ungapped score (0
// without a word hit). The diagonal arrays are clean again afterwards.
Int4 MatcherGBlastStr(Int4 len, unsigned char *subject, gb_typ gb, signed char **matrix);

// Moves the heap's hits, best first, into the sorted arrays (1..nsorted)
// and clears the unsorted flag. Readers of the sorted arrays sort first
// whenever the flag is set.
void SortHitsGBlast(gb_typ gb);

// Highest ungapped score of any word hit of subject's masked residues,
// every hit extended, the heap untouched. When the score is positive and
// fp is given, writes "hits = %d; max score = %d\n" (word hits, score),
// "score = %d; offset = %d\n" (score, its diagonal), the diagonal through
// PutDiagonalSeq and "\tmatcher time: %d seconds\n".
Int4 MatcherGBlast(FILE *fp, e_type subject, gb_typ gb);

// 1 when some word hit of subject's masked residues extends
// (ExtendScoreGBlast) to at least cutoff; 0 otherwise and for fewer than 3
// residues.
Int4 HitGBlast(e_type subject, gb_typ gb, Int4 cutoff);
// The same for residues[1..len], stopping at the first extension that
// reaches cutoff (ExtendTestGBlast).
Int4 HitStrGBlast(unsigned char *residues, Int4 len, gb_typ gb, Int4 cutoff);

//======================== Ungapped extension ========================
// A word hit pairs query position q with subject position s (the word's
// first residues). The right part runs from the pair (q+1, s+1) to the end
// of the shorter side, the left part from (q, s) back to position 1; each
// stops when the running score falls too far below its best.

// Returns the best total; *start and *end receive its subject range.
// Stops when the running score is at most best - X or below 0.
Int4 ExtendGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                  Int4 *start, Int4 *end, signed char **matrix, Int4 X);

// With X = 21: the right part stops only below best - 21, the left part
// below best - 21 or below 0.
Int4 ExtendScoreGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                       signed char **matrix);
// As ExtendScoreGBlast, returning as soon as a best reaches cutoff.
Int4 ExtendTestGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                      signed char **matrix, Int4 cutoff);

//======================== Hit chains ========================
// For query length m and subject length n, with the Karlin-Altschul lambda,
// H and K of the scores.

// The best chain of the sorted hits (sorting first when needed): hits in
// the same order on both sequences, overlapping by at most 9 residues (and
// by none unless each hit is at least 7 times the overlap). Writes the hit
// numbers to chain[1..] (room for nsorted) from the last hit back to the
// first and returns their count. Without hits: "this should not happen",
// exit 1.
Int4 ChainHitsGBlast(Int4 m, Int4 n, Int4 *chain, gb_typ gb, double lambda, double H, double K);

// Significance of the best chain by sum statistics; 1.0 without hits.
double ChainPvalueGBlast(gb_typ gb, Int4 m, Int4 n, double lambda, double H, double K);

//======================== Errors ========================

// "gblast: %s\n" on the standard error and exit status 1.
[[noreturn]] void FatalGBlast(const char *message);

#endif
