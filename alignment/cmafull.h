// cmafull.h - full sequences and repeat mapping of an alignment: the longer
// sequences its aligned sub-sequences were cut from, how many sub-sequences
// (repeats) each contributed, the full sequence of each sub-sequence and the
// first sub-sequence of each full sequence.
//
// Indices: full sequences 1..F (F = FullSeq->nent), sub-sequences 1..N (the
// alignment's sequences, N = NumSeqsCMSA). The sub-sequences of one full
// sequence are consecutive and in full-sequence order.
//
// Ownership: the four fields FullSeq, FullRpts, SubToFull and FirstRpt belong
// to the alignment; they are set, copied and released only here. Arrays are
// made with NewZ and released with FreeZ; the full set with NilSeqSet.
//
// Threads: the mapping belongs to its alignment and so to one thread.
#ifndef CMAFULL_H
#define CMAFULL_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

//======================== Attach, copy, release ========================
// Attaches the full sequences FullSeq and their repeat counts FullRpts[1..F]
// (made with NewZ; F = FullSeq->nent) and builds SubToFull and FirstRpt. The
// alignment takes ownership of both arguments at once. Earlier full-sequence
// data and the domain table are released first. When the counts do not sum
// to N it writes "s = %d != S = %d" (the sum, N), "May need to remove
// concensus sequence" and "Fatal: fullseq information inconsistent with cma
// file." to stderr and exits with status 1. Null arguments fail the
// assertion "cma && FullSeq && FullRpts".
void AddFullCountsCMSA(ss_type FullSeq, UInt2 *FullRpts, cma_typ cma);

// Replaces to's mapping (and releases its domain table) by a deep copy of
// from's full set, FullRpts, FirstRpt and SubToFull. When from carries no
// full sequences, to is left with none. The domain table is not copied
// (CopyDomainsCMSA does that). Both alignments must have the same number of
// sequences (assertion).
void CopyFullSeqCMSA(cma_typ to, cma_typ from);

// Releases the full set with its sequences, the three arrays and the domain
// table; all become null. Safe on an alignment without full sequences.
void NilFullSeqCMSA(cma_typ cma);

//======================== Queries ========================
// Each needs an alignment carrying full sequences ("cma && cma->FullSeq");
// an index out of range fails an assertion.

// The repeat-count array [1..F], owned by the alignment.
UInt2 *FullRptsCMSA(cma_typ cma);
// Number of sub-sequences of full sequence sq (1 <= sq <= F).
Int4 FullRptsCMSA(Int4 sq, cma_typ cma);

// The first-repeat array [1..F], owned by the alignment: FirstRpt[f] is the
// first sub-sequence of full sequence f, 0 when f has none.
Int4 *FirstRptFullCMSA(cma_typ cma);
// A new first-repeat array [1..F] (F + 2 slots) computed from FullRpts; the
// caller frees it with FreeZ.
Int4 *first_rpt_full_cmsa(cma_typ cma);

// Full sequence that sub-sequence sq comes from (1 <= sq <= N). Asserts
// "cma->SubToFull != 0" and "sq > 0 && sq <= N".
Int4 SubToFullCMSA(Int4 sq, cma_typ cma);

// Which repeat of its full sequence sub-sequence sq is (1 for the first);
// 0 for sq = 0 on any alignment. Other sq need full sequences and
// 1 <= sq <= N.
Int4 RptNumCMSA(Int4 sq, cma_typ cma);

#endif
