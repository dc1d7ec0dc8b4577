// purge_homologs.h - thinning sequence lists so that no two kept sequences
// are related: every pair is tested against a cut-off (word hits or
// ungapped diagonals), then the sequence with the most remaining relations
// is removed again and again until no two remaining ones are related. Also
// the removal of identical sequences and a clustering of scan hits by
// pairwise word-hit scores.
//
// Relatedness of sequences i < j by method: 'b' or 'B' HitGBlast(j, a
// MakeGBlast(T, i) finder, cutoff) is 1; 'h' FastRelatedSeqs(i, j, cutoff);
// any other letter RelatedSeqs(cutoff, i, j). Method 'B' is quiet (no
// per-row progress, no per-sequence lines).
//
// Removal order: smallest key first, key(i) = length(i) / (2 x longest
// length) - hits(i), hits(i) the relatives of i still present; so the most
// related sequence goes first and, among equally related ones, the shorter.
//
// Messages: "\r%d" per compared row and "\n%d items compared; cutoff %d\n"
// on the standard error; "#%d: %d hits; key = %f\n" on the standard output
// for each related sequence; "%d sequences left after purging\n" on the
// standard error.
#ifndef PURGE_HOMOLOGS_H
#define PURGE_HOMOLOGS_H
#include "libzel/alphabet.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "search/scanheap.h"

// Keep flags of seqs[1..N]: a new array of N + 3 zeroed chars with entry i
// set to 1 for a kept sequence; the caller frees it with FreeZ. With
// keep_first sequence 1 always stays (so every relative of it goes). The
// count kept is tested against min_keep..max_keep: outside, nothing is
// flagged and "0 sequences left after purging" is printed. A cut-off above
// 99998 compares nothing ("0 items compared"). N < 1 ends the run with
// "error in RmHomologs( )".
char *RmHomologsSeqs(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                     Int4 T, Int4 N, e_type *seqs, a_type A);

// Reads the FASTA file with SEG masking and purges it with method 'B':
// above 100 sequences once at cut-off max(cutoff, 500) with word threshold
// 18, then with threshold 11 at cutoff, lowered by step while more than
// max_keep remain and the lowered value is at least 20; when never lowered
// and fewer than min_keep remain, raised by step (cutoff + step is always
// tried, later values only up to 300) until min_keep remain. Writes the
// kept sequences as FASTA to the file named output (replaced) and returns
// their number. A file that cannot be opened ends the run (OpenFileSuffix).
Int4 PurgeSeqSetGBlast(const char *fasta, const char *output, Int4 cutoff, Int4 step,
                       Int4 min_keep, Int4 max_keep, a_type A);

// RmHomologsSeqs over the set's members with its alphabet; writes every
// kept member (PutSeqSetE) to the file named output and returns their
// number (0 when the count fell outside the bounds).
Int4 PurgeSeqSet(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                 ss_type set, const char *output, Int4 T);

// The same purge on the set without the "sequences left" line. When the
// count is below the set's size and within min_keep..max_keep, writes the
// kept members to the file named output and prints "%d sequences put into
// file: '%s'\n" on the standard output. Returns the count.
Int4 RmHomologsSeqSet(Int4 cutoff, char method, Int4 min_keep, Int4 max_keep, char keep_first,
                      ss_type set, const char *output, Int4 T);

// Not available: ends the run with "PurgeScanInfoRpts( ) needs work...".
[[noreturn]] void PurgeScanInfoRpts();

// Clusters the one-repeat hit records of H (DomainsScanHeap with left and
// right flanks) by linking pairs whose highest word-hit score (MatcherGBlast,
// threshold 11) reaches cutoff, prints the "pairwise scores" histogram on
// the standard error, and returns a new 1-based, null-terminated array with
// one sequence per cluster (clusters by increasing root): the member with
// the highest summed block identity to the other members, the first on
// ties. The caller owns the array (FreeZ) and its sequences (NilSeq); every
// hit record is released here.
e_type *ClusterScanHits(Int4 cutoff, Int4 left, Int4 right, snh_typ H, a_type A);

// Removes repeated sequences from seqs[1..] (up to the first null): of
// sequences with equal length and masked residues the first stays and the
// later ones are freed (NilSeq). The kept ones move to entries 1..k in their
// order, the rest become null; returns k (0 when seqs[1] is null).
Int4 RmIdenticalSeqs(e_type *seqs);

#endif
