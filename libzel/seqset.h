// seqset.h - sets of sequences: the members 1..nent with their joint residue
// counts and frequencies, lengths, SEG flag and indel penalty; makers from
// FASTA files and arrays, editing, shuffles, queries and printers.
//
// A set owns its name, its member array, its members, counts and freq; the
// alphabet is not owned. Every operation that changes the members keeps
// counts, total, max_len, min_len and freq (= counts / total) in step.
// Residue codes of members must lie in 0..A->n + 1 (n + 1 is the gap code
// that gapped working sequences may carry; it is counted like any other code).
//
// Set-level errors write "Seq_Set: <message>" and a newline to the standard
// error and end the run with status 1 (seqset_error).
//
// A set has no lock: one thread at a time. SEGSeqSet, SeqSet_SEG and
// ReplaceSeqSet on a SEG-masked set use the SEG module's process-wide state and
// must not run in two threads at once.
#ifndef SEQSET_H
#define SEQSET_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

const Int4 MAX_NUMBER_SEQS = 20000000;         // sequences per set
const Int4 MAX_NUMBER_RESIDUES = 2000000000;   // residues of all members together

typedef struct seqset_type {
    char   *name;           // name of the set; the readers store the file name
    e_type *seqs;           // members at seqs[1..nent]; seqs[0] holds nothing
    Int4    nent;           // number of members
    Int4    max_len;        // length of the longest member
    Int4    max_nent;       // limit of the file readers (MAX_NUMBER_SEQS); 0 for copies
    Int4    min_len;        // length of the shortest member (0 for an empty set)
    BooLean seg_masked;     // TRUE once every member has been SEG-masked
    Int4   *counts;         // counts[0..n+1]: residue codes over all members (of S, not X)
    Int4    total;          // residues of all members, at most MAX_NUMBER_RESIDUES
    double *freq;           // freq[0..n+1] = counts / total (0 when total is 0)
    a_type  A;              // alphabet, not owned
    double  indel_penalty;  // 0 until set
} *ss_type;

//============================ Makers ============================
// Each returns a new set that the caller releases with NilSeqSet.

// Set of the sequences EList[1..N] named name (copied). The set takes the
// sequences (their ids stay as they are) and frees EList itself with FreeZ,
// so EList must come from NewZ/ReNewZ (as ReadFastaSeqs' arrays do).
// Asserts N > 0; more than MAX_NUMBER_SEQS ends the run with "greater than
// 20000000 sequences in input file" and "too many sequences; reset
// MAX_NUMBER_SEQS"; more than MAX_NUMBER_RESIDUES residues with
// "MAX_NUMBER_RESIDUES overflow error. (exiting...)".
ss_type Array2SeqSet(e_type *EList, Int4 N, const char *name, a_type A);

// Reads the FASTA file filename in two passes (SeqSetFile); the members are
// numbered 1..nent. SeqSet1 is the same reader.
ss_type SeqSet(const char *filename, a_type A);
ss_type SeqSet1(const char *filename, a_type A);
// SeqSet, then SEGSeqSet.
ss_type SeqSet_SEG(const char *filename, a_type A);

// Two-pass reader: the first pass checks the file and records every length,
// the second reads each record with ReadSeq at its exact length. Only letters,
// '-' (each one warned about, read as X) and white space may stand in
// residue lines. Errors: "Could not open file \"%s\": <reason>" and, when
// it does not exist, "File does not exist!"; "no sequences in input file."; "seq %d: illegal character -> %c"
// with the rest of the word and "input file error - fatal."; too many
// sequences or residues as in Array2SeqSet; ReadSeq's own errors.
ss_type SeqSetFile(const char *filename, a_type A);

// The same two passes on the open stream fp, which is rewound between them and
// left open (positioned after the last record); the set is named "temp_file".
ss_type ReadSeqSetFP(FILE *fp, a_type A);

// One-pass reader of filename: records are read with ReadSeqStrII into a code
// buffer of capacity + 2 bytes, so a record may hold at most capacity - 2
// residues ("input sequence too long" otherwise). Members are numbered 1..nent.
// A file without a record (empty, or blank lines only) ends the run with
// "Seq_Set: no sequences in input file."; opening errors as in SeqSetFile.
ss_type MakeSeqSet(const char *filename, Int4 capacity, a_type A);

// One-member set holding a CopySeq of E, named name (copied).
ss_type Seq2SeqSet(const char *name, e_type E, a_type A);

// Deep copy: name, members (CopySeq), counts, freq, total, lengths, alphabet,
// SEG flag and indel penalty; max_nent is 0.
ss_type CopySeqSet(ss_type P);

// Set of the members of P1 and P2 (those with id 0 are left out), passed as
// FASTA through an anonymous temporary file and read back with ReadSeqSetFP:
// new copies numbered 1..N in a set named "temp_file" over P1's alphabet.
// No member left ends the run with "no sequences in input file."; a
// temporary file that cannot be made with "MergeSeqSets( ): could not open a
// temporary file: <reason>", one that cannot be written as RewindTmpFile
// (afnio.h) says.
ss_type MergeSeqSets(ss_type P1, ss_type P2);

//============================ Release and editing ============================

// Releases the members, the name, the member array, counts, freq and the
// record; null is a no-op.
void NilSeqSet(ss_type P);
// Releases the name, counts, freq and the record and returns the member array
// (members at 1..nent, still owned by the array); the caller releases each
// member with NilSeq and the array with FreeZ.
e_type *NilSeqSetKeepSeqs(ss_type P);

// Replaces the name by a copy of name.
void ReNameSeqSet(const char *name, ss_type P);
// Stores the indel penalty.
void SetIndelPenaltySeqSet(double penalty, ss_type P);

// Unless P is already SEG-masked: marks it masked and masks every member of
// nonzero length with SEGMaskSeq(17, 100, E, A, 2.2, 2.5). Then recomputes
// freq from counts. Returns P.
ss_type SEGSeqSet(ss_type P);

// Puts E (the set takes it) in place of member i and returns the old member,
// which the caller now owns. E is SEG-masked first when the set is. i outside
// 1..nent returns null and changes nothing.
e_type ReplaceSeqSet(Int4 i, e_type E, ss_type P);

// Appends a CopySeq of E as member nent + 1 with id nent + 1.
void AddSeqSeqSet(e_type E, ss_type P);
// Releases member i (1..nent: assertion) and moves the later members down.
void RmSeqSeqSet(Int4 i, ss_type P);
// Releases every member whose masked view equals E's (IdentXSeqs); the last
// member moves into each freed slot, so the order changes.
void RmSeqsLikeSeqSet(e_type E, ss_type P);

// Sets the id of every member to its index.
void ReNumberSeqSet(ss_type P);
// ReverseSeq of every member.
void ReverseSeqSet(ss_type P);
// ShuffleSeq of every member (Random()), then ids become indices.
void ShuffleSeqSet(ss_type P);
// Random permutation of all residues of all members together (Random() keys
// in a 4-ary heap); lengths and counts stay; ids become indices. The masked
// views are left as they are. An inconsistent heap ends the run with
// "shuffleSeqSet2 error".
void shuffleSeqSet2(ss_type P);

// Recomputes freq from counts (allocating it when missing).
void FreqSeqSet(ss_type P);

// Writes "Seq_Set: <message>" and a newline to the standard error and exits 1.
[[noreturn]] void seqset_error(const char *message);

//============================ Queries ============================

// TRUE if the identifier of some member (StrSeqID, at most 100 characters)
// equals id in its first 100 characters.
BooLean IsSeqIDInSeqSet(ss_type P, const char *id);
// Returns a new array [1..P->nent] (P->nent + 2 bytes; free with FreeZ): 1
// where the member's identifier (first 100 characters) is also that of a
// member of Q, else 0.
char *FlagSharedIDsSeqSet(ss_type P, ss_type Q);
// TRUE if some member has the same length and masked residues as E.
BooLean InSeqSetX(e_type E, ss_type P);
// Returns a new array of the member lengths at 1..nent (nent + 2 entries);
// free with FreeZ.
Int4 *LengthsSeqSet(ss_type P);
// total / nent rounded up (0 for an empty set).
Int4 MeanLenSeqSet(ss_type P);
// Entropy of the residue composition (codes 1..n) in bits.
double EntropySeqSet(ss_type P);
// 1.4427 times the sum over codes 1..n with counts > 0 of counts * ln(freq).
double LogProbSeqSet(ss_type P);
// Opens the file named by the set's name for reading; failure as in
// SeqSetFile. The caller closes it.
FILE *FileSeqSet(ss_type P);

//============================ Printers ============================
// All write to the open stream fp and leave it open.

// Every member with nonzero id as a FASTA record (PutFastaSeq), then "\n\n".
void PutSeqSetEs(FILE *fp, ss_type P);
// Member i as a FASTA record when 1 <= i <= nent; otherwise nothing.
void PutSeqSetE(FILE *fp, Int4 i, ss_type P);
// k > 0: every member without its first k residues; k < 0: without its last
// -k residues (PutSeqRegion records); k = 0: PutSeqSetEs.
void PutTrimmedSeqSet(FILE *fp, Int4 k, ss_type P);
// For every member with nonzero id "#%-3d " and its tagged description line;
// then "\n\n".
void PutSeqSetPIDs(FILE *fp, ss_type P);
// Name, size, SEG flag, length range, indel penalty and total residues.
void PutSeqSet(FILE *fp, ss_type P);
// Count and frequency of each code 0..n, then the totals.
void PutCompositionSeqSet(FILE *fp, ss_type P);
// Histogram of the member lengths (bins of 10, width 60).
void PutLengthsSeqSet(FILE *fp, ss_type P);

#endif
