// Tests of the repeat and block listings: repeat spacing and block spacing
// against histograms filled in the test, real and fake repeats, domain-table
// entries, and the site scores against the block-alignment writer and the
// leave-one-out likelihood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "alignment/sites.h"
#include "formats/cmsa_listings.h"
#include "formats/sma_put.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/histogram.h"
#include "libzel/tests/test_support.h"

using cmatest::CmaPtr;
using cmatest::Cyc;
using cmatest::kTwoBlocks;
using cmatest::OneBlock;
using cmatest::ReadText;
using cmatest::Rec;
using testsupport::Capture;

namespace {

// What fn writes to the standard output.
std::string Stdout(const std::function<void()> &fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}

// The histogram titled title over [start, end) in bins of inc holding
// values, as printed with width 60.
std::string HistText(const char *title, Int4 start, Int4 end, double inc, const std::vector<Int4> &values)
{
    h_type H = MakeHist(title, start, end, inc);
    for (Int4 v : values) IncdHist(v, H);
    const std::string out = Capture([&](FILE *fp) { PutHist(fp, 60, H); });
    NilHist(H);
    return out;
}

// One record of a two-block text: description, residues before block 1,
// block 1, residues between the blocks, block 2, residues after block 2,
// all of them in the aligned (gapped) sequence.
struct Rec2 {
    std::string info, before, b1, mid, b2, after;
};

std::string TwoBlock(Int4 L1, Int4 L2, const std::vector<Rec2> &recs)
{
    std::string t = "[0_(2)=pair(" + std::to_string(recs.size()) + "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" +
                    std::to_string(L1) + ")" + std::string((size_t)L1, '*') + "\n(" + std::to_string(L2) + ")" +
                    std::string((size_t)L2, '*') + "\n\n\n";
    Int4 I = 0;
    for (const Rec2 &r : recs) {
        const size_t inside = r.before.size() + r.b1.size() + r.mid.size() + r.b2.size() + r.after.size();
        t += "$" + std::to_string(++I) + "=" + std::to_string(inside) + "(" +
             std::to_string(inside) + "):\n>" + r.info + "\n{(" + r.before + ")" + r.b1 + "(" + r.mid + ")" + r.b2 +
             "(" + r.after + ")}*\n\n";
    }
    return t + "_0].\n";
}

}  // namespace

//======================== repeat spacing ========================

TEST(PutRptSpacingCMSA, GapsBetweenRepeatsOfOneProtein)
{
    // q2's second repeat starts at true position 12, 7 past the end (5) of
    // its first; q1 and q3 have one repeat each.
    CmaPtr cma = ReadText(OneBlock("rp", 5, {{"q1 one", "KK", "ACDEF", ""},
                                             {"q2 first", "", "ACDEF", "GG"},
                                             {"q2 {|11(0)|}", "", "ACDEF", ""},
                                             {"q3 one", "", "ACDEF", ""}}));
    ASSERT_TRUE(cma);
    EXPECT_EQ(Stdout([&] { PutRptSpacingCMSA(nullptr, cma.get()); }),
              HistText("repeat spacing", -100, 250, 1, {7}));
    CmaPtr singles = ReadText(OneBlock("rp", 5, {{"q1 one", "", "ACDEF", ""}, {"q3 one", "", "ACDEF", ""}}));
    EXPECT_EQ(Stdout([&] { PutRptSpacingCMSA(nullptr, singles.get()); }),
              HistText("repeat spacing", -100, 250, 1, {}));
}

TEST(PutRptSpacingCMSADeathTest, OneBlockOnly)
{
    CmaPtr cma = ReadText(kTwoBlocks);
    EXPECT_EXIT(PutRptSpacingCMSA(nullptr, cma.get()), ::testing::ExitedWithCode(1),
                "^PutRptSpacingCMSA\\( \\) input error\n$");
    EXPECT_EXIT(Capture([&](FILE *fp) { PutRealFakeRptsCMSA(fp, cma.get()); }), ::testing::ExitedWithCode(1),
                "^PutRptSpacingCMSA\\( \\) input error\n$");
}

//======================== block spacing ========================

TEST(PutBlkSpacingCMSA, OneHistogramUpTo19SequencesTwoFrom20)
{
    for (const Int4 N : {19, 20}) {
        SCOPED_TRACE(N);
        // Sequence k has k % 3 residues before block 1, 3k between the
        // blocks and 2 after block 2.
        std::vector<Rec2> recs;
        std::vector<Int4> before, between, after;
        for (Int4 k = 1; k <= N; k++) {
            recs.push_back({"b" + std::to_string(k), Cyc((size_t)k % 3), "ACDE", Cyc(3 * (size_t)k, 5), "KLM", "WW"});
            before.push_back(k % 3);
            between.push_back(3 * k);
            after.push_back(2);
        }
        CmaPtr cma = ReadText(TwoBlock(4, 3, recs));
        ASSERT_TRUE(cma);
        const std::vector<std::vector<Int4>> gaps = {before, between, after};
        for (Int4 t = 0; t <= 2; t++) {
            const std::string title = "Spacing after block " + std::to_string(t);
            std::string want = HistText(title.c_str(), 0, 100, 2, gaps[(size_t)t]);
            if (N > 19) {   // the N/4 largest gaps again
                std::vector<Int4> top = gaps[(size_t)t];
                std::sort(top.rbegin(), top.rend());
                top.resize((size_t)N / 4);
                want += HistText("Top 25% largest gaps", 0, 100, 2, top);
            }
            EXPECT_EQ(Stdout([&] { PutBlkSpacingCMSA(nullptr, t, cma.get()); }), want) << t;
        }
        for (Int4 t : {-1, 3}) EXPECT_EQ(Stdout([&] { PutBlkSpacingCMSA(nullptr, t, cma.get()); }), "");
    }
}

//======================== real and fake repeats ========================

TEST(PutRealFakeRptsCMSA, RepeatsInTheFirstAndSecondHalf)
{
    // Length 200, offset 0, block 20: the limit is 100 - 10 = 90. With offset
    // 100 it is 140; a sequence of the block's length has the limit 1.
    auto at = [](const std::string &info, Int4 start, Int4 len) {
        return Rec{info, Cyc((size_t)start - 1), Cyc(20, 3), Cyc((size_t)(len - 19 - start), 7)};
    };
    CmaPtr cma = ReadText(OneBlock("rf", 20, {at("x1", 89, 200), at("x2", 90, 200), at("x3 a", 10, 200),
                                              at("x3 b", 150, 200), at("x4 {|100(0)|}", 39, 200),
                                              at("x5 {|100(0)|}", 40, 200), at("x6", 1, 20)}));
    ASSERT_TRUE(cma);
    EXPECT_EQ(Capture([&](FILE *fp) { PutRealFakeRptsCMSA(fp, cma.get()); }),
              " Seq.: Real Fake\n"
              "    1:    1    0\n"
              "    2:    0    1\n"
              "    3:    1    1\n"
              "    4:    1    0\n"
              "    5:    0    1\n"
              "    6:    0    1\n"
              "Total:    3    4\n");
}

//======================== domain-table entries ========================

TEST(PutAsDomTypCMSA, OneEntryPerProtein)
{
    CmaPtr cma = ReadText(OneBlock("dom", 5, {{"d1 first", "KK", "ACDEF", "G"},
                                              {"d1 {|20(0)|}", "", "ACDEW", ""},
                                              {"gi|123|d2 other", "M", "ACDKF", ""}}));
    ASSERT_TRUE(cma);
    char want[512];
    snprintf(want, sizeof want,
             "->(1)d1={[3-7->PF9:1-5(0);%.2f][21-25->PF9:1-5(0);%.2f]};\n->(3)d2={[2-6->PF9:1-5(0);%.2f]};\n",
             GetGappedProbCMSA(1, 1, cma.get()), GetGappedProbCMSA(1, 2, cma.get()),
             GetGappedProbCMSA(1, 3, cma.get()));
    EXPECT_EQ(Capture([&](FILE *fp) { PutAsDomTypCMSA(fp, "PF9", cma.get()); }), want);
}

//======================== site scores ========================

namespace {

// Ungapped, two blocks of 8 and 5 columns (the fourth of block 2 inactive);
// sequences of unequal length.
std::string SiteText()
{
    std::string t = "[0_(2)=ss(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(8)********\n(5)***.*\n\n\n";
    t += "$1=19(15):\n>k1 one\nMK{()DEFGHIKL(NP)QRSTV()}WY*\n\n";
    t += "$2=15(15):\n>k2 two\n{()DEFGHIKL(NP)QRSTV()}*\n\n";
    t += "$3=18(16):\n>k3 three\nA{()DEWGHIKV(NPP)QRATV()}W*\n\n";
    t += "$4=19(15):\n>k4 four\n{()DDFGHIKL(NP)QRSTL()}CCCC*\n\n";
    return t + "_0].\n";
}

// Every observed count of every block model.
std::vector<UInt4> Counts(cma_typ cma)
{
    std::vector<UInt4> all;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        fm_type M = cma->mdl->Model(t);
        all.push_back((UInt4)M->nsites);
        for (Int4 k = 0; k <= M->maxlen; k++)
            if (M->observed[k] != nullptr)
                for (Int4 r = 0; r <= M->A->n; r++) all.push_back(M->observed[k][r]);
    }
    return all;
}

// The "(score)" at the end of each site line of the sites tables, per block
// in order (a title line begins each block).
std::vector<std::vector<std::string>> SiteTableScores(const std::string &text)
{
    std::vector<std::vector<std::string>> out;
    size_t at = 0, end;
    for (; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.find("MOTIF ") != std::string::npos) out.emplace_back();
        if (line.size() > 6 && line[2] == '-' && line.back() == ')')
            out.back().push_back(line.substr(line.rfind('(') + 1, line.size() - line.rfind('(') - 2));
    }
    return out;
}

// The score at the end of each site line of an ungapped block-alignment
// entry, per block.
std::vector<std::vector<std::string>> SmaScores(const std::string &text)
{
    std::vector<std::vector<std::string>> out;
    size_t at = 0, end;
    for (; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, 5, "BLK  ") == 0) out.emplace_back();
        if (!out.empty() && line.compare(0, 5, "     ") == 0) out.back().push_back(line.substr(line.rfind(' ') + 1));
    }
    return out;
}

}  // namespace

TEST(PutSiteScoresCMSA, SiteScoresAsTheBlockAlignmentWriterGivesThem)
{
    CmaPtr cma = ReadText(SiteText());
    ASSERT_TRUE(cma);
    const std::vector<UInt4> before = Counts(cma.get());
    const std::string out = Capture([&](FILE *fp) { PutSiteScoresCMSA(fp, cma.get()); });
    EXPECT_EQ(Counts(cma.get()), before);

    // Titles centred over blocks of 8 and 5 columns.
    EXPECT_EQ(out.compare(0, 2 + 23 + 7, "\n\n" + std::string(23, ' ') + "MOTIF A"), 0) << out.substr(0, 40);
    EXPECT_NE(out.find("\n\n" + std::string(24, ' ') + "MOTIF B"), std::string::npos);
    EXPECT_NE(out.find("sites:" + std::string(17, ' ') + "*** *"), std::string::npos);   // inactive column

    const std::string sma = Capture([&](FILE *fp) { PutAsSMACMSA(fp, cma.get()); });
    const auto scores = SiteTableScores(out);
    EXPECT_EQ(scores, SmaScores(sma));
    ASSERT_EQ(scores.size(), 2u);
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 s = 1; s <= 4; s++) {
            char want[32];
            snprintf(want, sizeof want, "%.2f", GetProbCMSA(t, s, cma.get()));
            EXPECT_EQ(scores[(size_t)t - 1][(size_t)s - 1], want) << t << " " << s;
        }

    // PutSiteScoresMapCMSA adds the MAP lines of each block on the standard error.
    std::string want_err;
    for (Int4 b = 1; b <= 2; b++) {
        char line[160];
        snprintf(line, sizeof line, "\n(%d)\tsingle block NetMAP = %.2f\n   \tNetMAP with block deleted = %.2f\n", b,
                 SingleBlkRelMapCMSA(cma.get(), b), RelMapMinusBlkCMSA(b, cma.get()));
        want_err += line;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Capture([&](FILE *fp) { PutSiteScoresMapCMSA(fp, cma.get()); }), out);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want_err);
}

TEST(SegmentLikelihoodCMSA, OwnSiteLeftOutOtherStartsAgainstTheFullModel)
{
    CmaPtr cma = ReadText(SiteText());
    const std::vector<UInt4> before = Counts(cma.get());
    unsigned char *seq = DataCMSA(cma.get())->seqs[3]->S;
    const Int4 site = MinStartSites(1, 3, SitesCMSA(cma.get()));
    const double own = SegmentLikelihoodCMSA(1, seq, site, true, cma.get());
    EXPECT_NEAR(log10(own), GetProbCMSA(1, 3, cma.get()), 1e-9);
    // Scored against the full model, which holds the site, the segment looks
    // better; a start elsewhere is scored without changing any count.
    EXPECT_GT(SegmentLikelihoodCMSA(1, seq, site, false, cma.get()), own);
    EXPECT_GT(SegmentLikelihoodCMSA(1, seq, site + 1, false, cma.get()), 0.0);
    EXPECT_EQ(Counts(cma.get()), before);
}
