// Tests of the predictor on one block of an alignment: the rows cut around
// the block, the choice of the query, flank clipping, the result arrays and
// stream lines, the consensus record and the refusal of over-wide blocks.
#include "report/ssp_cmsa.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "formats/tests/cma_test_support.h"
#include "report/tests/ssp_test_support.h"

using cmatest::kFamText;
using cmatest::ReadText;
using ssptest::AllRows;
using ssptest::SSPPtr;

namespace {

// Three sequences: the first one fits the block badly and has five residues
// before it; the other two start at the block.
const char *const kOffStart =
    "[0_(1)=off(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n"
    "$1=14(9):\n>q1 \nMQSTV{()WWWWWWWWW()}*\n\n"
    "$2=9(9):\n>q2 \n{()ACDEFGHIK()}*\n\n"
    "$3=9(9):\n>q3 \n{()ACDEFGHIK()}*\n\n_0].\n";

// Two sequences of one four-column block, the first with a deletion.
const char *const kTie =
    "[0_(1)=tie(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
    "$1=3(4):\n>t1 \n{()AC-E()}*\n\n"
    "$2=4(4):\n>t2 \n{()GCDW()}*\n\n_0].\n";

struct Prediction {
    double **P = nullptr;
    Int4 W = 0;
    std::vector<std::string> lines;
    double score = -1;
    ~Prediction()
    {
        if (P == nullptr) return;
        for (Int4 k = 0; k < 4; k++) FreeZ(P[k]);
        FreeZ(P);
    }
};

// PredictSecStructCMSA on block 1 with the lines it prints.
void Predict(cma_typ cma, Int4 left, Int4 right, Prediction &out)
{
    out.W = LengthCMSA(1, cma);
    const std::string text =
        testsupport::Capture([&](FILE *fp) { out.P = PredictSecStructCMSA(fp, &out.score, 1, left, right, cma); });
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
}

std::string FirstLetters(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines) s += l[0];
    return s;
}

// First sequence with the largest GetProbCMSA of block 1.
Int4 BestFit(cma_typ cma)
{
    Int4 best = 1;
    for (Int4 n = 2; n <= NumSeqsCMSA(cma); n++) {
        if (GetProbCMSA(1, n, cma) > GetProbCMSA(1, best, cma)) best = n;
    }
    return best;
}

}  // namespace

TEST(MkSecStructCMSA, RowsAroundTheBlock)
{
    auto cma = ReadText(kFamText);
    ASSERT_EQ(BestFit(cma.get()), 1);   // s1, s3 and s5 fit alike: the first wins
    SSPPtr S(MkSecStructCMSA(1, 2, 2, cma.get()));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->nseq, 5);
    EXPECT_EQ(S->last_row, 5);
    EXPECT_EQ(S->names, nullptr);
    EXPECT_EQ(S->length, 13);
    const std::vector<std::string> want = {
        "mqacdefghikrw!",   // s1: true flanks and block
        "::ac.efghik::!",   // s2: a deletion; no residues outside the block
        "::acdefghik::!",   // s3: its insertion lies between columns
        "::axdefghir::!", "::acdefghik::!",
    };
    EXPECT_EQ(AllRows(S.get()), want);
}

TEST(MkSecStructCMSA, QueryIsTheBestFitAndRunsOffItsStart)
{
    auto cma = ReadText(kOffStart);
    ASSERT_EQ(BestFit(cma.get()), 2);
    SSPPtr S(MkSecStructCMSA(1, 3, 0, cma.get()));
    ASSERT_NE(S, nullptr);
    const std::vector<std::string> want = {"xxxacdefghik!", "stvwwwwwwwww!", ":::acdefghik!"};
    EXPECT_EQ(AllRows(S.get()), want);
    // The same through the prediction: flanks clipped by sequence 1 (3 of 5 kept, none after).
    Prediction p;
    Predict(cma.get(), 3, 10, p);
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(FirstLetters(p.lines), "xxxacdefghik");
}

TEST(PredictSecStructCMSA, ArraysCoverTheBlockAndLinesTheFlanks)
{
    auto cma = ReadText(kFamText);
    Prediction p;
    Predict(cma.get(), 10, 10, p);   // s1 has 2 residues before and after: flanks clip to 2
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(p.P[0], nullptr);
    ASSERT_EQ(p.lines.size(), 13u);
    EXPECT_EQ(FirstLetters(p.lines), "mqacdefghikrw");
    const std::regex form("^[a-z]  p1=[01]\\.\\d{3} p2=[01]\\.\\d{3} p3=[01]\\.\\d{3}$");
    for (const auto &l : p.lines) EXPECT_TRUE(std::regex_match(l, form)) << l;
    // Elements 1..W are the block's columns, printed as lines 2..10.
    for (Int4 c = 1; c <= p.W; c++) {
        char buf[64];
        snprintf(buf, sizeof buf, "p1=%3.3f p2=%3.3f p3=%3.3f", p.P[1][c], p.P[2][c], p.P[3][c]);
        EXPECT_EQ(p.lines[(size_t)c + 1].substr(3), buf) << c;
        EXPECT_NEAR(p.P[1][c] + p.P[2][c] + p.P[3][c], 1.0, 0.002);
    }
    for (Int4 k = 1; k <= 3; k++) {
        EXPECT_EQ(p.P[k][0], 0.0);
        EXPECT_EQ(p.P[k][p.W + 1], 0.0);
    }
    EXPECT_GT(p.score, 0.2302);
    // Without a stream nothing is printed and the arrays are the same.
    double score = 0;
    double **Q = PredictSecStructCMSA(nullptr, &score, 1, 10, 10, cma.get());
    ASSERT_NE(Q, nullptr);
    for (Int4 c = 1; c <= p.W; c++) EXPECT_EQ(Q[2][c], p.P[2][c]);
    EXPECT_EQ(score, p.score);
    for (Int4 k = 1; k <= 3; k++) FreeZ(Q[k]);
    FreeZ(Q);
}

TEST(PredictSecStructCMSA, BlockAtTheFirstResidueHasNoLeftFlank)
{
    auto cma = ReadText(cmatest::kTwoBlocks);   // t1 = ACDE FGHIK, block 1 at residue 1
    Prediction p;
    Predict(cma.get(), 10, 10, p);
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(FirstLetters(p.lines), "acdefghik");
}

TEST(PredictSecStructCMSA, RefusesBlocksWiderThanTheRows)
{
    const std::string flank(2500, 'A');
    const std::string text = "[0_(1)=wide(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n"
                             "$1=5009(9):\n>w1 \n" + flank + "{()ACDEFGHIK()}" + flank + "*\n\n"
                             "$2=9(9):\n>w2 \n{()ACDEFGHIK()}*\n\n_0].\n";
    auto cma = ReadText(text);
    ASSERT_NE(cma, nullptr);
    testing::internal::CaptureStderr();
    double score = -1;
    EXPECT_EQ(PredictSecStructCMSA(nullptr, &score, 1, 2500, 2500, cma.get()), nullptr);
    EXPECT_EQ(MkSecStructCMSA(1, 5000, 0, cma.get()), nullptr);
    EXPECT_EQ(MkConsensusSecStructCMSA(1, 0, 4991, cma.get()), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("PredictSecStructCMSA( ): block of 9 columns with flanks 2500 and 2500 exceeds 4999 columns\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("MkSecStructCMSA( ): "), std::string::npos);
    EXPECT_NE(err.find("MkConsensusSecStructCMSA( ): "), std::string::npos);
    EXPECT_EQ(score, -1);
    // The widest block that fits is predicted.
    Prediction p;
    Predict(cma.get(), 2495, 2495, p);
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(p.lines.size(), 4999u);
}

TEST(MkConsensusSecStructCMSA, MostFrequentCodeFirstOfEquals)
{
    auto fam = ReadText(kFamText);
    SSPPtr S(MkConsensusSecStructCMSA(1, 3, 2, fam.get()));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->nseq, 6);
    EXPECT_EQ(S->last_row, 6);
    EXPECT_EQ(S->length, 14);
    const std::vector<std::string> want = {
        "cmqacdefghikrw!",   // column 0 holds no residue: code 1 ('C')
        ":mqacdefghikrw!",   ":::ac.efghik::!", ":::acdefghik::!", ":::axdefghir::!",
        ":::acdefghik::!",
    };
    EXPECT_EQ(AllRows(S.get()), want);
    // Ties go to the lower code (G before A, E before W); sequence 1 keeps
    // its own letter at its deletion, which counts as no residue code.
    auto tie = ReadText(kTie);
    SSPPtr T(MkConsensusSecStructCMSA(1, 0, 0, tie.get()));
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(AllRows(T.get()), (std::vector<std::string>{"gcde!", "acxe!", "gcdw!"}));
}
