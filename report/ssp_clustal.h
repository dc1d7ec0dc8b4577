// ssp_clustal.h - the secondary-structure predictor on CLUSTAL text: a reader
// that fills a predictor record (ssp_typ.h) from a CLUSTAL alignment, and the
// prediction of its first sequence.
//
// Text accepted: lines of at most SSP_LINE_LEN characters before the newline
// (a carriage return before it is dropped). Everything up to and including
// the header is skipped: the first line that begins with "CLUSTAL" or holds
// both "CLUSTAL" and a "W". Then blocks: a sequence line begins with a letter
// or digit, its name runs to the first blank (space or tab), then blanks,
// then residues, in which blanks are skipped, letters kept as they are and
// '-' stored as '.'; any other character (the residue count, the end of the
// line) ends them. Other lines (blank, conservation) end a block that has
// had a sequence line and are skipped before one. The first block's i-th line
// names row i; every later block must give as many lines, each of the length
// of the block's first line and each name holding a first-block name; its
// residues continue the rows. Limits: SSP_CLUSTAL_ROWS sequences,
// SSP_MAX_COLS columns, names shorter than SSP_NAME_LEN characters.
//
// Messages (standard error, on failure the reading returns 1):
//   "ERROR: failed to find start of file marked by CLUSTAL and W" (no
//     newline; the blocks are then read from the end of input)
//   "ERROR: no sequences found \n" (also after any failure in the first block)
//   "ERROR: new name in block, line %d, name = %s\n"
//   "ERROR: could not read CLUSTAL W sequence, line %d\n" (a name and blanks only)
//   "ERROR: different string lengths, line %d, expected = %d, actual = %d\n"
//   "ERROR: different number of homologous sequences read, line %d, expected = %d, actual = %d\n"
//   "ERROR: line %d longer than %d characters\n"
//   "ERROR: name longer than %d characters, line %d\n"
//   "ERROR: more than %d sequences, line %d\n"
//   "ERROR: more than %d columns, line %d\n"
//   "ERROR: first sequence holds no residue\n"
// Line numbers are the file's own (the header included).
#ifndef SSP_CLUSTAL_H
#define SSP_CLUSTAL_H
#include <cstdio>

#include "report/ssp_typ.h"

const Int4 SSP_CLUSTAL_ROWS = 5001;   // sequences a CLUSTAL record holds (last_row 5000)
const Int4 SSP_NAME_LEN = 500;        // name buffer: at most 499 characters and a zero
const Int4 SSP_LINE_LEN = 4999;       // characters of a line before its newline

// New record (line 0, length 0, nseq 0, last_row 5000, names) filled from fp
// by ReadClustalwSSP. Returns null, the record released, when the reading
// fails. Free with NilSSP.
ssp_typ MkClustalwSSP(FILE *fp);

// Reads CLUSTAL text from fp into S (made by MkClustalwSSP's allocation: no
// row read yet). Returns 0 on success, with nseq the sequences of the first
// block and length = PrepareSSP(all columns, S), the first sequence the
// query; 1 on failure, after one of the messages above.
Int4 ReadClustalwSSP(FILE *fp, ssp_typ S);

// Predicts the first sequence of the CLUSTAL text in `in`. Returns a new
// array of four arrays of length + 2 elements: [1], [2], [3] hold the helix,
// strand and coil probabilities of positions 1..length and zeros at
// length + 1; [0] and every element 0 are zeros. The caller frees the four
// arrays and the pointer array with FreeZ. *score (when score is not null)
// receives the confidence. With out, one line per position:
// "%c  p1=%3.3f p2=%3.3f p3=%3.3f\n" with the query's letter. Returns null,
// predicting and printing nothing, when the reading fails.
double **PredictSecStructClustalw(FILE *out, double *score, FILE *in);

#endif
