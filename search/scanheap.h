// scanheap.h - the scan heap: the best hits of a database scan with a
// multi-block profile, kept in a bounded queue while the scan runs, with the
// score distributions of the offered hits; sorted once at the end, when each
// hit's failed blocks are counted. Its writers are in scanheap_put.h.
//
// Scores: a hit's score is log10 of its E-value (smaller is better); a block
// match fails when its blk_score (-log10 E-value) is below log_cut and its
// block is on. A hit passes when its number of failed blocks, counted over
// its first repeat, is at most maxfail, and is rejected otherwise.
//
// Lifecycle: made empty; InsertScanHeap stores hits (the heap owns what it
// stores); SortScanHeap runs once and freezes the contents: afterwards
// InsertScanHeap stores nothing and the DelMin/DelMax calls give null. Every
// operation below that reads sorted, blk_on, nfail or count sorts first.
// Released with NilScanHeap, or with RtnNilScanHeap when the caller takes the
// passing hits. One heap belongs to one thread.
#ifndef SCANHEAP_H
#define SCANHEAP_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/histogram.h"
#include "libzel/mheap.h"
#include "libzel/sequence.h"
#include "search/sni_typ.h"

typedef struct scan_heap_type {
    sni_typ *hits;       // [1..hpsz]: the record stored in each slot, or null; owned
    mh_type mheap;       // queue over the slots (arity 3) keyed by the hits' score
    Int4 hpsz;           // capacity
    Int4 nblks;          // blocks of the profile (per repeat)
    h_type Hist;         // -score of every offered hit
    h_type *blk_hist;    // [1..nblks]: block scores of every stored hit
    Int4 *blk_len;       // [1..nblks]: length of each profile block
    double Ecut;         // E-value cutoff for blocks
    double log_cut;      // -log10(Ecut): a block match below this fails
    sni_typ *sorted;     // [1..count]: the hits from best to worst; null until sorted; owned
    char *blk_on;        // [1..nblks]: blocks that take part in the failure count
    Int4 *nfail;         // [1..count]: failed blocks of each sorted hit
    Int4 maxfail;        // a hit passes when its nfail is at most this
    Int4 count;          // number of sorted hits; -1 until sorted
    double min_mean;     // -100: a block is on when its blk_hist mean is at least this
} scan_heap_type;
typedef scan_heap_type *snh_typ;

//======================== Makers and release ========================

// Returns an empty heap of hpsz (>= 1) slots for a profile of nblks (>= 1)
// blocks of lengths blk_len[1..nblks] (copied); free it with NilScanHeap.
// The second form takes maxfail 0.
snh_typ MakeScanHeap(Int4 hpsz, Int4 nblks, Int4 *blk_len, Int4 maxfail, double Ecut);
snh_typ MakeScanHeap(Int4 hpsz, Int4 nblks, Int4 *blk_len, double Ecut);

// Releases the hits (sorted or still in their slots), the queue, the arrays,
// the histograms and the record; null is a no-op.
void NilScanHeap(snh_typ H);

//======================== Filling ========================

// Offers I to the heap: until the heap is sorted, -score of every offered hit
// goes to Hist, stored or not; I is stored when a slot
// is free or when its score is smaller than the worst stored one, which is
// then released. Returns the slot, or 0 when I was not stored (the caller
// keeps I; always after sorting). A stored hit's block scores 1..nblks go to
// blk_hist. A NaN score ends the run with "InsertScanHeap() error: NaN", an
// infinite one with "InsertScanHeap() error: pos. infinite", a record with
// fewer block matches than the profile has blocks with
// "InsertScanHeap( ) input error".
Int4 InsertScanHeap(sni_typ I, snh_typ H);

// Removes and returns the best (smallest score) or worst stored hit, which the
// caller then owns; null when empty or sorted.
sni_typ DelMinScanHeap(snh_typ H);
sni_typ DelMaxScanHeap(snh_typ H);

//======================== Sorting ========================

// Moves the stored hits to sorted[1..count], best first; turns on every block
// when fewer than 10 hits were stored, else the blocks whose blk_hist mean is
// at least min_mean; counts each hit's failed blocks in its first repeat.
// A second call does nothing.
void SortScanHeap(snh_typ H);

// Sorts H unless it is sorted already.
void CheckSortScanHeap(snh_typ H);

//======================== Queries ========================

// New array [1..*n] of the passing hits in sorted order; the heap keeps the
// hits, the caller frees the array with FreeZ.
sni_typ *RtnHitsScanHeap(Int4 *n, snh_typ H);

// Releases H and its rejected hits and returns a new array holding the
// passing hits in sorted order at [1..p] and null at [p + 1] (and at [0]).
// The caller owns the hits and frees the array with FreeZ.
sni_typ *RtnNilScanHeap(snh_typ H);

// New array [1..*n] of one-repeat records (MakeRptScanInfo), one per accepted
// repeat of the sorted hits, in order: a repeat is accepted when none of its
// block matches fails; hits with fewer than two repeats are skipped when
// rejected or without repeats. Each record runs from left residues before its
// repeat's first block to right residues after its last block. The caller
// owns array (FreeZ) and records (NilScanInfo); the heap is unchanged. A hit
// whose nblks is not nblks * nrpts of the heap ends the run with
// "DomainsScanHeap( ) input error".
sni_typ *DomainsScanHeap(Int4 *n, Int4 left, Int4 right, snh_typ H);

// New array [1..*n] of new sequences (MkSubSeq), one per passing hit, from
// left residues before its first block to right residues after its block
// nblks (first repeat), cut at the sequence's ends. The caller frees the
// sequences (NilSeq) and the array (FreeZ).
e_type *RtnSubSeqsScanHeap(Int4 *n, Int4 left, Int4 right, snh_typ H);

// New array [1..p] (FreeZ) of position-based weights of the p passing hits
// over the block columns of their first repeat, scaled so that the largest is
// 1. Writes "effective number of sequences N = %f\n" with their sum on the
// standard output.
double *SeqWeightsScanHeap(snh_typ H, a_type A);

// Number of blocks that are on.
Int4 NumBlksScanHeap(snh_typ H);

// Number of rejected hits.
Int4 NumRejectScanHeap(snh_typ H);

// TRUE when sorted hit i (1..count) passes. The heap must be sorted.
inline BooLean PassScanHeap(Int4 i, snh_typ H) { return (H->nfail[i] <= H->maxfail) ? TRUE : FALSE; }

// Number of block matches of repeat r's blocks 1..b of I that fail: block on
// and score below log_cut. The heap must be sorted.
Int4 FailedBlksScanHeap(Int4 r, sni_typ I, snh_typ H);

#endif
