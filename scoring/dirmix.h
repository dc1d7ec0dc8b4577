// dirmix.h - Dirichlet mixtures: priors over the residue distribution of an
// alignment column, made of weighted Dirichlet components. Read from and
// written to a small keyword text; two mixtures (9 and 30 components) are
// built in. The posterior computations turn the observed residue counts of
// a column into smoothed residue probabilities.
//
// Text format, one item per line, each keyword followed by one blank:
//   AlphaChar= 20
//   NumDistr= <components>
//   per component j = 0, 1, ...:
//     Number= j
//     Mixture= <weight>
//     Alpha= <total> <20 pseudo-counts in the order ACDEFGHIKLMNPQRSTVWY>
//     FullUpdate= <int>
//     QUpdate= <int>
//     StructID= <text to the end of the line>
//     Comment= <text to the end of the line>
//
// Letters: a mixture always has the 20 letters ACDEFGHIKLMNPQRSTVWY; entry k
// (1..20) of a component or count vector belongs to letter k of that string.
// Components are numbered from 0.
//
// Threads: nothing here keeps process-wide state. The posterior queries
// write their log terms into the mixture record, so a mixture belongs to
// one thread at a time; threads that compute posteriors at once each use
// their own mixture.
#ifndef DIRMIX_H
#define DIRMIX_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

// Letters of every mixture, in the order of the component vectors.
extern const char DIRMIX_LETTERS[];   // "ACDEFGHIKLMNPQRSTVWY"
const Int4 kDirMixLetters = 20;
// Size of the StructID and Comment buffers: at most 199 characters are kept.
const Int4 kDirMixTextSize = 200;

typedef struct dirichlet_mixture_type {
    Int4 AlphaChar;        // number of letters: always 20
    Int4 NumDistr;         // number of components (>= 1)
    double *Mixture;       // [0..NumDistr-1]: mixture weight of each component
    double **Alpha;        // [0..NumDistr-1][0..AlphaChar]: entry 0 the total of the
                           // pseudo-counts, entries 1..AlphaChar the pseudo-counts
    Int4 *FullUpdate;      // [0..NumDistr-1]: flag carried with the text
    Int4 *QUpdate;         // [0..NumDistr-1]: flag carried with the text
    char **StructID;       // [0..NumDistr-1]: kDirMixTextSize bytes each, no line break
    char **Comment;        // [0..NumDistr-1]: kDirMixTextSize bytes each, no line break
    char index[128];       // position 1..20 of each mixture letter (either case), else 0
    double *lnterm;        // [0..NumDistr-1]: log terms of the last recomputed posterior
    double lntotal;        // their log total
} dirichlet_mixture_type;
typedef dirichlet_mixture_type *dirmix_typ;

//============================ Makers, reader and writer ============================

// Returns a new zero-filled mixture of components (>= 1) components over
// letters letters (must be 20) with its letter index filled. Both are
// assertions. Free with NilDirichletMix.
dirmix_typ MkDirichletMix(Int4 components, Int4 letters);

// Releases the mixture and everything it owns; null is a no-op.
void NilDirichletMix(dirmix_typ D);

// Reads one mixture in the text format from the open stream (left open) and
// returns it (free with NilDirichletMix). The first word of every line is
// skipped as the keyword; blank lines are skipped. Each line may hold at
// most 4095 characters, except that a StructID or Comment line keeps its
// first 199 characters of text and skips the rest. Carriage returns before
// a line break are dropped, all of them, and a kept StructID or Comment
// never ends in one, so a written mixture reads back to the same text.
// Every value must parse
// whole (trailing blanks allowed): AlphaChar must be 20, NumDistr at least
// 1, Number the component's number, each Mixture and each Alpha entry above
// 0 and below 1e100, the flags whole numbers within Int4. Any
// other input, and an end of input before the last component's Comment
// line, ends the run with "ReadDirichletMix( ) input error: line %d: <what>"
// (exit status 1).
dirmix_typ ReadDirichletMix(FILE *fp);

// Writes D in the text format (numbers "%lf", so six decimals); fp stays open.
void PutDirichletMix(FILE *fp, dirmix_typ D);

// Returns a new copy of a built-in mixture: the 30-component one when flag is
// non-zero, else the 9-component one. The text goes through a temporary file
// and ReadDirichletMix.
dirmix_typ BuiltinDirichletMix(Int4 flag);

//============================ Dirichlet terms ============================
// Vectors hold the total in entry 0 and the 20 letters in entries 1..20.

// ln B(alpha): sum over the 20 letters of ln Gamma(alpha[k]) minus
// ln Gamma(alpha[0]).
double LnMultiBeta(const double *alpha);

// LnMultiBeta of the elementwise sum a + b (entries 0 included).
double LnMultiBetaSum(const double *a, const double *b);

// ln of the probability of the counts n (n[0] the total N) under the
// Dirichlet component alpha (Dirichlet-multinomial).
double LnDirichletMultinomial(const double *n, const double *alpha);

//============================ Posteriors ============================

// ln of the posterior probability of component j (0..NumDistr-1) given the
// counts n (n[0] the total). With recompute the log terms of every component
// and their log total are recomputed and kept in D; without it the kept
// terms of the last recomputation are used.
double LnComponentPosterior(const double *n, dirmix_typ D, Int4 j, BooLean recompute);

// Returns a new vector v[0..AlphaChar] (free with FreeZ; v[0] is 0) with
// v[i] = sum over components of posterior weight x pseudo-count i, for the
// counts[1..AlphaChar] in the mixture's letter order.
double *DirichletMixWeightedAlpha(const double *counts, dirmix_typ D);

// Smoothed residue probabilities: counts[1..20] and out[1..20] are in A's code
// order (A must have exactly the 20 letters of the mixture, in any order).
// out[c] is proportional to 7.5 x the weighted pseudo-count of the letter of
// code c plus its count; out[1..20] sum to 1. Another alphabet ends the run
// with "incompatible alphabet".
void DirichletMixPosterior(const double *counts, double *out, dirmix_typ D, a_type A);

// As DirichletMixPosterior on whole counts, with weight 1 instead of 7.5.
void DirichletMixPosteriorInt(const Int4 *counts, double *out, dirmix_typ D, a_type A);

// Returns a new vector (free with FreeZ): entries 1..AlphaChar the posterior
// mean residue probabilities of counts[1..AlphaChar] (mixture's letter
// order), entry 0 their unnormalised total.
double *DirichletMixPostMean(const double *counts, dirmix_typ D);

#endif
