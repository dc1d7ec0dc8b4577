// numerics.h - arrays, matrices and tensors over caller-chosen index ranges
// (for example 1..n), with their release routines and the fatal-error routine
// through which every allocation failure of this module is reported.
//
// Layout: an array over lo..hi is one block of hi - lo + 2 elements with one
// spare element in front; the handle is shifted so that index lo addresses
// the block's second element. A matrix has a block of row pointers laid out
// the same way and one contiguous element block, row after row. Elements are
// not zero-filled. Release each handle with its own Release* routine and the
// same lower bounds it was made with; a null handle is a no-op there.
//
// Any failure (no memory, or bounds that leave no room to lay the object
// out: hi < lo - 1 for an array, fewer than one row, or a negative column
// or depth count) ends the run through NumRecError with the message named
// at each allocator.
#ifndef NUMERICS_H
#define NUMERICS_H
#include "libzel/stdinc.h"

// Writes "Numerical Recipes run-time error...\n", then message and a
// newline, then "...now exiting to system...\n" to the standard error and
// exits with status 1.
[[noreturn]] void NumRecError(const char *message);

// Arrays over lo..hi. Failure: "allocation failure in vector()" (and
// likewise ivector(), cvector(), lvector(), dvector()).
double *vector(Int4 lo, Int4 hi);
Int4 *ivector(Int4 lo, Int4 hi);
char *cvector(Int4 lo, Int4 hi);
UInt4 *lvector(Int4 lo, Int4 hi);
double *dvector(Int4 lo, Int4 hi);
void ReleaseVector(double *v, Int4 lo);
void ReleaseIvector(Int4 *v, Int4 lo);
void ReleaseCvector(char *v, Int4 lo);
void ReleaseLvector(UInt4 *v, Int4 lo);
void ReleaseDvector(double *v, Int4 lo);

// Matrices m[rlo..rhi][clo..chi], rows contiguous and chi - clo + 1 elements
// apart. Failure: "allocation failure 1 in matrix()" for the row pointers,
// "allocation failure 2 in matrix()" for the elements (the same two messages
// for MatrixDouble and MatrixInt4). Release frees elements, then pointers.
double **matrix(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi);
double **MatrixDouble(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi);
Int4 **MatrixInt4(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi);
void ReleaseMatrix(double **m, Int4 rlo, Int4 clo);
void ReleaseMatrixDouble(double **m, Int4 rlo, Int4 clo);
void ReleaseMatrixInt4(Int4 **m, Int4 rlo, Int4 clo);

// Returns new row pointers onto the part of a[old_rlo..old_rhi][old_clo..]
// that starts at column old_clo, re-indexed so that row new_rlo + i is old
// row old_rlo + i and column new_clo is old column old_clo. The elements
// stay a's; ReleaseSubmatrix frees only the pointers. Failure:
// "allocation failure in submatrix()".
double **submatrix(double **a, Int4 old_rlo, Int4 old_rhi, Int4 old_clo, Int4 old_chi,
                   Int4 new_rlo, Int4 new_clo);
void ReleaseSubmatrix(double **b, Int4 new_rlo);

// Returns new row pointers over the caller's flat array a of
// (rhi - rlo + 1) x (chi - clo + 1) elements stored row after row, so that
// m[rlo + i][clo + j] is a[i * columns + j]. The caller keeps owning a;
// ReleaseConvertMatrix frees only the pointers. Failure:
// "allocation failure in convert_matrix()".
double **convert_matrix(double *a, Int4 rlo, Int4 rhi, Int4 clo, Int4 chi);
void ReleaseConvertMatrix(double **b, Int4 rlo);

// Tensor t[rlo..rhi][clo..chi][dlo..dhi] over one contiguous element block
// in row, column, depth order. Failure: "allocation failure 1 in
// f3tensor()", "... 2 ..." and "... 3 ..." for row pointers, column
// pointers and elements. Release frees elements, column and row pointers.
double ***f3tensor(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi, Int4 dlo, Int4 dhi);
void ReleaseF3tensor(double ***t, Int4 rlo, Int4 clo, Int4 dlo);

#endif
