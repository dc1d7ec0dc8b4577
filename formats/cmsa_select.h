// cmsa_select.h - choosing the sequences of an alignment to write (the best
// scoring ones, the repeats of proteins with enough close repeats, those
// scoring well in every block, one representative per cluster, the two
// halves of a split), writing sets of its sequences as FASTA, ordering its
// sequences by similarity to the first, and column statistics.
//
// Sequences are 1..N, blocks 1..B, block columns 1..length. Skip arrays are
// 1-based over the sequences (char; non-zero leaves the sequence out).
// Sets hold sequence numbers (elements 1..N). The .cma writers here write a
// one-block alignment with PutSelectOneCMSA and others with PutSelectCMSA0
// without consensus (cmsa_put.h), and so share their rules: each aligned
// sequence gets a gapped form first, and every sequence written must hold a
// site of every block. Writers take an open stream and leave it open.
//
// Repeats of one protein are consecutive sequences with the same identifier
// (the first word of the description, compared on at most 200 characters);
// each run is one protein, numbered 1, 2, ... in order. True positions are
// positions in the true sequence plus its offset; a site's true end is the
// true position of its last column.
//
// One alignment belongs to one thread: the writers change its gapped forms
// and the likelihoods take sites out of their models and put them back.
#ifndef CMSA_SELECT_H
#define CMSA_SELECT_H
#include <cstdio>
#include <vector>

#include "alignment/cmsa.h"
#include "alignment/cmsa_diversity.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

//======================== Selections written as .cma text ========================

// Writes the Num sequences with the highest sum over the blocks of
// GetProbCMSA (a sum that is not finite counts as -99999999999999.9; among
// equal sums a 4-ary heap decides). With keep_first non-zero sequence 1 is
// always written and counts toward Num. Num less the kept first must be at
// least 1 (assertion). Every sequence must be aligned (GetProbCMSA's error).
void PutBestCMSA(FILE *fp, Int4 Num, char keep_first, cma_typ cma);

// Writes the repeats of the proteins that have at least min_rpts repeats
// next to a close one: repeat j of a protein is close when its site's true
// start lies at most max_gap past the true end of the previous repeat's site;
// a repeat counts when it, or the next repeat of its protein, is close. Other
// proteins are left out. A multi-block alignment ends the run with
// "PutGoodRptsCMSA( ) input error", a sequence without a site with
// "PutGoodRptsCMSA( ) input error: sequence %d holds no site" (exit 1).
void PutGoodRptsCMSA(FILE *fp, Int4 min_rpts, Int4 max_gap, cma_typ cma);

// Writes the sequences whose GetGappedProbCMSA is at least cutoff in every
// block; each other sequence goes to the standard output as a FASTA record
// of its true sequence (PutSeqSetE) instead.
void PutGoodSeqsCMSA(FILE *fp, cma_typ cma, double cutoff);
// PutGoodSeqsCMSA into the file name plus ".cma" (OpenFileSuffix ends the
// run when it cannot be opened).
void WriteGoodSeqsCMSA(const char *name, cma_typ cma, double cutoff);

// New skip array (N + 2 entries, free with FreeZ) keeping one representative
// per cluster of similar sequences. Sequences are joined (single linkage)
// when the share of all block columns at which their working-set codes agree
// (code 0 included), in percent rounded down, is at least percent_ident. A negative percent_ident
// stands for its absolute value and keeps sequence 1 in a cluster of its own.
// Each cluster keeps its member of highest GetTotalProbCMSA (its root first,
// then a strictly higher member in sequence order); every sequence must be
// aligned. *nkept receives the number of clusters. With fp non-null, every
// 1000th sequence compared writes "\r%.1f" (percent done) to the standard
// error; fp itself is not written. |percent_ident| must lie in 1..100
// (assertion). Time grows with N squared times the total block length.
char *RtnRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *nkept, cma_typ cma);
// Writes the representatives of RtnRepSetCMSA (without progress) to fp.
void PutRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *nkept, cma_typ cma);
// The same with progress (see RtnRepSetCMSA) for a non-null fpprogress; the
// alignment goes to fpout.
void PutRepSetCMSA(FILE *fpprogress, FILE *fpout, Int4 percent_ident, Int4 *nkept, cma_typ cma);

// Writes the members of set to fpin and the other sequences to fpout; either
// stream may be null (nothing written there). With name_in (name_out) non-
// null the alignment is renamed to it for that text; the alignment's own name
// comes back afterwards. Names of any length are taken (the header cuts what
// the reader could not hold).
void PutSplitCMSA(FILE *fpin, FILE *fpout, const char *name_in, const char *name_out, set_typ set,
                  cma_typ cma);
void PutSplitCMSA(FILE *fpin, FILE *fpout, set_typ set, cma_typ cma);

//======================== Sequence sets as FASTA ========================

// Writes the true sequences of the members of set that are not in leave_out
// (may be null) as FASTA records, then an empty line, into the file name plus
// ".set%d" with number, or ".set%di" with its absolute value when number is
// negative (".set-3" is never made). The file is opened with OpenFileSuffix,
// which ends the run when it cannot be opened.
void PutSetFileCMSA(const char *name, Int4 number, set_typ leave_out, set_typ set, cma_typ cma);
// Writes the true sequences of the members of set as FASTA records.
void PutSetSeqsCMSA(FILE *fp, set_typ set, cma_typ cma);

//======================== Order by similarity ========================

// New list (N + 2 entries, free with FreeZ) for PutSelectOneCMSA: entry 1 is
// 1, entries 2..N the other sequences by decreasing score against sequence
// 1, entry N + 1 is 0 (entry 0 is 0 too). A score sums over every block
// column the alphabet's score of sequence 1's working-set code against the
// other's, columns where sequence 1 has code 0 left out; among equal scores
// a 4-ary heap decides.
Int4 *SortByQueryOneCMSA(cma_typ cma);

//======================== Column statistics ========================

// Mean relative entropy per block column of the sequences not left out:
// sum over codes 1..n present of p ln(p / f), f the true set's frequency.
// The sum over the columns is divided by the total block length, inactive
// columns included; a column without residues adds 0 and an alignment where
// nothing is counted gives 0. Pass a null skip as (char *)nullptr.
double AveRelEntropyCMSA(char *skip, cma_typ cma);
// The same over the members of set.
double AveRelEntropyCMSA(set_typ set, cma_typ cma);

// 100 times the mean of the alphabet's score of codes[p] against the
// working-set code at position p (from the sequence's start, not from its
// site) of each member of set, over p = 1..block length within the sequence
// and positions whose code is not 0; 0 when nothing is counted. codes holds
// codes[1..block length]. One block (assertion).
double AvePercentIdentityCMSA(set_typ set, unsigned char *codes, cma_typ cma);

// Mean number of residue kinds (codes 1..n) per block column of the listed
// sequences, sqid[1..] ended by 0 (working-set codes from each sequence's
// site; a sequence without a site adds none). One block; sqid must be given
// (assertions "sqid" and "nBlksCMSA(cma) == 1"). Agrees with the skip form in
// cmsa_diversity.h over the same sequences.
double ResidueDiversityCMSA(Int4 *sqid, cma_typ cma);
// The same over the sequences outside set, or inside it. The not-in-set form
// takes at most 9999 sequences: a larger alignment ends the run with
// "ResidueDiversityCMSA() limit exceeeded" (exit 1).
double ResidueDiversityNotInSetCMSA(set_typ set, cma_typ cma);
double ResidueDiversityInSetCMSA(set_typ set, cma_typ cma);
// The skip form over the members of set, with the same 9999-sequence limit
// and message.
double ResidueDiversitySkipSetCMSA(set_typ set, cma_typ cma);

//======================== Repeats ========================

// Protein number (1, 2, ...) of every sequence at [1..N] (entry 0 is 0), as
// described above; shared with the repeat listings.
std::vector<Int4> RepeatProteinsCMSA(cma_typ cma);

// True start and true end of sequence s's first site of block 1 (one-block
// alignments); a sequence without one ends the run with "<who>( ) input
// error: sequence %d holds no site".
void TrueSiteSpanCMSA(Int4 s, Int4 *start, Int4 *end, const char *who, cma_typ cma);

#endif
