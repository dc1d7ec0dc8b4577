// cmsa_likelihood.h - statistics read from an alignment without changing it:
// leave-one-out likelihoods of one sequence's sites, residue counts of the
// field a block may move in, block consensus sequences, per-column residue
// counts and frequencies, a score matrix from one site and the score of a
// sequence against the alignment with affine gap costs.
//
// Every result is new and belongs to the caller; nothing is cached in the
// alignment. Block columns are 1..length of the block; inside a column,
// residue codes run 0..nA (nA the alphabet's letter count, code 0 = X,
// counted like any other code). Likelihood values are base-10 logarithms.
//
// Threads: the likelihood functions take a site out of its block model and
// put it back during the call, so the alignment must not be read meanwhile;
// an alignment belongs to one thread.
#ifndef CMSA_LIKELIHOOD_H
#define CMSA_LIKELIHOOD_H
#include "alignment/cmsa.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

//======================== Leave-one-out likelihoods ========================
// log10 of the likelihood ratio of n's site of block t (its first start in
// the gapped working sequence) against the background, computed with that
// site taken out of block model t; the site is put back, so every count is
// as before on return. A ratio of 0 gives -infinity (-HUGE_VAL): callers that
// sum these values must expect a non-finite sum. n outside 1..N (of the
// gapped working set), t outside 1..ntyp, or n without a site of t prints
// "GetProbCMSA( ) input error" and exits with status 1.
double GetProbCMSA(Int4 t, Int4 n, cma_typ cma);

// GetProbCMSA less, when the set is gapped and the site holds deletions or
// insertions, the site's indel penalty in log10 units
// (gss_typ::LogIndelPenalty). Fails as GetProbCMSA.
double GetGappedProbCMSA(Int4 t, Int4 n, cma_typ cma);

// Sum of GetProbCMSA(t, n) over the blocks; 0 without blocks. Asserts 1 <= n
// <= N and (with blocks) that n is aligned.
double GetTotalProbCMSA(Int4 n, cma_typ cma);

// Sum of GetGappedProbCMSA(t, n) over the blocks; 0 without blocks. Asserts
// 1 <= n <= N.
double GetTotalGappedProbCMSA(Int4 n, cma_typ cma);

//======================== Field counts ========================
// New array of nA + 2 counts (codes 0..nA+1, FreeZ) of the residues in the
// field of block t: the gapped positions from the end of block t - 1 (or 1)
// up to the position before the start of block t + 1 (or before the last
// position of the sequence). len[1..N] receives each sequence's field length
// (one more than the number of positions counted). With one block: the counts
// of the whole gapped working set and the gapped sequence lengths. With more
// blocks, a sequence without exactly one site of t and of each neighbour
// prints "CntsFieldCMSA( ) error" and exits with status 1. t must lie in
// 1..ntyp (assertion).
Int4 *CntsFieldCMSA(Int4 t, Int4 *len, cma_typ cma);

//======================== Consensus ========================
// New string (FreeZ) from index 1, index 0 holding 0: for every column of
// every block in order, the letter of the code 1..nA with the largest count
// (ties to the lower code; the letter of code 0 when all are 0); ends with 0.
// Without blocks the string is empty.
char *ConsensusSeqStrCMSA(cma_typ cma);

// New sequence (NilSeq) "consensus seq", id 1, of ConsensusSeqStrCMSA.
e_type MkConsensusSeqCMSA(cma_typ cma);

// New 0-based string (FreeZ) of block t's length, ended by 0: per column the
// code r = 1..nA maximising count[r] / m / f_r (f_r the frequency of r in the
// gapped working set, 0 scoring 0; m the number of members of set, N when
// set is null), lower code on ties, code 0 when nothing is above 0. Counts
// over the members of set (elements 1..N), or over all sequences when null.
// Asserts 1 <= t <= ntyp.
char *ConsensusSeqCMSA(Int4 t, set_typ set, cma_typ cma);

// New sequence (NilSeq) "consensus seq", id 1, of ConsensusSeqCMSA(1, set).
// One-block alignments only (assertion).
e_type MkConsensusCMSA(set_typ set, cma_typ cma);

//======================== Column frequencies ========================
// Each asserts 1 <= t <= ntyp and returns a new array of length + 3 row
// slots whose rows 1..length (nA + 3 entries each) hold f[i][r] =
// count[i][r] / m for r = 0..nA. When no sequence is counted (m = 0) every
// frequency is 0. Rows and arrays are freed with FreeZ.

// Counts over the members of set (m = its cardinality), or over all
// sequences (m = N) when set is null. *counts receives the new array of count
// rows (nA + 2 codes each, length + 3 slots).
double **ColResFreqsCMSA(Int4 t, set_typ set, Int4 ***counts, cma_typ cma);
// Counts over the sequences n with skip[n] == 0 (m = N minus the flagged
// ones); over all sequences (m = N) when skip is null. Pass a null skip as
// (char *)nullptr: a bare nullptr matches both forms.
double **ColResFreqsCMSA(Int4 t, char *skip, Int4 ***counts, cma_typ cma);
// The skip form without skip, the counts freed.
double **ColResFreqsOnlyCMSA(Int4 t, cma_typ cma);
// The skip form, the counts freed.
double **ColResFreqsOnlySkipCMSA(Int4 t, char *skip, cma_typ cma);
// The skip form without skip; *dcounts receives the counts as new double
// rows (nA + 3 entries each, length + 3 row slots).
double **ColResFreqsDblCntsCMSA(Int4 t, double ***dcounts, cma_typ cma);
// As ColResFreqsDblCntsCMSA over the sequences not flagged in skip.
double **ColResFreqsDblCntsSubCMSA(Int4 t, char *skip, double ***dcounts, cma_typ cma);

//======================== Other block statistics ========================
// New array (FreeZ) of length + 3 floats: information in bits of each column
// of block model t, -1 for an inactive one. Asserts 1 <= t <= ntyp.
float *InfoColsCMSA(Int4 t, cma_typ cma);

// New score matrix (NilSMatrix) of block t's length over the alphabet, with
// the working set's frequencies as background: column i scores code r with
// the alphabet's score of n's residue at column i against r. Asserts t in
// 1..ntyp, n in 1..N and that n holds a site of t.
smatrix_type *SiteSMatrixCMSA(Int4 t, Int4 n, cma_typ cma);

// Score of sequence n of a one-block alignment against E (E->n equal to the
// block length, asserted with the one block) with affine gap costs. Column j
// scores E's residue against n's; when the set is gapped a deleted column
// costs open + extend after a match, extend after a deletion and nothing
// as the very first column (a leading run costs one extend per column after
// its first), an insertion of k residues after column j costs
// open + k * extend, and a trailing run of deletions gets open and its
// extends back. 0 when n lies outside 1..N or holds no site.
Int4 ConsensusScoreCMSA(cma_typ cma, e_type E, Int4 open, Int4 extend, Int4 n);

#endif
