// brh_typ.h - what one pass of the profile search keeps of its gapped
// alignments, in three layers: HSP records (hsp_typ) in a bounded heap per
// subject (hhp_typ); the non-redundant HSPs of one subject as a result
// (brh_typ); the results of all subjects in a bounded heap (bhp_typ),
// turned into gseqalign lists at the end and entered in the search block
// (bsb_typ).
//
// Positions count from 0, as in gpxdrop.h. Both heaps sit on the bounded
// queue mh_type keyed by the negated score, so its minimum is the best
// record and a full heap drops its worst. Every container owns what it
// holds: an HSP its edit block, a heap and a result their HSPs, a result
// heap and the search block their results.
#ifndef BRH_TYP_H
#define BRH_TYP_H
#include <cstdio>

#include "libzel/mheap.h"
#include "libzel/sequence.h"
#include "scoring/my_ncbi.h"
#include "search/gpxdrop.h"
#include "search/my_blastkar.h"

//======================== HSP records ========================

// One gapped alignment.
typedef struct hsp_rec {
    Int4 number;            // always 1 when made
    Int4 score;             // raw score
    double e_value;
    double p_value;
    double bit_score;
    Int4 query_start;       // first aligned query position
    Int4 query_length;      // aligned query residues
    Int4 query_end;         // one past the last aligned query position
    Int4 subject_start;     // the same three for the subject
    Int4 subject_length;
    Int4 subject_end;
    Int4 query_gapstart;    // seed of the gapped extension on the query
    Int4 subject_gapstart;  // and on the subject
    geb_typ gap_info;       // the alignment's edit block; owned
} hsp_rec, *hsp_typ;

// A new HSP from the record's last traceback: its score and coordinates,
// e_value, bit_score and p_value = EvalueToPvalueSBP(e_value). The HSP
// takes over the edit block and the record's field is cleared. Free with
// NilHSP.
hsp_typ MkHSP(gab_typ gab, double e_value, double bit_score);

// The same, with e_value, p_value and bit_score from the score block's
// current gapped parameters.
hsp_typ MkHSPBits(gab_typ gab, sbp_typ sbp);

// Frees the edit block (if any) and the record; null is a no-op.
void NilHSP(hsp_typ hsp);

// "number = %d\n", "score = %d\n", "bit score = %.0f\n",
// "e_value = %g; p_value = %g\n", the query and subject lines
// "...: start = %d; length = %d; end = %d\n", the gap starts
// "query: gapstart = %d; subject: gapstart = %d\n" and "\n".
void PutHSP(FILE *fp, hsp_typ hsp);

// Box of an HSP: query start..end by subject start..end, ends included.
// 1 when both points (q1, s1) and (q2, s2) lie in hsp's box.
Int4 OverlapsHSP(Int4 q1, Int4 s1, Int4 q2, Int4 s2, hsp_typ hsp);
// 1 when hsp's start point and end point both lie in other's box.
Int4 ContainedHSP(hsp_typ hsp, hsp_typ other);
// (min query end + min subject end - max query start - max subject start)
// / (max query end + max subject end - min query start - min subject start).
double OverlapFractionHSP(hsp_typ a, hsp_typ b);

//======================== HSP heap ========================

typedef struct hsp_heap_rec {
    mh_type mheap;   // N slots, arity 3, keyed by -score
    hsp_typ *slots;  // [0..N+1]: the HSP in each slot, or null (0 stays null); owned
    Int4 N;
} hsp_heap_rec, *hhp_typ;

// An empty heap of N (>= 1) slots; free with NilHSPHeap.
hhp_typ MkHSPHeap(Int4 N);

// Takes every HSP out, frees each, then the queue, the slots and the heap.
// Null is a no-op.
void NilHSPHeap(hhp_typ hhp);

// Stores hsp and returns its slot. A full heap refuses an HSP whose score
// is not above the worst held: 0, nothing stored, the caller keeps hsp.
// When a worse HSP is displaced it is freed.
Int4 InsertHSPHeap(hsp_typ hsp, hhp_typ hhp);

// Takes out and returns the HSP with the highest (DelMin) or lowest
// (DelMax) score; *score (may be null) receives that score. Null when the
// heap is empty.
hsp_typ DelMinHSPHeap(double *score, hhp_typ hhp);
hsp_typ DelMaxHSPHeap(double *score, hhp_typ hhp);

// The HSP in slot (1..N), or null.
hsp_typ ItemHSPHeap(Int4 slot, hhp_typ hhp);

// Frees every HSP redundant with a better one (taken in order of
// decreasing score; equal scores in the order the queue yields them) and
// returns the number left. g is redundant with h when either box holds the
// other's start and end points, or they share their start point, or their
// end point.
Int4 RmRedundantHSPHeap(hhp_typ hhp);

// 1 when some held HSP's box holds both (q1, s1) and (q2, s2); 0 for an
// empty heap.
Int4 OverlapsHSPHeap(Int4 q1, Int4 s1, Int4 q2, Int4 s2, hhp_typ hhp);

//======================== Per-subject results ========================

typedef struct brh_rec {
    hsp_typ *hsp_array;   // [0..array_max]: the HSPs, filled from 0; owned
    Int4 array_max;       // room
    double best_evalue;   // lowest HSP e-value; the largest double while empty
    Int4 high_score;      // highest HSP score; -2147483648 while empty
    Int4 hspcnt;          // HSPs held
    Int4 subject_id;      // the subject's identifier
    e_type subject;       // not owned
} brh_rec, *brh_typ;

// An empty result for subject with room for array_max HSPs; free with NilBRH.
brh_typ MkBRH(Int4 array_max, e_type subject);

// Appends hsp (asserting "result->hspcnt < result->array_max") and updates
// best_evalue and high_score. The result takes over hsp.
void AddHspBRH(hsp_typ hsp, brh_typ result);

// best_evalue.
double BestEvalueBRH(brh_typ brh);

// A new list of one gseqalign per HSP in array order (null when there is
// none), with the HSP's e-value, score and bit score; each HSP's edit block
// is consumed (asserting "hsp->gap_info != __null"), the HSPs stay. The
// caller frees the list with NilGSeqAlignList.
sap_typ ExtractAlnBRH(brh_typ result, e_type query);

// Frees the HSPs, the array and the record; returns null.
brh_typ NilBRH(brh_typ brh);

//======================== Result heap ========================

typedef struct brh_heap_rec {
    mh_type mheap;   // N slots, arity 3, keyed by -high_score
    brh_typ *slots;  // [0..N+1]: the result in each slot, or null; owned
    Int4 N;
} brh_heap_rec, *bhp_typ;

// An empty heap of N (>= 1) slots; free with NilBRHHeap.
bhp_typ MkBRHHeap(Int4 N);

// Frees every held result and the heap; null is a no-op.
void NilBRHHeap(bhp_typ bhp);

// As InsertHSPHeap, keyed by -high_score; a displaced result is freed with
// its HSPs, a refused one (0) stays the caller's.
Int4 InsertBRHHeap(brh_typ brh, bhp_typ bhp);

// Takes out and returns the result with the highest high_score; *key (may
// be null) receives its heap key, the negated high score. Null when empty.
brh_typ DelMinBRHHeap(double *key, bhp_typ bhp);

// The result in slot (1..N), or null.
brh_typ ItemBRHHeap(Int4 slot, bhp_typ bhp);

//======================== Search block ========================

// The state of one search that its passes share; the fields other than the
// hit list are set and read by the search.
typedef struct bsb_rec {
    char positionBased;       // 1 when a profile exists
    char posConverged;        // the profile has converged
    Int4 query_length;
    unsigned char *query;     // query residues from index 0; not owned
    brh_typ *hitlist;         // [0..hitlist_max+1]: the results of the last pass; owned
    Int4 hitlist_count;
    Int4 hitlist_max;
    sbp_typ sbp;              // the score block; not freed here
    double ethresh;           // e-value threshold of the profile
    Int4 pseudoCountConst;    // pseudocount weight
    Int4 maxNumPasses;        // limit on the passes
} bsb_rec, *bsb_typ;

// A block with an empty hit list of hitlist_max entries; free with NilBSB.
bsb_typ MkBSB(Int4 hitlist_max);

// Frees the results among the first hitlist_max entries, clears them and
// sets hitlist_count to 0. The score block stays.
void ClearHitsBSB(bsb_typ bsb);

// Frees the results, the hit list and the block, not the score block; null
// is a no-op.
void NilBSB(bsb_typ bsb);

#endif
