// Tests of the block column model: making, site counts, probabilities, the
// column edits with centring, and sampled score matrices.
#include "alignment/fmodel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "libzel/random.h"

namespace {

// Shared arrays as a model set would own them: background and whole-set
// counts of 100 per residue, uniform frequencies over the 20 residues.
class FModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        nA = A->n;
        ns.assign(nA + 3, 0);
        cnt.assign(nA + 3, 0);
        freq.assign(nA + 3, 0.0);
        for (Int4 r = 1; r <= nA; r++) {
            ns[r] = cnt[r] = 100;
            freq[r] = 0.05;
        }
    }
    void TearDown() override { NilAlpha(A); }

    fm_type Make(char *null, Int4 length, Int4 maxlen = 0, double npseudo = 1.0)
    {
        return MkFModel(null, length, maxlen, npseudo, ns.data(), cnt.data(), freq.data(), A);
    }
    // Residue codes of s at 1..n, zero padding around them.
    std::vector<unsigned char> Codes(const std::string &s)
    {
        std::vector<unsigned char> c(s.size() + 40, 0);
        for (size_t i = 0; i < s.size(); i++) c[i + 1] = static_cast<unsigned char>(AlphaCode(s[i], A));
        return c;
    }
    UInt4 *Column(std::initializer_list<std::pair<char, UInt4>> cells)
    {
        UInt4 *c = NewZ<UInt4>(nA + 2);
        for (auto &p : cells) c[AlphaCode(p.first, A)] = p.second;
        return c;
    }
    Int4 Code(char ch) { return AlphaCode(ch, A); }

    a_type A = nullptr;
    Int4 nA = 0;
    std::vector<UInt4> ns, cnt;
    std::vector<double> freq;
};

// Checks the model's own invariants: ncols matches the active entries of
// the span, observed and likelihood go together, nothing lies outside the
// span, the span's ends are active and every column sums to nsites.
void ExpectConsistent(fm_type M)
{
    Int4 active = 0;
    for (Int4 k = 0; k <= M->maxlen; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(M->observed[k] == nullptr, M->likelihood[k] == nullptr);
        if (k < M->start || k > M->end) {
            EXPECT_EQ(M->observed[k], nullptr);
            continue;
        }
        if (M->observed[k] == nullptr) continue;
        active++;
        UInt4 sum = 0;
        for (Int4 r = 0; r <= M->A->n; r++) sum += M->observed[k][r];
        EXPECT_EQ(sum, static_cast<UInt4>(M->nsites));
    }
    EXPECT_EQ(active, M->ncols);
    EXPECT_EQ(M->length, M->end - M->start + 1);
    EXPECT_NE(M->observed[M->start], nullptr);
    EXPECT_NE(M->observed[M->end], nullptr);
}

TEST_F(FModelTest, MakeCentresTheSpanInThreeTimesItsLength)
{
    fm_type M = Make(nullptr, 10, 0, 0.0);
    EXPECT_EQ(M->maxlen, 30);
    EXPECT_EQ(M->start, 10);
    EXPECT_EQ(M->end, 19);
    EXPECT_EQ(M->ncols, 10);
    EXPECT_DOUBLE_EQ(M->npseudo, 0.0001);   // raised to the floor
    EXPECT_DOUBLE_EQ(M->likelihood[10][0], 0.05);
    EXPECT_TRUE(M->changed);
    EXPECT_TRUE(M->ratios_stale);
    ExpectConsistent(M);
    NilFModel(M);
    M = Make(nullptr, 4, 50);   // a larger requested range wins
    EXPECT_EQ(M->maxlen, 50);
    EXPECT_EQ(M->start, 23);
    NilFModel(M);
    EXPECT_EQ(NilFModel(nullptr), nullptr);
}

TEST_F(FModelTest, ThreeActiveColumnsAreAcceptedFromANullArray)
{
    char null[12] = {0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0};   // 3, 6 and 10 active
    fm_type M = Make(null, 10);
    EXPECT_EQ(M->ncols, 3);
    char back[12] = {0};
    EXPECT_EQ(NullColsFModel(back, M), 10);
    for (Int4 k = 1; k <= 10; k++) EXPECT_EQ(back[k], null[k]) << k;
    EXPECT_TRUE(NullColFModel(1, M));
    EXPECT_FALSE(NullColFModel(3, M));
    EXPECT_TRUE(NullColFModel(0, M));
    EXPECT_TRUE(NullColFModel(11, M));
    EXPECT_EQ(ObservedFModel(2, M), nullptr);
    EXPECT_NE(ColCountsFModel(6, M), nullptr);
    EXPECT_EQ(ColCountsFModel(11, M), nullptr);
    NilFModel(M);
}

TEST_F(FModelTest, TwoActiveColumnsPrintThePatternAndFail)
{
    char null[12] = {0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0};   // 3 and 10 active
    EXPECT_DEATH(Make(null, 10),
                 "^length = 10; ncols = 2\n\\.\\.\\*\\.\\.\\.\\.\\.\\.\\*\n"
                 "model must have at least 3 columns\n.*M->ncols > 2");
    EXPECT_DEATH(Make(null, 0), "^length = 0; ncols = 0\n\nmodel must have at least 3 columns\n");
}

TEST_F(FModelTest, UpdateGivesSmoothedRatiosOverTheBackground)
{
    fm_type M = Make(nullptr, 3, 0, 1.0);   // pseudo[r] = 0.05, background[r] = 0.05
    auto s1 = Codes("CCG"), s2 = Codes("CAG");
    AddSiteFModel(s1.data(), 1, M);
    AddSiteFModel(s2.data(), 1, M);
    EXPECT_EQ(M->nsites, 2);
    ExpectConsistent(M);
    UpdateFModel(M);
    EXPECT_FALSE(M->changed);
    EXPECT_NEAR(M->background[Code('W')], 0.05, 1e-15);
    double **P = M->likelihood + M->start;   // P[0] is position 1
    EXPECT_NEAR(P[0][Code('C')], 2.05 / 3 / 0.05, 1e-12);
    EXPECT_NEAR(P[1][Code('A')], 1.05 / 3 / 0.05, 1e-12);
    EXPECT_NEAR(P[0][Code('W')], 0.05 / 3 / 0.05, 1e-12);
    auto q = Codes("CAG");
    EXPECT_DOUBLE_EQ(LikelihoodFModel(q.data() + 1, M->end - M->start, P),
                     P[0][Code('C')] * P[1][Code('A')] * P[2][Code('G')]);
    EXPECT_DOUBLE_EQ(LikelihoodFModel(q.data() + 1, -1, P), 1.0);
    EXPECT_DOUBLE_EQ(LogProbResFModel(Code('A'), 1, P), log(P[1][Code('A')]));

    // A residue X is counted under code 0 and scores 0.05 whatever the counts.
    auto x = Codes("XXX");
    AddSiteFModel(x.data(), 1, M);
    EXPECT_EQ(M->observed[M->start][0], 1u);
    UpdateFModel(M);
    EXPECT_DOUBLE_EQ(LikelihoodFModel(x.data() + 1, 2, P), 0.05 * 0.05 * 0.05);

    // The posterior of a site from the same products.
    double L = LikelihoodFModel(q.data() + 1, 2, P);
    EXPECT_DOUBLE_EQ(PostProbSiteFModel(q.data(), 1, 0.01, M), L * 0.01 / (1 - 0.01 + L * 0.01));
    NilFModel(M);
}

// The update computes two residues at a time: every cell against the plain
// formula, to the bit, for the 20 residues and for an odd-sized alphabet,
// with uneven counts, backgrounds and frequencies.
TEST_F(FModelTest, UpdateIsThePlainFormulaToTheBit)
{
    for (const char *letters : {AMINO_ACIDS, "XACGTN"}) {
        a_type B = letters == AMINO_ACIDS ? A : MkAlphaLetters(letters);
        const Int4 n = B->n;
        SCOPED_TRACE(n);
        std::vector<UInt4> bgc(n + 3, 0), all(n + 3, 0);
        std::vector<double> fr(n + 3, 0.0);
        for (Int4 r = 1; r <= n; r++) {
            bgc[r] = 37 * r % 101 + (r == 2 ? 0 : 3);
            all[r] = bgc[r] + 50;
            fr[r] = r == 2 ? 0.0 : 1.0 / (r + 1.5);   // one residue without pseudocount
        }
        fm_type M = MkFModel(nullptr, 9, 0, 2.7, bgc.data(), all.data(), fr.data(), B);
        std::vector<unsigned char> seq(40, 0);
        for (Int4 s = 0; s < 23; s++) {
            for (Int4 i = 1; i <= 9; i++) seq[i] = (unsigned char)((s * 7 + i * i) % (n + 1));
            AddSiteFModel(seq.data(), 1, M);
        }
        UpdateFModel(M);
        const double D = M->nsites + M->npseudo;
        for (Int4 k = M->start; k <= M->end; k++)
            for (Int4 r = 1; r <= n; r++) {
                const double want = ((M->observed[k][r] + M->pseudo[r]) / D) / M->background[r];
                EXPECT_EQ(M->likelihood[k][r], want) << k << " " << r;
            }
        NilFModel(M);
        if (B != A) NilAlpha(B);
    }
}

TEST_F(FModelTest, ProbabilityReadersRefreshOnlyWhenChanged)
{
    fm_type M = Make(nullptr, 3);
    auto s = Codes("WWW");
    AddSiteFModel(s.data(), 1, M);
    std::vector<UInt4 *> obs(M->length + 1);
    EXPECT_EQ(GetObservedFModel(obs.data(), M), 3);
    EXPECT_FALSE(M->changed);
    EXPECT_EQ(obs[0], nullptr);
    EXPECT_EQ(obs[1][Code('W')], 1u);
    double w = M->likelihood[M->start][Code('W')];
    M->likelihood[M->start][Code('W')] = -1;   // not recomputed while unchanged
    GetObservedFModel(obs.data(), M);
    EXPECT_EQ(M->likelihood[M->start][Code('W')], -1);
    SetPseudoFModel(1.0, M);   // same weight, but marked changed
    EXPECT_TRUE(M->changed);
    GetObservedFModel(obs.data(), M);
    EXPECT_DOUBLE_EQ(M->likelihood[M->start][Code('W')], w);
    NilFModel(M);
}

TEST_F(FModelTest, VariantUpdatesFollowTheirFormulas)
{
    fm_type M = Make(nullptr, 3, 0, 2.0);   // pseudo[r] = 0.1
    auto s = Codes("CCC");
    AddSiteFModel(s.data(), 1, M);
    UpdateColBgFModel(M);
    EXPECT_FALSE(M->changed);
    const Int4 C = Code('C'), G = Code('G');
    // S = 2000: background C = 100.1; ratio against the counts less the column's own.
    EXPECT_NEAR(M->likelihood[M->start][C], (1.1 / 3) / ((100.1 - 1) / (2000 + 2 - 1)), 1e-12);
    EXPECT_NEAR(M->likelihood[M->start][G], (0.1 / 3) / (100.1 / (2000 + 2 - 1)), 1e-12);
    UpdateLogFModel(M);
    double bgC = lgamma(100.1 - 1) - lgamma(100.1) - lgamma(2000 + 2 - 1) + lgamma(2002);
    EXPECT_NEAR(M->background[C], bgC, 1e-9);
    double want = exp(lgamma(2.1) - lgamma(1.1) - lgamma(4) + lgamma(3) + bgC);
    EXPECT_NEAR(M->likelihood[M->start][C], want, 1e-9);
    NilFModel(M);
}

TEST_F(FModelTest, AddingWhereAColumnExistsFails)
{
    fm_type M = Make(nullptr, 5);
    EXPECT_EXIT(AddColumnFModel(Column({}), 3, M), ::testing::ExitedWithCode(1),
                "^fmodel: attempt to add column where one exists!\\?\n$");
    NilFModel(M);
}

TEST_F(FModelTest, RemovingColumnsMovesTheEndsPastNullColumns)
{
    char null[8] = {0, 0, 1, 1, 0, 0, 1, 0};   // active 1, 4, 5, 7
    fm_type M = Make(null, 7);
    Int4 s0 = M->start;
    EXPECT_EQ(RmColumnFModel(1, M), 3);   // start skips positions 2 and 3
    EXPECT_EQ(M->start, s0 + 3);
    EXPECT_EQ(M->length, 4);
    EXPECT_EQ(M->ncols, 3);
    EXPECT_EQ(RmColumnFModel(4, M), 0);   // the last: end retreats past position 3
    EXPECT_EQ(M->length, 2);
    EXPECT_FALSE(DropColumnFModel(3, M));
    EXPECT_TRUE(DropColumnFModel(2, M));
    EXPECT_EQ(M->length, 1);
    ExpectConsistent(M);
    EXPECT_EXIT(RmColumnFModel(1, M), ::testing::ExitedWithCode(1),
                "^fmodel: zero length model not allowed\\.\n$");
    NilFModel(M);
    M = Make(null, 7);
    EXPECT_EXIT(RmColumnFModel(2, M), ::testing::ExitedWithCode(1), "^fmodel: can't remove column!\\?\n$");
    NilFModel(M);
}

TEST_F(FModelTest, AddingBeyondTheRangeCentresFirst)
{
    struct Case {
        Int4 length, maxlen, i;       // model, then the position added
        const char *err;              // what the standard error shows
        Int4 ret, start, end;         // result and the span afterwards
    } cases[] = {
        // Span at index 1 (length 1, range 3): position 0 is index 0.
        {1, 0, 0, "\ncentering model\n(L) start: 1->2; leng: 1->2 (max=3); site: 0->1\n", -1, 1, 2},
        // Length 3 at 3..5 of 9: index 10 lies past the range.
        {3, 9, 8, "\ncentering model\n(R) start: 3->1; leng: 3->8 (max=9); site: 10->8\n", 0, 1, 8},
        // Inside the range: no centring, the span just grows.
        {3, 9, 7, "", 0, 3, 9},
        {3, 9, 0, "", -1, 2, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.i);
        fm_type M = Make(nullptr, c.length, c.maxlen);
        auto s = Codes("WWWWWWWWWW");
        AddSiteFModel(s.data(), 1, M);
        M->ratios_stale = FALSE;
        ::testing::internal::CaptureStderr();
        Int4 r = AddColumnFModel(Column({{'W', 1}}), c.i, M);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(r, c.ret);
        EXPECT_EQ(M->start, c.start);
        EXPECT_EQ(M->end, c.end);
        EXPECT_EQ(M->ratios_stale != 0, c.err[0] != 0);   // centring marks the cache stale
        ExpectConsistent(M);
        NilFModel(M);
    }
}

TEST_F(FModelTest, CentringThatCannotFitFails)
{
    fm_type M = Make(nullptr, 3, 9);   // 3..5 of 9
    EXPECT_EXIT(AddColumnFModel(Column({}), 10, M), ::testing::ExitedWithCode(1),
                "\\(R\\) start: 3->1; leng: 3->10 \\(max=9\\); site: 12->10\n"
                "site=12;len=3;maxlen=9;ncols=3\nfmodel: added site creates model > maxleng\\.\n$");
    NilFModel(M);
}

TEST_F(FModelTest, InsertReturnsTheStartBeforePlacing)
{
    fm_type M = Make(nullptr, 3, 9);   // 3..5
    EXPECT_EQ(InsertColumnFModel(Column({}), 0, M), 3);
    EXPECT_EQ(M->start, 2);
    NilFModel(M);
}

TEST_F(FModelTest, MoveAndShiftKeepTheSpanContiguous)
{
    fm_type M = Make(nullptr, 4, 20);   // 8..11
    auto s = Codes("ACDEF");
    AddSiteFModel(s.data(), 1, M);
    // Moving column 1 to position 6: start moves right 1, end moves out.
    EXPECT_EQ(MvColumnFModel(Column({{'W', 1}}), 1, 6, M), 1);
    EXPECT_EQ(M->start, 9);
    EXPECT_EQ(M->end, 13);
    EXPECT_TRUE(NullColFModel(4, M));
    EXPECT_EQ(ColCountsFModel(5, M)[Code('W')], 1u);
    ExpectConsistent(M);
    // And back to the left of the block: the start moves left by 1.
    EXPECT_EQ(MvColumnFModel(Column({{'A', 1}}), 5, 0, M), -1);
    EXPECT_EQ(M->start, 8);
    EXPECT_EQ(M->end, 11);
    EXPECT_EQ(ColCountsFModel(1, M)[Code('A')], 1u);
    // Shifting right drops the first column and appends one.
    ShiftFModel(Column({{'G', 1}}), TRUE, M);
    EXPECT_EQ(M->start, 9);
    EXPECT_EQ(M->end, 12);
    EXPECT_EQ(ColCountsFModel(4, M)[Code('G')], 1u);
    // Shifting left drops the last column and prepends one.
    ShiftFModel(Column({{'H', 1}}), FALSE, M);
    EXPECT_EQ(M->start, 8);
    EXPECT_EQ(M->end, 11);
    EXPECT_EQ(ColCountsFModel(1, M)[Code('H')], 1u);
    EXPECT_EQ(ColCountsFModel(4, M)[Code('E')], 1u);
    ExpectConsistent(M);
    NilFModel(M);
}

TEST_F(FModelTest, CopyHoldsThePatternButNoCounts)
{
    char null[7] = {0, 0, 1, 0, 0, 0, 0};
    fm_type M = Make(null, 5, 0, 3.0);
    auto s = Codes("ACDEF");
    AddSiteFModel(s.data(), 1, M);
    AddColumnFModel(Column({{'W', 1}}), 6, M);   // span now 6 positions from index 5
    fm_type C = CopyFModel(M);
    EXPECT_EQ(C->length, 6);
    EXPECT_EQ(C->maxlen, 18);   // at least three times the span
    EXPECT_EQ(C->nsites, 0);
    EXPECT_DOUBLE_EQ(C->npseudo, 3.0);
    EXPECT_EQ(C->observedNS, M->observedNS);
    EXPECT_NE(C->start, M->start);   // centred anew
    for (Int4 i = 1; i <= 6; i++) {
        EXPECT_EQ(NullColFModel(i, C), NullColFModel(i, M)) << i;
        if (NullColFModel(i, C)) continue;
        for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(ColCountsFModel(i, C)[r], 0u);
    }
    fm_type D = DupFModel(M, ns.data(), cnt.data(), freq.data());   // the exact copy
    EXPECT_EQ(D->start, M->start);
    EXPECT_EQ(D->nsites, 1);
    for (Int4 i = 1; i <= 6; i++) {
        if (NullColFModel(i, M)) continue;
        EXPECT_NE(ColCountsFModel(i, D), ColCountsFModel(i, M));
        for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(ColCountsFModel(i, D)[r], ColCountsFModel(i, M)[r]);
    }
    NilFModel(C);
    NilFModel(D);
    NilFModel(M);
}

TEST_F(FModelTest, GrowMaxLenKeepsTheSpan)
{
    fm_type M = Make(nullptr, 3);   // 3..5 of 9
    EXPECT_FALSE(GrowMaxLenFModel(9, M));
    EXPECT_EQ(M->maxlen, 9);
    EXPECT_TRUE(GrowMaxLenFModel(40, M));
    EXPECT_EQ(M->maxlen, 40);
    EXPECT_EQ(M->start, 3);
    EXPECT_EQ(M->observed[40], nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AddColumnFModel(Column({}), 30, M), 0);   // now inside the range: no centring
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(M->end, 32);
    ExpectConsistent(M);
    NilFModel(M);
}

TEST_F(FModelTest, SampledMatrixScoresFixedColumnsWithoutDraws)
{
    char null[6] = {0, 0, 1, 0, 0, 0};   // position 2 inactive
    fm_type M = Make(null, 4, 0, 1.0);
    for (const char *site : {"CAGT", "CAGS", "CWGT", "CAGT", "CYGT"}) {
        auto s = Codes(site);
        AddSiteFModel(s.data(), 1, M);
    }
    smatrix_type *smx = SampleSmatrixFModel(10.0, 1, M);
    ASSERT_EQ(smx->K, 4);
    // Every site has C at position 1: p = 1 over background 0.05.
    EXPECT_EQ(smx->score[1][Code('C')], static_cast<Int4>(floor(10.0 * log(1 / 0.05) + 0.5)));
    // An absent residue: p = pseudo / (nsites + npseudo).
    EXPECT_EQ(smx->score[1][Code('W')], static_cast<Int4>(floor(10.0 * log((0.05 / 6) / 0.05) + 0.5)));
    EXPECT_EQ(smx->score[1][0], 0);
    for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(smx->score[2][r], 0) << r;   // inactive position
    // A mixed column is drawn: T (4 of 5) lies between the absent and fixed extremes.
    EXPECT_GT(smx->score[4][Code('T')], smx->score[4][Code('W')]);
    EXPECT_LE(smx->score[4][Code('T')], static_cast<Int4>(floor(10.0 * log(1 / 0.05) + 0.5)));
    NilSMatrix(smx);
    EXPECT_DEATH(SampleSmatrixFModel(10.0, 21, M), "wt > 0 && wt <= 20");
    EXPECT_DEATH(SampleSmatrixFModel(10.0, 0, M), "wt > 0 && wt <= 20");
    NilFModel(M);
}

TEST_F(FModelTest, ThreadsDrawFromTheirOwnSeeds)
{
    const Int4 T = 4;
    InitThreadRandoms(11, T);
    InitThreadSeedsFModel(T);
    InitThreadSeedsFModel(T + 3);   // no effect while seeds exist
    std::vector<fm_type> models(T);
    for (Int4 t = 0; t < T; t++) {
        models[t] = Make(nullptr, 6);
        for (const char *site : {"CAGTWW", "CAGSYW", "CWGTYY"}) {
            auto s = Codes(site);
            AddSiteFModel(s.data(), 1, models[t]);
        }
    }
    std::vector<Int4> ok(T, 0);
#pragma omp parallel num_threads(T)
    {
        Int4 t = omp_get_thread_num();
        for (Int4 rep = 0; rep < 20; rep++) {
            smatrix_type *smx = SampleSmatrixFModel(100.0, 5, models[t]);
            ok[t] += smx->K == 6;
            NilSMatrix(smx);
        }
    }
    FreeThreadSeedsFModel();
    FreeThreadRandoms();
    for (Int4 t = 0; t < T; t++) {
        EXPECT_EQ(ok[t], 20);
        NilFModel(models[t]);
    }
}

// Samples on thread 1 of two after making seeds for one thread only.
void SampleOnSecondThread(fm_type M)
{
    InitThreadRandoms(3, 2);
    InitThreadSeedsFModel(1);
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 1) NilSMatrix(SampleSmatrixFModel(1.0, 1, M));
    }
}

TEST_F(FModelTest, SeedsMustCoverEveryThread)
{
    fm_type M = Make(nullptr, 3);
    EXPECT_DEATH(SampleOnSecondThread(M), "thrd < NumThrds");
    NilFModel(M);
}

TEST_F(FModelTest, SubstitutionRowsSumToOne)
{
    for (Int4 a = 0; a < 21; a++) {
        double sum = 0;
        for (Int4 b = 0; b < 21; b++) sum += SubstProbFModel[a][b];
        EXPECT_NEAR(sum, 1.0, 6e-4) << a;
        EXPECT_EQ(SubstProbFModel[a][0], 0.0f);
    }
    EXPECT_FLOAT_EQ(SubstProbFModel[Code('W')][Code('W')], 0.7852f);
    EXPECT_FLOAT_EQ(SubstProbFModel[Code('P')][Code('G')], 0.0212f);
}

TEST_F(FModelTest, FatalMessagesUseTheModuleFrame)
{
    EXPECT_EXIT(fmodel_error("boom"), ::testing::ExitedWithCode(1), "^fmodel: boom\n$");
}

}   // namespace
