// cmsa_text.h - alignments and sequences derived by passing an alignment
// through its .cma text: the alignment restricted to a subset of its
// sequences, with its first sequence trimmed to its aligned region, its
// highest-scoring sequence, and consensus sequences of these; plus the
// minimal one-sequence, one-block text that these derivations write.
//
// Each derivation writes .cma text (cmsa_put.h) into an anonymous temporary
// file, rewinds it and reads it back (cmsa_io.h) under the alignment's
// alphabet; nothing is left on disk. The text form re-indexes the sequences,
// rebuilds the sites and gapped forms and recounts the block models at once.
// Writing an alignment gives each of its aligned sequences a gapped form
// (MkGappedSeqsCMSA), so the input alignment's gapped set may change; its
// sites and columns do not. Every sequence written must hold a site of every
// block, and the texts read back need at least three active columns per
// block, as the reader requires.
//
// Every alignment returned owns a new true sequence set: free it with
// TotalNilCMSA. Sequences returned are freed with NilSeq. A temporary file
// that cannot be made or written ends the run with "<function>( ) cannot
// open (write) a temporary file in <dir>: <reason>" (exit status 1; afnio.h).
// One alignment belongs to one thread.
#ifndef CMSA_TEXT_H
#define CMSA_TEXT_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Writes the header line of a level-0, one-block alignment of count records
// with the fixed gap values of the minimal text:
// "[0_(1)=name(count){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n". The name is
// written so that the reader takes it back: each "(" and line break becomes
// "_", an empty or null name is "_", and a name too long for the reader's
// header limit is cut.
void PutMinimalHeaderCMA(FILE *fp, const char *name, Int4 count);

// Writes sequence sq (1..N) of a one-block alignment as a one-sequence,
// one-block text: the header named by the sequence's identifier (at most 30
// characters, made readable as in PutMinimalHeaderCMA), every column active,
// the record "$1=%d(%d):" with the block length plus the sequence's inserted
// residues minus its deleted positions and the block length, the defline
// ">identifier description" (description of at most 50 characters), and the
// aligned region of block 1 between "{()" and "()}*". Writes nothing when sq
// lies outside 1..N. More than one block ends the run with
// "PutMinimalSeqCMA( ) requires only 1 blk".
void PutMinimalSeqCMA(FILE *fp, Int4 sq, cma_typ cma);

// A new alignment equal to the one-block alignment cma but with its first
// sequence cut to its aligned region (the other records, and N, as they
// were). The result takes the name and gap values of the minimal text of
// sequence 1 (PutMergedCMSA keeps the first alignment's). More than one block
// ends the run with "MinimizeFirstSeqCMSA( ) input error".
cma_typ MinimizeFirstSeqCMSA(cma_typ cma);

// A new sequence "consensus seq" (id 1) of the residues of sequence i (1..N,
// assertion "i > 0 & i <= N") in every block column, blocks in order; a
// deleted or X column gives the letter of code 0.
e_type GetSeqAsCsqCMSA(Int4 i, cma_typ cma);

// A new sequence "consensus seq" (id 1): the column consensus (as
// ConsensusSeqStrCMSA) of the members of set (elements 1..N; others ignored).
// The set must hold at least one aligned sequence: an empty selection cannot
// be read back and ends the run in the reader.
e_type MkSubSetConsensusSeqCMSA(set_typ set, cma_typ cma);

// The highest-scoring sequence is the one with the largest sum over the
// blocks of GetProbCMSA (a sum that is not finite counts as
// -99999999999999.9; among equal sums a 4-ary heap decides). Every sequence
// must be aligned (GetProbCMSA's error otherwise).

// A new sequence "consensus seq" (id 1) of the residues of the
// highest-scoring sequence in every block column.
e_type BestSeqAsCsqCMSA(cma_typ cma);

// A new one-sequence alignment of the highest-scoring sequence's consensus
// (ConsensusToCMSA of it).
cma_typ BestSeqToCMSA(cma_typ cma);

// BestSeqToCMSA on cma restricted to the members of set (elements 1..N).
cma_typ SubSetBestSeqCMSA(set_typ set, cma_typ cma);

// A new one-block alignment of the members of set (PutOneSetCMSA: set must
// have more than N elements; members without a site are left out).
cma_typ SubSetToCMSA(set_typ set, cma_typ cma);

// A new one-sequence, one-block alignment named name (made readable as in
// PutMinimalHeaderCMA) of E, every position a column, under alphabet A; E
// stays the caller's. With sets (1-based over E's positions, bit r for
// residue code r), every non-zero entry whose mask lacks E's residue there,
// or whose residue is code 0, becomes the mask of that residue alone. E needs
// at least 3 residues (the reader's limit).
cma_typ CsqToCMSA(const char *name, Int4 *sets, e_type E, a_type A);

#endif
