// numerics.cpp - arrays, matrices and tensors over caller-chosen index ranges.
// Sections: fatal error; arrays; matrices; row-pointer views; tensors.
#include "libzel/numerics.h"

#include <cstdlib>

namespace {

// Bytes for (count + 1) items of size bytes (the +1 is the spare front
// element), or 0 when count is negative or the product does not fit.
size_t BlockBytes(long long count, size_t size)
{
    // A negative count means hi < lo - 1, and returning 0 makes every caller stop through
    // NumRecError; a count of 0 still yields one item's bytes, the spare front element, so 0 never
    // means success.
    if (count < 0) return 0;
    size_t items = 0, bytes = 0;
    // items counts the spare front slot too: count 3 with 8-byte doubles gives 4 * 8 = 32 bytes.
    if (__builtin_add_overflow(static_cast<unsigned long long>(count), 1ULL, &items)) return 0;
    if (__builtin_mul_overflow(items, size, &bytes)) return 0;
    return bytes;
}

// Product of two non-negative counts, or -1 when it does not fit.
long long CountProduct(long long a, long long b)
{
    long long p = 0;
    // The -1 goes on to BlockBytes, which rejects it as negative, so a product that does not fit
    // ends the run like a failed malloc.
    if (__builtin_mul_overflow(a, b, &p)) return -1;
    return p;
}

// One block of hi - lo + 2 items, shifted so that index lo is its second item.
template <class T> T *AllocRange(Int4 lo, Int4 hi, const char *message)
{
    // The count is taken in long long so that hi - lo + 1 cannot overflow Int4. For lo = 0 and hi
    // = 3 the count is 4, giving five items; the returned block + 1 maps v[0] to block[1].
    size_t bytes = BlockBytes(static_cast<long long>(hi) - lo + 1, sizeof(T));
    if (bytes == 0) NumRecError(message);
    T *block = static_cast<T *>(malloc(bytes));
    if (block == nullptr) NumRecError(message);
    // FreeRange undoes exactly this shift, so it must be given the same lo.
    return block + 1 - lo;
}

template <class T> void FreeRange(T *v, Int4 lo)
{
    // v + lo - 1 is the address malloc returned, reversing the block + 1 - lo of AllocRange.
    if (v != nullptr) free(v + lo - 1);
}

template <class T>
T **AllocMatrix(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi, const char *msg_rows, const char *msg_elems)
{
    long long nrow = static_cast<long long>(rhi) - rlo + 1;
    long long ncol = static_cast<long long>(chi) - clo + 1;
    // Row rlo's pointer is always written, so at least one row is needed.
    size_t bytes = nrow >= 1 ? BlockBytes(nrow, sizeof(T *)) : 0;
    if (bytes == 0) NumRecError(msg_rows);
    T **m = static_cast<T **>(malloc(bytes));
    if (m == nullptr) NumRecError(msg_rows);
    // The row pointers are shifted like an array, so m[rlo] is the second slot of their block.
    m = m + 1 - rlo;

    // A negative column count becomes -1 so that BlockBytes rejects it; ncol = 0 passes and
    // allocates only the spare element.
    long long nel = ncol >= 0 ? CountProduct(nrow, ncol) : -1;
    bytes = BlockBytes(nel, sizeof(T));
    if (bytes == 0) NumRecError(msg_elems);
    T *data = static_cast<T *>(malloc(bytes));
    if (data == nullptr) NumRecError(msg_elems);
    // Only row rlo points into the element block; each later row is the previous one plus ncol.
    // With rlo = clo = 1 and ncol = 4, m[2] = data + 4, so m[2][1] is data[5].
    m[rlo] = data + 1 - clo;
    for (long long i = 1; i < nrow; i++) m[rlo + i] = m[rlo + i - 1] + ncol;
    return m;
}

template <class T> void FreeMatrix(T **m, Int4 rlo, Int4 clo)
{
    if (m == nullptr) return;
    // The element block is freed first because its address is read from the pointer block; m[rlo]
    // + clo - 1 undoes data + 1 - clo.
    free(m[rlo] + clo - 1);
    free(m + rlo - 1);
}

} // namespace

// ---- fatal error ----

void NumRecError(const char *message)
{
    fprintf(stderr, "Numerical Recipes run-time error...\n");
    fprintf(stderr, "%s\n", message);
    fprintf(stderr, "...now exiting to system...\n");
    exit(1);
}

// ---- arrays ----

double *vector(Int4 lo, Int4 hi) { return AllocRange<double>(lo, hi, "allocation failure in vector()"); }
Int4 *ivector(Int4 lo, Int4 hi) { return AllocRange<Int4>(lo, hi, "allocation failure in ivector()"); }
char *cvector(Int4 lo, Int4 hi) { return AllocRange<char>(lo, hi, "allocation failure in cvector()"); }
UInt4 *lvector(Int4 lo, Int4 hi) { return AllocRange<UInt4>(lo, hi, "allocation failure in lvector()"); }
double *dvector(Int4 lo, Int4 hi) { return AllocRange<double>(lo, hi, "allocation failure in dvector()"); }

void ReleaseVector(double *v, Int4 lo) { FreeRange(v, lo); }
void ReleaseIvector(Int4 *v, Int4 lo) { FreeRange(v, lo); }
void ReleaseCvector(char *v, Int4 lo) { FreeRange(v, lo); }
void ReleaseLvector(UInt4 *v, Int4 lo) { FreeRange(v, lo); }
void ReleaseDvector(double *v, Int4 lo) { FreeRange(v, lo); }

// ---- matrices ----

double **matrix(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi)
{
    return AllocMatrix<double>(rlo, rhi, clo, chi, "allocation failure 1 in matrix()",
                               "allocation failure 2 in matrix()");
}

double **MatrixDouble(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi)
{
    return AllocMatrix<double>(rlo, rhi, clo, chi, "allocation failure 1 in matrix()",
                               "allocation failure 2 in matrix()");
}

Int4 **MatrixInt4(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi)
{
    return AllocMatrix<Int4>(rlo, rhi, clo, chi, "allocation failure 1 in matrix()",
                             "allocation failure 2 in matrix()");
}

void ReleaseMatrix(double **m, Int4 rlo, Int4 clo) { FreeMatrix(m, rlo, clo); }
void ReleaseMatrixDouble(double **m, Int4 rlo, Int4 clo) { FreeMatrix(m, rlo, clo); }
void ReleaseMatrixInt4(Int4 **m, Int4 rlo, Int4 clo) { FreeMatrix(m, rlo, clo); }

// ---- row-pointer views ----

double **submatrix(double **a, Int4 old_rlo, Int4 old_rhi, Int4 old_clo, Int4 /*old_chi*/,
                   Int4 new_rlo, Int4 new_clo)
{
    long long nrow = static_cast<long long>(old_rhi) - old_rlo + 1;
    size_t bytes = BlockBytes(nrow, sizeof(double *));
    if (bytes == 0) NumRecError("allocation failure in submatrix()");
    double **m = static_cast<double **>(malloc(bytes));
    if (m == nullptr) NumRecError("allocation failure in submatrix()");
    m = m + 1 - new_rlo;
    // The same shift is applied to every row. With old_clo = 3 and new_clo = 1 the shift is 2, so
    // m[new_rlo][1] is a[old_rlo][3].
    long long shift = static_cast<long long>(old_clo) - new_clo;
    // Each row pointer is read from a rather than stepped by a column count, so the rows of a need
    // not be contiguous.
    for (long long i = 0; i < nrow; i++) m[new_rlo + i] = a[old_rlo + i] + shift;
    return m;
}

void ReleaseSubmatrix(double **b, Int4 new_rlo) { FreeRange(b, new_rlo); }

double **convert_matrix(double *a, Int4 rlo, Int4 rhi, Int4 clo, Int4 chi)
{
    long long nrow = static_cast<long long>(rhi) - rlo + 1;
    long long ncol = static_cast<long long>(chi) - clo + 1;
    // At least one row is required because m[rlo] is written without a check.
    size_t bytes = nrow >= 1 ? BlockBytes(nrow, sizeof(double *)) : 0;
    if (bytes == 0) NumRecError("allocation failure in convert_matrix()");
    double **m = static_cast<double **>(malloc(bytes));
    if (m == nullptr) NumRecError("allocation failure in convert_matrix()");
    m = m + 1 - rlo;
    // a - clo maps column clo to a[0], not a[1], because the caller's array has no spare front
    // element. With rlo = clo = 1 and ncol = 3, m[2][1] is a[3].
    m[rlo] = a - clo;
    for (long long i = 1; i < nrow; i++) m[rlo + i] = m[rlo + i - 1] + ncol;
    return m;
}

void ReleaseConvertMatrix(double **b, Int4 rlo) { FreeRange(b, rlo); }

// ---- tensors ----

double ***f3tensor(Int4 rlo, Int4 rhi, Int4 clo, Int4 chi, Int4 dlo, Int4 dhi)
{
    long long nrow = static_cast<long long>(rhi) - rlo + 1;
    long long ncol = static_cast<long long>(chi) - clo + 1;
    long long ndep = static_cast<long long>(dhi) - dlo + 1;

    size_t bytes = nrow >= 1 ? BlockBytes(nrow, sizeof(double **)) : 0;
    if (bytes == 0) NumRecError("allocation failure 1 in f3tensor()");
    double ***t = static_cast<double ***>(malloc(bytes));
    if (t == nullptr) NumRecError("allocation failure 1 in f3tensor()");
    t = t + 1 - rlo;

    // Column clo of row rlo is always written, so at least one column is needed.
    long long nptr = ncol >= 1 ? CountProduct(nrow, ncol) : -1;
    // nptr is also the number of depth runs, so it is the factor for the element count below.
    bytes = BlockBytes(nptr, sizeof(double *));
    if (bytes == 0) NumRecError("allocation failure 2 in f3tensor()");
    double **cols = static_cast<double **>(malloc(bytes));
    if (cols == nullptr) NumRecError("allocation failure 2 in f3tensor()");
    t[rlo] = cols + 1 - clo;

    // A negative depth is rejected as in the matrices; ndep = 0 passes with only the spare
    // element.
    long long nel = ndep >= 0 ? CountProduct(nptr, ndep) : -1;
    bytes = BlockBytes(nel, sizeof(double));
    if (bytes == 0) NumRecError("allocation failure 3 in f3tensor()");
    double *data = static_cast<double *>(malloc(bytes));
    if (data == nullptr) NumRecError("allocation failure 3 in f3tensor()");
    t[rlo][clo] = data + 1 - dlo;

    // With rlo = clo = dlo = 1, ncol = 2 and ndep = 3: t[1][2] = t[1][1] + 3, t[2] = t[1] + 2
    // inside the column-pointer block, and t[2][1] = t[1][1] + 6, so t[2][1][1] is data[7].
    for (long long j = 1; j < ncol; j++) t[rlo][clo + j] = t[rlo][clo + j - 1] + ndep;
    for (long long i = 1; i < nrow; i++) {
        t[rlo + i] = t[rlo + i - 1] + ncol;
        t[rlo + i][clo] = t[rlo + i - 1][clo] + ncol * ndep;
        for (long long j = 1; j < ncol; j++) t[rlo + i][clo + j] = t[rlo + i][clo + j - 1] + ndep;
    }
    return t;
}

void ReleaseF3tensor(double ***t, Int4 rlo, Int4 clo, Int4 dlo)
{
    if (t == nullptr) return;
    // The blocks are freed in reverse order of allocation, because each block's address is read
    // from the block freed after it.
    free(t[rlo][clo] + dlo - 1);
    free(t[rlo] + clo - 1);
    free(t + rlo - 1);
}
