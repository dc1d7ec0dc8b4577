// Tests of the further score matrices of the profile model (weighted counts
// with a pseudocount, virtual counts, sampled, from the block models, the
// substitution-table mode), the sampling weight of a temperature, the
// alignment of one sequence to the profile and its printouts.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/seq_put.h"
#include "refine/ssx_typ.h"
#include "refine/tests/refine_test_support.h"
#include "scoring/align_smx_put.h"

using cmatest::CmaPtr;
using refinetest::SsxPtr;
using testsupport::Capture;
using testsupport::Protein;

namespace {

SsxPtr Model(cma_typ cma, char dmp = 'T')
{
    return SsxPtr(new ssx_typ(20, 100, 1, 1, 1000, cma, dmp, nullptr));
}

struct SmxArray {
    smatrix_type **M;
    Int4 nblks;
    ~SmxArray() { NilSMXArray(M, nblks); }
};

// Column 3 is deleted in every sequence.
const char *const kDeletedColumn =
    "[0_(1)=del(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
    "$1=3(4):\n>a \n{()AC-E()}*\n\n$2=3(4):\n>b \n{()AC-E()}*\n\n"
    "$3=3(4):\n>c \n{()AK-E()}*\n\n_0].\n";

TEST(SsxScores, TemperatureToSamplingWeight)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    const struct {
        double T;
        Int4 wt;
    } cases[] = {{0, 1000},  {29.9, 1000}, {30, 1000}, {50, 216}, {100, 27},
                 {150, 8},   {299, 1},     {300, 1},   {1000, 1}};
    for (const auto &c : cases) EXPECT_EQ(m->TempToWt(c.T), c.wt) << c.T;
}

TEST(SsxScores, EmptyColumnsAreUniformWithAPseudocountAndZeroWhenSampled)
{
    testsupport::SeededDraws draws(3);   // the sampled matrices draw
    CmaPtr cma = cmatest::ReadText(kDeletedColumn);
    SsxPtr m = Model(cma.get());
    SmxArray w{m->WtCntsSMX(), 1};
    for (Int4 r = 1; r <= 20; r++)
        EXPECT_EQ(w.M[1]->score[3][r], (Int4)floor(log(0.05 / m->BgFreq[r]) * 1000 + 0.5));
    EXPECT_EQ(w.M[1]->score[3][0], 0);
    const Int4 A = AlphaCode('A', Protein());
    // Column 1: three A of weight Wt each, plus one per code.
    const double a = m->WtCnts[1][1][A] + 1.0, sum = a + 19.0;
    EXPECT_EQ(w.M[1]->score[1][A], (Int4)floor(log(a / sum / m->BgFreq[A]) * 1000 + 0.5));

    for (double T : {30.0, 150.0, 300.0}) {
        SmxArray s{m->SampleSMX(T), 1};
        for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(s.M[1]->score[3][r], 0) << T;
        // At 300 the weight is 1: A's pseudo-count is 2 against 1, and its
        // sampled score takes either sign.
        if (T < 300.0) EXPECT_GT(s.M[1]->score[1][A], 0) << T;
    }
    SmxArray st{m->StraightSMX(), 1};
    std::vector<double> c(21);
    double total = 0;
    for (Int4 r = 1; r <= 20; r++) total += c[r] = std::max(1.0, ceil(m->VrtlCnts[1][1][r] / 100.0));
    for (Int4 r = 1; r <= 20; r++)
        EXPECT_EQ(st.M[1]->score[1][r], (Int4)floor(log(c[r] / total / m->BgFreq[r]) * 1000 + 0.5));
}

// The alignment the model's own matrices give, straight from the indel model.
std::string OwnAlignment(ssx_typ &m, e_type E, Int4 *start, Int4 *score)
{
    char *op = m.NDL->GapAlnTrace(E, m.nblks, m.SMX, start, score, 0);
    std::string s = op;
    FreeZ(op);
    return s;
}

TEST(SsxScores, AlignSeqTraceSamplesOnlyFromThirtyUp)
{
    std::mt19937 rng(3);
    CmaPtr cma = refinetest::RandomAlignment(rng, {12, {25}, 0.08, 0.05, 0.25});
    SsxPtr m = Model(cma.get());
    Int4 differ = 0;
    for (Int4 sq = 1; sq <= 12; sq++) {
        e_type E = TrueDataCMSA(cma.get())->seqs[sq];
        Int4 s0, c0, s1, c1;
        const std::string own = OwnAlignment(*m, E, &s0, &c0);
        char *op = m->AlignSeqTrace(E, &s1, &c1, 29.9);
        EXPECT_EQ(op, own);
        EXPECT_EQ(s1, s0);
        EXPECT_EQ(c1, c0);
        FreeZ(op);
        op = m->AlignSeqTrace(E, &s1, &c1, 30.0);
        if (c1 != c0) differ++;
        FreeZ(op);
    }
    EXPECT_GT(differ, 0);   // drawn matrices move the scores
    // A removed sequence is realigned against the rest after the refresh.
    Int4 *pos = m->RemoveFromAlign(5);
    Int4 start, score;
    char *op = m->AlignSeqTrace(TrueDataCMSA(cma.get())->seqs[5], &start, &score, 0);
    EXPECT_FALSE(m->dirty);
    EXPECT_EQ(op[0], 'E');
    FreeZ(op);
    m->AddToAlign(5, pos);
    FreeZ(pos);
}

// Every team size gives the serial steps' alignments, one call after
// another (the deviate seed carries on from call to call), with the sampled
// and with the model's own matrices, whether the matrices are up to date or
// must first follow a sequence taken out (the refresh then runs on the
// team too). Each run has a fresh thread, so that it starts from the same
// seeded draws.
TEST(SsxScores, TracesAreTheSameOnEveryTeam)
{
    auto run = [](int team) {
        std::vector<std::string> got;
        std::thread th([&] {
            testsupport::SeededDraws draws(11);
            std::mt19937 rng(5);
            CmaPtr copy = refinetest::RandomAlignment(rng, {16, {90, 70}, 0.08, 0.06, 0.25});
            SsxPtr m = Model(copy.get());
            for (Int4 sq = 1; sq <= 16; sq++) {
                e_type E = TrueDataCMSA(copy.get())->seqs[sq];
                Int4 start = 0, score = 0;
                auto keep = [&](char *op) {
                    got.push_back(std::string(op) + " " + std::to_string(start) + " " + std::to_string(score));
                    FreeZ(op);
                };
                Int4 *pos = sq % 4 == 0 ? nullptr : m->RemoveFromAlign(sq);
                if (sq % 2) keep(m->SampledTrace(E, &start, &score, sq % 3 ? 300.0 : 45.0, team));
                else keep(m->OwnTrace(E, &start, &score, team));
                EXPECT_FALSE(m->dirty);
                keep(m->OwnTrace(E, &start, &score, team));   // the matrices the refresh left
                if (pos != nullptr) m->AddToAlign(sq, pos);
                FreeZ(pos);
            }
        });
        th.join();
        return got;
    };
    const std::vector<std::string> serial = run(1);
    for (int team : {2, 3, 5, 8}) {
        SCOPED_TRACE(team);
        EXPECT_EQ(run(team), serial);
    }
}

TEST(SsxScores, AlignSeqRefreshesPenaltiesAndHonoursTheAnchor)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    for (Int4 c = 1; c <= 9; c++) m->NDL->pen_m2i[c] = 1;   // stale penalties
    testsupport::SeqPtr E = testsupport::Seq("ACDEFGHIKWWW");
    Int4 start = 0;
    char *op = m->AlignSeq(E.get(), start, 1.0, 1);
    EXPECT_GT(m->NDL->pen_m2i[5], 1);   // refreshed by the ratio
    EXPECT_EQ(std::string(op), "EMmmmmmmmmE");   // the end is residue n: WWW after K
    FreeZ(op);
    op = m->AlignSeq(E.get(), start, 1.0, 0);
    EXPECT_EQ(std::string(op), "EMmmmmmmmmE");
    EXPECT_EQ(start, 1);
    FreeZ(op);
}

TEST(SsxScores, ModelMatricesComeFromTheBlockModels)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    m->ModelSMX(0);
    smatrix_type *X = GetSMatrixFModel(1000, cma->mdl->Model(1));
    for (Int4 j = 1; j <= 9; j++)
        for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(m->SMX[1]->score[j][r], X->score[j][r]);
    NilSMatrix(X);
    m->ModelSMX(150);   // weight 8: drawn
    const Int4 A = AlphaCode('A', Protein());
    EXPECT_GT(m->SMX[1]->score[1][A], 0);
    EXPECT_DEATH(m->ModelSMX(100), "wt > 0 && wt <= 20");   // weight 27
}

TEST(SsxScores, SubstitutionTableMode)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    testing::internal::CaptureStderr();
    SsxPtr m = Model(cma.get(), 'P');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "done with mcalc\n");
    EXPECT_EQ(m->DMS, nullptr);
    EXPECT_EQ(m->BgFreq[AlphaCode('L', Protein())], 0.09891);
    for (Int4 i = 1; i <= 20; i++) {
        double row = 0;
        for (Int4 j = 1; j <= 20; j++) row += m->TargetFreq[i][j];
        EXPECT_NEAR(row, 1.0, 1e-12);
        EXPECT_GT(m->TargetFreq[i][i], m->BgFreq[i]);   // a residue tends to stay
    }
    std::vector<UInt4> empty(22, 0), cons(22, 0);
    std::vector<double> s(22, 7.0);
    m->PseudoScores(empty.data(), s.data());
    for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(s[r], 0.0);
    cons[AlphaCode('W', Protein())] = 500;
    m->PseudoScores(cons.data(), s.data());
    EXPECT_GT(s[AlphaCode('W', Protein())], 1000.0);
    EXPECT_GT(s[AlphaCode('Y', Protein())], s[AlphaCode('D', Protein())]);
    // Matrices and alignment work without a mixture.
    EXPECT_GT(m->SMX[1]->score[1][AlphaCode('A', Protein())], 0);
    Int4 start;
    testsupport::SeqPtr E = testsupport::Seq("ACDEFGHIK");
    char *op = m->AlignSeq(E.get(), start, 0, 0);
    EXPECT_EQ(std::string(op), "EMmmmmmmmmE");
    FreeZ(op);
}

TEST(SsxScores, PrintoutsShowTheAlignmentOfOneSequence)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    e_type E = TrueDataCMSA(cma.get())->seqs[1];
    const std::string out = Capture([&](FILE *fp) { m->PutAlignSeq(fp, 0, E, 0); });
    Int4 start, score;
    const std::string op = OwnAlignment(*m, E, &start, &score);
    std::string want = Capture([&](FILE *fp) {
        fprintf(fp, "=========== ");
        PutSeqDefline(fp, E);
        fprintf(fp, "start=%d; score=%d\noperation=%s\n", start, score, op.c_str());
        PutOperationSMatrix(fp, op.c_str(), E->n - start + 1, E->S + start - 1, start + E->offset - 1,
                            (Int4)op.size(), 1, m->SMX);
    });
    EXPECT_EQ(out, want);
    const std::string out2 = Capture([&](FILE *fp) { m->PutSeqAlign(fp, 0, E, 0); });
    want = Capture([&](FILE *fp) {
        fprintf(fp, "\n=================================================\n");
        PutSeqDefline(fp, E);
        PutOperationSMatrix(fp, op.c_str(), E->n - start + 1, E->S + start - 1, start + E->offset - 1,
                            (Int4)op.size(), 1, m->SMX);
    });
    EXPECT_EQ(out2, want);
    // Sampled matrices print the same frame.
    const std::string hot = Capture([&](FILE *fp) { m->PutAlignSeq(fp, 0, E, 300); });
    EXPECT_EQ(hot.rfind("=========== ", 0), 0u);
    EXPECT_NE(hot.find("\nstart="), std::string::npos);
}

TEST(SsxScoresDeathTest, AlignSeqNeedsOneBlock)
{
    CmaPtr two = cmatest::ReadText(cmatest::kTwoBlocks);
    SsxPtr m = Model(two.get());
    testsupport::SeqPtr E = testsupport::Seq("ACDEFG");
    Int4 start;
    EXPECT_DEATH(m->AlignSeq(E.get(), start, 0, 0), "ntyp\\) == 1");
}

}  // namespace
