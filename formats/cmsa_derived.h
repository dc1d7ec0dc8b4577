// cmsa_derived.h - new alignments, sets and values derived from an
// alignment: a representative subset of its sequences (the purge of a run),
// the alignment with its consensus as first sequence (the final output),
// simulated and shuffled alignments, random .cma texts and an alignment
// with random sequences added, the alignment cut to the span of its first
// sequence, an indel penalty from its transition counts, and a residue
// table of its blocks.
//
// Sequences are 1..N, block columns 1..length. Alignments returned own a new
// true sequence set (free them with TotalNilCMSA); sets are freed with
// NilSet, arrays with FreeZ. Derivations through text use anonymous
// temporary files; one that cannot be made or written ends the run with
// "<function>( ) cannot open (write) a temporary file in <dir>: <reason>"
// (exit status 1; afnio.h). Functions that draw use
// Random() (the shared generator, or the calling thread's). One alignment
// belongs to one thread.
#ifndef CMSA_DERIVED_H
#define CMSA_DERIVED_H
#include <cstdint>
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/dsets.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

//======================== Representative sets ========================

// New array (total columns + 3 entries, FreeZ) holding at 1..total the
// column numbers of all blocks (numbered on over the blocks) by decreasing
// residue entropy, -sum p ln p over codes 1..n with p = count / (sequences
// with a residue code 1..n there); code 0 (X or a deletion) is not counted.
// Counts over the members of set (elements 1..N), all sequences when set is
// null. Equal entropies come in the order a 4-ary heap gives them.
Int4 *SortColsByEntropyCMSA(set_typ set, cma_typ cma);

// Single-linkage joins of the members a < b of set within from..to (1..N of
// the returned disjoint sets, N = to): pairs already in one set are not
// compared; others compare rows[a] and rows[b] over words + 1 64-bit words,
// counting differing bytes and giving up once the count exceeds
// max_mismatch; a pair within max_mismatch is joined and edges[a] and
// edges[b] grow by one. So edges counts joins, not all similar pairs. rows
// (1..to, null for non-members) and edges (1..to, zeroed by the caller) are
// the caller's. Returns new disjoint sets over 1..to (NilDSets).
ds_type ClusterBlkAln(Int4 from, Int4 to, Int4 words, Int4 max_mismatch, set_typ set,
                      Int4 *edges, uint64_t **rows);

// New set (set's size, NilSet) of representatives of the members of set
// (elements 1..N) of a one-block alignment (assertion "nblk == 1"): members
// whose residue letters differ at no more than
// floor((100 - percent_ident) / 100 x columns) columns are joined
// (single linkage; a deletion reads as the letter of code 0, equal to X);
// each joined set is represented by its root unless a member has strictly
// more joins (edges), the first such member in sequence order winning ties.
// percent_ident must lie in 0..100 (assertion). With fp (may be null) the
// word count and mismatch limit, then histograms of the edges, the set
// sizes, the sequences per set and the edge differences are written there.
// Memory grows linearly with N.
set_typ RtnFastRepSetCMSA(FILE *fp, Int4 percent_ident, set_typ set, cma_typ cma);

//======================== Consensus ========================

// New alignment: cma (one block, else "AddConsensusCMSA( ) input error",
// exit status 1) with the consensus of its block as first sequence, whose
// defline carries name (may be null) after its identifier. The other records
// follow in order; the alignment keeps cma's name (made readable by the
// writer), takes the consensus text's gap values and loses full sequences.
// The block needs at least 3 columns (the reader's limit).
cma_typ AddConsensusCMSA(cma_typ cma, const char *name);

//======================== Simulated and shuffled alignments ========================

// New one-block alignment over EList[1..N], all of equal length L (assertion
// "Len == ((EList[n])->n)"), as the set "simulated": its true set takes the
// sequences and frees the array EList (made with NewZ, as by Array2SeqSet).
// Gap open 10, extend 5, pernats 5.0, no flanks, every column active (L >= 3),
// each sequence's site at position 1 with its residues counted into the
// block model, so the alignment can be edited and written like any other.
cma_typ SimSeqToCMSA(e_type *EList, Int4 N, a_type A);

// SimSeqToCMSA of a copy of seq (seq stays the caller's); the alignment's
// sequence sets are then named name.
cma_typ OneSeqToCMSA(e_type seq, const char *name, a_type A);

// New SimSeqToCMSA alignment of one new sequence per sequence of cma (one
// block, assertion "(((((cma))->sites))->ntyp) == 1"), each of the block's
// length L holding that sequence's residues in the block columns (code 0 at
// deletions) and its description. fraction <= 0: unchanged; fraction >= 1: a
// random sequence drawn from the true set's residue frequencies; otherwise
// the positions holding a residue code other than 0 are visited in random
// order and take the residue of such a random sequence until the number
// replaced divided by L reaches fraction.
cma_typ ShuffleSeqCMSA(double fraction, cma_typ cma);

// For every column c of a one-block alignment (assertion as above), deals
// the residues of all N sequences at c out to the sequences in random order,
// writing each into its real sequence at the true position of gapped
// position c (the column's own position when every site starts at 1, as in
// SimSeqToCMSA alignments). Only the real sequences change; gapped working
// sequences and residue counts stay as they were.
void ShuffleColumnsCMA(cma_typ cma);

// Writes N random sequences of length L as a one-block .cma text named
// "Random(N)" (level 0, go=19, gx=2, pn=5.0, no flanks, every column
// active), records "Random1" .. "RandomN" with the tag "{<simulated(S)>}".
// Residues are drawn with Random() from freq[1..A->n] (code 0 is ignored)
// normalised by their sum: a draw u in [0, 1] takes the first code of
// non-zero frequency whose cumulative share reaches u, else the last such
// code, so X is never written. Frequencies 1..n summing to 0 (or less) end
// the run with "PutRandomCMA( ) input error: residue frequencies sum to 0"
// (exit 1). The text reads back only for L >= 3 (the reader's limit).
void PutRandomCMA(FILE *fp, double *freq, Int4 L, Int4 N, a_type A);

// New alignment of the one-block alignment cma's sequences (names, sites,
// inactive columns, name, level and gap values as in cma) followed by n
// random sequences "Random1" .. "Randomn" of its block length, drawn from
// the built-in protein background (kProteinBackground, scoring/smatrix.h)
// taken letter by letter for the alphabet of cma's true set. The random
// sequences alone, as a new alignment, go to *rnd. Both pass through
// anonymous temporary files ("AddRandomSeqsCMSA( ) cannot open (write) a
// temporary file in <dir>: <reason>" when one cannot be made or written).
// Both own new true sets (TotalNilCMSA). More than one block fails the
// merged writer's assertion.
cma_typ AddRandomSeqsCMSA(cma_typ cma, Int4 n, cma_typ *rnd);
// The same without out-argument: the random alignment is freed.
cma_typ AddRandomSeqsCMSA(cma_typ cma, Int4 n);

//======================== Overhangs ========================

// New one-block alignment of every sequence of cma cut to the span of the
// first sequence: the alignment as gapped FASTA, every letter position of
// the first sequence a column. Each sequence's offset grows by its letters
// before the span; letters under a column are upper case, others lower
// case. With x_ends a leading and a trailing "-" or "." of each sequence line
// become "X". Errors (exit status 1): "RemoveOverhangsCMSA(): sequence too
// long!!!" (a line over 1,000,000 characters), "Input error 1" (sequence
// text before the first defline), "Input error 2 ('%c')" (a character of the
// first sequence neither a letter nor "-" or "."), "Input error 3" (a
// sequence line whose length differs from the first's, or a defline without
// one). The first sequence needs at least 3 letters (the reader's limit).
cma_typ RemoveOverhangsCMSA(cma_typ cma, BooLean x_ends);

//======================== Indel penalty ========================

// Log-probability (natural log) of the transition counts inside the blocks
// summed over all sequences: Dirichlet-multinomial marginals of the match
// (prior 10, 10, 9980), insert (20, 80) and delete (50, 50) transitions. The
// gapped set must hold gaps (assertion "gss->Gapped()") and every sequence a
// site of every block (assertion). With fp non-null the counts and the value
// are reported on the standard output and standard error (fp itself is not
// written). No random number is drawn.
double HMM_PenaltyCMA(FILE *fp, cma_typ cma);

//======================== Residue table ========================

// Writes the aligned residues of every block as a table: a header row (block
// 1: each sequence's name cut to five characters, "%-5s "; later blocks
// "mtf%d " per sequence), then one row per position of the block, each
// sequence's letter with its running residue number ("%c%-4d ") or "-     "
// for a deletion; an insert position shows the inserted (lower-case)
// residues and "." fillers, in a one-block alignment only where more than
// two sequences hold a residue (the running numbers advance silently
// otherwise); an empty line ends each block. The alignment goes through its
// block-alignment text (PutAsSMACMSA, ReadSMA), which it must be able to
// take (see sma_put.h). At most 100 sequences (assertion "N <= 100"). A
// temporary file that cannot be made or written ends the run with
// "PutTableOfCMSA( ) cannot open (write) a temporary file in <dir>:
// <reason>", a text that does not read back with
// "PutTableOfCMSA( ) input error: alignment text unreadable" (exit status 1).
void PutTableOfCMSA(FILE *fp, cma_typ cma);

#endif
