// sma_cmsa.h - a block-alignment record (sma.h) turned back into an
// alignment of the same sequences: the blocks' lengths and active columns
// from the column strings ("*", "^" and "!" active, "." inactive), one site
// per sequence and block at the record's start less the sequence's offset.
// The record's residues are not read; the alignment takes its residues from
// the sequence set, which must hold the record's sequences first and in its
// order. The record stays the caller's.
//
// Errors (exit status 1): a column string with any other mark ends the run
// with "input error". A set of fewer sequences than the record, a sequence
// whose short identifier is not the record's name, a site outside its
// sequence or onto another site, and a kept block with fewer than 3 active
// columns end it with "SMA2CMSA( ) input error: ..." naming the sequence and
// block.
//
// Sites are made with gap penalties 10 and 5, flanks 9 and 9 and scale 5.0.
#ifndef SMA_CMSA_H
#define SMA_CMSA_H

#include "alignment/cmsa.h"
#include "formats/sma.h"
#include "libzel/seqset.h"

// New alignment over data (not owned: free the alignment with NilCMSA).
cma_typ SMA2CMSA(ss_type data, sma_typ sma);

// As SMA2CMSA with the blocks t with skip[t] non-zero left out (skip is
// 1-based over the record's blocks, or null); the blocks kept are numbered
// 1, 2, ... in their order.
cma_typ SelectSMA2CMSA(ss_type data, const char *skip, sma_typ sma);

// As SMA2CMSA and SelectSMA2CMSA over the sequences of the FASTA file (SeqSet,
// whose errors end the run) under a new protein alphabet. The caller owns the
// set and the alphabet with the alignment: take a = AlphabetCMSA(cma), free
// with TotalNilCMSA, then NilAlpha(a).
cma_typ SeqFileSMA2CMSA(const char *fafile, sma_typ sma);
cma_typ SeqFileSelectSMA2CMSA(const char *fafile, const char *skip, sma_typ sma);

#endif
