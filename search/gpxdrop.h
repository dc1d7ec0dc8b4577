// gpxdrop.h - gapped X-drop extension of a seed between a query and a
// subject, in both directions, with affine gap costs: score only, or with a
// traceback kept as an edit block that can become a gseqalign.
//
// Positions count from 0 in the residue arrays (the first residue at index
// 0). A gap of k residues costs gap_open + k * gap_extend. A cell of the
// dynamic programme whose score falls more than x_drop below the best score
// seen is dropped; only the band of live cells is visited in each row.
//
// Seed: with q = q_seed, s = s_seed and L = seed_length, the left extension
// runs backwards over query positions q, q-1, ..., 0 and subject positions
// s, s-1, ..., 0; the L seed pairs (q+1+t, s+1+t) are scored without gaps;
// the right extension runs forwards from (q+L+1, s+L+1) to both ends. When
// q or s is 0 there is no left extension and the alignment starts at
// (q+1, s+1).
//
// Besides pairs and gaps the recurrences know declined pairs (both residues
// used, not aligned) at decline_cost each; the search sets a cost that keeps
// them out of every real alignment.
//
// Ownership: the record owns its state chain (the traceback bytes, reused by
// every call and freed with the record); it does not own the query, the
// subject or the score rows. The edit block of the last traceback is handed
// on: ExtractAlnGAB consumes it, MkHSP (brh_typ.h) takes it over, otherwise
// the caller frees it with NilEditBlockGAB. One record belongs to one thread.
#ifndef GPXDROP_H
#define GPXDROP_H
#include <cstdio>
#include <vector>

#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "scoring/my_ncbi.h"

// Minus infinity of the recurrences, and the marker of one declined pair in
// an edit script.
constexpr Int4 kMinIntGAB = -1073741824;

// Smallest area of a state block in bytes.
constexpr Int4 kStateBlockGAB = 2097152;

// One block of the state chain.
typedef struct gap_state_block {
    Int4 length;                   // capacity in bytes
    Int4 used;                     // bytes handed out since the last reset
    unsigned char *state_array;    // the bytes; null only after a failed allocation
    struct gap_state_block *next;  // next block, or null
} gap_state_block, *gsb_typ;

// One operation of an edit block.
typedef struct gap_edit_op {
    Int4 op_type;              // 0 aligned pairs, 1 query residues against gaps,
                               // 2 subject residues against gaps, 3 declined pairs
    Int4 num;                  // its length
    struct gap_edit_op *next;  // next operation, or null
} gap_edit_op, *geo_typ;

// An alignment as a list of operations from its two start positions.
typedef struct gap_edit_block {
    Int4 query_start;     // 0-based start on the query
    Int4 subject_start;   // 0-based start on the subject
    Int4 query_length;    // length of the whole query (set after conversion)
    Int4 subject_length;  // length of the whole subject
    geo_typ esp;          // the first operation; owned
} gap_edit_block, *geb_typ;

// Work record of the gapped extension.
typedef struct gap_align_rec {
    unsigned char *query;      // query residues [0..query_length-1]; not owned
    unsigned char *subject;    // subject residues [0..subject_length-1]; not owned
    Int4 query_length;
    Int4 subject_length;
    Int4 q_seed;               // seed position on the query
    Int4 s_seed;               // seed position on the subject
    Int4 seed_length;          // number of seed pairs scored without gaps
    Int4 gap_open;
    Int4 gap_extend;
    Int4 decline_cost;         // cost per declined pair
    Int4 x_drop;               // X in raw score units
    Int4 **matrix;             // score rows by query residue code, indexed by subject code
    Int4 **pssm;               // score rows by query position, indexed by subject code
    gsb_typ state_chain;       // traceback bytes; owned
    Int4 score;                // result: the alignment's score
    Int4 query_start;          // result: first aligned query position
    Int4 query_end;            // result: last aligned query position
    Int4 subject_start;        // result: first aligned subject position
    Int4 subject_end;          // result: last aligned subject position
    geb_typ edit_block;        // result of the last traceback; handed on (see above)
    char position_based;       // nonzero: scores from pssm instead of matrix
} gap_align_rec, *gab_typ;

//======================== Makers and release ========================

// A zero-filled record with these gap costs and decline_cost 32767. The
// caller sets the sequences, the score rows and x_drop. Free with
// NilGapAlignGAB.
gab_typ MkGapAlignGAB(Int4 gap_open, Int4 gap_extend);

// A record for query E (its masked residues: X reads as code 0) with the
// given costs, score rows, seed length and X-drop (truncated to an integer).
gab_typ MkGapAlignSeqGAB(e_type E, Int4 gap_open, Int4 gap_extend, Int4 **matrix,
                         Int4 decline_cost, Int4 seed_length, double x_drop);

// Frees the state chain and the record, not the edit block; null is a no-op.
void NilGapAlignGAB(gab_typ gab);

// Sets the subject (residues from index 0) and the seed.
void SetSubjectGAB(Int4 q_seed, Int4 s_seed, unsigned char *subject, Int4 subject_length,
                   gab_typ gab);
// The same for the unmasked residues of a subject sequence.
void SetSubjectSeqGAB(Int4 q_seed, Int4 s_seed, e_type subject, gab_typ gab);

// The score of the last alignment.
Int4 ScoreGAB(gab_typ gab);

//======================== Two-sided extension ========================
// Both return 1 (0 for a null record) and set score and the four result
// positions: score = left + seed + right. The seed must lie inside both
// sequences (asserted).

// Score only.
Int4 PerformGappedAlignment(gab_typ gab);

// With traceback: also sets edit_block (replacing, not freeing, an earlier
// one), and asserts "gap_align->edit_block->esp->num > 0": an alignment
// that uses no residue at all fails it.
Int4 PerformGappedAlignmentWithTraceback(gab_typ gab);

//======================== One-direction extension ========================
// a[0..M-1] and b[0..N-1] are the query and subject residues in extension
// order (for the left extension, the reversed prefixes). Row i (1-based)
// scores with the matrix row of a[i-1] or, with position_based set, the
// PSSM row of query position q_seed - i + 1 (reverse) or
// q_seed + seed_length + i (forward). Returns the best score (0 when no
// alignment of positive score ends on a pair) and sets *a_used and *b_used
// to the residues of each sequence its alignment uses.

Int4 SemiGappedAlignGAB(const unsigned char *a, const unsigned char *b, Int4 M, Int4 N,
                        Int4 *a_used, Int4 *b_used, BooLean reverse, gab_typ gab);

// The same, and appends the alignment's edit script, in extension order, to
// script: 0 one aligned pair, -k k query residues against gaps, +k k subject
// residues against gaps, kMinIntGAB one declined pair. Resets the state
// chain first.
Int4 AlignTracebackGAB(const unsigned char *a, const unsigned char *b, Int4 M, Int4 N,
                       Int4 *a_used, Int4 *b_used, BooLean reverse, gab_typ gab,
                       std::vector<Int4> &script);

//======================== Edit blocks ========================

// A block for a script covering M query and N subject residues from the
// given starts: zeros gathered into aligned runs, one operation per gap
// entry, consecutive decline markers into one declined run. M and N both
// at most 0 give a single empty operation. A null script gives null. query
// and subject are not read. Free with NilEditBlockGAB.
geb_typ TracebackToEditBlockGAB(const unsigned char *query, const unsigned char *subject, Int4 M,
                                Int4 N, const Int4 *script, Int4 query_start, Int4 subject_start);

// A block without operations, and one with a single aligned run.
geb_typ MkEditBlockGAB(Int4 query_start, Int4 subject_start);
geb_typ MkUngappedEditBlockGAB(Int4 query_start, Int4 subject_start, Int4 length);

// Frees the operations and the block; null is a no-op.
void NilEditBlockGAB(geb_typ eb);

// One gseqalign (dimension 2, unscored) with a segment per operation,
// neighbouring segments of one kind merged; declined runs become aligned
// segments. The segments name subject's identifier. Free with NilGSeqAlign.
sap_typ EditBlockToGSeqAlign(geb_typ eb, e_type subject, e_type query);

// Converts the record's edit block (asserting "gap_align->edit_block !=
// __null" and "gap_align->edit_block->esp->num > 0"), frees it and clears
// the field; the alignment gets e_value, score and the bit score
// floor(score / scale * 1.442695 + 0.5), scale being score units per nat.
sap_typ ExtractAlnGAB(gab_typ gap_align, double e_value, e_type subject, e_type query,
                      double scale);

//======================== Writers ========================

// "query: %d..%d; subject %d..%d; score = %d\n" and
// "...query: %d(%d); subject %d\n" (seed, seed length, subject seed).
void PutGAB(FILE *fp, gab_typ gab);

//======================== Small helpers ========================

// kMinIntGAB.
Int4 MinIntGAB();

// Zeroes the used part of every block and sets its used count to 0.
void ResetStateArraysGAB(gsb_typ chain);
// Frees the chain; null is a no-op.
void NilStateArraysGAB(gsb_typ chain);

// The first block of *chain with more than n free bytes. An empty block too
// small for n gets a new area; at the end a block is appended (the first
// one when *chain is null). New areas hold max(n + n / 3, 2097152) zero
// bytes. A block with room but no bytes ends the run with
// "state array is NULL".
gsb_typ GetStateGAB(Int4 n, gsb_typ *chain);

// Copies the bytes *last, *(last-1), ..., *first to buffer, ends it with a
// zero byte and returns their count. buffer holds count + 1 bytes.
Int4 ReverseCopyGAB(const unsigned char *first, const unsigned char *last, unsigned char *buffer);

// Returns *position and adds length to it.
Int4 AdvanceStartGAB(Int4 *position, Int4 length);

#endif
