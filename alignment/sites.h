// sites.h - block sites: where the gapless blocks of an alignment lie in each
// sequence, with the gapped sequence set whose working sequences the positions
// refer to.
//
// A site is one occurrence of block t in sequence n, named by its start: the
// position of its first residue in the gapped working sequence. The record
// keeps, per sequence, an occupancy row (+t at the start of a site of block t,
// -t at the other positions it covers, 0 where free, SITES_END_MARK after the
// last position) and an ordered list of all starts; per block and sequence an
// unordered list of starts. Adding and removing sites touches only this
// bookkeeping: the callers keep the block residue counts in step.
//
// Blocks are 1..ntyp (at most 125), sequences 1..nseq, positions 1..len_seq[n].
// Fatal errors write "sites error: %s\n" (sites_error) and exit with status 1;
// broken invariants are assertions. A record belongs to one thread at a time.
#ifndef SITES_H
#define SITES_H
#include <cstdint>
#include <cstdio>

#include "libgsq/gss_typ.h"
#include "libzel/olist.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

const Int4 MAX_SITES_TYPES = 125;          // blocks per record: block numbers fit a signed byte
const signed char SITES_END_MARK = 127;    // occupancy byte after the last position; no block mark

typedef struct sites_type {
    Int4 ntyp;                    // number of blocks, 0..125
    Int4 *len_elem;               // len_elem[1..ntyp]: block lengths in columns
    Int4 **nsites;                // nsites[t][n]: sites of block t in sequence n
    UInt4 ***site_list;           // site_list[t][n][1..nsites], then 0; in no fixed order
    Int4 **site_room;             // site_room[t][n]: entries allocated for site_list[t][n]
    Int4 check_step;              // smallest block length minus one, at least 1
    Int4 *totsite;                // totsite[t]: sites of block t over all sequences
    Int4 *work;                   // scratch for ordered starts, work_len + 2 entries
    Int4 work_len;                // longest working sequence that work is sized for
    orderlist_type *site_order;   // site_order[n]: all starts in n, ascending
    signed char **occupancy;      // occupancy[n][0..len_seq[n]+1]
    gss_typ gss;                  // gapped sequence set; owned
    Int4 nseq;                    // sequences of the working set
    Int4 *len_seq;                // len_seq[1..nseq]: working sequence lengths
    uint64_t serial;              // unique to this record (0: changes not tracked)
    uint64_t clock;               // changes of block lists so far
    uint64_t *edited;             // edited[n]: clock at the last change of n's lists
} *st_type;

// Compact copy of a sites record: the best configuration kept by an alignment.
// Its buffers are kept and refilled by ResaveSites, so that saving a new best
// again and again allocates only when the configuration outgrows them.
struct saved_sites_type {
    gss_typ gss;                  // copy of the gapped forms, without a working set
    bool fake = false;            // the set had a working set; a restore rebuilds it
    Int4 ntyp = 0;
    Int4 nseq = 0;                // sequences the lists are sized for
    Int4 *len_elem = nullptr;     // [1..ntyp]
    Int4 **nsites = nullptr;      // [t][n]
    UInt4 ***site_list = nullptr; // [t][n][1..nsites], then 0; each points into pool[t]
    UInt4 **pool = nullptr;       // pool[t]: the lists of block t end to end
    size_t *pool_room = nullptr;  // pool_room[t]: entries allocated in pool[t]
    uint64_t src_serial = 0;      // serial of the record last saved here (0: none)
    uint64_t src_clock = 0;       // that record's clock then
};

// Writes "sites error: <message>" and a newline to the standard error and
// exits with status 1.
[[noreturn]] void sites_error(const char *message);

//======================== Makers and release (sites.cpp) ========================
// Each maker returns a new record without sites that the caller frees with
// NilSites; more than 125 blocks ends with "sites error: Too many types.".
// len_elem[1..ntyp] are the block lengths (each at least 1); the array is copied.

// Record on a new gapped set over the true set ss (not owned) with these gap
// penalties, scale and flanks; no sequence gapped yet.
st_type MkSites(Int4 ntyp, Int4 *len_elem, ss_type ss, Int4 open, Int4 extend, double pernats,
                Int4 leftflank, Int4 rightflank);
// Record on a copy of gss.
st_type MkSitesFromGSS(Int4 ntyp, Int4 *len_elem, gss_typ &gss);
// Record on a copy of S's gapped set.
st_type EmptySitesLike(Int4 ntyp, Int4 *len_elem, st_type S);
// New record with S's blocks, gapped set and sites.
st_type CopySites(st_type S);
// Sets up the bookkeeping of S (whose gss is already set) for ntyp blocks of
// the given lengths; every maker ends with it. Lengths below 1 fail an assertion.
void InitSites(Int4 ntyp, Int4 *len_elem, st_type S);
// Frees S with its gapped set; null is a no-op. The true set is not freed.
void NilSites(st_type S);
// Removes every site; lengths and the gapped set stay.
void ClearSites(st_type S);

// New compact copy of S; free it with NilSavedSites.
saved_sites_type *SaveSites(st_type S);
// Overwrites V with the configuration of S, as a fresh SaveSites would hold it,
// reusing V's buffers where they fit.
void ResaveSites(saved_sites_type *V, st_type S);
// New deep copy of a saved record; free it with NilSavedSites.
saved_sites_type *CopySavedSites(saved_sites_type *saved);
// Frees a saved record; null is a no-op.
void NilSavedSites(saved_sites_type *saved);
// New sites record holding the saved configuration; free it with NilSites.
st_type RestoreSites(saved_sites_type *saved);

//======================== Adding and removing sites (sites.cpp) ========================
// Adds a site of block blk at start site of sequence sq. A site running past
// the sequence end first lengthens the working sequence by gap positions
// (MkRoomForSite). A site onto occupied positions (or starting below 1)
// prints the dumps and fails the assertion "!OccupiedSite(blk, sq, site, S)".
void AddSite(Int4 blk, Int4 sq, Int4 site, st_type S);
// TRUE when any position of a site of block t at s in n is covered, or s < 1.
// A site running past the sequence end prints the sequence and fails the
// assertion "end <= S->len_seq[n]".
BooLean OccupiedSite(Int4 t, Int4 n, Int4 s, st_type S);
// As OccupiedSite, but TRUE without message for a site past the sequence end.
BooLean BlockedSite(Int4 t, Int4 n, Int4 s, st_type S);
// When a site of block t at s would run past the end of sequence sq, appends
// the missing gap positions to its working sequence (its sites are taken off
// and put back at the same positions) and returns their number; else 0.
// Requires at most one site per block in sq (assertion "k==0 || k==1").
Int4 MkRoomForSite(Int4 t, Int4 sq, Int4 s, st_type S);
// Removes the site of block t starting at s in n; one that is not there prints
// the dumps and ends with "sites error: attempt to remove site where none exists.".
void VacateSite(Int4 t, Int4 n, Int4 s, st_type S);
// Removes every site of sequence n.
void VacateSitesSeq(Int4 n, st_type S);
// Sets the rows of sequence n, which holds no site, up for a new working length
// len: work grows when needed; the ordered list and every block's list are made
// anew; the occupancy row is made anew unless keep_row is set and len is not
// above the old length, in which case it is cleared in place. Used when the
// working sequence of n has changed.
void RenewSeqRowsSites(Int4 n, Int4 len, BooLean keep_row, st_type S);
// Records a change of the block lists of sequence n (sites added, removed or
// moved): ResaveSites copies again only the lists of changed sequences. Every
// editor of the lists calls it; a reordering alone (SortPosListSites) needs
// no call.
void MarkEditedSites(Int4 n, st_type S);

//======================== Queries (sites.cpp) ========================
// New array [0..ntyp+2] (FreeZ): entry t the smallest start of block t in sq, 0
// for none. Sorts lists in place.
Int4 *GetPosSites(Int4 sq, st_type S);
// The array of GetPosSites, read without sorting: S is left unchanged, so
// several threads may query one record at once.
Int4 *FirstPosSites(Int4 sq, st_type S);
// Smallest site start of block t in n, 0 when none; reads the list without
// sorting it, so the sites are left unchanged.
Int4 MinStartSites(Int4 t, Int4 n, st_type S);
// Writes the starts of block t in n ascending into pos[1..], then 0; returns
// their number. pos holds at least the number of sites of n plus 2.
Int4 PosTSites(Int4 t, Int4 n, Int4 *pos, st_type S);
// Writes every start of n ascending into pos[1..], then 0; returns their number.
Int4 PosSites(Int4 n, Int4 *pos, st_type S);
// Free residues of n before block 1 (t = 0), between blocks t and t+1, or after
// the last block (t = ntyp), by the first listed start of each block.
Int4 GapBetweenSites(Int4 n, Int4 t, st_type S);
// Sorts a 1-based zero-terminated list ascending in place.
void SortPosListSites(UInt4 *list);
// TRUE when ntyp is 0, or every sequence holds one site of each block in
// block order.
BooLean IsColinearSites(st_type S);

// Column queries: the column lies at offset i from every site start of block t
// (0..len_elem[t]-1 inside the block, -1 left, len_elem[t] right). The count
// queries return a new array over residue codes 0..n+1 of the alphabet (FreeZ),
// or null when a column position lies outside its sequence or, with the check
// on and i outside the block, is covered by a site. Site lists are sorted.
Int4 *ColResCountsOptSites(st_type S, Int4 t, Int4 i, BooLean check);
Int4 *ColResCountsSites(st_type S, Int4 t, Int4 i);
// Only the sequences in set (elements 1..nseq) count.
Int4 *ColResCountsSetSites(st_type S, set_typ set, Int4 t, Int4 i);
// Only the sequences n with skip[n] == 0 count.
Int4 *ColResCountsSkipSites(st_type S, char *skip, Int4 t, Int4 i);
// For each sequence n with exactly one site s of block t, the position next
// to it (s + len_elem[t] with right, else s - 1): status[n] 'T' when it lies
// outside n or under a site (counted as code 0), 'F' otherwise (its residue
// counted); pos[n] = that position - 1 with right, else that position.
// Other sequences get 'M'. pos and status are 1-based, nseq entries. Returns
// the new count array (codes 0..n+1, FreeZ).
Int4 *ColResStatusSites(st_type S, Int4 t, BooLean right, Int4 *pos, char *status);
// As ColResStatusSites without counts; returns the number of 'T' entries.
Int4 ColStatusSites(st_type S, Int4 t, BooLean right, Int4 *pos, char *status);

//======================== Site editing (sites_edit.cpp) ========================
// These change positions only; callers keep the residue counts in step.

// Moves every site of block t one position right (right set) or left. A move
// onto a covered position or past an end prints and ends with the blocked-shift
// message, which names the opposite direction: "shift left operation is
// blocked." for a blocked right move, "shift right operation is blocked." for
// a blocked left move.
void ShiftSites(st_type S, Int4 t, BooLean right);
// ShiftSites |k| times, right for k > 0.
void ShiftSitesBy(st_type S, Int4 t, Int4 k);
// Lengthens block t by one column at its right end; a covered position ends
// with "sites error: grow operation is blocked.".
void GrowSites(Int4 t, st_type S);
// Shortens block t by one column at its right end; a block of length 1 ends
// with "sites error: cannot shrink element to length < 2".
void ShrinkSites(Int4 t, st_type S);

// The next three take every site of n off (as VacateSitesSeq) and put none
// back; n must lie in 1..nseq (assertion).
// Inserts len gap positions after position pos of n's working sequence.
void InsertGapSites(Int4 n, Int4 pos, UInt2 len, st_type S);
// Makes gsq (taken over by the gapped set) the gapped form of n; null makes n
// ungapped.
void ReplaceSeqSites(Int4 n, gsq_typ *gsq, st_type S);
// As ReplaceSeqSites with gsq not null, returning the previous form (or null)
// to the caller, who frees it (Free and delete).
gsq_typ *SwapSeqSites(Int4 n, gsq_typ *gsq, st_type S);

// New record on a copy of gss with one site of every block in every sequence,
// placed at random in block order. Block lengths must lie in 2..120 (else the
// lengths are listed and the run ends with "element length out of range").
st_type RandomSites(Int4 ntyp, Int4 *len_elem, gss_typ &gss);
// Places the sites of every sequence anew at random; every sequence must hold
// one site of each block ("sites error: ShuffleCLSites: input error"). TRUE.
BooLean ShuffleCLSites(st_type S);
// Places one site of each block in n at random after taking its sites off;
// FALSE (nothing changed) for n outside 1..nseq. No free residue ends with
// "sites error: AddRandomCLSites( ) input error".
BooLean AddRandomCLSites(Int4 n, st_type S);

// Derived records: new records on a copy of S's gapped set (S unchanged, free
// with NilSites), or null when the request does not fit. They read the first
// start of every block in every sequence; a sequence without a site of a
// block the new site derives from gets no such site.
// Block t split into lengths len1 and the rest (at least min2).
st_type SplitElementSites(Int4 t, Int4 len1, Int4 min2, st_type S);
// Block t (longer than 5, at least min) split in halves; an odd length gives
// the longer half to either side at random.
st_type RandSplitElementSites(Int4 t, Int4 min, st_type S);
// Blocks t and t+1 (both at most max long) fused into one, placed at random
// on either one's start.
st_type FuseElementsSites(Int4 t, Int4 max, st_type S);
// Not available: ends with "FuseElementsSites2 not yet implemented" (status 1).
[[noreturn]] st_type FuseElementsSites2(Int4 t, Int4 max, st_type S);
// A new block of length len after block t (t <= 0: before block 1; above ntyp:
// after the last). Null when S is not colinear, a sequence is shorter than
// len + extra + all block lengths, or more than max_moved sequences would need
// their neighbouring blocks moved to make room (or cannot get it).
st_type AddElementSites(Int4 len, Int4 t, Int4 extra, Int4 max_moved, st_type S);

//======================== Printers (sites_put.cpp) ========================
// All write to fp and leave it open, except PutPosListSites (standard error).
// Residues are upper case where a site covers them, lower case elsewhere.

// Table of the sites of block t with ten residues of context on each side;
// scores (scores[n][start], or null) and marks (marks[1..len_elem[t]], non-zero
// for an inactive column, or null) are optional. Sorts the lists of t.
void PutSites(FILE *fp, Int4 t, st_type S, double **scores, char *marks);
void PutTypeSites(FILE *fp, Int4 t, st_type S);
// Per sequence with sites: its starts in order with block letters, and its length.
void PutSitesBySeq(FILE *fp, st_type S);
// A mark line, then the residues of every site of block t, one per line.
void PutAlnTypeSites(FILE *fp, Int4 t, st_type S, char *marks);
// As PutAlnTypeSites, only sites with cutoff <= scores[n][start] (all when
// scores is null).
void PutAlnScoreTypeSites(FILE *fp, Int4 t, st_type S, double **scores, char *marks,
                          double cutoff);
// " %d" for each entry of a 1-based zero-terminated list, on the standard error.
void PutPosListSites(UInt4 *list);
// The aligned sites as PHYLIP interleaved text; marks[t][1..len_elem[t]]
// (non-zero: inactive column) or null. Every sequence must hold one site of
// every block in block order ("sites error: PutPhylipSites( ) input error").
void PutPhylipSites(FILE *fp, st_type S, char **marks);

#endif
