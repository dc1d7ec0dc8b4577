// Tests of purging, subsets and clusters of a block-alignment record: the
// purge against a plain best-segment score, score flags and the subset
// record, clustering that moves every per-sequence field, and the texts
// written read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/sma_purge.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/tests/test_support.h"

using smatest::Make;
using smatest::Put;
using smatest::Read;
using smatest::Row;
using smatest::SMAPtr;
using smatest::SMAText;
using testsupport::Capture;

namespace {

using Flags = std::unique_ptr<char, void (*)(void *)>;

// Owns a flag array returned by the code under test and frees it with FreeZ.
Flags Own(char *p) { return Flags(p, FreeZ); }

std::string RandomResidues(std::mt19937 &rng, Int4 n)
{
    static const char *kAA = "ACDEFGHIKLMNPQRSTVWY";
    std::string s;
    for (Int4 i = 0; i < n; i++) s += kAA[rng() % 20];
    return s;
}

// The best sum over every segment of the two rows laid end to end, tried one
// segment at a time.
Int4 PlainPairScore(sma_typ sma, Int4 a, Int4 b)
{
    // Scores each position by the alphabet's matrix, block by block, so the end of one block runs
    // straight into the next.
    std::vector<Int4> v;
    for (Int4 t = 1; t <= sma->ntyps; t++)
        for (Int4 i = 1; i <= sma->len[t]; i++) v.push_back(sma->A->score[sma->seq[t][a][i]][sma->seq[t][b][i]]);
    Int4 best = 0;
    // Every start and end pair is tried. best starts at 0, so a pair with no positive segment
    // scores 0.
    for (size_t i = 0; i < v.size(); i++) {
        Int4 sum = 0;
        for (size_t j = i; j < v.size(); j++) best = std::max(best, sum += v[j]);
    }
    return best;
}

// Keep flags of RmHomologs with its two lines captured.
std::string Purge(Int4 cutoff, sma_typ sma, Flags *keep)
{
    testing::internal::CaptureStderr();
    // RmHomologs writes its summary lines to stderr and returns keep flags indexed from 1.
    keep->reset(RmHomologs(cutoff, sma));
    return testing::internal::GetCapturedStderr();
}

// Three copies of one sequence and an unrelated one, over two blocks.
std::vector<Row> CopiesRows()
{
    // c1, c2 and c3 are identical and u1 is unrelated; the two blocks sit at 1 and 10 in every
    // sequence.
    return {{"c1", {"WWCC", "HHYY"}, {1, 10}},
            {"c2", {"WWCC", "HHYY"}, {1, 10}},
            {"u1", {"AGSA", "DEKG"}, {1, 10}},
            {"c3", {"WWCC", "HHYY"}, {1, 10}}};
}

}  // namespace

TEST(RmHomologs, KeepsOneOfEachGroupOfRelatedSequences)
{
    SMAPtr sma = Make({"****", "****"}, CopiesRows());
    ASSERT_TRUE(sma);
    const Int4 ident = PlainPairScore(sma.get(), 1, 2);   // W 11, C 9, H 8, Y 7: 70
    ASSERT_EQ(ident, 70);
    Flags keep = Own(nullptr);
    // At a cutoff equal to the copies' pair score, only one of the three copies is kept, along
    // with u1.
    EXPECT_EQ(Purge(ident, sma.get(), &keep), "\n4 items compared; cutoff 70\n2 sequences left after purging\n");
    EXPECT_EQ(keep.get()[1] + keep.get()[2] + keep.get()[4], 1);
    EXPECT_EQ(keep.get()[3], 1);
    // A cutoff above every pair score keeps all.
    EXPECT_EQ(Purge(ident + 1, sma.get(), &keep), "\n4 items compared; cutoff 71\n4 sequences left after purging\n");
    for (Int4 s = 1; s <= 4; s++) EXPECT_EQ(keep.get()[s], 1);
}

TEST(RmHomologs, PairScoreIsTheBestSegmentAcrossBlocks)
{
    // A positive stretch at the end of block 1 and the start of block 2.
    SMAPtr sma = Make({"****", "****"}, {{"a", {"PPWW", "WWPP"}, {1, 9}}, {"b", {"GGWW", "WWGG"}, {1, 9}}});
    ASSERT_TRUE(sma);
    // P and G score against each other below zero, so the best segment is the four W-W pairs
    // across the junction: 4 * 11 = 44.
    EXPECT_EQ(PlainPairScore(sma.get(), 1, 2), 44);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE(trial);
        if (trial > 0) {
            // Each trial draws blocks of 3 to 10 columns.
            const Int4 l1 = 3 + rng() % 8, l2 = 3 + rng() % 8;
            sma = Make({std::string(l1, '*'), std::string(l2, '*')},
                       {{"a", {RandomResidues(rng, l1), RandomResidues(rng, l2)}, {1, 30}},
                        {"b", {RandomResidues(rng, l1), RandomResidues(rng, l2)}, {1, 30}}});
            ASSERT_TRUE(sma);
        }
        const Int4 want = PlainPairScore(sma.get(), 1, 2);
        Flags keep = Own(nullptr);
        // A pair is purged at a cutoff equal to the plain best-segment score and kept at one above
        // it. This shows the purge scores pairs the same way.
        Purge(want, sma.get(), &keep);
        EXPECT_EQ(keep.get()[1] + keep.get()[2], 1);
        Purge(want + 1, sma.get(), &keep);
        EXPECT_EQ(keep.get()[1] + keep.get()[2], 2);
    }
}

TEST(RmHomologsDeathTest, EmptyRecord)
{
    // With no sequences nothing is compared, and the purge exits after its summary line.
    SMAPtr sma = Make({"***"}, {});
    ASSERT_TRUE(sma);
    EXPECT_EXIT(RmHomologs(100, sma.get()), ::testing::ExitedWithCode(1),
                "^\n0 items compared; cutoff 100\nerror in RmHomologs\\( \\)\n$");
}

TEST(PutPurgedSMA, WritesTheKeptSequencesOnly)
{
    SMAPtr sma = Make({"****", "****"}, CopiesRows());
    ASSERT_TRUE(sma);
    std::vector<Row> kept = CopiesRows();
    testing::internal::CaptureStderr();
    Flags keep = Own(nullptr);
    // PutPurgedSMA writes the kept sequences and returns their flags, indexed from 1.
    const std::string text = Capture([&](FILE *fp) { keep.reset(PutPurgedSMA(fp, 70, sma.get())); });
    testing::internal::GetCapturedStderr();
    std::vector<Row> want;
    for (Int4 s = 1; s <= 4; s++)
        if (keep.get()[s] != 0) want.push_back(kept[(size_t)s - 1]);
    ASSERT_EQ(want.size(), 2u);
    // The text must equal a record built from the kept rows alone, in their original order.
    EXPECT_EQ(text, Put(Make({"****", "****"}, want).get()));
    SMAPtr back = Read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->N, 2);
}

TEST(LowScoreFlags, DropsASequenceLowInOneBlock)
{
    std::vector<Row> rows = {{"a", {"ACD", "EFG"}, {1, 10}, {2.0f, 2.0f}},
                             {"b", {"ACD", "EFG"}, {3, 12}, {2.0f, 0.5f}},
                             {"c", {"ACD", "EFG"}, {5, 14}, {1.0f, 3.0f}}};
    const std::string text = SMAText({"***", "***"}, rows);
    SMAPtr sma = Read(text);
    ASSERT_TRUE(sma);
    Int4 n = -1;
    // b falls below 1.0 in block 2 and is dropped. c scores exactly 1.0 in block 1 and is kept, so
    // only scores under the cutoff drop a sequence.
    Flags f = Own(LowScoreFlagsSMA(&n, sma.get(), 1.0));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(f.get() + 1, 3), std::string("\1\0\1", 3));

    sma_typ sub = nullptr;
    testing::internal::CaptureStderr();
    // RmLowScoreSMA returns the flags and hands back the subset record through sub.
    f.reset(RmLowScoreSMA(&sub, sma.get(), 1.0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "N = 3; new = 2\n");
    SMAPtr owned(sub);
    // The original's text less b's lines, with the lower count.
    std::string want = Put(sma.get());
    for (const char *line : {"     b d\n", "     ACD 3-5 b 2.00\n", "     EFG 12-14 b 0.50\n"})
        want.erase(want.find(line), strlen(line));
    // Besides b's lines, only the SQ count changes.
    want.replace(want.find("SQ   3"), 6, "SQ   2");
    EXPECT_EQ(Put(sub), want);
}

TEST(RmSMA, SubsetOutlivesItsSource)
{
    SMAPtr src = Make({"**_*"}, {{"a", {"AC.D"}, {1}}, {"b", {"ACgE"}, {4}}, {"c", {"A-.F"}, {9}}});
    ASSERT_TRUE(src);
    const char flags[] = {0, 0, 1, 1};
    // The count passed must equal the number of flags set; passing 1 instead of 2 fails the "n ==
    // nseqs" check.
    SMAPtr sub(RmSMA(flags, 2, src.get()));
    const std::string want = Put(Make({"**_*"}, {{"b", {"ACgE"}, {4}}, {"c", {"A-.F"}, {9}}}).get());
    EXPECT_DEATH(RmSMA(flags, 1, src.get()), "n == nseqs");
    // sub is checked after its source is freed, so its texts, columns and alphabet must not depend
    // on src.
    src.reset();
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->N, 2);
    EXPECT_STREQ(sub->raw_cols[1], "**_*");
    EXPECT_STREQ(sub->text[1][1], "ACgE");
    EXPECT_EQ(sub->gapped_len[1], 4);
    EXPECT_EQ(sub->keep, nullptr);
    EXPECT_NE(sub->A, nullptr);
    EXPECT_EQ(Put(sub.get()), want);
}

TEST(ClusterSMA, EveryPerSequenceFieldFollowsTheNewOrder)
{
    // Two groups interleaved: a1, b1, a2, b2 (A against A scores 4 a position).
    std::vector<Row> rows = {{"a1", {"AAAA", "AA.AA"}, {1, 10}, {1.5f, 2.5f}},
                             {"b1", {"WWWW", "WWgWW"}, {2, 11}, {3.5f, 4.5f}},
                             {"a2", {"AAAA", "AA.AA"}, {3, 12}, {5.5f, 6.5f}},
                             {"b2", {"WWWW", "WW.WW"}, {4, 13}, {7.5f, 8.5f}}};
    SMAPtr sma = Make({"****", "**_**"}, rows);
    ASSERT_TRUE(sma);
    // keep is indexed from 1: b1 and b2, at 2 and 4, are flagged.
    sma->keep = NewZ<char>(7);
    sma->keep[2] = sma->keep[4] = 1;
    testing::internal::CaptureStderr();
    // At cutoff 300 the two groups come out as two clusters.
    EXPECT_EQ(ClusterSMA(300, sma.get()), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the listing up to the next cutoff, 302, is compared.
    EXPECT_EQ(err.substr(0, err.find("cutoff = 302")), "cutoff = 300:\ncluster 1:\n\ta1\n\ta2\ncluster 2:\n\tb1\n\tb2\n");

    // from[k] is the old position of the sequence now at k: a1, a2, b1, b2.
    const Int4 from[] = {0, 1, 3, 2, 4};
    std::vector<Row> want;
    for (Int4 k = 1; k <= 4; k++) want.push_back(rows[(size_t)from[k] - 1]);
    SMAPtr expect = Make({"****", "**_**"}, want);
    EXPECT_EQ(Put(sma.get()), Put(expect.get()));
    for (Int4 k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(sma->text[2][k], want[(size_t)k - 1].text[1].c_str());
        EXPECT_STREQ(sma->info[k], expect->info[k]);
        // The keep flags move with their sequences: they now sit at 3 and 4.
        EXPECT_EQ(sma->keep[k], from[k] % 2 == 0 ? 1 : 0);
    }
    EXPECT_TRUE(Read(Put(sma.get())));
}

TEST(ClusterSMA, SubclustersAreOrderedAtTheNextCutoff)
{
    // Mean scores: x1/x2 400, x/y 200, y1/y2 0. All four stay one cluster up
    // to the cutoff 200; at 202 only x1 and x2 stay together.
    std::vector<Row> rows = {{"y1", {"AAGG"}, {1}}, {"x1", {"AAAA"}, {1}}, {"y2", {"GGAA"}, {1}},
                             {"x2", {"AAAA"}, {1}}};
    SMAPtr sma = Make({"****"}, rows);
    ASSERT_TRUE(sma);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ClusterSMA(100, sma.get()), 1);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> names;
    for (Int4 s = 1; s <= 4; s++) names.push_back(sma->name[s]);
    // Within the one cluster, y1 and y2 come before x1 and x2.
    EXPECT_EQ(names, (std::vector<std::string>{"y1", "y2", "x1", "x2"}));
}

TEST(ClusterAllSMA, ClustersAtTheSmallestBestScore)
{
    SMAPtr sma = Make({"****"}, {{"a", {"AAAA"}, {1}}, {"b", {"WWWW"}, {1}}, {"c", {"AAAA"}, {1}}});
    ASSERT_TRUE(sma);
    testing::internal::CaptureStderr();
    // b's best mean score, -300, is the smallest: at -298 b stays apart.
    EXPECT_EQ(ClusterAllSMA(sma.get()), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pairwise average scores"), std::string::npos);
    EXPECT_NE(err.find("cutoff = -298:\n"), std::string::npos);
    // b comes first after clustering.
    EXPECT_STREQ(sma->name[1], "b");
}

TEST(PairScoresSMA, HistogramsAndTheKeptSequences)
{
    SMAPtr sma = Make({"****", "****"}, CopiesRows());
    ASSERT_TRUE(sma);
    testing::internal::CaptureStderr();
    PairScoresSMA(70, sma.get());
    const std::string err = testing::internal::GetCapturedStderr();
    // All six pairs, then the purge, then the one pair of kept sequences.
    const size_t first = err.find("Distribution of pairwise average scores:");
    // The purge at 70 leaves u1 and one copy.
    const size_t purge = err.find("\n4 items compared; cutoff 70\n2 sequences left after purging\n");
    const size_t kept = err.find("2: u1\n");
    const size_t second = err.find("Distribution of pairwise average scores:", purge);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, purge);
    EXPECT_LT(purge, kept);
    EXPECT_LT(kept, second);
    EXPECT_NE(second, std::string::npos);
    // The second listing covers only the two kept sequences, so no third line appears.
    EXPECT_EQ(err.find("3: "), std::string::npos);
}
