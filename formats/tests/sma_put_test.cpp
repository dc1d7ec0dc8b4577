// Tests of the block-alignment writer of an alignment: the ungapped and the
// gapped form byte for byte, each read back with ReadSMA.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "formats/cmsa_io.h"
#include "formats/sma.h"
#include "formats/sma_put.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;
using cmatest::ReadText;
using cmatest::SMAPtr;

namespace {

SMAPtr ReadBack(const std::string &text)
{
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    SMAPtr sma(ReadSMA(fp));
    fclose(fp);
    return sma;
}

std::string Fmt(const char *format, double x)
{
    char buf[64];
    snprintf(buf, sizeof buf, format, x);
    return buf;
}

std::string MapLine(Int4 t, cma_typ cma)
{
    char buf[128];
    snprintf(buf, sizeof buf, "MAP  %.1f (%.1f only; %.1f w/o).\n", FieldRelMapCMSA(cma, t),
             SingleBlkRelMapCMSA(cma, t), RelMapMinusBlkCMSA(t, cma));
    return buf;
}

// One block of five columns, the middle one inactive; u1 has flanks.
const char *kUngappedText =
    "[0_(1)=un(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(5)**.**\n\n"
    "$1=7(5):\n>u1 one\nM{()ACDEF()}G*\n\n"
    "$2=5(5):\n>u2 two\n{()ACDEW()}*\n\n"
    "$3=5(5):\n>u3 three\n{()GCDEF()}*\n\n_0].\n";

// One block of nine columns: s1 with flanks, s2 with a deletion, s3 with an
// insertion of two residues after column 5, s4 with an X.
const char *kGappedText = cmatest::kFamText;

}  // namespace

TEST(PutAsSMACMSA, UngappedFormByteForByteAndReadBack)
{
    CmaPtr cma = ReadText(kUngappedText);
    ASSERT_TRUE(cma);
    const std::string text = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    // Sites are scored with the site left out of its own model.
    const std::string want = "//\nID   XXX\nAC   A00000\nDE   un\n" +
                             Fmt("LPR  %.2f.\n", RelMapCMSA(cma.get())) +
                             "NU   1 blocks; 4 columns.\nSQ   3 sequences.\n"
                             "     u1 one \n     u2 two \n     u3 three \n"
                             "BLK  1: 5 residues (4 columns).\n" +
                             MapLine(1, cma.get()) + "AL   **.**\n" +
                             "     ACDEF 2-6 u1" + Fmt(" %.2f\n", GetProbCMSA(1, 1, cma.get())) +
                             "     ACDEW 1-5 u2" + Fmt(" %.2f\n", GetProbCMSA(1, 2, cma.get())) +
                             "     GCDEF 1-5 u3" + Fmt(" %.2f\n", GetProbCMSA(1, 3, cma.get()));
    EXPECT_EQ(text, want);

    SMAPtr sma = ReadBack(text);
    ASSERT_TRUE(sma);
    EXPECT_EQ(sma->N, 3);
    EXPECT_EQ(sma->ntyps, 1);
    EXPECT_EQ(sma->gapped_len[1], 5);
    EXPECT_STREQ(sma->cols[1], "**.**");
    EXPECT_STREQ(sma->name[3], "u3");
    EXPECT_EQ(sma->start[1][1], 2);
    EXPECT_EQ(sma->end[1][1], 6);
    EXPECT_EQ(sma->seq[1][3][1], AlphaCode('G', sma->A));
}

TEST(PutAsSMACMSA, GappedFormByteForByteAndReadBack)
{
    CmaPtr cma = ReadText(kGappedText);
    ASSERT_TRUE(cma);
    const std::string text = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    cma_typ c = cma.get();
    const std::string want = "//\nID   XXX\nAC   A00000\nDE   testfile\n" +
                             Fmt("LPR  %.2f.\n", RelMapCMSA(c)) +
                             "NU   1 blocks; 9 columns.\nSQ   5 sequences.\n"
                             "     s1 first one \n     s2 \n     s3 \n     s4 \n     s5 \n"
                             "BLK  1: 9 residues (11 with gaps; 9 columns).\n" +
                             MapLine(1, c) + "AL   *****__****\n" +
                             "     ACDEF..GHIK  3-11 s1" + Fmt(" %.2f\n", GetGappedProbCMSA(1, 1, c)) +
                             "     AC-EF..GHIK  1-8 s2" + Fmt(" %.2f\n", GetGappedProbCMSA(1, 2, c)) +
                             "     ACDEFgyGHIK  1-11 s3" + Fmt(" %.2f\n", GetGappedProbCMSA(1, 3, c)) +
                             "     AXDEF..GHIR  1-9 s4" + Fmt(" %.2f\n", GetGappedProbCMSA(1, 4, c)) +
                             "     ACDEF..GHIK  1-9 s5" + Fmt(" %.2f\n", GetGappedProbCMSA(1, 5, c)) +
                             "\n";
    EXPECT_EQ(text, want);

    SMAPtr sma = ReadBack(text);
    ASSERT_TRUE(sma);
    EXPECT_STREQ(sma->raw_cols[1], "*****__****");
    EXPECT_STREQ(sma->cols[1], "*********");
    EXPECT_STREQ(sma->text[1][3], "ACDEFgyGHIK");
    EXPECT_EQ(sma->seq[1][2][3], 0);   // the deletion
    EXPECT_EQ(sma->seq[1][3][6], AlphaCode('G', sma->A));
    EXPECT_STREQ(sma->name[1], "s1");
    EXPECT_EQ(sma->start[1][1], 3);
    EXPECT_EQ(sma->end[1][1], 11);
    EXPECT_NEAR(sma->lpr, RelMapCMSA(c), 0.0051);
}

TEST(PutAsSMACMSA, LongOrUnprintableNameStaysReadable)
{
    CmaPtr cma = ReadText(kUngappedText);
    ASSERT_TRUE(cma);
    ReNameCMSA((std::string(100, 'n') + "\tx").c_str(), cma.get());
    const std::string text = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    EXPECT_NE(text.find("DE   " + std::string(83, 'n') + "\n"), std::string::npos);
    EXPECT_TRUE(ReadBack(text));

    ReNameCMSA("a\tb", cma.get());
    const std::string tab = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    EXPECT_NE(tab.find("DE   a_b\n"), std::string::npos);
}
