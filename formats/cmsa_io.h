// cmsa_io.h - the .cma text of an alignment and its reader: one alignment or
// a stream of several, from a stream or a file name, with the raw column
// marks of one-block alignments on request.
//
// One alignment in the text, in order:
//   [<FullSeqs(F)={len(rpts),...};  F FASTA records  >.  [<Domains(..)= ... >.]]
//   [level_(blocks)=name(records){go=%d,gx=%d,pn=%.1f,lf=%d,rf=%d}:      (or
//       ...};BPPS=(%c,%d,%d:%.4f): with the BPPS values)
//   (len)marks                      one line per block; * active, . inactive,
//                                   ! active pattern column, ^ inactive
//   [$0= consensus record]  $1= ... $N= sequence records
//   _level].
//
// Limits: the header line holds at most 999 characters with its newline (the
// name is read up to the first "(" and may use the rest of the line);
// full-sequence lengths and repeat counts lie in 1..65535; at most 125 blocks.
//
// Errors: a malformed alignment ends the run with status 1, as
// "ReadCMSA( ) input error: <what>" unless a lower reader (records, FASTA,
// domains, full-sequence mapping) reports it first. Nothing is allocated from
// a count in the file before the data it counts has been read.
//
// Threads: no shared state; threads may read different streams at once.
#ifndef CMSA_IO_H
#define CMSA_IO_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

// Longest header line the reader takes, its newline included.
constexpr Int4 kMaxCMSAHeader = 999;

// Reads the next alignment of fp under A (not null: assertion "A != __null").
// Returns a new alignment that owns a new true sequence set (free it with
// TotalNilCMSA), or null at the end of input or when the next line does not
// parse as a header (no message). With status null any number of blocks is
// read; otherwise the alignment must have one block ("Fatal error: input
// alignment is block based!", exit 1) and *status receives a new string
// (FreeZ) whose characters 1..length are the block's marks as read, character
// 0 a blank. A missing end marker ends the run with "ReadCMSA(): cma input
// error"; a differing end level only warns. fp stays open, after the
// alignment and the white space that follows it.
cma_typ ReadCMSA(FILE *fp, char **status, a_type A);

// ReadCMSA without a status string.
cma_typ ReadOneCMSA(FILE *fp, a_type A);

// Opens the file of exactly that name (OpenFileSuffix with no suffix ends the
// run when it cannot be opened), reads one alignment and closes the file.
// Returns the alignment or null.
cma_typ ReadCMSAFile(const char *name, a_type A);

// Reads alignments until ReadOneCMSA gives null; *N receives their number.
// Returns a new array (FreeZ) of N + 3 entries holding them at 1..N in file
// order, the other entries null; the caller owns the alignments too.
cma_typ *MultiReadCMSA(FILE *fp, Int4 *N, a_type A);

// With status null exactly MultiReadCMSA. Otherwise every alignment is read
// with its mark string (each must have one block) and *status receives a new
// array (FreeZ) of N + 3 entries holding the mark strings at 1..N.
cma_typ *MultiReadWithStatusCMSA(FILE *fp, Int4 *N, char ***status, a_type A);

#endif
