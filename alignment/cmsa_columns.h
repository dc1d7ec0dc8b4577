// cmsa_columns.h - column and block editing of an alignment: columns added,
// removed and inserted at block ends and inside blocks, blocks deleted,
// trimmed and fused, columns turned into insertions and back, and the
// operation-string helpers these edits use.
//
// A column of block t is named by its position i in the block model:
// 1..len_elem[t] lie inside the block (some may be inactive null columns),
// i <= 0 left of it, i > len_elem[t] right of it. A site start always sits
// under model column 1. Every in-place edit keeps the sites, the block models
// (with their background counts) and the gapped sequences in step; the edits
// that derive a new alignment leave the given one unchanged and return one
// that the caller frees with NilCMSA (it shares the true set).
//
// Operation strings: "E", one letter per step, "E"; M/m a residue in the
// first/a later column of a block, D/d that column without a residue, I a
// residue inserted inside a block, i a residue between blocks or in a flank.
// The column number of a step counts the M, m, D and d steps from 1.
// Returned strings are new (NewZ): the caller frees them with FreeZ.
//
// Fatal errors write their message and a newline to the standard error and
// exit with status 1. One alignment belongs to one thread.
#ifndef CMSA_COLUMNS_H
#define CMSA_COLUMNS_H
#include "alignment/cmsa.h"
#include "alignment/sites.h"
#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

//======================== Single columns ========================

// Activates model column i of block t with the residues at offset i - 1
// from every site start; a column left of the block moves every site left
// and the block grows so that site ends stay. Returns 0, or minus the number
// of positions the block start moved left. i = 1, a column that is not free
// in every aligned sequence, or a rightward start move ends the run with
// "error in AddColumnMSA()".
Int4 AddColumnMSA(Int4 t, Int4 i, cma_typ cma);

// Makes model column i of block t inactive, its counts returning to the
// background; when an end column goes the sites shrink (and move right when
// the first column went) so that the remaining columns stay in place.
// Returns how far the block start moved right (0 unless column 1 went). i
// outside 1..len_elem[t] ends with "error in RmColumnMSA()"; an inactive
// inner column fails the model's assertion "col".
Int4 RmColumnMSA(Int4 t, Int4 i, cma_typ cma);

// Adds a column just right (right set) or just left of block t. A sequence
// whose new column would fall outside it or onto another site first gets a
// gap position there (every sequence so treated must hold exactly one site of
// each block; its sites after the gap move one position right). Returns TRUE
// when gaps were inserted.
BooLean InsertColCMSA(Int4 t, BooLean right, cma_typ cma);

// Number of aligned sequences deleted at column pos of block blk. blk and
// pos out of range fail assertions.
Int4 NumDeletionsCMSA(Int4 blk, Int4 pos, cma_typ cma);

// NumDeletionsCMSA divided by the number of sequences of the true set
// (aligned or not).
double FractDeletionsCMSA(Int4 blk, Int4 pos, cma_typ cma);

//======================== Trimming and blocks ========================

// Removes the last column of block t right times, then the first column left
// times. FALSE (nothing changed) when t is not a block or left + right is at
// least the block length; TRUE otherwise.
BooLean RmEndColumnsCMSA(Int4 t, UInt2 left, UInt2 right, cma_typ cma);

// New alignment without block t; the other blocks keep their order, lengths,
// inactive columns and sites, the full-sequence data and domain table are
// copied. t outside 1..ntyp ends with "delete_blk_cmsa() error".
cma_typ delete_blk_cmsa(cma_typ cma, Int4 t);

// delete_blk_cmsa, or null for t outside 1..ntyp.
cma_typ DeleteBlkCMSA(Int4 t, cma_typ cma);

// New trimmed copy of cma (or null). For t = ntyp down to 1: activates every
// column of t, prints its column information to the standard error, counts
// into left_out[t] and right_out[t] the low-information end columns (at most
// len_elem[t] - min_cols[t], none above cutoff) and removes them; a block
// that would lose every column, or is shorter than 4 columns, is deleted.
// Null (the copy freed) when the only block left would go. min_cols,
// left_out and right_out are indexed 1..ntyp of cma.
cma_typ TrimBlocksCMSA(Int4 *min_cols, Int4 *left_out, Int4 *right_out, cma_typ cma,
                       float cutoff);

//======================== Columns to insertions and back ========================

// New operation string: steps M and m of columns start..end become I, steps D
// and d of those columns are dropped, every other step is copied. A letter
// other than E, M, m, D, d, I, i ends with "operation( ): input error".
char *operation(Int4 start, Int4 end, char *op);

// As operation, with the columns counted from the first M or D; the letters
// before it are copied unchanged. A non-letter before the first column writes
// a diagnostic and ends with "AddInsertToOperationArray2() input error"
// (also for a bad letter after it).
char *AddInsertToOperationArray2(Int4 start, Int4 end, char *op);

// In place: after a leading run of one D and its d steps, every run of k d
// steps directly followed by a run of m I steps becomes m I's followed by k
// d's. Returns the number of runs so rewritten. operation[0] must be 'E'
// (assertion); an I just before the closing E, a D after the start or any
// other letter than M, m, I, d end with "IronOutOperation() input error"
// 0, 1 or 2.
Int4 IronOutOperation(char *operation);

// New alignment in which columns start_ins..end_ins of block Blk are
// insertions (1 < start_ins <= end_ins < len_elem[Blk], assertions); every
// column active, flanks 0. An aligned sequence without a gapped form is
// converted through its ungapped form; an unaligned gapped one becomes
// ungapped.
cma_typ ConvertColsToInsertsCMSA(cma_typ cma, Int4 Blk, Int4 start_ins, Int4 end_ins);

// New alignment with |n| columns added to block Blk: after column start_ins
// for n >= 0 (1 <= start_ins < len_elem[Blk]), before it for n < 0
// (1 < start_ins <= len_elem[Blk], one block only). Built as
// ConvertColsToInsertsCMSA, but cma is only read (its site lists are not
// sorted), so several threads may derive from one alignment at once.
cma_typ InsertColumnsCMSA(cma_typ cma, Int4 Blk, Int4 start_ins, Int4 n);

// One-block alignments with flanks 0, in place: every aligned sequence's
// columns start_ins..end_ins become insertions, and the last
// end_ins - start_ins + 1 columns of the block model go. Every aligned
// sequence needs a gapped form (else gss_typ::Operation ends the run).
// Returns TRUE.
BooLean ColumnsToInsertCMSA(cma_typ cma, Int4 start_ins, Int4 end_ins);

// As ColumnsToInsertCMSA for alignments with flanks: the gapped forms are
// rebuilt with their own N-terminal overhang as left flank. Returns cma.
cma_typ ColumnsToInsertCMSA2(cma_typ cma, Int4 start_ins, Int4 end_ins);

//======================== Block fusion ========================

// New sites (free with NilSites) with the two blocks of S fused into one at
// block 1's start; residues between the blocks become insertions of the
// sequence's gapped form (the new form's table goes to the standard output).
// Needs x = 1, two blocks, flanks 0 and block 1 in every sequence
// (assertions). S is unchanged; A is the alphabet of the tables.
st_type FuseElementsSites3(Int4 x, st_type S, a_type A);

// New alignment with blocks t and t + 1 fused (all columns of the fused
// block active, the others keep theirs); null when ntyp <= 1, t <= 0 or
// t >= ntyp. Fails as FuseElementsSites3 fails.
cma_typ FuseTwoBlocksCMSA(Int4 t, cma_typ cma);

// New one-block alignment (assertion) with count columns added after
// column a: the block is split after a (copied when a is its length), count
// columns are added right of the left part and the parts are fused again. A
// failed split writes a diagnostic and fails the assertion "cma0 != 0"; a
// failed fusion ends with "Fuse error in InsertColumnsCMA()".
cma_typ InsertColumnsCMA(Int4 a, Int4 count, cma_typ cma);

#endif
