// cmsa_put_other.h - writers of an alignment besides its .cma text: gapped
// FASTA (the program's second result file), aligned FASTA and Stockholm 1.0
// of a one-block alignment, a numbered listing of the blocks, the sequences
// stuffed with "x" between blocks, the regions between two blocks, PHYLIP and
// a synthetic maximal consensus sequence; and the layout of one block's
// inserted residues that every gapped form rests on.
//
// Every writer reads each sequence's first site of every block (a list of
// several sites is sorted in place, the lowest start is used); every sequence
// must hold a site of every block (assertion). Before writing, each writer
// gives every aligned sequence a gapped form (MkGappedSeqsCMSA), so it
// changes the alignment's gapped sequence set, never its sites or columns.
// Writers taking a stream write to it and leave it open; those taking a name
// open and close the file themselves, adding their suffix. The alignment must
// hold its block models. One alignment belongs to one thread.
#ifndef CMSA_PUT_OTHER_H
#define CMSA_PUT_OTHER_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Lays out one block of L columns for N sequences. texts[1..N] are the
// sequences' aligned block texts (malloc'd, as gss_typ::Region writes them:
// upper-case residue or "-" per column, lower-case inserted residues after a
// column); each must hold L block columns (assertion). They are freed and
// replaced by new texts of equal width W: an insertion column holds each
// sequence's next inserted residue, or "." when it has none left there.
// texts[0] (null or malloc'd; freed) receives the mark line: "_" for an
// insertion column, "." for a block column k with null[k] set, else "*".
// null is 1-based over the L columns, or null for all active. Returns W. The
// caller frees every entry with FreeZ.
Int4 AlignInsertsCMSA(Int4 L, Int4 N, char **texts, const char *null);

// Writes the alignment as gapped FASTA: per sequence ">", its tagged
// description line showing as offset the residues before its block-1 site,
// and one line of the laid-out blocks joined by the residues between them in
// lower case, padded with "-" to the widest gap, so that every line has the
// same length; then an empty line. Residues before block 1 and after the last
// block are not written. The sequences' offsets are not changed, so every
// call on one alignment writes the same text. Returns the sum of the block
// widths. The third argument is ignored.
Int4 PutGappedFastaCMSA(FILE *fp, cma_typ cma, Int4 unused = 0);

// Aligned FASTA of a one-block alignment (assertion): per sequence ">", its
// tagged description line, the laid-out block with "-" for every gap and
// filler, then an empty line.
void PutFastaAlnCMSA(FILE *fp, cma_typ cma);

// Stockholm 1.0 of a one-block alignment (assertion), in slices of 50
// columns, labels "%d.%s" (number and identifier of at most 39 characters),
// gaps and filler as ".", ended by "//" and a flush. Characters of the set
// name and identifiers that Stockholm cannot hold in one name (white space,
// control characters) are written as "_". set may be null; only its size is
// compared, every sequence is written. 1,000,000 or more sequences ends the
// run with "FATAL: PutStockholmCMSA(): >= 1 million input sequences!", a set
// of at most N elements with "FATAL: PutStockholmCMSA() set size too small"
// (exit status 1).
void PutStockholmCMSA(FILE *fp, cma_typ cma, set_typ set);

// Numbered listing of the blocks over the working set: a mark line, then per
// sequence its true start, the sites in upper case joined by the residues
// between them in lower case (padded with "."), its true end and short name.
// The marks come from cma->scratch_chr (1 ".", 0 "*", other "^", positions
// 1.. for every block) when the alignment holds it, else "*".
void PutNumberedBlksCMSA(FILE *fp, cma_typ cma);

// Every sequence of the working set as FASTA whose one residue line pads
// each flank and inter-block region to pad characters with "x" (before the
// region, after the C-terminal one). pad < 1 ends the run with
// "PutStuffedSeqSetCMSA( ) input error" (exit status 1).
void PutStuffedSeqSetCMSA(FILE *fp, Int4 pad, cma_typ cma);

// FASTA records (PutSeqRegion) of each working sequence from the last residue
// of block blk1 through the first residue of block blk2, for the sequences in
// which the first lies before the second. Blocks outside 0 < blk1 < blk2 <= B
// end the run with "PutInterBlockCMSA( ) input error" (exit status 1).
void PutInterBlockCMSA(FILE *fp, Int4 blk1, Int4 blk2, cma_typ cma);

// Writes the active columns of the aligned sites in PHYLIP form to name plus
// ".phy" (OpenFileSuffix; a file that cannot be opened ends the run).
void PutPhylipCMSA(const char *name, cma_typ cma);

// Writes to name plus ".csq" one synthetic FASTA sequence ">maxseq " with the
// span of every block: the flanks and inter-block regions at their mean
// lengths plus one, filled with residues drawn from the working set's
// frequencies (Random: not for two threads on one generator), and every block
// as its column consensus (the most counted residue code 1..n, the lowest on
// ties; a column without residues, such as one deleted in every sequence,
// repeats the previous column, code 0 in the first). A length that does not add up ends the run with "Consensus length
// error" (exit status 1) before the file is opened.
void PutMaxSeqCMSA(const char *name, cma_typ cma);

#endif
