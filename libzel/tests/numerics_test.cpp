// Tests of the index-range arrays, matrices and tensors.
#include "libzel/numerics.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Regular expression for the whole of stderr after a failed allocation: a fixed first and last
// line around the message, anchored at both ends so any extra output fails the match, with the
// dots escaped so they match only literal dots.
const char *kAllocFrame =
    "^Numerical Recipes run-time error\\.\\.\\.\n%s\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";

// Builds the expected death-test pattern by putting a message into the frame; the message must
// already be escaped as a regular expression, as the callers do for the parentheses after each
// function name.
std::string Report(const char *escaped_message)
{
    // Fits the frame plus the short messages used here; snprintf cuts a longer result short
    // instead of writing past the buffer.
    char buf[256];
    snprintf(buf, sizeof buf, kAllocFrame, escaped_message);
    return buf;
}

} // namespace

// Every element of each range is written and read back; a wrong offset shows
// up under the address sanitizer, and a wrong release base as a bad free.
TEST(NumericsTest, VectorsCoverTheirRanges)
{
    // Ranges run from the low bound to the high bound inclusive, so ivector(1, 50) holds 50
    // elements at iv[1]..iv[50], and each release is given the same low bound the vector was made
    // with.
    Int4 *iv = ivector(1, 50);
    for (Int4 i = 1; i <= 50; i++) iv[i] = i * i;
    for (Int4 i = 1; i <= 50; i++) ASSERT_EQ(iv[i], i * i);
    ReleaseIvector(iv, 1);

    // A range that straddles zero: v[-3] and v[3] hold -3 and 3, so their sum is exactly 0.
    double *v = vector(-3, 3);
    for (Int4 i = -3; i <= 3; i++) v[i] = i;
    EXPECT_EQ(v[-3] + v[3], 0.0);
    ReleaseVector(v, -3);

    double *dv = dvector(10, 12);
    for (Int4 i = 10; i <= 12; i++) dv[i] = 0.5 * i;
    EXPECT_EQ(dv[12], 6.0);
    ReleaseDvector(dv, 10);

    char *cv = cvector(0, 0);
    cv[0] = 'x';
    EXPECT_EQ(cv[0], 'x');
    ReleaseCvector(cv, 0);

    UInt4 *lv = lvector(5, 4);   // empty range: only the spare element
    ReleaseLvector(lv, 5);
    // Releasing a null pointer must return without a crash.
    ReleaseLvector(nullptr, 5);
}

TEST(NumericsTest, MatrixRowsAreContiguous)
{
    // Rows 1..3 of columns 1..4 lie in one block, so row pointers differ by the row length 4 and
    // m[3][4] is 2 * 4 + 3 = 11 elements past m[1][1].
    double **m = matrix(1, 3, 1, 4);
    EXPECT_EQ(m[2] - m[1], 4);
    EXPECT_EQ(m[3] - m[2], 4);
    for (Int4 i = 1; i <= 3; i++)
        for (Int4 j = 1; j <= 4; j++) m[i][j] = 10 * i + j;
    EXPECT_EQ(&m[3][4] - &m[1][1], 11);
    EXPECT_EQ(m[2][1], 21.0);
    ReleaseMatrix(m, 1, 1);

    // Three rows of columns -1..1: mi[2][1] is 2 * 3 + 2 = 8 elements past mi[0][-1].
    Int4 **mi = MatrixInt4(0, 2, -1, 1);
    for (Int4 i = 0; i <= 2; i++)
        for (Int4 j = -1; j <= 1; j++) mi[i][j] = 3 * i + j;
    EXPECT_EQ(&mi[2][1] - &mi[0][-1], 8);
    ReleaseMatrixInt4(mi, 0, -1);

    // Two rows of columns 10..12: md[6][12] is 3 + 2 = 5 elements past md[5][10].
    double **md = MatrixDouble(5, 6, 10, 12);
    md[5][10] = 1.0;
    md[6][12] = 2.0;
    EXPECT_EQ(&md[6][12] - &md[5][10], 5);
    ReleaseMatrixDouble(md, 5, 10);
}

TEST(NumericsTest, SubmatrixAndConvertMatrixAreViews)
{
    double **a = matrix(1, 4, 1, 5);
    for (Int4 i = 1; i <= 4; i++)
        for (Int4 j = 1; j <= 5; j++) a[i][j] = 10 * i + j;
    // The submatrix points into a's storage: b[1][1] is a[2][3] = 23, b[2][3] is a[3][5] = 35, and
    // a write through b shows in a; b is released before a, whose elements it addresses.
    double **b = submatrix(a, 2, 3, 3, 5, 1, 1);   // rows 2..3, columns 3..5 as 1.., 1..
    EXPECT_EQ(b[1][1], 23.0);
    EXPECT_EQ(b[2][3], 35.0);
    b[1][2] = -1.0;
    EXPECT_EQ(a[2][4], -1.0);
    ReleaseSubmatrix(b, 1);
    ReleaseMatrix(a, 1, 1);

    double flat[6] = {0, 1, 2, 3, 4, 5};
    // The six doubles are read in row-major order as rows 1..2 of columns 0..2, so c[2][0] is
    // flat[3].
    double **c = convert_matrix(flat, 1, 2, 0, 2);
    EXPECT_EQ(c[1][0], 0.0);
    EXPECT_EQ(c[1][2], 2.0);
    EXPECT_EQ(c[2][0], 3.0);
    EXPECT_EQ(c[2][2], 5.0);
    ReleaseConvertMatrix(c, 1);
}

TEST(NumericsTest, F3tensorAddressesOneBlock)
{
    // One block holds all 2 * 3 * 3 doubles in row-major order; for t[2][1][0] the offset from
    // t[1][0][-1] is (1 * 3 + 1) * 3 + 1 = 13.
    double ***t = f3tensor(1, 2, 0, 2, -1, 1);
    for (Int4 i = 1; i <= 2; i++)
        for (Int4 j = 0; j <= 2; j++)
            for (Int4 k = -1; k <= 1; k++) {
                t[i][j][k] = 100 * i + 10 * j + k;
                ASSERT_EQ(&t[i][j][k] - &t[1][0][-1], ((i - 1) * 3 + j) * 3 + (k + 1));
            }
    EXPECT_EQ(t[2][1][0], 210.0);
    ReleaseF3tensor(t, 1, 0, -1);
}

TEST(NumericsDeathTest, FailuresReportThroughNumRecError)
{
    // Each inverted range or null argument must exit with code 1 and exactly the framed message;
    // matrix(2, 1, ...) with its rows inverted reports failure 1, MatrixInt4 with its columns
    // inverted reports failure 2 under the name matrix, and f3tensor numbers the inverted
    // dimension 1 to 3.
    EXPECT_EXIT(NumRecError("bad thing"), ::testing::ExitedWithCode(1), Report("bad thing"));
    EXPECT_EXIT(dvector(5, 3), ::testing::ExitedWithCode(1),
                Report("allocation failure in dvector\\(\\)"));
    EXPECT_EXIT(ivector(2, 0), ::testing::ExitedWithCode(1),
                Report("allocation failure in ivector\\(\\)"));
    EXPECT_EXIT(matrix(2, 1, 1, 3), ::testing::ExitedWithCode(1),
                Report("allocation failure 1 in matrix\\(\\)"));
    EXPECT_EXIT(MatrixInt4(1, 2, 3, 1), ::testing::ExitedWithCode(1),
                Report("allocation failure 2 in matrix\\(\\)"));
    EXPECT_EXIT(f3tensor(1, 0, 1, 1, 1, 1), ::testing::ExitedWithCode(1),
                Report("allocation failure 1 in f3tensor\\(\\)"));
    EXPECT_EXIT(f3tensor(1, 1, 1, 0, 1, 1), ::testing::ExitedWithCode(1),
                Report("allocation failure 2 in f3tensor\\(\\)"));
    EXPECT_EXIT(f3tensor(1, 1, 1, 1, 1, -1), ::testing::ExitedWithCode(1),
                Report("allocation failure 3 in f3tensor\\(\\)"));
    EXPECT_EXIT(convert_matrix(nullptr, 1, 0, 1, 1), ::testing::ExitedWithCode(1),
                Report("allocation failure in convert_matrix\\(\\)"));
    EXPECT_EXIT(submatrix(nullptr, 3, 1, 1, 1, 1, 1), ::testing::ExitedWithCode(1),
                Report("allocation failure in submatrix\\(\\)"));
}

// A real out-of-memory: the address space of the child is capped first. The
// address sanitizer reserves far more than the cap, so this runs without it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(NumericsDeathTest, OutOfMemoryReportsThroughNumRecError)
{
    // The cap is set inside the death-test child, so the test process keeps its own limit; 2^30
    // doubles need 8 GiB, far over the 1 GiB cap, so the allocation fails and must report like an
    // inverted range.
    auto exhaust = [] {
        struct rlimit r = {1UL << 30, 1UL << 30};
        setrlimit(RLIMIT_AS, &r);
        dvector(1, 1 << 30);   // 8 GB
    };
    EXPECT_EXIT(exhaust(), ::testing::ExitedWithCode(1),
                Report("allocation failure in dvector\\(\\)"));
}
#endif
