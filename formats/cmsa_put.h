// cmsa_put.h - writing an alignment as .cma text (format: cmsa_io.h): the
// whole alignment, the alignment less the sequences of a skip array, a
// one-block alignment in a given order, the alignment with a consensus
// record, a one-sequence alignment of its consensus, and one-block
// alignments merged into one text or restricted to a set (optionally
// labelling the sequences written).
//
// Skip arrays are 1-based over the alignment's sequences (char; non-zero
// leaves the sequence out; null keeps all). Records are numbered 1, 2, ... in
// the order written; a consensus record is number 0.
//
// Every writer first gives each aligned sequence a gapped form
// (MkGappedSeqsCMSA), so it changes the alignment's gapped sequences, sites
// and models, never its columns or site positions. Every sequence written
// must hold a site of every block, else the run ends with
// "<writer>( ) input error: sequence %d holds no site". The alignment must
// hold its block models.
//
// Names: the header carries the true set's name with each "(" and newline
// replaced by "_" (the reader stops a name at "("), "_" for an empty name,
// and the name cut so that the header line fits the reader's limit; a
// defline carries the name with newlines replaced by "_".
//
// Writers take an open stream and leave it open. One alignment belongs to
// one thread: two threads must not write the same alignment at once.
#ifndef CMSA_PUT_H
#define CMSA_PUT_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"   // sst_typ
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Writes the header line of cma for count records with flank lengths lflank
// and rflank (its level, name, gap values, pernats and BPPS values), its
// block lines and the two newlines that end them, as PutSelectCMSA0 does.
void PutHeadCMSA(FILE *fp, Int4 count, Int4 lflank, Int4 rflank, cma_typ cma);

// Gives every sequence that holds a site of block 1 and has no gapped form a
// gapped form of its sites (its sites are taken off and put back at the same
// starts); returns the number made. Unaligned sequences stay without one.
Int4 MkGappedSeqsCMSA(cma_typ cma);

// Writes the full-sequence section and, when the alignment has one, its
// domain section. With skip, the repeat counts are recounted over the
// sub-sequences kept and full sequences left with none are left out (also of
// the domain section). Returns the sum of the counts written. Needs full
// sequences; a section left empty, or a full sequence longer than 65535
// residues, ends the run with "PutFullSeqCMSA( ) input error: ...".
Int4 PutFullSeqCMSA(FILE *fp, char *skip, cma_typ cma);

// Any number of blocks; with consensus non-zero a consensus record "$0=" goes
// first. Returns the header's record count (sequences written, plus 1 with a
// consensus). A consensus record with full sequences would make a file that
// cannot be read back: refused with "PutSelectCMSA0( ) input error: ...".
Int4 PutSelectCMSA0(FILE *fp, char *skip, char consensus, cma_typ cma);
// Every sequence, with or without a consensus record.
Int4 PutSelectCMSA0(FILE *fp, char consensus, cma_typ cma);
// PutSelectCMSA0 without consensus.
Int4 PutSkipCMSA0(FILE *fp, char *skip, cma_typ cma);

// One-block writer. sorted (1-based, may be null) gives the sequence written
// in each place 1..N, 0 for none; its entries must lie in 0..N (assertion).
// Returns the number of records written. A sorted list with full sequences
// ends the run with "sortedlist option not available w/ FullSeq!" after the
// header and block line.
Int4 PutSelectOneCMSA(FILE *fp, char *skip, Int4 *sorted, cma_typ cma);
Int4 PutSelectOneSkipCMSA(FILE *fp, char *skip, cma_typ cma);

// One block: PutSelectOneCMSA without list; more: PutSelectCMSA0 without
// consensus. Returns the record count.
Int4 PutSelectCMSA(FILE *fp, char *skip, cma_typ cma);
// The common writer: PutSelectCMSA with every sequence.
void PutCMSA(FILE *fp, cma_typ cma);
// Opens the file of exactly that name for writing (OpenFileSuffix ends the
// run when it cannot), PutCMSA, closes it (CloseFileSuffix ends the run when
// a write failed).
void WriteCMSA(const char *name, cma_typ cma);

// Writes a one-block, one-sequence alignment holding the consensus of all
// blocks; descr (may be null) follows the defline after a blank.
void PutConsensusSeqCMSA(FILE *fp, cma_typ cma, const char *descr);
// The consensus alignment read back from a temporary file; a new alignment
// with its own true set (free it with TotalNilCMSA). A temporary file that
// cannot be made or written ends the run with "ConsensusToCMSA( ) cannot
// open (write) a temporary file in <dir>: <reason>".
cma_typ ConsensusToCMSA(cma_typ cma);

// Writes the one-block alignments cma[1..nsets] (every block the length of
// the first, else "FATAL: lengthCMA inconsistency: cma[1](%s) = %d; cma[%d](%s)
// = %d" with both set names, exit 1) as one alignment named name (null: the
// first alignment's set name, which must exist), with the first alignment's
// level, gap values and BPPS values. set (1-based, parallel to cma, may be
// null) restricts alignment i to the members of set[i] (null: all; a set
// over more than N(i) elements, its elements sequence numbers); only
// sequences holding a site are written and counted. pattern (1-based per
// column, may be null) marks a column of non-empty residue set "!" and then
// only one newline follows the block line. mode 'L' (or 'U') lowers (raises)
// the kingdom letter of every written sequence's true sequence with LabelSeq
// (UnLabelSeq) before its record is written: this changes the caller's
// sequences, shared by every alignment over the same true set. nsets > 0
// (assertion).
void PutMergedCMSA(FILE *fp, const char *name, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern,
                   char mode);
// The above without name and mode.
void PutMergedCMSA(FILE *fp, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern);
// The above without mode.
void PutMergedCMSA(FILE *fp, const char *name, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern);
// Every aligned sequence of every alignment: no name, sets, pattern or mode.
void PutMergedCMSA(FILE *fp, UInt2 nsets, cma_typ *cma);

// Writes the one-block alignment restricted to the members of set (a set over
// more than N elements; its elements are sequence numbers). With pattern
// (1-based per column, may be null) a column of non-empty residue set is
// marked "!". Members without a site are not written and not counted.
void PutOneSetCMSA(FILE *fp, set_typ set, cma_typ cma);
void PutOneSetCMSA(FILE *fp, set_typ set, sst_typ *pattern, cma_typ cma);
// PutOneSetCMSA with mode 'L' (label) or 'U' (unlabel) as in PutMergedCMSA:
// the written sequences' true sequences change.
void PutOneSetLabelCMSA(FILE *fp, set_typ set, cma_typ cma);
void PutOneSetUnLabelCMSA(FILE *fp, set_typ set, cma_typ cma);

// Writes the alignment restricted to its aligned sequences (those holding a
// site) through PutOneSetCMSA. It sits with the writers rather than with the
// other alignment queries so that the alignment library needs no writer.
void PutAlignedSeqsCMSA(FILE *fp, cma_typ cma);

#endif
