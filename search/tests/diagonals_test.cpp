// Tests of the ungapped diagonal comparison: the exhaustive test against a
// brute-force best run over every diagonal, the preselection's weights, and
// the printers of best and self diagonals.
#include "search/diagonals.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libzel/seq_put.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;

// Best sum of a run of consecutive pairs (E1[i], E2[i - d]) over every
// diagonal d, by trying every run: the plain reference.
Int4 BruteBestRun(e_type E1, e_type E2, a_type A)
{
    Int4 best = -9999;
    for (Int4 d = 1 - E2->n; d <= E1->n - 1; d++) {
        std::vector<Int4> s;
        for (Int4 i = 1; i <= E1->n; i++) {
            if (i - d >= 1 && i - d <= E2->n) s.push_back(A->score[E1->X[i]][E2->X[i - d]]);
        }
        for (size_t a = 0; a < s.size(); a++) {
            Int4 sum = 0;
            for (size_t b = a; b < s.size(); b++) best = std::max(best, sum += s[b]);
        }
    }
    return best;
}

// Best run of the self-diagonal d (positions k + d against k) by trying every run.
Int4 BruteSelfRun(e_type E, Int4 d, a_type A)
{
    Int4 best = -9999;
    for (Int4 a = 1; a + d <= E->n; a++) {
        Int4 sum = 0;
        for (Int4 k = a; k + d <= E->n; k++) {
            sum += A->score[E->X[k + d]][E->X[k]];
            best = std::max(best, sum);
        }
    }
    return best;
}

std::string RandomLetters(std::mt19937 &rng, const std::string &pool, Int4 n)
{
    std::string s;
    for (Int4 i = 0; i < n; i++) s += pool[rng() % pool.size()];
    return s;
}

std::string CaptureStdout(const std::function<void()> &fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

//============================ RelatedSeqs ============================

TEST(RelatedSeqs, AgreesWithBruteForceOnRandomPairs)
{
    a_type A = Protein();
    ASSERT_EQ(A->max_score, 11);
    std::mt19937 rng(29);
    const std::string pools[] = {"ACDEFGHIKLMNPQRSTVWY", "WCHY"};
    // Cut-offs that are no multiple of the top score: the length filter then
    // never drops a diagonal that could reach them.
    const Int4 cutoffs[] = {5, 13, 20, 26, 34, 45, 61};
    Int4 related = 0, unrelated = 0;
    for (Int4 trial = 0; trial < 300; trial++) {
        const std::string &pool = pools[trial % 2];
        auto e1 = Seq(RandomLetters(rng, pool, 1 + rng() % 30).c_str());
        auto e2 = Seq(RandomLetters(rng, pool, 1 + rng() % 30).c_str());
        const Int4 best = BruteBestRun(e1.get(), e2.get(), A);
        for (Int4 cutoff : cutoffs) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " cutoff " + std::to_string(cutoff));
            const BooLean want = (best >= cutoff) ? TRUE : FALSE;
            EXPECT_EQ(RelatedSeqs(cutoff, e1.get(), e2.get(), A), want);
            (want ? related : unrelated)++;
        }
    }
    EXPECT_GT(related, 100);
    EXPECT_GT(unrelated, 100);
}

TEST(RelatedSeqs, CornerAndSelfDiagonals)
{
    // Only W against W scores above 0 here: D/K, D/W and W/K are negative.
    const struct { const char *e1, *e2; Int4 cutoff; BooLean want; } cases[] = {
        {"DDDDW", "WKKKK", 10, TRUE},   // b = 0: E1's last against E2's first is tried
        {"WDDDD", "KKKKW", 10, TRUE},   // and E1's first against E2's last
        {"DDDDW", "WKKKK", 12, FALSE},
        {"WDDDD", "KKKKW", 11, TRUE},    // b = 1: a remaining length of b is tried on E2
        {"DDDDW", "WKKKK", 11, FALSE},   // but not on E1
        {"MKTAYIAKQR", "MKTAYIAKQR", 49, TRUE},   // self score of the sequence is 49
        {"MKTAYIAKQR", "MKTAYIAKQR", 50, FALSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.e1) + " / " + c.e2 + " cutoff " + std::to_string(c.cutoff));
        auto e1 = Seq(c.e1), e2 = Seq(c.e2);
        EXPECT_EQ(RelatedSeqs(c.cutoff, e1.get(), e2.get(), Protein()), c.want);
    }
}

//============================ FastRelatedSeqs ============================

TEST(FastRelatedSeqs, OnlyHeavyDiagonalsAreTried)
{
    // Single W hits weigh at most 1, so nothing is tried although RelatedSeqs
    // finds the W/W pair. "WXX": X matches X in the hit counts, which lifts
    // diagonal 0 above 3 (hits 3, bonus 4 + 2, length 3/20).
    std::string w30(30, 'D'), k30(30, 'K');
    // W hits at 1, 6 and 11 of diagonal 0 (length 30): bonus 4/5 + 4/10 from
    // the first hit gives weight 3 - 1.5 + 1.2 = 2.7; measured from the
    // previous hit it would be 3.1. Hits at 1, 2, 3 weigh 3 - 1.5 + 6.
    std::string a = w30, b = k30, c = w30, d = k30;
    for (Int4 p : {0, 5, 10}) a[p] = b[p] = 'W';
    for (Int4 p : {0, 1, 2}) c[p] = d[p] = 'W';
    const struct { std::string e1, e2; Int4 cutoff; BooLean want; } cases[] = {
        {"DDDDW", "WKKKK", 10, FALSE},
        {"WXX", "WXX", 11, TRUE},
        {"WDD", "WKK", 11, FALSE},
        {a, b, 11, FALSE},
        {c, d, 11, TRUE},
        {c, d, 34, FALSE},   // heavy enough, but the run reaches only 33
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.e1 + " / " + t.e2);
        auto e1 = Seq(t.e1.c_str()), e2 = Seq(t.e2.c_str());
        EXPECT_EQ(FastRelatedSeqs(e1.get(), e2.get(), Protein(), t.cutoff), t.want);
        EXPECT_TRUE(RelatedSeqs(10, e1.get(), e2.get(), Protein()));
    }
}

TEST(FastRelatedSeqs, FindsRelatedShiftedCopies)
{
    // A sequence and a copy shifted by 7 are related on diagonal 7 (or -7).
    const std::string core = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
    auto e1 = Seq(("GGGGGGG" + core).c_str()), e2 = Seq(core.c_str());
    EXPECT_TRUE(FastRelatedSeqs(e1.get(), e2.get(), Protein(), 100));
    EXPECT_TRUE(FastRelatedSeqs(e2.get(), e1.get(), Protein(), 100));
    EXPECT_FALSE(FastRelatedSeqs(e1.get(), e2.get(), Protein(), 1000));
}

//============================ Printers ============================

TEST(PutBestDiagonalSeqs, PrintsBestKeptDiagonalOrNoMatch)
{
    a_type A = Protein();
    const std::string core = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
    auto e1 = Seq(("GGGGGGG" + core).c_str()), e2 = Seq(core.c_str());
    Int4 best = 0;
    std::string out = CaptureStdout([&] { best = PutBestDiagonalSeqs(e1.get(), e2.get(), A); });
    // The run score counts all 33 identical pairs; the printer scores its own
    // segment, so only the text is compared.
    std::string want = Capture([&](FILE *fp) { PutDiagonalSeq(fp, 7, e1.get(), e2.get(), A); });
    EXPECT_EQ(best, 160);
    EXPECT_EQ(out, want);
    BooLean rel = FALSE;
    CaptureStdout([&] { rel = BestDiagonalRelatedSeqs(e1.get(), e2.get(), A, best); });
    EXPECT_TRUE(rel);
    CaptureStdout([&] { rel = BestDiagonalRelatedSeqs(e1.get(), e2.get(), A, best + 1); });
    EXPECT_FALSE(rel);

    // Nothing kept, or kept diagonals without a positive run (X against X
    // scores -1): "no match" and 0.
    for (auto pair : {std::make_pair("DDDDW", "WKKKK"), std::make_pair("XXXX", "XXXX")}) {
        auto x1 = Seq(pair.first), x2 = Seq(pair.second);
        out = CaptureStdout([&] { best = PutBestDiagonalSeqs(x1.get(), x2.get(), A); });
        EXPECT_EQ(best, 0);
        EXPECT_EQ(out, "no match\n");
    }
}

TEST(SelfDiagonals, PrintersAgreeWithBruteForce)
{
    a_type A = Protein();
    auto E = Seq("MKTAYIAKQRGGMKTAYIAKQRDE");
    Int4 best = -9999, best_d = 0;
    std::string want;
    Int4 want_n = 0;
    for (Int4 d = 1; d < E->n; d++) {
        Int4 s = BruteSelfRun(E.get(), d, A);
        if (s > best) {
            best = s;
            best_d = d;
        }
        if (s >= 30) {
            want += Capture([&](FILE *fp) { PutDiagonalSeq(fp, d, E.get(), E.get(), A); });
            want_n++;
        }
    }
    Int4 offset = -1, printed = 0;
    EXPECT_EQ(BestSelfDiagonalSeq(E.get(), A, &offset), best);
    EXPECT_EQ(offset, best_d);
    EXPECT_EQ(best_d, 12);
    EXPECT_EQ(Capture([&](FILE *fp) { printed = PutSelfDiagonalsSeq(fp, E.get(), A, 30); }), want);
    EXPECT_EQ(printed, want_n);
    EXPECT_GE(want_n, 1);

    auto one = Seq("W");
    EXPECT_EQ(BestSelfDiagonalSeq(one.get(), A, &offset), -9999);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Capture([&](FILE *fp) { printed = PutSelfDiagonalsSeq(fp, one.get(), A, 0); }), "");
    EXPECT_EQ(printed, 0);
}
