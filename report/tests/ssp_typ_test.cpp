// Tests of the predictor record's preparation: case, query gap columns with
// their insertion marks, end gaps, and the low-identity masking against a
// plain window-by-window reference.
#include "report/ssp_typ.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report/tests/ssp_test_support.h"

using ssptest::AllRows;
using ssptest::Prepared;
using ssptest::Rows;

TEST(PrepareSSP, HandWorkedRows)
{
    const struct {
        std::vector<std::string> in, out;
        Int4 length;
    } cases[] = {
        // Leading query gaps go, the query gap at column 3 goes and marks the
        // residue before it in the rows that had a residue there.
        {{"..MKV.LA", ".SMKVQLA", "...KVWL."}, {"mkvla!", "mkVla!", ":kVl:!"}, 5},
        // A row of gaps only becomes end gaps.
        {{"MKVLA", "....."}, {"mkvla!", ":::::!"}, 5},
        // Inner gaps stay; only a letter before the run takes the mark.
        {{"AC..DE", "..K.D.", "A.GGDE", "ACG.DE"}, {"acde!", "::d:!", "a.de!", "aCde!"}, 4},
        // Query holds no residue: nothing left, and nothing outside the rows touched.
        {{"....", "ACDE"}, {"!", "!"}, 0},
        {{"", ""}, {"!", "!"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in[0]);
        auto S = Prepared(c.in);
        EXPECT_EQ(S->length, c.length);
        EXPECT_EQ(AllRows(S.get()), c.out);
    }
}

TEST(PrepareSSP, MaskingNeedsMoreColumnsThanTheWindow)
{
    const std::string q40(40, 'a'), q41(41, 'a');
    const std::string far40(40, 'c');
    const std::string far41 = std::string(7, 'a') + std::string(33, 'c') + "g";   // 7 identities in 0-39
    const std::string near41 = std::string(8, 'a') + std::string(32, 'c') + "g";  // 8: kept
    const std::string ends41 = std::string(30, '.') + std::string(11, 'c');       // ':' counts as identical
    auto S = Prepared({q40, far40});
    EXPECT_EQ(AllRows(S.get())[1], far40 + "!");
    S = Prepared({q41, far41, near41, ends41});
    const auto rows = AllRows(S.get());
    EXPECT_EQ(rows[0], q41 + "!");
    EXPECT_EQ(rows[1], std::string(40, ':') + "g!");
    EXPECT_EQ(rows[2], near41 + "!");
    EXPECT_EQ(rows[3], std::string(30, ':') + std::string(11, 'c') + "!");
    // Without masking the distant row stays.
    auto U = Rows({q41, far41});
    U->mask_distant = 0;
    EXPECT_EQ(PrepareSSP(41, U.get()), 41);
    EXPECT_EQ(AllRows(U.get())[1], far41 + "!");
}

// Plain masking: every window's identity counted afresh, flags first.
static void ReferenceMask(std::vector<std::string> &rows, Int4 window, Int4 min_identity)
{
    const Int4 L = (Int4)rows[0].size(), w = 2 * (window / 2);
    if (L <= w) return;
    for (size_t r = 1; r < rows.size(); r++) {
        std::vector<bool> flag((size_t)(L - w), false);
        for (Int4 s = 0; s < L - w; s++) {
            Int4 n = 0;
            for (Int4 c = s; c < s + w; c++) n += (rows[r][c] == rows[0][c] || rows[r][c] == ':');
            flag[s] = (double)n / window < min_identity / 100.0;
        }
        for (Int4 s = 0; s < L - w; s++) {
            if (flag[s]) rows[r].replace((size_t)s, (size_t)w, (size_t)w, ':');
        }
    }
}

TEST(PrepareSSP, MaskingMatchesPlainReference)
{
    std::mt19937 gen(41);
    Int4 masked = 0;   // rows the reference changed: the case must arise
    for (Int4 trial = 0; trial < 30; trial++) {
        SCOPED_TRACE(trial);
        const Int4 L = 41 + (Int4)(gen() % 160), N = 2 + (Int4)(gen() % 5);
        std::vector<std::string> in((size_t)N);
        for (Int4 c = 0; c < L; c++) in[0] += "acdef"[gen() % 5];
        for (Int4 r = 1; r < N; r++) {
            // Stretches alike and unlike the query, so that some windows fall below 20%.
            for (Int4 c = 0; c < L; c++) {
                const bool alike = ((c / 25) + r) % 3 == 0;
                in[r] += alike ? in[0][c] : "ghik."[gen() % 5];
            }
        }
        auto U = Rows(in);
        U->mask_distant = 0;
        U->length = PrepareSSP(L, U.get());
        std::vector<std::string> want;
        for (Int4 r = 0; r < N; r++) want.push_back(std::string(U->rows[r], (size_t)U->length));
        const std::vector<std::string> before = want;
        ReferenceMask(want, 40, 20);
        for (Int4 r = 0; r < N; r++) masked += (want[r] != before[r]);
        auto S = Prepared(in);
        ASSERT_EQ(S->length, U->length);
        for (Int4 r = 0; r < N; r++) EXPECT_EQ(ssptest::Row(S.get(), r), want[r] + "!") << "row " << r;
    }
    EXPECT_GT(masked, 10);
}

TEST(NilSSP, ReleasesPartlyFilledRecords)
{
    NilSSP(nullptr);
    ssp_typ S = NewSSP(4, 0, TRUE);   // no buffer made yet
    S->rows[1] = NewZ<char>(10);
    S->names[2] = NewZ<char>(10);
    NilSSP(S);   // the leak checker of the sanitizer build sees any leftover
}
