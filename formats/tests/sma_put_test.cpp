// Tests of the block-alignment writers of an alignment: the ungapped and the
// gapped form byte for byte, each read back with ReadSMA; repeats, guide
// marks and the file front-ends.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "formats/tests/sma_test_support.h"
#include "libzel/guide.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;
using cmatest::ReadText;
using cmatest::SMAPtr;
using cmatest::ReadFile;
using cmatest::WorkDir;

namespace {

// Formats one number as the writer does, so the expected text carries the same rounding.
std::string Fmt(const char *format, double x)
{
    char buf[64];
    snprintf(buf, sizeof buf, format, x);
    return buf;
}

// The expected MAP line of block t, built from the three scores the writer prints;
// RelMapMinusBlkCMSA takes its arguments in the other order.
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
    // The inactive '.' column is written in AL and counted among the 5 residues but not among the
    // 4 columns; u1's leading M moves its block to 2-6.
    EXPECT_EQ(text, want);

    // The entry must parse back with ReadSMA into the same shape.
    SMAPtr sma = smatest::Read(text);
    ASSERT_TRUE(sma);
    EXPECT_EQ(sma->N, 3);
    EXPECT_EQ(sma->ntyps, 1);
    // gapped_len counts the inactive column too, five in all.
    EXPECT_EQ(sma->gapped_len[1], 5);
    EXPECT_STREQ(sma->cols[1], "**.**");
    EXPECT_STREQ(sma->name[3], "u3");
    EXPECT_EQ(sma->start[1][1], 2);
    EXPECT_EQ(sma->end[1][1], 6);
    // seq is indexed by block, sequence and column: G is the first residue of u3.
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
    // The two '_' in AL hold s3's insertion gy; s2's deletion leaves 8 residues (1-8), the
    // insertion gives s3 11, and s1's flanks put it at 3-11.
    EXPECT_EQ(text, want);

    SMAPtr sma = smatest::Read(text);
    ASSERT_TRUE(sma);
    // raw_cols keeps the insert marks while cols drops them, leaving the nine columns.
    EXPECT_STREQ(sma->raw_cols[1], "*****__****");
    EXPECT_STREQ(sma->cols[1], "*********");
    EXPECT_STREQ(sma->text[1][3], "ACDEFgyGHIK");
    // A deleted column is coded 0.
    EXPECT_EQ(sma->seq[1][2][3], 0);   // the deletion
    // Column positions skip the inserted residues: in ACDEFgyGHIK the sixth column is G.
    EXPECT_EQ(sma->seq[1][3][6], AlphaCode('G', sma->A));
    EXPECT_STREQ(sma->name[1], "s1");
    EXPECT_EQ(sma->start[1][1], 3);
    EXPECT_EQ(sma->end[1][1], 11);
    // LPR is written with two decimals, so the value read back may differ from the score by up to
    // 0.005.
    EXPECT_NEAR(sma->lpr, RelMapCMSA(c), 0.0051);
}

TEST(PutAsSMACMSA, LongOrUnprintableNameStaysReadable)
{
    CmaPtr cma = ReadText(kUngappedText);
    ASSERT_TRUE(cma);
    // A 102-character name that holds a tab.
    ReNameCMSA((std::string(100, 'n') + "\tx").c_str(), cma.get());
    const std::string text = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    // The DE line keeps only the first 83 characters, so the tab and x never reach it.
    EXPECT_NE(text.find("DE   " + std::string(83, 'n') + "\n"), std::string::npos);
    EXPECT_TRUE(smatest::Read(text));

    ReNameCMSA("a\tb", cma.get());
    const std::string tab = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    // A tab inside the kept part becomes an underscore.
    EXPECT_NE(tab.find("DE   a_b\n"), std::string::npos);
}

//======================== repeats, guides and front-ends ========================

namespace {

// Two blocks of 4 and 3 columns; g2 inserts "gy" after column 2 of block 1.
const char *kGappedTwo =
    "[0_(2)=gtwo(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n(3)***\n\n"
    "$1=7(7):\n>g1 \n{()ACDE()FGH()}*\n\n"
    "$2=9(7):\n>g2 \n{()ACgyDE()FGH()}*\n\n"
    "$3=8(8):\n>g3 \n{()ACDE(K)FGH()}*\n\n_0].\n";

// Lets unique_ptr free a guide through NilGuide.
struct GuideDeleter {
    void operator()(guide_type *g) const { NilGuide(g); }
};
using GuidePtr = std::unique_ptr<guide_type, GuideDeleter>;

// A guide read from a FASTA file of its own (lower case marks a position).
GuidePtr Guide(const char *residues)
{
    // The guide file lives in a scratch directory; MkGuide reads it in the return expression,
    // before wd is destroyed.
    WorkDir wd;
    FILE *fp = fopen("guide.fa", "w");
    fprintf(fp, ">guide test\n%s\n", residues);
    fclose(fp);
    return GuidePtr(MkGuide("guide.fa", Protein()));
}

// The "AL" lines of an entry, in order.
std::vector<std::string> ALLines(const std::string &text)
{
    std::vector<std::string> out;
    // Each match starts at the newline before the six-character prefix, which is skipped; the line
    // is taken up to its own newline.
    for (size_t p = text.find("\nAL   "); p != std::string::npos; p = text.find("\nAL   ", p + 1))
        out.push_back(text.substr(p + 6, text.find('\n', p + 1) - p - 6));
    return out;
}

}  // namespace

TEST(PutGappedAlnCMSA, RepeatsNumberTheBlocksOn)
{
    CmaPtr cma = ReadText(kGappedTwo);
    ASSERT_TRUE(cma);
    cma_typ c = cma.get();
    const std::string one = Capture([&](FILE *fp) { PutGappedAlnCMSA(fp, c, nullptr, 1); });
    const std::string two = Capture([&](FILE *fp) { PutGappedAlnCMSA(fp, c, nullptr, 2); });
    // With a single repeat the entry equals the plain gapped entry.
    EXPECT_EQ(one, Capture([&](FILE *fp) { PutAsSMACMSA(fp, c); }));
    // Two repeats double the blocks and the columns: 2 × (4 + 3) = 14.
    EXPECT_NE(two.find("NU   4 blocks; 14 columns.\n"), std::string::npos);
    // Blocks 3 and 4 are blocks 1 and 2 again.
    const size_t b1 = one.find("BLK  1:"), b2 = one.find("BLK  2:");
    // blk1 runs from just after the label "BLK  1" to "BLK  2"; blk2 runs to the end less the
    // entry's final newline.
    const std::string blk1 = one.substr(b1 + 6, b2 - b1 - 6), blk2 = one.substr(b2 + 6, one.size() - b2 - 7);
    EXPECT_EQ(two.substr(two.find("BLK  1:")), "BLK  1" + blk1 + "BLK  2" + blk2 + "BLK  3" + blk1 + "BLK  4" + blk2 + "\n");
    // g2's two residues inserted after column 2 add the two '_'.
    EXPECT_NE(blk1.find("AL   **__**\n"), std::string::npos);
    SMAPtr sma = smatest::Read(two);
    ASSERT_TRUE(sma);
    EXPECT_EQ(sma->ntyps, 4);
    EXPECT_STREQ(sma->text[3][2], "ACgyDE");
    // g3's block 1 holds residues 1-4 and K is 5, so block 2 and its copy, block 4, start at 6.
    EXPECT_EQ(sma->start[4][3], 6);   // after the residue between the blocks
}

TEST(GuideMarks, MaskedColumnsOfBothForms)
{
    // Ungapped: column 3 inactive. Gapped: column 3 inactive, insertion after 5.
    std::string gapped = cmatest::kFamText;
    // Replaces the 12-character column line so that column 3 is inactive.
    gapped.replace(gapped.find("(9)*********"), 12, "(9)**.******");
    const struct {
        const char *cma, *guide, *want;
    } cases[] = {
        {kUngappedText, "aCdEF", "^*^**"},      // active and inactive marked
        {kUngappedText, "ACDeF", "**.^*"},
        {kUngappedText, "aCd", "**.**"},        // too short for the block: no placement
        {gapped.c_str(), "ACdEFgHIK", "**.**__^***"},   // only the active column
        {gapped.c_str(), "ACDEFGHIk", "**.**__***^"},
    };
    // In the gapped cases the guide's lower-case sixth letter falls on column 6, which follows the
    // two '_' in AL; the gapped form leaves the marked inactive column 3 unmarked, while the
    // ungapped form marks it with ^.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.guide);
        CmaPtr cma = ReadText(c.cma);
        ASSERT_TRUE(cma);
        GuidePtr g = Guide(c.guide);
        // Gapped sites go through PutGappedAlnCMSA, others through PutUngappedAlnCMSA.
        const bool isgapped = SitesCMSA(cma.get())->gss.Gapped();
        const std::string text = Capture([&](FILE *fp) {
            if (isgapped) PutGappedAlnCMSA(fp, cma.get(), g.get(), 1);
            else PutUngappedAlnCMSA(fp, "named", cma.get(), g.get());
        });
        // Each entry has one block, so exactly one AL line.
        EXPECT_EQ(ALLines(text), std::vector<std::string>{c.want});
        SMAPtr sma = smatest::Read(text);
        ASSERT_TRUE(sma);
        // marked is 1 just when some column carries ^.
        EXPECT_EQ(sma->marked[1], strchr(c.want, '^') != nullptr ? 1 : 0);
    }
}

TEST(PutAlnCMSA, WritesTheEntryAndTheCmaText)
{
    WorkDir wd;
    CmaPtr cma = ReadText(kUngappedText);
    ASSERT_TRUE(cma);
    // Writes x.msa and x.cma into the work directory.
    PutAlnCMSA("x", cma.get(), nullptr, 1);
    const std::string msa = ReadFile("x.msa");
    EXPECT_EQ(msa, Capture([&](FILE *fp) { PutUngappedAlnCMSA(fp, "x", cma.get(), nullptr); }));
    // The DE line carries the name passed in, not the alignment's own name.
    EXPECT_EQ(msa.substr(0, msa.find("LPR")), "//\nID   XXX\nAC   A00000\nDE   x\n");
    EXPECT_NE(msa.find("BLK  1: 5 residues (4 columns).\n"), std::string::npos);
    SMAPtr sma(ReadSMAFile("x.msa"));
    ASSERT_TRUE(sma);
    // x.cma holds the alignment as cma text.
    EXPECT_EQ(ReadFile("x.cma"), cmatest::Put(cma.get()));
    CmaPtr back = ReadText(ReadFile("x.cma"));
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 3);

    CmaPtr two = ReadText(kGappedTwo);
    // Gapped blocks accept repeats: two give four blocks.
    PutAlnCMSA("y", two.get(), nullptr, 2);
    SMAPtr rep(ReadSMAFile("y.msa"));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->ntyps, 4);
    EXPECT_TRUE(ReadText(ReadFile("y.cma")));
}

TEST(PutAlnCutoffCMSA, KeepsTheSequencesReachingTheCutoff)
{
    cmatest::WorkDir wd;
    CmaPtr cma = ReadText(cmatest::kFamText);
    ASSERT_TRUE(cma);
    // The cutoff between the lowest score and the next leaves out one sequence.
    std::vector<std::pair<double, Int4>> score;
    for (Int4 s = 1; s <= 5; s++) score.push_back({GetGappedProbCMSA(1, s, cma.get()), s});
    std::sort(score.begin(), score.end());
    ASSERT_LT(score[0].first, score[1].first);
    // Halfway between the two lowest scores, so exactly one sequence falls under the cutoff.
    const double cutoff = (score[0].first + score[1].first) / 2;
    testing::internal::CaptureStdout();
    PutAlnCutoffCMSA("c", cma.get(), nullptr, cutoff);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string left = "s" + std::to_string(score[0].second);
    // The left-out sequence is printed first on standard output.
    EXPECT_EQ(out.rfind(">" + left, 0), 0u) << out;
    SMAPtr sma(ReadSMAFile("c.msa"));
    ASSERT_TRUE(sma);
    // c.msa still lists all five sequences while c.cma keeps only four.
    EXPECT_EQ(sma->N, 5);
    EXPECT_STREQ(sma->de, "testfile");
    CmaPtr kept = ReadText(ReadFile("c.cma"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(NumSeqsCMSA(kept.get()), 4);
    EXPECT_EQ(ReadFile("c.cma").find(">" + left + " "), std::string::npos);
}

TEST(PutAlnCMSADeathTest, UngappedRepeatsAndBadCounts)
{
    WorkDir wd;
    CmaPtr cma = ReadText(kUngappedText);
    ASSERT_TRUE(cma);
    // Repeats above 1 are refused for ungapped blocks with exit status 1, and 0 repeats fails an
    // assertion.
    EXPECT_EXIT(PutAlnCMSA("x", cma.get(), nullptr, 2), ::testing::ExitedWithCode(1),
                "^Ungapped repeats option not implemented\n$");
    EXPECT_DEATH(PutAlnCMSA("x", cma.get(), nullptr, 0), "Rpts > 0");
}

TEST(PutAlnModelsCMSA, WritesModelsEntryCmaAndConsensus)
{
    WorkDir wd;
    CmaPtr cma = ReadText(cmatest::kTwoBlocks);
    ASSERT_TRUE(cma);
    // Writes m.mdl, m.msa, m.cma and m.csq.
    PutAlnModelsCMSA("m", cma.get(), nullptr);
    const std::string mdl = ReadFile("m.mdl");
    EXPECT_EQ(mdl.rfind("================ Motif A ================\n", 0), 0u);
    EXPECT_NE(mdl.find("================ Motif B ================\n"), std::string::npos);
    // m.mdl is exactly what PutModelsCMSA prints, one banner per block, starting with Motif A.
    EXPECT_EQ(mdl, Capture([&](FILE *fp) { PutModelsCMSA(fp, cma.get()); }));
    SMAPtr sma(ReadSMAFile("m.msa"));
    ASSERT_TRUE(sma);
    EXPECT_EQ(sma->ntyps, 2);
    EXPECT_TRUE(ReadText(ReadFile("m.cma")));
    // m.csq starts with a sequence named maxseq.
    EXPECT_EQ(ReadFile("m.csq").rfind(">maxseq", 0), 0u);
}
