// Tests of the profile scoring model: sequence weights, background counts and
// frequencies, twins, adding and removing sequences (exact restoration, the
// recount invariant, the underflow check), the score matrices and virtual
// counts, the column measures and the log-likelihood ratios.
#include "refine/ssx_typ.h"

#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/statistics.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using refinetest::AllCounts;
using refinetest::SsxPtr;
using testsupport::Capture;
using testsupport::Protein;

namespace {

SsxPtr Model(cma_typ cma, char dmp = 'T', ssx_typ *twin = nullptr)
{
    return SsxPtr(new ssx_typ(20, 100, 1, 1, 1000, cma, dmp, twin));
}

// Three sequences on one block of three columns (two alike, one apart) and a
// fourth that is vacated after reading.
const char *const kWeights =
    "[0_(1)=wts(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
    "$1=3(3):\n>a \n{()AAA()}*\n\n$2=3(3):\n>b \n{()AAA()}*\n\n"
    "$3=3(3):\n>c \n{()CCC()}*\n\n$4=4(4):\n>d \n{()AAAK()}*\n\n_0].\n";

TEST(SsxTyp, WeightsBackgroundCountsAndBackgroundFrequencies)
{
    CmaPtr cma = cmatest::ReadText(kWeights);
    VacateSitesCMSA(4, cma.get());
    SsxPtr m = Model(cma.get());
    // Raw weights: a, b 3 x 1/(2 x 2) / 3 = 0.25, c 3 x 1/(1 x 2) / 3 = 0.5.
    EXPECT_EQ(m->RtnSeqWt(1), 50u);
    EXPECT_EQ(m->RtnSeqWt(2), 50u);
    EXPECT_EQ(m->RtnSeqWt(3), 100u);
    EXPECT_EQ(m->RtnSeqWt(4), 1u);   // unaligned: the least weight
    EXPECT_EQ(m->TotalWt, 201);
    const Int4 A = AlphaCode('A', Protein()), C = AlphaCode('C', Protein()), K = AlphaCode('K', Protein());
    EXPECT_EQ(m->BgCnts[A], 50u * 3 + 50 * 3 + 1 * 3);
    EXPECT_EQ(m->BgCnts[C], 300u);
    EXPECT_EQ(m->BgCnts[K], 1u);   // the unaligned sequence counts too
    EXPECT_EQ(m->WtCnts[1][2][A], 100u);
    EXPECT_EQ(m->WtCnts[1][2][C], 100u);
    EXPECT_EQ(m->LGM_size, 2 * (100 * 20 + 201 + 4));
    for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(m->BgFreq[r], m->DMS->MeanProb[r]);
    EXPECT_NE(m->BgFreq[AlphaCode('L', Protein())], 0.09891);   // not the separate table
    EXPECT_FALSE(m->dirty);
    EXPECT_EQ(SitesCMSA(cma.get())->gss.LeftFlank(), 500);
    EXPECT_EQ(SitesCMSA(cma.get())->gss.RightFlank(), 500);
}

TEST(SsxTyp, TwinGivesItsWeightsWhateverTheAlignment)
{
    std::mt19937 rng(7);
    CmaPtr cma = refinetest::RandomAlignment(rng, {12, {15}});
    SsxPtr first = Model(cma.get());
    alntest::CmaPtr other(CopyCMSA(cma.get()));   // shares the true set
    VacateSitesCMSA(3, other.get());
    VacateSitesCMSA(4, other.get());
    SsxPtr twin = Model(other.get(), 'F', first.get());
    for (Int4 s = 1; s <= 12; s++) EXPECT_EQ(twin->RtnSeqWt(s), first->RtnSeqWt(s));
    EXPECT_EQ(twin->TotalWt, first->TotalWt);
    SsxPtr own = Model(other.get(), 'F');
    EXPECT_EQ(own->RtnSeqWt(3), 1u);
}

TEST(SsxTyp, RemovingAndAddingRestoresEveryCountExactly)
{
    std::mt19937 rng(20240612);
    for (const refinetest::Shape &shape :
         {refinetest::Shape{20, {12}}, refinetest::Shape{16, {6, 9}, 0.2, 0.15, 0.4, 2}}) {
        CmaPtr cma = refinetest::RandomAlignment(rng, shape);
        SsxPtr m = Model(cma.get());
        const std::vector<UInt4> before = AllCounts(*m);
        const Int4 aligned = shape.nseq - shape.unaligned;
        for (Int4 round = 0; round < 40; round++) {
            const Int4 sq = 1 + (Int4)(rng() % (UInt4)aligned);
            Int4 *pos = m->RemoveFromAlign(sq);
            EXPECT_FALSE(SeqIsInCMSA(sq, cma.get()));
            EXPECT_TRUE(m->dirty);
            m->AddToAlign(sq, pos);
            FreeZ(pos);
            ASSERT_EQ(AllCounts(*m), before) << "round " << round << " seq " << sq;
        }
        // A set taken out and put back in another order.
        Int4 list[] = {3, 2, 5, 1, 0};
        Int4 **starts = m->RemoveSeqsFromAlign(list);
        for (Int4 k : {3, 1, 2}) {
            m->AddToAlign(list[k], starts[k]);
            FreeZ(starts[k]);
        }
        FreeZ(starts);
        EXPECT_EQ(AllCounts(*m), before);
        // The counts equal a recount: a model over the same alignment with the
        // same weights (a twin) counts them afresh.
        Int4 rm[] = {2, 4, 6, 0};
        m->RmSeqsFromAlign(rm);
        SsxPtr fresh = Model(cma.get(), 'T', m.get());
        EXPECT_EQ(AllCounts(*fresh), AllCounts(*m));
    }
}

TEST(SsxTypDeathTest, CountUnderflowIsReportedWithoutAFile)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    m->WtCnts[1][2][AlphaCode('C', Protein())] = 0;   // s1 holds C at column 2
    const char *junk = "junk_RmFromAln_err.cma";
    unlink(junk);
    EXPECT_DEATH(m->RmFromAlign(1), "Wt\\[1\\]=[0-9]+; Cnts\\[2\\]\\[C\\]=42949[0-9]+\n(.|\n)*Cnts\\[j\\]\\[r\\] < UNDERFLOW_TRIGGER");
    EXPECT_DEATH(m->RemoveFromAlign(1), "Cnts\\[2\\]\\[C\\]");
    EXPECT_NE(access(junk, F_OK), 0);
}

TEST(SsxTypDeathTest, MembershipPreconditions)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    Int4 pos[] = {0, 1, 0};
    EXPECT_DEATH(m->AddToAlign(1, pos), "!SeqIsInCMSA\\(sq,CMA\\)");
    m->RmFromAlign(2);
    EXPECT_DEATH(m->RmFromAlign(2), "SeqIsInCMSA\\(sq,CMA\\)");
    EXPECT_DEATH(m->RtnSeqWt(6), "sq >= 1 && sq <= N");
}

TEST(SsxTyp, ScoreMatricesAndVirtualCountsFollowTheCounts)
{
    // Column 3 is deleted in every sequence.
    CmaPtr cma = cmatest::ReadText(
        "[0_(1)=del(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
        "$1=3(4):\n>a \n{()AC-E()}*\n\n$2=3(4):\n>b \n{()AC-E()}*\n\n"
        "$3=3(4):\n>c \n{()AK-E()}*\n\n_0].\n");
    SsxPtr m = Model(cma.get());
    std::vector<double> s(22);
    for (Int4 j = 1; j <= 4; j++) {
        m->DMS->ResidueProbs(m->WtCnts[1][j], s.data());
        for (Int4 r = 1; r <= 20; r++) EXPECT_EQ(m->SMX[1]->score[j][r], (Int4)floor(s[r] + 0.5));
        EXPECT_EQ(m->SMX[1]->score[j][0], 0);
    }
    for (Int4 r = 1; r <= 20; r++) EXPECT_EQ(m->VrtlCnts[1][3][r], 0u);
    EXPECT_EQ(m->VrtlTotal[1][3], 0u);
    EXPECT_GT(m->VrtlTotal[1][1], 0u);
    const Int4 A = AlphaCode('A', Protein());
    const double T = m->WtCnts[1][1][A];   // column 1 is all A
    EXPECT_EQ(m->VrtlCnts[1][1][A], (UInt4)ceil(exp(m->SMX[1]->score[1][A] / 1000.0) * m->BgFreq[A] * T));
    m->RecountCnts();
    EXPECT_TRUE(m->dirty);
    m->CalcSMX();
    EXPECT_FALSE(m->dirty);
}

TEST(SsxTyp, GetParametersAndColumnMeasures)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get(), 'F');
    m->NDL->SetPriorWt(2.5);
    Int4 io, do_, ie, de;
    double pn;
    char dm;
    EXPECT_EQ(m->GetParameters(io, do_, ie, de, pn, dm), 2.5);
    EXPECT_EQ(io, 20);
    EXPECT_EQ(do_, 100);
    EXPECT_EQ(ie + de, 2);
    EXPECT_EQ(pn, 1000);
    EXPECT_EQ(dm, 'F');
    // s2 (deleted at column 3) over all weights.
    EXPECT_DOUBLE_EQ(m->FractionDeleted(1, 3), (double)m->RtnSeqWt(2) / m->TotalWt);
    EXPECT_EQ(m->FractionDeleted(1, 1), 0.0);
    double **fd = m->FractionsDeleted();
    for (Int4 j = 1; j <= 9; j++) EXPECT_EQ(fd[1][j], m->FractionDeleted(1, j));
    FreeZ(fd[1]);
    FreeZ(fd);
    // Column 1 is all A: no entropy, relative entropy -ln q_A.
    const Int4 A = AlphaCode('A', Protein());
    double q = 0;
    for (Int4 r = 1; r <= 20; r++) q += m->BgFreq[r];
    EXPECT_EQ(m->ColEntropy(1, 1), 0.0);
    EXPECT_NEAR(m->ColRelEntropy(1, 1), -log(m->BgFreq[A] / q), 1e-12);
    EXPECT_LT(m->ColEntropy(1, 9), 0.0);   // K and R
    // BILD sums the mixture's column ratios.
    double bild = 0;
    for (Int4 j = 1; j <= 9; j++) bild += m->DMS->ColumnLLR(m->WtCnts[1][j]);
    EXPECT_NEAR(m->BildLLR(0, 'S'), bild, 1e-9);
    char *Wt = m->Wt;
    EXPECT_NEAR(m->BildLLR(1, 'S'), bild + m->NDL->IndelPenalty(nullptr, 'S', Wt), 1e-9);
    // The BILD table holds the same ratios per weighted sequence.
    double **table = m->BildScores();
    const double nseq = m->TotalWt / 100.0;
    EXPECT_LT(nseq, 5.0);   // weights below one: the divisor is not the sequence count
    for (Int4 j = 1; j <= 9; j++) EXPECT_EQ(table[1][j], m->DMS->ColumnLLR(m->WtCnts[1][j]) / nseq);
    FreeZ(table[1]);
    FreeZ(table);
}

TEST(SsxTypDeathTest, FractionDeletedChecksItsColumn)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr m = Model(cma.get());
    EXPECT_DEATH(m->FractionDeleted(2, 1), "blk >= 1");
    EXPECT_DEATH(m->FractionDeleted(1, 10), "site >= 1");
}

// Six columns; two of five sequences insert after column 3.
const char *const kContext =
    "[0_(1)=ctx(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)******\n\n"
    "$1=7(6):\n>a \n{()ACDwEFG()}*\n\n$2=8(6):\n>b \n{()ACDwwEFG()}*\n\n"
    "$3=6(6):\n>c \n{()ACDEFG()}*\n\n$4=6(6):\n>d \n{()ACDEFG()}*\n\n"
    "$5=6(6):\n>e \n{()AKDEFG()}*\n\n_0].\n";

TEST(SsxTyp, ContextBildUsesTheNeighboursUpToInsertionRichGaps)
{
    CmaPtr cma = cmatest::ReadText(kContext);
    SsxPtr m = Model(cma.get());
    double b[] = {0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
    const struct {
        Int4 col;
        double want;
    } cases[] = {
        {1, ((0.67 * 2 + 0.33 * 4) * 1.0 + 1.0) / 2.0},                        // no left side
        {3, ((0.33 * 1 + 0.67 * 2) * 1.0 + 4.0) / 2.0},                        // right gap too rich
        {4, ((0.67 * 16 + 0.33 * 32) * 1.0 + 8.0) / 2.0},                      // left reset by it
        {5, (0.67 * 32 * 0.67 + 0.67 * 8 * 0.67 + 16.0) / (0.67 + 0.67 + 1)},  // left cut to one
        {6, ((0.33 * 8 + 0.67 * 16) * 1.0 + 32.0) / 2.0},                      // no right side
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_NEAR(m->ContextBILD(1, c.col, b, 0.2), c.want, 1e-12);
    }
    // Without a table the scores are the mixture's column ratios.
    double llr[7];
    for (Int4 j = 1; j <= 6; j++) llr[j] = m->DMS->ColumnLLR(m->WtCnts[1][j]);
    for (Int4 col = 1; col <= 6; col++)
        EXPECT_NEAR(m->ContextBILD(1, col, nullptr, 0.2), m->ContextBILD(1, col, llr, 0.2), 1e-12);
    // A higher cut-off keeps the gap's far side.
    EXPECT_NEAR(m->ContextBILD(1, 3, b, 0.5), ((0.33 * 1 + 0.67 * 2) + (0.67 * 8 + 0.33 * 16) + 4.0) / 3.0,
                1e-12);
}

// MapLLR's terms written out: null, sites, non-sites with one pseudocount per
// residue, the position term and the indel penalty.
TEST(SsxTyp, MapLlrIsAdjustedLlrLessPositionTermPlusIndelPenalty)
{
    std::mt19937 rng(11);
    CmaPtr cma = refinetest::RandomAlignment(rng, {14, {20}, 0.1, 0.1, 0.3, 2});
    SsxPtr m = Model(cma.get());
    const double own = m->TotalWt / 100.0;
    const double adj = m->AdjstDirichletLLR(own, nullptr);
    double W = 0;
    ss_type data = DataCMSA(cma.get());
    for (Int4 s = 1; s <= 14; s++) {
        if (!SeqIsInCMSA(s, cma.get())) continue;
        const Int4 e = data->seqs[s]->n + 1 - 20;
        if (e > 1) W += m->RtnSeqWt(s) / 100.0 * LnBinomCoeff(e, 1);
    }
    EXPECT_GT(W, 0.0);
    const double ip = m->NDL->IndelPenalty(nullptr, 'S', m->Wt);
    EXPECT_NEAR(m->MapLLR('S', nullptr), adj - W + ip, 1e-9);
    // The report gives the same value and its lines in order.
    double loud = 0;
    const std::string out = Capture([&](FILE *fp) { loud = m->MapLLR('S', fp); });
    EXPECT_EQ(loud, m->MapLLR('M', nullptr));
    char head[64];
    snprintf(head, sizeof head, "weight = %.2f\nNull LogLikelihood = ", W);
    EXPECT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 80);
    size_t at = 0;
    for (const char *line : {"   tPrb[1] = ", "1: MAP + ", "20: MAP + ", "Sites logLikelihood = ",
                             "Non-sites logLikelihood = ", "Indel Penalty = "}) {
        const size_t p = out.find(line, at);
        ASSERT_NE(p, std::string::npos) << line;
        at = p;
    }
}

TEST(SsxTyp, MapLlrHasNoPositionTermWhenEveryGappedLengthIsTheBlock)
{
    CmaPtr cma = cmatest::ReadText(kWeights);
    VacateSitesCMSA(4, cma.get());   // unaligned: not counted in one block
    SsxPtr m = Model(cma.get());
    const std::string out = Capture([&](FILE *fp) { m->MapLLR('S', fp); });
    EXPECT_EQ(out.rfind("weight = 0.00\n", 0), 0u);
    EXPECT_NEAR(m->MapLLR('S', nullptr),
                m->AdjstDirichletLLR(m->TotalWt / 100.0, nullptr) + m->NDL->IndelPenalty(nullptr, 'S', m->Wt),
                1e-9);
}

TEST(SsxTyp, AdjustedLlrAboveTheModelsWeightStaysFinite)
{
    // Every W lies in the columns: doubled, the sites claim more W than there is.
    CmaPtr cma = cmatest::ReadText(
        "[0_(1)=w(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
        "$1=3(3):\n>a \n{()WWW()}*\n\n$2=3(3):\n>b \n{()WWW()}*\n\n_0].\n");
    SsxPtr m = Model(cma.get());
    const double own = m->TotalWt / 100.0;
    EXPECT_TRUE(std::isfinite(m->AdjstDirichletLLR(own, nullptr)));
    EXPECT_TRUE(std::isfinite(m->AdjstDirichletLLR(2 * own, nullptr)));
    EXPECT_TRUE(std::isfinite(m->AdjstDirichletLLR(5 * own, nullptr)));
}

TEST(SsxTyp, VirtualAndModelMaps)
{
    std::mt19937 rng(5);
    CmaPtr cma = refinetest::RandomAlignment(rng, {10, {8, 7}});
    SsxPtr m = Model(cma.get());
    const double ip = m->NDL->IndelPenalty(nullptr, 'S', m->Wt);
    EXPECT_NEAR(m->RelMap('S'), UnGappedRelMapCMSA(cma.get()) + ip, 1e-9);
    const double all = m->VrtlMap('S', 0, 0);
    EXPECT_TRUE(std::isfinite(all));
    EXPECT_NE(m->VrtlMap('S', 1, 3), all);   // one column left out
    EXPECT_NE(m->VrtlMap('S', 2, 0), all);   // one block left out
    EXPECT_TRUE(std::isfinite(m->VrtlMap('S', 2, 0)));
    EXPECT_TRUE(std::isfinite(m->VrtlMapPseudo('S')));
}

TEST(SsxTyp, ModelsInSeveralThreadsScoreAsInOne)
{
    std::mt19937 rng(99);
    CmaPtr cma = refinetest::RandomAlignment(rng, {24, {30}, 0.1, 0.1, 0.3, 2});
    std::vector<alntest::CmaPtr> copies;
    for (Int4 t = 0; t < 4; t++) copies.emplace_back(CopyCMSA(cma.get()));
    double serial;
    Int4 serial_score;
    {
        SsxPtr m = Model(copies[0].get(), 'L');
        serial = m->MapLLR('S', nullptr);
        Int4 start;
        FreeZ(m->AlignSeqTrace(TrueDataCMSA(cma.get())->seqs[7], &start, &serial_score, 0));
    }
    std::vector<double> llr(4);
    std::vector<Int4> score(4);
#pragma omp parallel for num_threads(4)
    for (Int4 t = 0; t < 4; t++) {
        ssx_typ m(20, 100, 1, 1, 1000, copies[(size_t)t].get(), 'L', nullptr);
        llr[(size_t)t] = m.MapLLR('S', nullptr);
        Int4 start;
        FreeZ(m.AlignSeqTrace(TrueDataCMSA(copies[(size_t)t].get())->seqs[7], &start, &score[(size_t)t], 0));
    }
    for (Int4 t = 0; t < 4; t++) {
        EXPECT_EQ(llr[(size_t)t], serial);
        EXPECT_EQ(score[(size_t)t], serial_score);
    }
}

TEST(SsxTypDeathTest, OneBlockScoresAndTheMixtureAreChecked)
{
    CmaPtr two = cmatest::ReadText(cmatest::kTwoBlocks);
    SsxPtr m = Model(two.get());
    EXPECT_DEATH(m->AdjstDirichletLLR(1.0, nullptr), "ntyp\\) == 1");
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    SsxPtr p = Model(cma.get(), 'P');
    EXPECT_EXIT(p->MapLLR('S', nullptr), ::testing::ExitedWithCode(1),
                "ssx_typ::MapLLR\\( \\): no Dirichlet mixture in mode 'P'\n$");
    EXPECT_EXIT(p->ContextBILD(1, 2, nullptr, 0.2), ::testing::ExitedWithCode(1), "ContextBILD");
    EXPECT_EXIT(p->BildLLR(1, 'S'), ::testing::ExitedWithCode(1), "BildLLR");
    EXPECT_EXIT(p->BildScores(), ::testing::ExitedWithCode(1), "BildScores");
    EXPECT_EXIT(p->AdjstDirichletLLR(1.0, nullptr), ::testing::ExitedWithCode(1), "AdjstDirichletLLR");
    EXPECT_DEATH(SsxPtr(new ssx_typ(20, 100, 1, 1, 500, cma.get(), 'T', nullptr)), "pernats == 1000");
}

}  // namespace
