// align_smx.h - placement of one sequence on a chain of block score matrices
// M[1..nblks]: ungapped (every block gapless on consecutive residues, block
// b+1 after block b) with its score-only scans and the independent best start
// of every block, gapped (affine insertions and deletions inside the blocks,
// operation strings), and the alignment to repeated block series under a
// position-specific indel penalty model.
//
// Common conventions:
// - seq holds residue codes with residue i at seq[i], 1 <= i <= len; the
//   sequence buffer reads 0 in its guard bytes just outside 1..len.
// - M is indexed 1..nblks (entry 0 is not read); only K and the score rows
//   of each matrix are read.
// - Scores are integers. -32768 (SMATRIX_END) ends score rows and
//   spacing/gap tables.
// - Every call allocates its own work arrays and frees them before it
//   returns; there is no static state, so calls on different data may run in
//   parallel threads. A failed allocation prints "Out of Memory." and exits
//   with status 1.
#ifndef ALIGN_SMX_H
#define ALIGN_SMX_H
#include <cstdint>

#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

class idp_typ;

// Block score on bare score rows: position j (1..K) scores res[j]
// (ScoreRowsSMatrix, LocalScoreRowsSMatrix or a caller's function).
typedef Int4 (*smx_rows_score_fn)(const unsigned char *res, Int4 K, Int4 **rows);

// Block score on the matrix: position 1 lies on seq[p] (ScoreSMatrix,
// LocalScoreSMatrix or a caller's function).
typedef Int4 (*smx_seq_score_fn)(const unsigned char *seq, Int4 p, const smatrix_type *M);

//======================= Ungapped placement on a chain =======================
// Result of the ungapped members when the sequence is too short for the chain
// or no placement is possible; then sites is left untouched. No real total
// takes this value: totals are summed in 64 bits and clamped into
// INT32_MIN+1..INT32_MAX, so -32768 and every other total is a placement.
// Callers must compare the result with NO_PLACEMENT_SMX.
const Int4 NO_PLACEMENT_SMX = INT32_MIN;

// All members return the best total, or NO_PLACEMENT_SMX.
// sites (indexed 1..nblks, or null where allowed) receives the start of
// each block: block b covers seq[sites[b] .. sites[b]+K_b-1].
//
// Overlap string ovl[0..nblks]: ovl[0] is how far block 1 may start before
// residue 1, ovl[b] (1 <= b < nblks) how many residues block b+1 may start
// before the end of block b, ovl[nblks] how far the last block may reach past
// residue len. Positions outside 1..len score as code 0.
//
// Spacing tables table[0..nblks-1]: table[b-1][d] is added when d residues
// separate block b-1 from block b (b = 1: the spacing before block 1); each
// row ends at its first -32768; a negative spacing scores with entry 0.
//
// Carry members: among equally good placements the last block takes its
// earliest best start and every earlier block its latest start. Table
// members: the smallest spacing and the smallest end start win ties.

// Block score ScoreRowsSMatrix, free spacing, no overlaps; sites may be null.
Int4 AlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                    Int4 *sites);

// As AlignSMatrices with LocalScoreRowsSMatrix as block score.
Int4 LocalAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                         Int4 *sites);

// As AlignSMatrices with the block score fn; sites must not be null.
Int4 FuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                        Int4 *sites, smx_rows_score_fn fn);

// Score only: the best total of the carry placement with block score fn.
Int4 ScoreAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                         smx_rows_score_fn fn);

// Carry placement with ScoreRowsSMatrix and the overlap string ovl[0..nblks];
// sites may be null (score only).
Int4 OverlapAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                           const signed char *ovl, smatrix_type **M, Int4 *sites);

// Block score ScoreSMatrix, spacings scored by table[0..nblks-1], no
// overlaps; sites may be null.
Int4 SpacedAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                          Int4 *sites, Int4 **table);

// As SpacedAlignSMatrices with LocalScoreSMatrix as block score.
Int4 SpacedLocalAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                               smatrix_type **M, Int4 *sites, Int4 **table);

// As SpacedAlignSMatrices with the block score fn.
Int4 SpacedFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                              smatrix_type **M, Int4 *sites, Int4 **table,
                              smx_seq_score_fn fn);

// As SpacedAlignSMatrices with the overlap string ovl[0..nblks].
Int4 SpacedOverlapAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                 smatrix_type **M, Int4 *sites, Int4 **table,
                                 const signed char *ovl);

// As SpacedOverlapAlignSMatrices with the block score fn.
Int4 SpacedOverlapFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                     smatrix_type **M, Int4 *sites, Int4 **table,
                                     const signed char *ovl, smx_seq_score_fn fn);

// As SpacedOverlapAlignSMatrices, but the last block scores only at the anchor
// start len - K_nblks + 1 + ovl[nblks] - ovl[nblks-1]; every other start of the
// last block scores -9999.
Int4 EndAnchoredAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                               smatrix_type **M, Int4 *sites, Int4 **table,
                               const signed char *ovl);

// As EndAnchoredAlignSMatrices with the block score fn.
Int4 EndAnchoredFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                   smatrix_type **M, Int4 *sites, Int4 **table,
                                   const signed char *ovl, smx_seq_score_fn fn);

//======================= Chain scans (score only) =======================
// The best total of the carry placement (free spacing) computed in two
// rolling rows that the caller owns, so a scan of many sequences allocates
// nothing per sequence. nblks >= 1. Each returns the same total as
// ScoreAlignSMatrices with the matching block score (OverlapAlignSMatrices
// without sites for the overlap scan) while partial totals stay within Int4
// (the rows hold Int4), or NO_PLACEMENT_SMX when the sequence is too short
// for the chain.

// Two rows of `cells` cells each, owned by the caller; the scans overwrite
// both. A scan needs len+1 cells per row (len+1+ovl[0] for the overlap scan,
// more when an overlap of ovl[b] >= K_b lets a block start before residue
// 1-ovl[0] or end past len); fewer fails an assertion.
typedef struct smx_rows_type {
    Int4 *row[2];
    Int4 cells;
} smx_rows_typ;

// Block score ScoreSMatrix.
Int4 ScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                   smx_rows_typ *rows);

// Block score LocalScoreSMatrix.
Int4 LocalScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                        smx_rows_typ *rows);

// Block score ScoreSMatrix with the overlap string ovl[0..nblks] (null: all 0).
Int4 OverlapScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                          const signed char *ovl, smatrix_type **M, smx_rows_typ *rows);

//======================= Independent block starts =======================
// Each block b alone: when len - K_b >= -6, every start from -3 to
// len - K_b + 3 is scored (residues outside 1..len read the sequence's guard
// bytes, code 0) and the first best start goes into sites[b] (sites must not
// be null). Returns the sum of the blocks' best scores; a block without a
// scorable start adds -9999 and keeps its site. Blocks may overlap and need
// not keep their order.

// Block score ScoreSMatrix.
Int4 BestBlockSitesSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                             smatrix_type **M, Int4 *sites);

// Block score LocalScoreSMatrix.
Int4 BestLocalBlockSitesSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                  smatrix_type **M, Int4 *sites);

//======================= Gapped alignment to a chain =======================
// open, extend: gap penalties in matrix units; a run of L insertions or L
// deletions inside a block costs open + L * extend. Residues before the
// first block, between blocks and after the last block are free, unless the
// gap-score table scores those between two blocks.
// len >= 1 and nblks >= 1 (assertions); every matrix has K >= 1.
// table (may be null): entry k (1 <= k < nblks) scores the residues between
// block k and k+1: element g is added when exactly g residues lie between
// them; each entry ends at its first -32768. The table is not freed.
//
// Operation-string letters: "E" opens and closes; M/m a residue on the
// first/a later column of a block; D/d that column without a residue; I a
// residue inserted after a column that is not its block's last; i a residue
// outside the blocks (before, between or after them).
// Every returned string is a new NUL-terminated array made with NewZ; the
// caller frees it with FreeZ.

// The dynamic programming with optional table. Returns the trace in reverse
// order: "E" at index 0, one "i" per residue after the end of the alignment,
// the steps from the end back to the start, and the closing "E" at index
// *oplen. *score gets the best score, *start the first aligned residue
// (residues before it are not in the string). When the path would begin
// with a deleted first column followed by an inserted residue, that residue
// is put on the column instead ("M").
char *GapTraceSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                      smatrix_type **M, Int4 **table, Int4 *oplen, Int4 *score, Int4 *start);

// GapTraceSMatrix without a table and without the opening fix-up.
char *SimpleGapTraceSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                            Int4 nblks, smatrix_type **M, Int4 *oplen, Int4 *score,
                            Int4 *start);

// Full-length operation string in forward order: "E", start-1 letters "i",
// the steps (trailing "i" letters included), "E"; one letter per residue.
// *oplen gets its length in characters (without the NUL), *score the score.
char *GapOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                          Int4 nblks, smatrix_type **M, Int4 **table, Int4 *oplen,
                          Int4 *score);

// The string of GapOperationSMatrix alone.
char *GapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                    smatrix_type **M, Int4 **table);

// The score of GapOperationSMatrix without a table.
Int4 GapAlnScoreSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                        Int4 nblks, smatrix_type **M);

// Trimmed operation string: GapTraceSMatrix when a table is given, else
// SimpleGapTraceSMatrix; "E", the steps in forward order without the
// trailing "i" letters after the last aligned column, "E" ("EE" when
// nothing remains). No letter for residues before *start. *start and *score
// as the trace gives them.
char *TrimmedOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                              Int4 nblks, smatrix_type **M, Int4 **table, Int4 *start,
                              Int4 *score);

// The string and start of TrimmedOperationSMatrix (score dropped); the caller
// builds the gapped sequence from them.
char *TrimmedGapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                           Int4 nblks, smatrix_type **M, Int4 **table, Int4 *start);

// Score alone, no string. Not local: the best score ending at the last column
// of the last block (the lowest Int4 value when len < 1). local: the chain may
// also begin at any column before residue 1 and end in any cell; the result
// is at least 0.
Int4 GapScoreSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                     smatrix_type **M, Int4 **table, BooLean local);

//======================= Repeat alignment with indel penalties =======================
// The chain M[1..N] holds Rpts copies of the block series of the indel model
// idp (N = Rpts * idp->NumBlks()), laid out as L consecutive columns; column
// j of the chain is model column j, so its insertion open/extend and deletion
// open/extend scores are idp->M2I(j), I2I(j), M2D(j), D2D(j), added as stored.
// Block b+1 starting copy r+1 (b = r * NumBlks()) is preceded by the model's
// spacer table Spacer(r) when there is one (a score per spacer length from 0,
// ended by the first value below -32767). With residue insertion scores
// (idp->ResPen() not null) an insertion inside a block also scores its
// residue. Leading and trailing residues are free and not written.
//
// Rpts above idp->MaxRpts() fails the assertion "Rpts <= idp->MaxRpts()"; L
// must equal Rpts times the model's length (assertion). len >= 1.
// The operation string ("E", M/m, D/d, I, i as above, "E") is a new array
// made with NewZ that the caller frees with FreeZ; *score gets the best
// score, *start the first residue of the aligned region and *oplen the
// string's length (both "E" included).

// Residues between two blocks are found by a spacer scan over the previous
// block's last column and written 'i'.
char *ComplexAlnSMatrix0(idp_typ *idp, Int4 len, const unsigned char *seq, Int4 Rpts,
                         smatrix_type **M, Int4 *score, Int4 *start, Int4 *oplen);

// As ComplexAlnSMatrix0, but before a block without spacer table the
// traceback follows the insertion state: those residues are written 'i' and
// their extend scores are taken out of *score.
char *ComplexAlnSMatrix(idp_typ *idp, Int4 len, const unsigned char *seq, Int4 Rpts,
                        smatrix_type **M, Int4 *score, Int4 *start, Int4 *oplen);

// One column of the repeat aligner: the residue scores s[0..n] of its block
// position and its insertion open (e) and extend (f), deletion open (c) and
// extend (d) scores.
typedef struct cpx_col_type {
    const Int4 *s;
    Int4 e, f, c, d;
} cpx_col_typ;

// Column kernels: each fills positions 1..len of the match, insertion and
// deletion rows of one column (Mj, Ij, Dj) from those of the column before
// (Mp, Ip, Dp); position 0 is set by the caller. Rows hold len+1 cells.
// Plain column.
void ComplexColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                          const Int4 *Mp, const Int4 *Ip, const Int4 *Dp, Int4 *Mj, Int4 *Ij,
                          Int4 *Dj);
// Column whose insertions add the residue scores h[1..len].
void ComplexInsColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                             const Int4 *h, const Int4 *Mp, const Int4 *Ip, const Int4 *Dp,
                             Int4 *Mj, Int4 *Ij, Int4 *Dj);
// First column of a block preceded by the spacer table T (at least one
// entry): k residues between the blocks score T[k]; the column before's
// insertion row does not enter. h (may be null) as above.
void ComplexSpacerColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                                const Int4 *T, const Int4 *h, const Int4 *Mp, const Int4 *Dp,
                                Int4 *Mj, Int4 *Ij, Int4 *Dj);

#endif
