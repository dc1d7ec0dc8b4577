// sma_diff.h - comparing two block-alignment records (sma.h) of the same
// sequences block by block, trimming one to the other, writing a record with
// one block truncated, and printing two records side by side.
#ifndef SMA_DIFF_H
#define SMA_DIFF_H
#include <cstdio>

#include "formats/sma.h"

// Compares A0 and B0, which must hold as many sequences with description
// lines agreeing in their first 50 characters (else "inconsistent
// alignments; can't be compared" and 0). A is the record with fewer blocks
// (A0 on equal counts), B the other. Each block of A is matched with the
// block of B whose starts lie at the offset shared by the most sequences
// (the smallest offset, then the first block, on ties); the report goes to
// the standard error. A is then trimmed, block by block, to the positions its
// matched block covers, each trim written (PutTruncateBlkSMA) to an anonymous
// temporary file and read back; the last state is written once to name plus
// ".msa" (OpenFileSuffix). Returns 1 when every trim was made, 0 when a trim
// would leave fewer than 4 positions or a state does not read back. unused
// is not read. A0 and B0 are not changed.
Int4 DiffSMA(FILE *unused, sma_typ A0, sma_typ B0, const char *name = "junk_diffmsa");

// Writes sma as PutSMA does, but block b loses its first n positions (n > 0)
// or its last -n positions (n < 0): the block line counts the positions and
// the columns other than "." left, and each start (end) moves past the
// residue characters (any but "-" and ".") cut from the residue text, the
// inserted ones of a gapped text included; a text's block positions are its
// characters at the non-"_" positions of the raw column string. b outside
// 1..ntyps or a block left with fewer than 2 positions ends the run with
// "PutTruncateBlkSMA( ) input error".
void PutTruncateBlkSMA(FILE *fp, Int4 b, Int4 n, sma_typ sma);

// Prints the two records sequence by sequence, block by block, marking
// different starts "!" and starts apart by at least the shorter block "*".
// Records of different sequence or block counts end the run with
// "PutSideBySideSMA( ) input error".
void PutSideBySideSMA(FILE *fp, sma_typ A, sma_typ B);

#endif
