// Tests of sequence comparisons, placements, counts, random sequences and
// segment scores.
#include "libzel/seq_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using testsupport::SeqPtr;

// A sequence of the given letters ('X' is code 0) and description.
SeqPtr Seq(const char *letters, const char *info = nullptr)
{
    Int4 n = (Int4)strlen(letters);
    e_type E = NewSeq(1, n);
    for (Int4 i = 0; i < n; i++) E->S[i + 1] = (unsigned char)AlphaCode(letters[i], Protein());
    if (info) ChangeInfoSeq(info, E);
    return SeqPtr(E);
}

std::string Letters(e_type E)
{
    std::string s;
    for (Int4 i = 1; i <= E->n; i++) s += Protein()->code_to_letter[E->S[i]];
    return s;
}

}  // namespace

TEST(SeqIdentity, ExactMaskedAndIgnoringX)
{
    SeqPtr a = Seq("AXC"), b = Seq("ADC"), c = Seq("ADCE");
    EXPECT_FALSE(IdentSeqs(a.get(), b.get()));
    EXPECT_TRUE(IdentSeqsIgnoreX(a.get(), b.get()));
    EXPECT_FALSE(IdentSeqsIgnoreX(b.get(), c.get()));   // lengths differ
    EXPECT_TRUE(IdentSeqs(b.get(), b.get()));
    SeqPtr d = Seq("ADC");
    EXPECT_TRUE(IdentXSeqs(b.get(), d.get()));
    MaskSeq(2, 2, d.get());
    EXPECT_TRUE(IdentSeqs(b.get(), d.get()));
    EXPECT_FALSE(IdentXSeqs(b.get(), d.get()));
}

TEST(SeqIdentity, IdentifierTests)
{
    const struct { const char *info; BooLean pdb, est, sp; } cases[] = {
        {"gi|1|pdb|1ABC kinase", TRUE, FALSE, FALSE},
        {"gi|1|pdb|1ABC", FALSE, FALSE, FALSE},          // no blank after the word
        {"abc |pdb|x", FALSE, FALSE, FALSE},             // after the first blank
        {"ab_EST12 x", FALSE, TRUE, FALSE},
        {"x|sp|P1 y", FALSE, FALSE, TRUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info);
        SeqPtr E = Seq("A", c.info);
        EXPECT_EQ(IsPDBSeq(E.get()), c.pdb);
        EXPECT_EQ(IsESTSeq(E.get()), c.est);
        EXPECT_EQ(IsSPSeq(E.get()), c.sp);
    }
    SeqPtr none = Seq("A");
    EXPECT_FALSE(IsPDBSeq(none.get()));

    SeqPtr a = Seq("A", "P1 kinase"), b = Seq("A", "P1 other"), c = Seq("A", "P12 x");
    SeqPtr w = Seq("A", "P1"), w2 = Seq("A", "P1 y");
    EXPECT_TRUE(SameSeqID(a.get(), b.get()));
    EXPECT_FALSE(SameSeqID(a.get(), c.get()));
    EXPECT_FALSE(SameSeqID(w.get(), w2.get()));   // whole texts compared
    EXPECT_TRUE(SameSeqID(w2.get(), a.get()));
}

TEST(SeqPlacement, NestedAndShorterInLonger)
{
    SeqPtr in = Seq("CDE"), out = Seq("ACDEF"), wild = Seq("CXE"), other = Seq("CWE");
    Int4 off = -1;
    EXPECT_EQ(NestedSeqs(in.get(), out.get(), &off, FALSE), 1);
    EXPECT_EQ(off, 1);
    off = -1;
    EXPECT_EQ(NestedSeqs(out.get(), in.get(), &off, FALSE), 2);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(NestedSeqs(wild.get(), out.get(), &off, FALSE), 0);
    EXPECT_EQ(NestedSeqs(wild.get(), out.get(), &off, TRUE), 1);
    EXPECT_EQ(NestedSeqs(other.get(), out.get(), &off, TRUE), 0);

    SeqPtr same = Seq("ACDEF");
    off = -1;
    EXPECT_EQ(ShorterInLongerSeqs(out.get(), same.get(), &off, FALSE), 3);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(ShorterInLongerSeqs(out.get(), in.get(), &off, FALSE), 2);
    EXPECT_EQ(ShorterInLongerSeqs(in.get(), out.get(), &off, FALSE), 1);
    EXPECT_EQ(ShorterInLongerExact(wild.get(), out.get()), 0);
    EXPECT_EQ(ShorterInLongerSeqs(wild.get(), out.get(), &off, TRUE), 1);
}

TEST(SeqPlacement, ShorterInLongerFracXCountsXShare)
{
    SeqPtr out = Seq("ACDEFGH");
    SeqPtr oneX = Seq("DXFG"), twoX = Seq("DXXG");
    Int4 off = -1;
    EXPECT_EQ(ShorterInLongerFracX(oneX.get(), out.get(), &off, 0.25f), 1);
    EXPECT_EQ(off, 2);
    EXPECT_EQ(ShorterInLongerFracX(twoX.get(), out.get(), &off, 0.25f), 0);
    EXPECT_EQ(ShorterInLongerFracX(out.get(), twoX.get(), &off, 0.5f), 2);
    // The first placement has too many X: the search goes on to the next one.
    SeqPtr outx = Seq("XDACDA"), word = Seq("CDA");
    EXPECT_EQ(ShorterInLongerFracX(word.get(), outx.get(), &off, 0.0f), 1);
    EXPECT_EQ(off, 3);
}

TEST(SeqPlacement, OverlapStart)
{
    // E1 = DEFGH starts at E2's position 3 of ACDEF: overlap DEF.
    SeqPtr e1 = Seq("DEFGH"), e2 = Seq("ACDEF");
    Int4 off = -1, nx = -1;
    EXPECT_EQ(OverlapStartXSeqs(e1.get(), e2.get(), &off, &nx, 3), 1);
    EXPECT_EQ(off, 2);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(OverlapStartXSeqs(e1.get(), e2.get(), &off, &nx, 4), 0);   // overlap of 3 only
    EXPECT_EQ(OverlapStartSeqs(e2.get(), e1.get(), &off, 3), 2);
    EXPECT_EQ(off, 2);
    // One X in the overlap: accepted while k <= n2 - m - j + 1.
    SeqPtr x1 = Seq("DXFGH");
    EXPECT_EQ(OverlapStartXSeqs(x1.get(), e2.get(), &off, &nx, 2), 1);
    EXPECT_EQ(off, 2);
    EXPECT_EQ(nx, 1);
    EXPECT_EQ(OverlapStartXSeqs(x1.get(), e2.get(), &off, &nx, 3), 0);
    // Too short for the minimum.
    EXPECT_EQ(OverlapStartSeqs(e1.get(), e2.get(), &off, 6), 0);
    // Leading and trailing X are left out by the trimming forms.
    SeqPtr t1 = Seq("XXDEFGHX");
    EXPECT_EQ(OverlapStartTrimXSeqs(t1.get(), e2.get(), &off, &nx, 3), 1);
    EXPECT_EQ(off, 2);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(OverlapStartTrimSeqs(t1.get(), e2.get(), &off, 3), 1);
}

TEST(SeqPlacement, OverlapSeqsAndNestedSeqsMin)
{
    SeqPtr e1 = Seq("ACDEF"), e2 = Seq("DEFGH");
    Int4 d = 0;
    EXPECT_TRUE(OverlapSeqs(&d, e1.get(), e2.get(), 3, 0));
    EXPECT_EQ(d, 3 - 1);   // E1 from 3 against E2 from 1
    SeqPtr e3 = Seq("DWFGH");
    EXPECT_FALSE(OverlapSeqs(&d, e1.get(), e3.get(), 3, 0));
    EXPECT_TRUE(OverlapSeqs(&d, e1.get(), e3.get(), 3, 1));
    EXPECT_EQ(d, 2);

    // The first fit decides an orientation; it counts when len(inner) - j + 1
    // (less the X positions with the wildcard) is at least m.
    SeqPtr in = Seq("CDE"), out = Seq("ACDEF"), out2 = Seq("CDEAA"), inx = Seq("CXE");
    Int4 off = -1;
    EXPECT_EQ(NestedSeqsMin(in.get(), out2.get(), &off, 3, FALSE), 1);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(NestedSeqsMin(out2.get(), in.get(), &off, 3, FALSE), 2);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(NestedSeqsMin(in.get(), out.get(), &off, 2, FALSE), 1);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(NestedSeqsMin(in.get(), out.get(), &off, 3, FALSE), 0);   // fit at j = 2 leaves 2
    EXPECT_EQ(NestedSeqsMin(in.get(), out2.get(), &off, 4, FALSE), 0);  // shorter than m
    EXPECT_EQ(NestedSeqsMin(inx.get(), out2.get(), &off, 3, FALSE), 0);
    EXPECT_EQ(NestedSeqsMin(inx.get(), out2.get(), &off, 3, TRUE), 0);  // 3 - 1 X < 3
    EXPECT_EQ(NestedSeqsMin(inx.get(), out2.get(), &off, 2, TRUE), 1);
}

TEST(SeqCounts, CountsAndCompositions)
{
    a_type A = Protein();
    SeqPtr E = Seq("AACX");
    std::vector<Int4> counts(A->n + 1, 7);
    CountsSeq(E.get(), counts.data(), A);
    EXPECT_EQ(counts[AlphaCode('A', A)], 2);
    EXPECT_EQ(counts[AlphaCode('C', A)], 1);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[AlphaCode('W', A)], 0);
    Int4 *nc = NewCountsSeq(E.get(), A);
    EXPECT_EQ(nc[AlphaCode('A', A)], 2);
    EXPECT_EQ(nc[A->n + 2], 0);
    FreeZ(nc);
    std::vector<Int4> add(A->n + 1, 0);
    EXPECT_TRUE(AddCountsSubSeq(add.data(), 2, 3, E.get()));
    EXPECT_EQ(add[AlphaCode('A', A)], 1);
    EXPECT_EQ(add[AlphaCode('C', A)], 1);

    SeqPtr aac = Seq("AAC");
    std::vector<double> f(A->n + 1, -1.0);
    EXPECT_EQ(CompositionSeq(aac.get(), f.data(), A), f.data());
    EXPECT_DOUBLE_EQ(f[AlphaCode('A', A)], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(f[AlphaCode('C', A)], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(f[0], 0.0);

    EXPECT_EQ(CountXSeq(E.get()), 1);
    EXPECT_EQ(CountNonXSeq(E.get()), 3);
    SeqPtr run = Seq("AADAAA");
    EXPECT_EQ(LongestNonXRunSeq(run.get()), 6);
    MaskSeq(3, 3, run.get());   // A A X A A A in the masked view
    EXPECT_EQ(LongestNonXRunSeq(run.get()), 3);

    SeqPtr m = Seq("XP");
    Int4 *mask = SetMasksSeq(m.get());
    EXPECT_EQ(mask[1], 1);
    EXPECT_EQ(mask[2], 1 << 20);
    FreeZ(mask);
}

TEST(SeqCountsDeathTest, CodeOutsideAlphabetEndsTheRun)
{
    SeqPtr E = Seq("AC");
    E->S[2] = 40;
    std::vector<Int4> counts(Protein()->n + 1, 0);
    EXPECT_EXIT(CountsSeq(E.get(), counts.data(), Protein()), ::testing::ExitedWithCode(1),
                "^Seq: residue code 40 out of range\n$");
    EXPECT_EXIT(NewCountsSeq(E.get(), Protein()), ::testing::ExitedWithCode(1),
                "residue code 40 out of range");
    EXPECT_DEATH(AddCountsSubSeq(counts.data(), 0, 1, E.get()), "start > 0");
}

TEST(SeqRandom, RandomSequencesAndPermutations)
{
    testsupport::SeededDraws draws(7);
    a_type A = Protein();
    std::vector<double> zero(A->n + 1, 0.0);
    SeqPtr E(RandomSeq(30, 4, zero.data(), A));
    EXPECT_EQ(E->n, 30);
    EXPECT_EQ(E->id, 4);
    EXPECT_EQ(CountXSeq(E.get()), 30);

    std::vector<double> onlyW(A->n + 1, 0.0);
    onlyW[AlphaCode('W', A)] = 1.0;
    SeqPtr W(RandomSeq(20, 1, onlyW.data(), A));
    EXPECT_EQ(Letters(W.get()), std::string(20, 'W'));

    SeqPtr one = Seq("ACDEFW");
    for (int k = 0; k < 50; k++) {
        unsigned char r = RandomResSeq(one.get());
        EXPECT_TRUE(r >= 1 && r <= A->n);
    }

    const char *str = "?ABCDEFGHIJ";   // characters at 1..10
    char *p = RandomPermuteStr(10, str);
    std::string got(p + 1, 10), want(str + 1, 10);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[11], 0);
    EXPECT_EQ(p[12], 0);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    FreeZ(p);
}

TEST(SeqSegment, MaxSegmentSeqHandWorked)
{
    // Codes 0..2; equal codes score 3, different -2, 0 against 1 scores -5.
    signed char rows[3][4] = {{3, -5, -2, 0}, {-5, 3, -2, 0}, {-2, -2, 3, 0}};
    signed char *M[3] = {rows[0], rows[1], rows[2]};
    const struct {
        std::vector<unsigned char> r1, r2;
        Int4 p, score, start, end;
    } cases[] = {
        {{0}, {0}, 0, 0, 1, 0},                               // p = 0
        {{0, 1}, {0, 2}, 1, -2, 1, 1},                        // single pair
        // 3 -2 3 -2: cut stays p until a new least sum, so the end is 4
        {{0, 1, 1, 2, 1}, {0, 1, 2, 2, 2}, 4, 4, 1, 4},
        // 3 3 -5 3: a new least at 3 moves the end to 2
        {{0, 1, 1, 0, 2}, {0, 1, 1, 1, 2}, 4, 6, 1, 2},
        // all negative: the empty candidate with score 0 wins
        {{0, 1, 1}, {0, 2, 2}, 2, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.p);
        Int4 start = -9, end = -9;
        EXPECT_EQ(MaxSegmentSeq(c.r1.data(), c.r2.data(), M, c.p, &start, &end), c.score);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(SeqSegment, FindMaxWordSeqWindows)
{
    a_type A = Protein();
    auto sc = [&](char a, char b) { return (Int4)A->score[AlphaCode(a, A)][AlphaCode(b, A)]; };
    SeqPtr q = Seq("ACDW"), s = Seq("GCDW");
    Int4 score = 0;
    EXPECT_EQ(FindMaxWordSeq(2, 2, 3, q.get(), s.get(), &score, A), 0);
    EXPECT_EQ(score, sc('C', 'C') + sc('D', 'D') + sc('W', 'W'));
    EXPECT_EQ(FindMaxWordSeq(1, 1, 4, q.get(), s.get(), &score, A), 1);
    EXPECT_EQ(score, sc('C', 'C') + sc('D', 'D') + sc('W', 'W'));
    // Equal windows: the first one stays.
    SeqPtr r = Seq("AAAAA");
    EXPECT_EQ(FindMaxWordSeq(1, 1, 5, r.get(), r.get(), &score, A), 0);
    EXPECT_EQ(score, 3 * sc('A', 'A'));
    EXPECT_DEATH(FindMaxWordSeq(1, 1, 2, q.get(), s.get(), &score, A), "N >= 3");
    EXPECT_DEATH(FindMaxWordSeq(2, 1, 4, q.get(), s.get(), &score, A), "q_start\\+N-1");
}

TEST(SeqSegment, DiagonalMidSeq)
{
    a_type A = Protein();
    // d = 1: E1's C D E F against E2's C D E W; the scan reports pairs 1..4.
    SeqPtr e1 = Seq("ACDEFG"), e2 = Seq("CDEW");
    EXPECT_EQ(DiagonalMidSeq(1, e1.get(), e2.get(), A), 2 + 4 / 2);
    // d = -2: E1's position i against E2's position i + 2; W/W W/W scans to
    // the last pair alone (the pair before it does not score strictly more).
    SeqPtr f1 = Seq("WW"), f2 = Seq("AAWW");
    EXPECT_EQ(DiagonalMidSeq(-2, f1.get(), f2.get(), A), 2 + 1 / 2);
    EXPECT_EXIT(DiagonalMidSeq(6, e1.get(), e2.get(), A), ::testing::ExitedWithCode(1),
                "^Seq: offset out of range\n$");
    EXPECT_EXIT(DiagonalMidSeq(-4, e1.get(), e2.get(), A), ::testing::ExitedWithCode(1),
                "^Seq: offset out of range\n$");
}
