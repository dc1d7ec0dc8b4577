// cma_cols.h - column clean-up and column moves of one-block alignments:
// removal of the columns a column string marks, of gappy columns and of the
// weakest columns under a profile model; a per-column quality report; and
// moving columns across the insertions next to them where the profile
// scores the moved column better.
//
// Column string: "E", one letter per column of the single block, "E"; a
// letter whose lower-case form is 'd' marks a column for removal, any other
// letter keeps it. Column-move string: the same frame with '.', 'L' or 'R'
// (see gsq_typ::MvColsOperation).
//
// Removal: runs of marked columns are taken from the last column down; a run
// at the block's right end is trimmed off (TrimBlkCMSA), else one at its left
// end, any other run becomes insertions (ConvertColsToInsertsCMSA). A block
// keeps at least 3 columns (the least its model holds): a removal that would
// leave fewer is refused.
//
// Unaligned sequences (no site of block 1) count among the N sequences of
// the true set but are never deleted at a column and never take part in a
// column's scores; edits carry them unaligned.
//
// New alignments share the input's true set; the caller frees them with
// NilCMSA. One alignment belongs to one thread.
#ifndef CMA_COLS_H
#define CMA_COLS_H
#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"
#include "refine/ssx_typ.h"

//======================== Removal of marked, gappy and weak columns ========================

// New alignment without the columns op marks, or null when nothing was
// removed (no mark) or a removal was refused; cma is never changed. cma has
// one block and op its length + 2 letters (assertions).
cma_typ RemoveTheseColumnsCMSA(char *op, cma_typ cma);

// Number of sequences deleted at column col of the single block. More than
// one block ends the run with "NumberDeletionsCMSA() requires a single
// block", col outside the block with "NumberDeletionsCMSA() column out of
// range!".
Int4 NumberDeletionsCMSA(Int4 col, cma_typ cma);

// Removes every column deleted in at least frac of all N sequences, replacing
// the caller's alignment: first its flanks are widened in place
// (MaxFlanksCMSA), then each run removed frees the alignment it replaces and
// leaves the new one in cma; a refused run stays. Returns the number of
// columns that met the rule (also when some stayed).
Int4 RmGappyColumnsCMSA(double frac, cma_typ &cma);

// New alignment keeping MinCols columns of the model's one-block alignment:
// the others go in order of most deletions first, ties by the lower
// ContextBILD score (block 1, limit 0.2). Null when the alignment has MinCols
// columns or fewer, or the removal was refused. The model and its alignment
// are not changed.
cma_typ RmWorstColsCMSA(Int4 MinCols, ssx_typ *ssx);

// Diagnostic report of every column of the model to the standard error:
// "PerNatsCMSA = %g", per column "%d.%d: bild=%.1f nats (%.2f npws);
// RE=%.3f; ins=%d (%d) del=%d (%.1f%c)." (block, column, BILD score, per
// weighted sequence, relative entropy, sequences with an insertion after the
// column and their residues, deletions and their percentage) with the
// column's transition penalties where it has insertions, more than 10
// deletions or ends the block, "Total BILD score = %.2f (%.2f nats/column)";
// to the standard output "B=" and up to 50 positions of the first sequence,
// most conserved column first, each "%d,", and a blank line. Ends the run
// with "To see more, remove exit from cma_vkr" (exit status 1). Needs the
// model's Dirichlet mixture.
[[noreturn]] void ColumnQualityCMSA(ssx_typ *ssx);

// Not available: 0 < minFrq2Del < 1 (assertion), then ModifyColumnsCMSA,
// which ends the run with "ModifyColumnsCMSA() routine has problems!
// Exiting...". The char and the first double have no effect.
[[noreturn]] cma_typ ExtendColumnsCMSA(cma_typ cma, char mode, double cutoff, double minFrq2Del);
[[noreturn]] cma_typ ContractColumnsCMSA(cma_typ cma, char mode, double cutoff, double minFrq2Del);
[[noreturn]] cma_typ ModifyColumnsCMSA(cma_typ cma, char mode, double cutoff, double minFrq2Del,
                                       BooLean extend);

//======================== Column moves across insertions ========================

// Scores every column of the model's one-block alignment (more than 2
// columns: assertion "lenX > 2") as it stands and shifted one residue left
// and right, and at every point between columns j and j + 1 where some
// sequence inserts decides whether column j moves right or column j + 1
// left (a gain above 0.002 nats per weighted sequence). Returns the new
// alignment with those moves (MoveColumnsCMSA), or null when nothing moves.
// S always receives a new set (N + 5 elements) of the sequences with an
// insertion at a chosen point. The caller frees both; the model and its
// alignment are not changed. Needs the model's Dirichlet mixture.
cma_typ MvColumnsCMSA(ssx_typ *ssx, set_typ &S);

// New one-block alignment (flanks 0) in which every aligned sequence has its
// columns moved by the column-move string moves; an unaligned sequence stays
// unaligned and ungapped. cma has one block (assertion).
cma_typ MoveColumnsCMSA(cma_typ cma, char *moves);

#endif
