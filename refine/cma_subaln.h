// cma_subaln.h - sub-alignments and reorderings through the .cma text: an
// alignment restricted to a set of its sequences, an alignment headed by a
// consensus record, an alignment whose sequences are cut to their aligned
// region plus flanks, one alignment's sequences in the order of another's;
// and the repair of a template's operation string so that it spans its
// whole sequence.
//
// The writers give every aligned sequence a gapped form first (as the .cma
// writers do), so they may change the alignment's gapped set, never its
// columns or sites. The round trips write into an anonymous temporary file
// and read one alignment back (a failure to make or write the file ends the
// run with "<function>( ) cannot open (write) a temporary file in <dir>:
// <reason>"); each alignment they return owns a new true set: free it with
// TotalNilCMSA. One alignment belongs to one thread.
#ifndef CMA_SUBALN_H
#define CMA_SUBALN_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// The one-block alignment cma restricted to the members of set (a set over
// more than N elements; members without a site are left out), through its
// .cma text (SubSetToCMSA).
cma_typ RtnOneSetCMSA(set_typ set, cma_typ cma);

// Writes cma as .cma text with csq (may be null) as record 0, then every
// sequence 1..N; returns the number of records (N + 1 with csq, else N).
// csq must be as long as all blocks together (assertion). Full sequences
// come first as their own section; with them a consensus record would make
// text the reader refuses, so csq with full sequences ends the run with
// "PutWithCsqCMSA( ) input error: consensus record not available w/ FullSeq".
// Every sequence must be aligned (assertion on its gapped form).
Int4 PutWithCsqCMSA(FILE *fp, e_type csq, cma_typ cma);

// cma with csq as its first sequence: PutWithCsqCMSA, read back under the
// true set's alphabet.
cma_typ RtnWithCsqCMSA(e_type csq, cma_typ cma);

// Writes cma as .cma text (header flanks lf and rf) with every sequence cut
// to the true positions of its first block column minus lf through its last
// block column plus rf (within the sequence), its operation string cut to
// match. Trace lines for every sequence go to the standard error. A negative
// flank would cut into the aligned region: it ends the run with
// "PutFlankedCMSA( ) input error: negative flank"; a sequence without sites
// ends it with "PutFlankedCMSA( ) input error: sequence %d holds no site".
void PutFlankedCMSA(FILE *fp, Int4 lf, Int4 rf, cma_typ cma);

// A new alignment of B's sequences in the order in which they occur in A
// (matched by identifier, first 40 characters, and identical residues, each
// sequence of B taken once), written by the one-block writer and read back
// under A's alphabet. B must have one block and no more sequences than A
// (assertion "N <= Number"). A sequence of A missing from B is skipped; one
// of B missing from A writes "missing seq. %d", its FASTA record and ends the
// run with "SortByCMA() error 3: missing sequence".
cma_typ SortByCMA(cma_typ A, cma_typ B);

// Op ("E...E") aligns a template to E from residue start. Returns a new
// string (FreeZ) that places the residues before start and after the
// aligned end too, so that its M, m, I and i letters number E's length:
// overhang residues fill leading or trailing deleted columns, the rest
// become insertions. start becomes 1, x and y 0. start below 1 fails the
// assertion "overNt >= 0"; an Op whose residues run past E's end ends the
// run with "FixTmplOperation( ) input error: operation runs past the
// sequence end"; an aligned part whose last residue letter is not 'm' fails
// the assertion "Op[x]=='m'".
char *FixTmplOperation(char *Op, e_type E, Int4 &start, Int4 &x, Int4 &y);

#endif
