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

#endif
