// sma.h - the block-alignment text (".msa") and its record: one entry of
// gapless blocks with per-block MAP values and column strings, and per
// sequence and block the aligned residues, site positions and a score.
//
// One entry of the text, in order:
//   //                                         ID   <word>      AC   <word>
//   DE   <one line of printable text>
//   LPR  %.2f.                                 NU   %d blocks; %d columns.
//   SQ   %d sequences.                         then N description lines
//   per block:  BLK  %d: %d residues (%d columns).          (ungapped form)
//          or   BLK  %d: %d residues (%d with gaps; %d columns).  (gapped)
//               MAP  %.1f (%.1f only; %.1f w/o).
//               AL   <column string of "*", ".", "^", "!", "_">
//               per sequence: <residue text> %d-%d <name> %.2f
// "_" marks an insert position (gapped form only); residue texts hold
// upper-case residues, "-" deletions, lower-case inserted residues and "."
// fillers.
//
// Indexing: blocks 1..ntyps, sequences 1..N, block positions 1..block
// length, residue codes 0..A->n of the record's own protein alphabet (code 0
// is X, and also stands for a deletion).
//
// Threads: no shared state; every record owns its alphabet.
#ifndef SMA_H
#define SMA_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

// Widths of the record's text fields, terminating zero included.
constexpr Int4 kSMAIdWidth = 30;
constexpr Int4 kSMAAccWidth = 10;
constexpr Int4 kSMADescrWidth = 104;

typedef struct comultaln_type {
    Int4 *gapped_len;          // [1..ntyps]: gapped length (block length when ungapped)
    char **raw_cols;           // [1..ntyps]: the "AL" string as read, "_" included
    char ***text;              // [1..ntyps][1..N]: residue text as read
    double *freq;              // [0..A->n]: background frequency of each code
    Int4 N;                    // number of sequences
    Int4 ntyps;                // number of blocks
    Int4 total_cols;           // the "NU" line's column count
    char *marked;              // [1..ntyps]: 1 when the column string holds a "^"
    Int4 *len;                 // [1..ntyps]: block length (every aligned position)
    Int4 *ncols;               // [1..ntyps]: active columns
    a_type A;                  // the record's own protein alphabet
    char id[kSMAIdWidth];      // ID text
    char ac[kSMAAccWidth];     // AC text
    char de[kSMADescrWidth];   // DE text
    char **cols;               // [1..ntyps]: column string without "_", one per position
    float *field_map;          // [1..ntyps]: MAP of the block over its field
    float *map_only;           // [1..ntyps]: MAP of the block alone
    float *map_without;        // [1..ntyps]: MAP of the alignment without the block
    float lpr;                 // the "LPR" value
    float **score;             // [1..ntyps][1..N]: score of each residue line
    char **info;               // [1..N]: description line as read, newline included
    char **name;               // [1..N]: name of each sequence (from block 1)
    Int4 **start;              // [1..ntyps][1..N]: first site position
    Int4 **end;                // [1..ntyps][1..N]: last site position
    unsigned char ***seq;      // [1..ntyps][1..N][1..len[t]]: residue codes
    char *keep;                // [1..N]: keep flags of the purge, made on first use; or null
} comultaln_type;
typedef comultaln_type *sma_typ;

// Reads the next entry of fp, which must stand at the entry's "//" line.
// Returns a new record (NilSMA), or null when the entry is rejected (the
// partial record is freed; the lines read stay consumed). Rejected without a
// message: header lines that do not parse (an identifier of 30 or more
// characters, an accession of 10 or more, a DE line of more than 89
// characters or with a non-printable character in its text, a description
// line of more than 989 characters or with a zero byte, a count below 0), a
// wrong block number, a MAP or AL line that does not parse, a column string
// whose length is not the block length. Rejected with a message on the standard error: an
// unreadable NU line ("error: blks=%d; col=%d") and an unreadable block line
// (the block diagnostic and the line). Fatal (exit status 1): an unreadable
// LPR value, a gapped length below the block length, an AL line longer than
// the gapped length plus one, a residue line that does not parse or whose
// text is longer than the gapped length plus one or shorter than the AL line's
// column string (one character per position; memory follows the text read).
sma_typ ReadSMA(FILE *fp);

// Writes the record as an entry in the ungapped form: inserted residues and
// residue texts are left out and every residue code 0 is written "X".
void PutSMA(FILE *fp, sma_typ sma);

// Returns a new empty record (every count 0, no arrays) with its own protein
// alphabet and its own copy of the background frequencies; free it with
// NilSMA.
sma_typ NewSMA();

// Returns a new record holding the sequences s with flags[s] non-zero, in
// their order, numbered 1..n: their description lines, names, residue codes
// and texts, site positions and scores, with every block-level field of sma.
// The new record has its own alphabet and background frequencies and no keep
// flags; sma is not changed. n must be the number of flags set (assertion
// "n == nseqs").
sma_typ RmSMA(const char *flags, Int4 n, sma_typ sma);

// Frees the record with all it owns (alphabet and keep flags included);
// accepts null and a half-built record. Returns null.
sma_typ NilSMA(sma_typ sma);

// The pieces of PutSMA, for the other writers of a record: the lines from
// "//" through the description lines, and the lines of block t. Both write
// the sequences order[1..n] in that order, or every sequence in its own order
// when order is null (n is then not read).
void PutHeadSMA(FILE *fp, const Int4 *order, Int4 n, sma_typ sma);
void PutBlockSMA(FILE *fp, Int4 t, const Int4 *order, Int4 n, sma_typ sma);

// Opens the file of exactly that name (a file that cannot be opened ends the
// run as OpenFileSuffix does), reads one entry and closes the file. Returns
// the record or null.
sma_typ ReadSMAFile(const char *name);

// Reads every entry of the file: each line beginning with "//" (and the
// file's first line) starts a piece, read with ReadSMA. Returns a new array
// (FreeZ) of records at 1..*num (null where a piece was rejected; the caller
// frees each with NilSMA), or null when no line begins with "//". A
// temporary file that cannot be made or written ends the run with
// "ReadSMAs( ) cannot open (write) a temporary file in <dir>: <reason>".
sma_typ *ReadSMAs(const char *name, Int4 *num);

#endif
