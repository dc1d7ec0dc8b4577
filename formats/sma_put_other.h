// sma_put_other.h - further writers of a block-alignment record (sma.h): one
// block as CLUSTAL W, each sequence's aligned region as FASTA, every
// sequence across all blocks on one line with the gaps between blocks made
// equal, and the record with its sequences in the order of a FASTA file.
//
// Arrays of sequences are 1-based and hold the record's sequences in its
// order (the record's positions, less each sequence's offset, index them).
// Writers leave the stream open.
#ifndef SMA_PUT_OTHER_H
#define SMA_PUT_OTHER_H
#include <cstdio>

#include "formats/sma.h"
#include "libzel/sequence.h"

// Block b as CLUSTAL W: the header, each name padded to the longest, six
// blanks and the block's residues ("X" for code 0), then an empty
// consensus line of blanks. b outside 1..ntyps ends the run with "error in
// PutClustalwSMA( )".
void PutClustalwSMA(FILE *fp, Int4 b, sma_typ sma);

// Each sequence's region from its block-1 start less left to its last-block
// end plus right (cut to the sequence) as FASTA (PutSeqRegion) and a
// newline; then "\n\n".
void PutRegionsSMA(FILE *fp, e_type *E, Int4 left, Int4 right, sma_typ sma);

// Each sequence on one line: its identifier padded to 20 and a blank, then
// its residue texts, joined after every block but the last by a filler as
// wide as the widest gap between those blocks: its own residues between the
// blocks in lower case, the first half (plus one) at the left, the rest at
// the right, "-" between. Blocks that touch or overlap get "-" only. Then
// "\n\n". A position between blocks outside its sequence ends the run with
// "PutGappedSeqsSMA( ) input error: ...".
void PutGappedSeqsSMA(FILE *fp, e_type *E, sma_typ sma);

// Writes the record, as PutSMA does, with its sequences in the order of the
// FASTA file fafile (read under a new protein alphabet; a file that cannot be
// read ends the run as SeqSet does). Each FASTA sequence must match exactly
// one record sequence (its first word a prefix agreement of the description,
// the record's span within the FASTA sequence's range) and each record
// sequence at most one FASTA sequence; the matching is reported on the
// standard error, and a count or match that does not fit writes its message
// there and nothing to fp.
void PutReorderedSMA(FILE *fp, const char *fafile, sma_typ sma);

#endif
