// alphabet.h - the residue alphabet: letter <-> code tables, the substitution
// score matrix read from text, related letter pairs and surface values.
//
// Codes: code 0 is the first letter (X for proteins, the residue of no known
// kind), codes 1..n the residues, code n+1 the gap character '-'. Every other
// character has code 0.
//
// An alphabet is immutable once made, except for int_score, which is built
// on the first call of IntScoreMatrix. Threads that share an alphabet must
// not make that first call concurrently: call IntScoreMatrix once before the
// threads start, or give each thread its own alphabet.
#ifndef ALPHABET_H
#define ALPHABET_H
#include <cstdio>

#include "libzel/stdinc.h"

// The protein letters in code order: X = 0, C = 1, ..., P = 20.
extern const char AMINO_ACIDS[];
// BLOSUM62 with the row and column of X, as 21 rows in the order of
// AMINO_ACIDS, each a letter and 21 numbers in "%3d", rows separated by one
// blank, no line breaks (1364 characters).
extern const char BLOSUM62_TEXT[];
// The 26 related residue pairs, two letters each: FY, IV, YW, ... NQ.
extern const char AMINO_ACID_PAIRS[];

typedef struct alphabet_type {
    Int4   n;                // letters after the first (codes 1..n)
    Int4   ncodes;           // n + 1
    char  *letters;          // copy of the letter string
    char  *code_to_letter;   // [0..n+1]: letters, then '-'
    char  *code_to_lower;    // [0..n+1]: as code_to_letter, lower case
    char  *letter_to_code;   // [0..126]: code of each character (see AlphaCode)
    signed char **score;     // [0..n][0..n] (rows of n+2 bytes); null without text
    Int4   min_score;        // lowest score (0 without text)
    Int4   max_score;        // highest score (0 without text)
    Int4 **int_score;        // integer score rows, built by IntScoreMatrix; else null
    char  *pair_string;      // the stored pairs, two letters each; or null
    char **pair;             // [0..n][0..n]: 0 diagonal, 99 unrelated, else pair number
    char  *paired;           // [0..n+1]: 1 for a code in some pair
    Int4   npairs;           // number of stored pairs
    float *surface;          // [0..n+1]: per-code surface value
} *a_type;

// Code of character ch under A. Characters outside 0..126 (negative signed
// chars included) have code 0.
inline Int4 AlphaCode(char ch, const alphabet_type *A)
{
    unsigned char u = static_cast<unsigned char>(ch);
    return u < 127 ? A->letter_to_code[u] : 0;
}

// Letter of code c (0..n+1; n+1 gives '-').
inline char AlphaLetter(Int4 c, const alphabet_type *A)
{
    assert(c >= 0 && c <= A->n + 1);
    return A->code_to_letter[c];
}

// ---- makers and release ----

// Returns a new alphabet over letters (1..126 ASCII letters of either case;
// a letter given twice keeps its later code). With text the score matrix is
// read (see DefAlphaR); with null text score is null. With exactly 20 letters
// after the first the built-in protein surface values are filled. Free with
// NilAlpha. A non-letter, or an empty or longer string, ends the run with
// "Illegal alphabet string"; bad text with "Illegal input in DefAlphaR()".
a_type MkAlpha(const char *letters, const char *text);

// MkAlpha, then, when pairs is not null, the related-pair tables
// (SetAlphaPairs).
a_type MkAlphaPairs(const char *letters, const char *text, const char *pairs);

// As MkAlpha, but surface[0..n] is copied from values (n+1 entries, any n).
a_type MkAlphaSurface(const char *letters, const char *text, const float *values);

// Alphabet without score matrix and with all surface values 0.0.
a_type MkAlphaLetters(const char *letters);

// Returns a new alphabet with A's letters, a copy of its score matrix and
// bounds, and its pairs re-read from A's pair string when A has pairs.
// Surface values are not copied: they are the built-in ones when n = 20,
// else 0.0. int_score is not copied. Null gives null.
a_type MkAlphaCopy(const alphabet_type *A);

// Releases A and all it owns; null and half-built alphabets are accepted.
void NilAlpha(a_type A);

// ---- building blocks of the makers ----

// Reads the (n+1) x (n+1) score matrix from text: before each number every
// character other than a digit or '-' is skipped; after it the digits and
// '-' signs that follow are skipped. Numbers beyond the last row are ignored.
// Sets min_score and max_score. Null or empty text, too few numbers, or a
// number outside -128..127 ends the run with "Illegal input in DefAlphaR()".
void DefAlphaR(const char *text, a_type A);

// Fills pair, paired, npairs and pair_string from pairs, read two letters at
// a time up to the first pair holding a non-letter. Pair k (from 1) relates
// its two codes both ways; a later pair of the same letters wins. More than
// 98 pairs (numbers would reach the "unrelated" mark 99) ends the run with
// "too many related pairs". Null is read as an empty string.
void SetAlphaPairs(const char *pairs, a_type A);

// ---- queries ----

// Integer score rows [0..n+1][0..n+2]: rows 0..n hold score in entries 0..n
// and -32768 in entry n+1; row n+1 holds 32768 in entries 0..n+1. Built on
// the first call and owned by A (not thread-safe on that first call: see
// the top of this file). Without a score matrix the run ends with
// "scoring matrix undefined".
Int4 **IntScoreMatrix(a_type A);

// Writes the code of str[i] to codes[i+1] for every character of str and
// returns strlen(str). codes must hold strlen(str) + 1 entries.
Int4 StrToCodes(const char *str, unsigned char *codes, const alphabet_type *A);

// TRUE if ch is one of the letters of codes 0..n (exact case).
BooLean IsAlphaLetter(char ch, const alphabet_type *A);

// ---- writers (fp is left open) ----

// Prints the letters and codes, then the score, pair and surface blocks.
// Only the parts built so far are printed: nothing for null, no pair and
// surface blocks before those tables exist.
void PutAlpha(FILE *fp, const alphabet_type *A);
void PutAlphaR(FILE *fp, const alphabet_type *A);         // score matrix block
void PutAlphaPairs(FILE *fp, const alphabet_type *A);     // related pairs block
void PutAlphaSurface(FILE *fp, const alphabet_type *A);   // surface values block

// Writes message and a newline to the standard error, then PutAlpha of A
// (may be null or half-built) there, and exits with status 1.
[[noreturn]] void AlphaError(const char *message, const alphabet_type *A);

// ---- residue sets ----
// A residue set: bit c is set when the letter of code c belongs to it. Only
// codes 1..31 count as members (code 0, X, never does), so the operations read
// codes 1..min(n, 31). A list of sets is a 1-based array, ended by a 0 entry
// where a function says so.
typedef UInt4 sst_typ;

// Number of member codes among 1..n; the second form takes the alphabet's n.
Int4 CardSst(sst_typ sst, const alphabet_type *A);
Int4 CardSst(sst_typ sst, const Int4 *n);

// Writes the member letters in code order, no newline.
void PutSst(FILE *fp, sst_typ sst, const alphabet_type *A);

// Writes the member letters in code order and a NUL into buf, which must hold
// 32 bytes (31 letters and the NUL).
void SstToString(char *buf, sst_typ sst, const alphabet_type *A);

// Null for the empty set, else a new string of the member letters (free with
// FreeZ).
char *SstToNewString(sst_typ sst, const alphabet_type *A);

// Reads the set notation of str into a new 0-based array of max + 3 masks
// (free with FreeZ) and returns it; *count gets the number stored in entries
// 0..count-1 (at most max). Items: a residue letter (either case, one of
// "CGASTNDEQKRHWYFVILMP") is its own set, "{..}" the set of the letters
// inside, "." the set of all codes 1..n; "." may not begin the string and
// "{}" may not be empty. After each character the line
// "<stored><char>: state = <state>" goes to the standard output. Any other
// character, a character out of place, a set left open at the end, or more
// than max sets writes usage through print_error (exit status 1).
sst_typ *ParseSstString(const char *str, Int4 max, const char *usage, Int4 *count,
                        const alphabet_type *A);

// Reads comma-separated items of upper-case letters followed by a number,
// e.g. "ILV12,FY7", and returns their count; item i (from 1) stores its
// number in positions[i] and the set of its letters in masks[i] (a letter
// outside the alphabet adds code 0's bit). Both arrays hold entries
// 1..capacity. A string not beginning with a letter, an item not of that form
// (or with more than 200 letters, or a number beyond the Int4 range), or more
// than capacity items writes usage through print_error (exit status 1).
Int4 ParseSstPositions(const char *str, Int4 *positions, sst_typ *masks, Int4 capacity,
                       const alphabet_type *A, const char *usage);

// New option string "-P=" followed by the sets of sst[1..len] (len < 1000000;
// sst not null: assertions) as letters and position, e.g. "-P=VIL1,W3";
// entries 0 and the set of X alone are left out. Free with FreeZ.
char *SST2ArgStrAlpha(const sst_typ *sst, Int4 len, const alphabet_type *A);

// Categorical priors over set sizes for positions j = 1..Length, each listing
// the 0-ended sets sst[j][1..]: a new array of Length + 3 pointers whose
// entries 1..Length are vectors of n + 3 doubles indexed by set size 0..n
// (others null; the caller frees the vectors and the array with FreeZ).
// Without sets prior[0] = 1; otherwise prior[0] = rho0 and each listed size s
// gets rho^s / (number of listed sets of size s), scaled so the sizes share
// 1 - rho0. With fp one line per position lists the sets with their priors.
// Asserts Length > 0, sst and every sst[j], 0 < rho <= 0.5, 0.1 < rho0 < 1.
double **GetRhoCategoricalPriors(FILE *fp, Int4 Length, double rho, sst_typ **sst,
                                 const alphabet_type *A, double rho0);

// Switched off: after its assertions (sstJ, 0 < rho <= 0.5) it ends the run
// with "GetJthRhoCategoricalPriors() turned off!".
[[noreturn]] double *GetJthRhoCategoricalPriors(FILE *fp, double rho, const sst_typ *sstJ,
                                                const alphabet_type *A);

#endif
