// Tests of profile-to-profile alignment: the column-pair score against the
// mixture's column ratios, the fill and trace on hand-worked score tables
// with set penalties, and the shape of alignments of random profiles.
#include "refine/p2p_typ.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_make.h"
#include "alignment/tests/alignment_test_support.h"
#include "refine/ssx_typ.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using refinetest::SsxPtr;
using testsupport::Protein;

namespace {

SsxPtr Model(cma_typ cma, char dmp = 'T')
{
    return SsxPtr(new ssx_typ(20, 100, 1, 1, 1000, cma, dmp, nullptr));
}

// What fn writes to the standard error.
template <class F> std::string StderrOf(F fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// A one-block alignment of n copies of letters, each site at position 1.
struct Column {
    ss_type data;
    cma_typ cma;
    Column(const std::string &letters, Int4 n)
    {
        std::vector<std::string> seqs((size_t)n, letters);
        e_type *E = NewZ<e_type>((size_t)n + 1);
        for (Int4 i = 1; i <= n; i++) E[i] = MkSeqFromStr(letters.c_str(), "c", i, Protein());
        data = Array2SeqSet(E, n, "col", Protein());
        Int4 len[2] = {0, (Int4)letters.size()};
        st_type S = MkSites(1, len, data, 19, 2, 1000.0, 0, 0);
        for (Int4 i = 1; i <= n; i++) AddSite(1, i, 1, S);
        cma = SitesToCMSA(S, nullptr);
    }
    ~Column()
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

TEST(ColScoreP2P, MergedColumnLessBothColumns)
{
    std::mt19937 rng(5);
    CmaPtr a = refinetest::RandomAlignment(rng, {12, {9}});
    CmaPtr b = refinetest::RandomAlignment(rng, {8, {7}});
    SsxPtr A = Model(a.get()), B = Model(b.get());
    for (Int4 i = 1; i <= 9; i++) {
        SCOPED_TRACE(i);
        std::vector<UInt4> twice(22, 0);
        for (Int4 r = 0; r <= 20; r++) twice[r] = 2 * A->WtCnts[1][i][r];
        const double want = A->DMS->ColumnLLR(twice.data()) - 2 * A->DMS->ColumnLLR(A->WtCnts[1][i]);
        EXPECT_NEAR(A->ColScoreP2P(A.get(), i, i), want, 1e-9);

        const Int4 j = 1 + (i * 3) % 7;   // a column of the other profile
        std::vector<UInt4> merged(22, 0);
        for (Int4 r = 0; r <= 20; r++) merged[r] = A->WtCnts[1][i][r] + B->WtCnts[1][j][r];
        const double pair = A->DMS->ColumnLLR(merged.data()) - A->DMS->ColumnLLR(A->WtCnts[1][i]) -
                            A->DMS->ColumnLLR(B->WtCnts[1][j]);
        EXPECT_NEAR(A->ColScoreP2P(B.get(), i, j), pair, 1e-9);
    }
}

TEST(AlignP2P, OneColumnEachMatchesWhenThePairOutscoresEveryGap)
{
    Column a("W", 6), b("W", 5);
    SsxPtr A = Model(a.cma), B = Model(b.cma);
    Int4 start = -1, score = 0;
    char *op = nullptr;
    const std::string err = StderrOf([&] { op = A->AlignP2P(B.get(), start, score); });
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op, "EME");
    EXPECT_EQ(start, 1);
    EXPECT_GT(score, 0);
    EXPECT_EQ(err, "Score = " + std::to_string(score) + "; start = 1\n");
    FreeZ(op);
}

TEST(AlignP2P, ModePGivesNoAlignmentAndNoScore)
{
    std::mt19937 rng(9);
    CmaPtr a = refinetest::RandomAlignment(rng, {6, {5}});
    SsxPtr A = Model(a.get(), 'P');
    Int4 start = 0, score = 0;
    char *op = reinterpret_cast<char *>(1);
    const std::string e1 = StderrOf([&] { op = A->AlignP2P(A.get(), start, score); });
    EXPECT_EQ(op, nullptr);
    EXPECT_NE(e1.find("mode 'P'"), std::string::npos);
    double s = 1.0;
    const std::string e2 = StderrOf([&] { s = A->ColScoreP2P(A.get(), 2, 3); });
    EXPECT_EQ(s, 0.0);
    EXPECT_NE(e2.find("mode 'P'"), std::string::npos);
}

// Operation strings of random profile pairs cover every row once and no more
// cells than the other profile has.
TEST(AlignP2P, StringsCoverEveryRowAndStayWithinTheOtherProfile)
{
    std::mt19937 rng(21);
    for (Int4 trial = 0; trial < 12; trial++) {
        const Int4 K = 4 + (Int4)(rng() % 12), L = 3 + (Int4)(rng() % 15);
        CmaPtr a = refinetest::RandomAlignment(rng, {10, {K}, 0.15, 0.15, 0.4});
        CmaPtr b = refinetest::RandomAlignment(rng, {7, {L}, 0.15, 0.15, 0.4});
        SsxPtr A = Model(a.get()), B = Model(b.get());
        Int4 start = 0, score = 0;
        char *op = nullptr;
        StderrOf([&] { op = A->AlignP2P(B.get(), start, score); });
        ASSERT_NE(op, nullptr);
        const std::string s(op);
        FreeZ(op);
        SCOPED_TRACE(s + " K=" + std::to_string(K) + " L=" + std::to_string(L));
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s.front(), 'E');
        EXPECT_EQ(s.back(), 'E');
        Int4 rows = 0, cells = 0;
        for (size_t x = 1; x + 1 < s.size(); x++) {
            const char c = s[x];
            ASSERT_NE(std::string("MmDdIi").find(c), std::string::npos);
            if (c == 'M' || c == 'm' || c == 'D' || c == 'd') rows++;
            if (c == 'M' || c == 'm' || c == 'I' || c == 'i') cells++;
        }
        EXPECT_EQ(rows, K);
        EXPECT_GE(start, 1);
        EXPECT_LE(start - 1 + cells, L);
        EXPECT_TRUE(s[1] == 'M' || s[1] == 'D');   // the first row is a block's first column
    }
}

// Hand-worked tables: the record's own fill and trace with set penalties.
// Every penalty of a kind is the same in every row: m2m 100, m2i 300, i2i 50,
// i2m 200, m2d 400, d2d 60, d2m 250, s2m 500.
class P2PTable : public ::testing::Test {
protected:
    void Use(std::vector<Int4> lens)
    {
        lens_ = lens;
        std::vector<Int4> L(lens.size() + 2, 0);
        for (size_t b = 0; b < lens.size(); b++) L[b + 1] = lens[b];
        std::vector<std::string> seqs = {"ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVWY"};
        data_ = alntest::SeqSetOf(seqs, "tab");
        cma_ = MakeCMSAFromSeqSet((Int4)lens.size(), L.data(), data_, 19, 2, 1000.0, 0, 0);
        lgm_ = new lgm_typ(1000, 100);
        ndl_ = new ndl_typ(lgm_);
        ndl_->init(20, 100, 1, 1, 1000, cma_, 100);
        for (Int4 j = 1; j <= ndl_->Length(); j++) {
            ndl_->pen_m2m[j] = 100;
            ndl_->pen_m2i[j] = 300;
            ndl_->pen_i2i[j] = 50;
            ndl_->pen_i2m[j] = 200;
            ndl_->pen_m2d[j] = 400;
            ndl_->pen_d2d[j] = 60;
            ndl_->pen_d2m[j] = 250;
            ndl_->pen_s2m[j] = 500;
        }
    }
    void TearDown() override { Release(); }
    void Release()
    {
        delete ndl_;
        delete lgm_;
        NilCMSA(cma_);
        if (data_ != nullptr) NilSeqSet(data_);
        ndl_ = nullptr;
        lgm_ = nullptr;
        cma_ = nullptr;
        data_ = nullptr;
    }
    // A record over ncells cells scoring -1000 everywhere except the pairs
    // (cell, row) given, which score 1000; rows are global.
    std::string Run(Int4 ncells, std::vector<std::pair<Int4, Int4>> pairs, Int4 &start, Int4 &score)
    {
        std::vector<Int4> L(lens_.size() + 2, 0);
        for (size_t b = 0; b < lens_.size(); b++) L[b + 1] = lens_[b];
        p2p_typ P(ndl_, ncells, (Int4)lens_.size(), L.data(), 3);
        for (Int4 i = 1; i <= ncells; i++)
            for (Int4 b = 1, j0 = 0; b <= (Int4)lens_.size(); j0 += L[b], b++)
                for (Int4 k = 1; k <= L[b]; k++) {
                    Int4 s = -1000;
                    for (auto &p : pairs)
                        if (p.first == i && p.second == j0 + k) s = 1000;
                    P.SetScore(i, b, k, s);
                    EXPECT_EQ(P.RtnScore(i, b, k), s);
                }
        char *op = P.AlignTrace(start, score);
        std::string s(op);
        FreeZ(op);
        return s;
    }
    std::vector<Int4> lens_;
    ss_type data_ = nullptr;
    cma_typ cma_ = nullptr;
    lgm_typ *lgm_ = nullptr;
    ndl_typ *ndl_ = nullptr;
};

TEST_F(P2PTable, HandWorkedAlignments)
{
    const struct {
        const char *what;
        std::vector<Int4> lens;
        Int4 ncells;
        std::vector<std::pair<Int4, Int4>> pairs;   // (cell, global row) scoring 1000
        const char *op;
        Int4 start, score;
    } cases[] = {
        // Entering a block from an insertion costs nothing, so the start
        // state's penalty is never paid on the first row.
        {"diagonal", {3}, 3, {{1, 1}, {2, 2}, {3, 3}}, "EMmmE", 1, 3000 - 2 * 100},
        {"insertion inside the block", {3}, 4, {{1, 1}, {3, 2}, {4, 3}}, "EMImmE", 1, 3000 - 300 - 200 - 100},
        // After a block's last column insertions are free, and a block's
        // first column takes the insertion without penalty.
        {"insertion between blocks", {2, 2}, 5, {{1, 1}, {2, 2}, {4, 3}, {5, 4}}, "EMmiMmE", 1,
         4000 - 100 - 100},
        {"deletion", {3}, 2, {{1, 1}, {2, 3}}, "EMdmE", 1, 2000 - 400 - 250},
        {"cells outside the ends", {2}, 4, {{2, 1}, {3, 2}}, "EMmE", 2, 2000 - 100},
        // Nothing pays: the cheapest end is one deletion of the only row.
        {"a lone row deleted", {1}, 1, {}, "EDE", 2, -60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.lens);
        Int4 start = 0, score = 0;
        EXPECT_EQ(Run(c.ncells, c.pairs, start, score), c.op);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(score, c.score);
        Release();
    }
}

TEST_F(P2PTable, ScoresOutOfRangeFailTheirAssertions)
{
    Use({3, 2});
    Int4 L[3] = {0, 3, 2};
    p2p_typ P(ndl_, 4, 2, L, 1);
    EXPECT_DEATH(P.SetScore(1, 3, 1, 0), "b > 0 && b <= nBlks");
    EXPECT_DEATH(P.RtnScore(1, 0, 1), "b > 0 && b <= nBlks");
    EXPECT_DEATH(P.RtnScore(5, 1, 1), "i > 0 && i <= LenC && j > 0 && j <= LenP\\[b\\]");
    EXPECT_DEATH(P.SetScore(1, 2, 3, 0), "i > 0 && i <= LenC && j > 0 && j <= LenP\\[b\\]");
    EXPECT_DEATH(P.RtnScore(0, 1, 1), "i > 0 && i <= LenC");
}

}  // namespace
