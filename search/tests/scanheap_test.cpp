// Tests of the scan heap: what it keeps, its histograms, the block and hit
// decisions made when it is sorted, and the hits, repeats, sub-sequences and
// weights it hands out.
#include "search/scanheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "libzel/seq_compare.h"
#include "search/tests/scan_test_support.h"

namespace {

using scantest::Hit;
using scantest::Lengths;
using scantest::Residues;
using scantest::SnhPtr;
using scantest::SniPtr;
using testsupport::Protein;

// A one-block hit of score s with block score bs on a 10-residue sequence.
sni_typ OneBlock(float s, float bs = 5.0f, Int4 id = 1)
{
    return Hit(Residues(10, id), "one block", {2}, {bs}, 1, s, 'B', id);
}

// Offers I; a hit the heap refuses goes back to the test, which frees it.
Int4 Offer(sni_typ I, snh_typ H)
{
    Int4 slot = InsertScanHeap(I, H);
    if (slot == 0) NilScanInfo(I);
    return slot;
}

}  // namespace

//============================ Filling ============================

TEST(InsertScanHeap, KeepsTheSmallestScores)
{
    auto len = Lengths({3});
    SnhPtr H(MakeScanHeap(5, 1, len.data(), 0.01));
    std::vector<float> scores;
    for (Int4 k = 0; k < 40; k++) scores.push_back(-(float)k);
    std::shuffle(scores.begin(), scores.end(), std::mt19937(5));
    Int4 stored = 0;
    for (float s : scores) stored += (Offer(OneBlock(s), H.get()) != 0);
    EXPECT_EQ(H->Hist->nvalues, 40);               // every offered hit
    EXPECT_EQ(H->blk_hist[1]->nvalues, stored);    // every hit that was stored
    SortScanHeap(H.get());
    ASSERT_EQ(H->count, 5);
    for (Int4 i = 1; i <= 5; i++) EXPECT_EQ(H->sorted[i]->score, -40.0f + i);
}

TEST(InsertScanHeap, ScoreEqualToWorstIsRefusedButCounted)
{
    auto len = Lengths({3});
    SnhPtr H(MakeScanHeap(2, 1, len.data(), 0.01));
    EXPECT_NE(Offer(OneBlock(-5), H.get()), 0);
    EXPECT_NE(Offer(OneBlock(-3), H.get()), 0);
    EXPECT_EQ(Offer(OneBlock(-3), H.get()), 0);
    EXPECT_EQ(H->Hist->nvalues, 3);
    EXPECT_EQ(H->blk_hist[1]->nvalues, 2);
    EXPECT_NE(Offer(OneBlock(-4), H.get()), 0);  // displaces the -3
    sni_typ worst = DelMaxScanHeap(H.get());
    sni_typ best = DelMinScanHeap(H.get());
    EXPECT_EQ(worst->score, -4.0f);
    EXPECT_EQ(best->score, -5.0f);
    EXPECT_EQ(DelMinScanHeap(H.get()), nullptr);
    NilScanInfo(worst);
    NilScanInfo(best);
}

TEST(InsertScanHeap, SortedHeapTakesNoHits)
{
    auto len = Lengths({3});
    SnhPtr H(MakeScanHeap(4, 1, len.data(), 0.01));
    Offer(OneBlock(-5), H.get());
    Offer(OneBlock(-6), H.get());
    SortScanHeap(H.get());
    sni_typ I = OneBlock(-9);
    EXPECT_EQ(InsertScanHeap(I, H.get()), 0);
    NilScanInfo(I);
    EXPECT_EQ(DelMinScanHeap(H.get()), nullptr);
    EXPECT_EQ(DelMaxScanHeap(H.get()), nullptr);
    SortScanHeap(H.get());  // once only
    EXPECT_EQ(H->count, 2);
}

TEST(ScanHeapDeathTest, BadScoresAndShortRecords)
{
    auto len = Lengths({3, 4});
    SnhPtr H(MakeScanHeap(4, 2, len.data(), 0.01));
    const struct { float score; const char *msg; } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), "^InsertScanHeap\\(\\) error: NaN\n$"},
        {std::numeric_limits<float>::infinity(), "^InsertScanHeap\\(\\) error: pos. infinite\n$"},
        {-std::numeric_limits<float>::infinity(), "^InsertScanHeap\\(\\) error: pos. infinite\n$"},
    };
    for (const auto &c : cases) {
        SniPtr I(Hit(Residues(20), "x", {1, 8}, {1, 1}, 1, c.score));
        EXPECT_EXIT(InsertScanHeap(I.get(), H.get()), ::testing::ExitedWithCode(1), c.msg);
    }
    // The heap reads two block scores of every hit: one is too few.
    SniPtr one(Hit(Residues(20), "x", {1}, {1}, 1, -2));
    EXPECT_EXIT(InsertScanHeap(one.get(), H.get()), ::testing::ExitedWithCode(1),
                "^InsertScanHeap\\( \\) input error\n$");
}

//============================ Sorting ============================

TEST(SortScanHeap, BlocksOnAndFailuresOfFirstRepeat)
{
    auto len = Lengths({3, 2});
    // log_cut = 2: a block match below 2 fails when its block is on.
    const struct { Int4 nhits; float blk2; Int4 on; } cases[] = {
        {9, -150.0f, 2},   // fewer than 10 hits: every block is on
        {10, -150.0f, 1},  // block 2's mean is below -100: off
        {10, -100.0f, 2},  // a mean of exactly -100 stays on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.nhits) + " hits");
        SnhPtr H(MakeScanHeap(20, 2, len.data(), 0.01));
        // Hit 1: two repeats; its first repeat fails block 2 only when block 2
        // is on, its second repeat fails both blocks (not counted).
        Offer(Hit(Residues(40), "two", {2, 8, 20, 30}, {5, c.blk2, 0, 0}, 2, -50), H.get());
        for (Int4 k = 2; k <= c.nhits; k++) Offer(Hit(Residues(12), "one", {1, 6}, {5, c.blk2}, 1, -(float)k), H.get());
        EXPECT_EQ(NumBlksScanHeap(H.get()), c.on);
        EXPECT_EQ(H->nfail[1], c.on == 2 ? 1 : 0);
        EXPECT_EQ(NumRejectScanHeap(H.get()), c.on == 2 ? c.nhits : 0);
    }
}

//============================ Repeats ============================

TEST(DomainsScanHeap, AcceptedRepeatsOnly)
{
    auto len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(20, 2, len.data(), 1, 0.01));  // maxfail 1, log_cut 2
    const std::string s40 = Residues(40);
    // In sorted order (scores -9 .. -5):
    // 1. two repeats, the second fails block 1: repeat 1 only;
    Offer(Hit(s40, "h1", {2, 8, 20, 30}, {5, 5, 1, 5}, 2, -9, 'B', 1), H.get());
    // 2. two repeats, the first fails both blocks (rejected): repeat 2 still;
    Offer(Hit(s40, "h2", {2, 8, 20, 30}, {1, 1, 5, 5}, 2, -8, 'B', 2), H.get());
    // 3. one repeat, passing with one failure: nothing;
    Offer(Hit(s40, "h3", {2, 8}, {5, 1}, 1, -7, 'B', 3), H.get());
    // 4. one repeat, rejected: nothing; 5. one repeat without failures.
    Offer(Hit(s40, "h4", {2, 8}, {0, 1}, 1, -6, 'B', 4), H.get());
    Offer(Hit(s40, "h5", {5, 11}, {5, 5}, 1, -5, 'B', 5), H.get());
    Int4 n = -1;
    sni_typ *D = DomainsScanHeap(&n, 1, 3, H.get());
    ASSERT_EQ(n, 3);
    const struct { Int4 id, from, to, s1, s2; } want[] = {
        {1, 1, 12, 2, 8},    // 2 - 1 .. 8 + 2 - 1 + 3
        {2, 19, 34, 2, 12},  // 20 - 1 .. 30 + 4
        {5, 4, 15, 2, 8},
    };
    for (Int4 i = 1; i <= n; i++) {
        const auto &w = want[i - 1];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(D[i]->id, w.id);
        EXPECT_EQ(D[i]->nrpts, 1);
        EXPECT_EQ(D[i]->seq->offset, (UInt4)(w.from - 1));
        EXPECT_EQ(D[i]->seq->n, w.to - w.from + 1);
        EXPECT_EQ(D[i]->start[1], w.s1);
        EXPECT_EQ(D[i]->start[2], w.s2);
        NilScanInfo(D[i]);
    }
    FreeZ(D);
    EXPECT_EQ(H->count, 5);  // the heap keeps its hits
    EXPECT_EQ(NumRejectScanHeap(H.get()), 2);
}

TEST(ScanHeapDeathTest, DomainsOfPartialRepeat)
{
    auto len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(20, 2, len.data(), 0.01));
    Offer(Hit(Residues(30), "three", {2, 8, 15}, {5, 5, 5}, 1, -4), H.get());
    Int4 n;
    EXPECT_EXIT(DomainsScanHeap(&n, 0, 0, H.get()), ::testing::ExitedWithCode(1),
                "^DomainsScanHeap\\( \\) input error\n$");
}

//============================ Passing hits ============================

TEST(ScanHeapHits, PassingHitsSubSequencesAndRelease)
{
    auto len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(20, 2, len.data(), 0.01));
    const std::string s30 = Residues(30);
    Offer(Hit(s30, "p1", {4, 10}, {5, 5}, 1, -9, 'B', 1), H.get());
    Offer(Hit(s30, "r2", {4, 10}, {5, 1}, 1, -8, 'B', 2), H.get());   // rejected
    Offer(Hit(s30, "p3", {20, 27}, {5, 5}, 1, -7, 'B', 3), H.get());
    Int4 n = 0;
    sni_typ *hits = RtnHitsScanHeap(&n, H.get());
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[1]->id, 1);
    EXPECT_EQ(hits[2]->id, 3);
    FreeZ(hits);

    e_type *subs = RtnSubSeqsScanHeap(&n, 5, 2, H.get());
    ASSERT_EQ(n, 2);
    const struct { Int4 from, to; } want[] = {{1, 13}, {15, 30}};  // cut at both ends
    for (Int4 i = 1; i <= n; i++) {
        auto w = testsupport::Seq(s30.substr(want[i - 1].from - 1, want[i - 1].to - want[i - 1].from + 1).c_str());
        EXPECT_TRUE(IdentSeqs(subs[i], w.get()));
        EXPECT_EQ(subs[i]->offset, (UInt4)(want[i - 1].from - 1));
        NilSeq(subs[i]);
    }
    FreeZ(subs);

    sni_typ *kept = RtnNilScanHeap(H.release());  // frees the heap and the rejected hit
    ASSERT_NE(kept[1], nullptr);
    EXPECT_EQ(kept[1]->id, 1);
    EXPECT_EQ(kept[2]->id, 3);
    EXPECT_EQ(kept[3], nullptr);
    NilScanInfo(kept[1]);
    NilScanInfo(kept[2]);
    FreeZ(kept);
}

TEST(NilScanHeap, ReleasesHitsSortedOrNot)
{
    auto len = Lengths({3});
    for (bool sort : {false, true}) {
        snh_typ H = MakeScanHeap(3, 1, len.data(), 0.01);
        for (Int4 k = 0; k < 6; k++) Offer(OneBlock(-(float)k), H);
        if (sort) SortScanHeap(H);
        NilScanHeap(H);  // the leak check of the sanitizer build watches this
    }
    NilScanHeap(nullptr);
}

TEST(SeqWeightsScanHeap, HandWorkedColumns)
{
    // One block of two columns over three passing hits and a rejected one:
    // column 1 holds A A C (2 kinds), column 2 D E E (2 kinds).
    // Raw weights: (1/4 + 1/2) / 2, (1/4 + 1/4) / 2, (1/2 + 1/4) / 2.
    auto len = Lengths({2});
    SnhPtr H(MakeScanHeap(10, 1, len.data(), 0.01));
    Offer(Hit("GADG", "w1", {2}, {5}, 1, -9), H.get());
    Offer(Hit("AEGG", "w2", {1}, {5}, 1, -8), H.get());
    Offer(Hit("GGCE", "w3", {3}, {5}, 1, -7), H.get());
    Offer(Hit("WWWW", "w4", {1}, {0}, 1, -6), H.get());  // rejected
    testing::internal::CaptureStdout();
    double *w = SeqWeightsScanHeap(H.get(), Protein());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "effective number of sequences N = 2.666667\n");
    EXPECT_DOUBLE_EQ(w[1], 1.0);
    EXPECT_DOUBLE_EQ(w[2], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(w[3], 1.0);
    FreeZ(w);
}
