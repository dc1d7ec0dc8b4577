// my_posit_detail.h - what the matrix computation (my_posit.cpp) shares with
// the checkpoint reader (my_posit_checkpoint.cpp); not for other modules.
#ifndef MY_POSIT_DETAIL_H
#define MY_POSIT_DETAIL_H
#include "search/my_posit.h"

namespace posit_detail {

// Rows 0..nrows-1 of ncols zeroed entries in one block; free with FreeRows.
template <class T> T **NewRows(Int4 nrows, Int4 ncols)
{
    T **rows = NewZ<T *>((size_t)nrows);
    T *block = NewZ<T>((size_t)nrows * (size_t)ncols);
    for (Int4 i = 0; i < nrows; i++) rows[i] = block + (size_t)i * (size_t)ncols;
    return rows;
}

// Frees a table of NewRows (null is a no-op) and nulls the handle.
template <class T> void FreeRows(T **&rows)
{
    if (rows != nullptr) FreeZ(rows[0]);
    FreeZ(rows);
    rows = nullptr;
}

// Frees an array of NewZ and nulls the handle.
template <class T> void FreeNulled(T *&p)
{
    FreeZ(p);
    p = nullptr;
}

// posMatrix from posFineMatrix rescaled to the ideal lambda (the profile
// Karlin blocks are set on the way), then -2 for -32768 in the X column.
void RescalePosMatrix(psim_typ posSearch, csi_typ *compactSearch);

// Makes posInfo (len + 1 zeros) when it does not exist yet.
void EnsurePosInfo(psim_typ posSearch, Int4 len);

}  // namespace posit_detail
#endif
