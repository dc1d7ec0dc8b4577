// Tests of the word-hit finder: its word lists against a brute force over all
// words, low-complexity queries, the ungapped extensions, scans (heap,
// diagonal bookkeeping, long subjects), the diagnostic writer, and the chains
// of hits with their significance.
#include "search/gblast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/seq_put.h"
#include "libzel/tests/test_support.h"
#include "search/search_math.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;
using testsupport::SeqPtr;

// Lets each test own its finder through GbPtr, so NilGBlast runs on scope exit, even when an
// ASSERT leaves the test early.
struct GbDeleter {
    void operator()(gblast_rec *g) const { NilGBlast(g); }
};
using GbPtr = std::unique_ptr<gblast_rec, GbDeleter>;

// Loops from 0 to kN therefore visit kN + 1 = 21 letter codes, which CheckWordLists expands into
// 21^3 words.
constexpr Int4 kN = 20;  // letters of the protein alphabet besides X

std::string RandomLetters(std::mt19937 &rng, Int4 n, bool with_x)
{
    // Each test seeds its own generator, so these sequences are the same on every run. The with_x
    // flag decides whether the filler may contain X.
    const std::string pool = with_x ? "XACDEFGHIKLMNPQRSTVWY" : "ACDEFGHIKLMNPQRSTVWY";
    std::string s;
    for (Int4 i = 0; i < n; i++) s += pool[rng() % pool.size()];
    return s;
}

// CheckWordLists looks up the finder's list by this key, so it must match the finder's own layout
// for the word xyz. For example, x=1, y=2, z=3 gives 1*22 + 2 + 2 + 512*3 = 1562.
Int4 WordKey(Int4 x, Int4 y, Int4 z) { return x * (kN + 2) + y + 2 + 512 * z; }

// Sums the matrix diagonal over positions 1..n. This is the ungapped score of a sequence against
// an exact copy of itself, and the scan tests expect it back from such copies.
Int4 SelfScore(e_type E)
{
    Int4 s = 0;
    for (Int4 i = 1; i <= E->n; i++) s += Protein()->score[E->S[i]][E->S[i]];
    return s;
}

// Checks every word list of the finder against all 21^3 words: the query
// starts whose word scores at least T, newest (highest) first. Returns the
// number of cells all lists hold.
Int4 CheckWordLists(gb_typ gb, Int4 T)
{
    const unsigned char *Q = gb->query->X;
    signed char **M = Protein()->score;
    // A list holds at most one entry per word start, and there are at most n - 2 starts, so n + 2
    // cells are enough.
    std::vector<Int4> out(gb->query->n + 2);
    Int4 total = 0;
    for (Int4 x = 0; x <= kN; x++)
        for (Int4 y = 0; y <= kN; y++)
            for (Int4 z = 0; z <= kN; z++) {
                std::vector<Int4> want;
                // Descending i gives the newest-first order of the lists. The last word start is n
                // - 2, so a query shorter than 3 adds nothing.
                for (Int4 i = gb->query->n - 2; i >= 1; i--)
                    if (M[Q[i]][x] + M[Q[i + 1]][y] + M[Q[i + 2]][z] >= T) want.push_back(i);
                // Fills out and returns the count k. Only the first k cells belong to this word.
                const Int4 k = GetListMList(out.data(), WordKey(x, y, z), gb->word_lists);
                EXPECT_EQ(std::vector<Int4>(out.begin(), out.begin() + k), want) << x << " " << y << " " << z;
                // Summed over every key, this count must equal the pool size N checked by the
                // caller.
                total += k;
            }
    return total;
}

TEST(GBlastWords, ListsEqualBruteForce)
{
    std::mt19937 rng(11);
    const struct { std::string query; Int4 T; } cases[] = {
        {RandomLetters(rng, 40, true), 11},
        {RandomLetters(rng, 40, true), 13},
        {std::string(60, 'W'), 15},   // 64 words per position: above the expected 61
        {[] { std::string s; while (s.size() < 60) s += "WWY"; return s; }(), 11},  // 176 above 164
        {"WY", 11},                   // no word at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query + " T=" + std::to_string(c.T));
        SeqPtr Q = Seq(c.query.c_str());
        GbPtr gb(MakeGBlast(c.T, Q.get(), Protein()));
        const Int4 cells = CheckWordLists(gb.get(), c.T);
        EXPECT_EQ(gb->word_lists->N, cells);  // the pool holds exactly the cells needed
        // After building, no spare cell is left in the pool.
        EXPECT_EQ(gb->word_lists->free_cell, 0);
    }
}

TEST(GBlastWords, ThresholdLimit)
{
    SeqPtr Q = Seq("WWWWWW");
    // W against W scores 11, so 33 is the largest score a word can reach.
    GbPtr gb(MakeGBlast(33, Q.get(), Protein()));  // WWW against WWW: 33
    // Six residues give four word starts, and each start matches only WWW at T=33.
    EXPECT_EQ(gb->word_lists->N, 4);
    // The table is indexed by T. It holds 1 word at 33 and 164 at 11, the figure the WWY case
    // above exceeds.
    EXPECT_EQ(words_per_position[33], 1);
    EXPECT_EQ(words_per_position[11], 164);
    // EXPECT_EXIT runs the call in a child process. At T=34 no word can qualify, so the finder
    // exits with code 1.
    EXPECT_EXIT(MakeGBlast(34, Q.get(), Protein()), ::testing::ExitedWithCode(1),
                "^MakeGBlast\\( \\) T too large; no hits possible.\n$");
    EXPECT_EXIT(FatalGBlast("bad"), ::testing::ExitedWithCode(1), "^gblast: bad\n$");
}

TEST(GBlastExtend, HandWorkedExtensions)
{
    signed char **M = Protein()->score;
    {  // stops on both sides; the best range lies inside the walk
        SeqPtr Q = Seq("PPWWWPP"), S = Seq("GGWWWGG");
        Int4 start = 0, end = 0;
        // The arguments are the query, query position 3, the subject length and residues, subject
        // position 3, the outputs, the matrix and a drop of 22. The result is the word alone, 3 ×
        // 11, placed at subject 3..5.
        EXPECT_EQ(ExtendGBlast(Q.get(), 3, S->n, S->S, 3, &start, &end, M, 22), 33);
        EXPECT_EQ(start, 3);
        EXPECT_EQ(end, 5);
    }
    {  // the right part dips below 0 and recovers: ExtendGBlast stops, the others do not
        SeqPtr Q = Seq("AWPPPWWWW"), S = Seq("AWWWWWWWW");
        Int4 start = 0, end = 0;
        // ExtendScoreGBlast's 47 is 15 for AW, three P/W pairs at -4 each, and 44 for the four W
        // pairs. ExtendGBlast instead keeps only the leading AW, 15 over 1..2.
        EXPECT_EQ(ExtendGBlast(Q.get(), 1, S->n, S->S, 1, &start, &end, M, 22), 15);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 2);
        EXPECT_EQ(ExtendScoreGBlast(Q.get(), 1, S->n, S->S, 1, M), 47);
        EXPECT_EQ(ExtendTestGBlast(Q.get(), 1, S->n, S->S, 1, M, 20), 21);  // stops at the first best >= 20
        EXPECT_EQ(ExtendTestGBlast(Q.get(), 1, S->n, S->S, 1, M, 100), 47);
    }
    {  // a word at the very start of the subject: no step left of it
        SeqPtr Q = Seq("KWWPPPPPPPPPP"), S = Seq("WWPGGGGGGGGGGGG");
        Int4 start = 0, end = 0;
        // Subject position 1 leaves no step to the left. 29 is the two W pairs (22) plus P/P (7)
        // over subject 1..3.
        EXPECT_EQ(ExtendGBlast(Q.get(), 2, S->n, S->S, 1, &start, &end, M, 22), 29);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 3);
    }
}

TEST(GBlastScan, SelfHitAndShortSubjects)
{
    std::mt19937 rng(12);
    const std::string q = RandomLetters(rng, 40, false);
    SeqPtr Q = Seq(q.c_str());
    const Int4 self = SelfScore(Q.get());
    // The arguments are a heap size of 10, a minimum score equal to the self score, and word
    // threshold 11. Only the full self hit can qualify.
    GbPtr gb(MakeHitsGBlast(10, self, 11, Q.get(), Protein()));
    EXPECT_EQ(gb->x_drop, 22);
    EXPECT_EQ(MatcherGBlastStr(Q->n, Q->S, gb.get(), Protein()->score), self);
    SortHitsGBlast(gb.get());
    ASSERT_EQ(gb->nsorted, 1);
    // Diagonal 0 means query and subject positions are equal. The diagonal is query start minus
    // subject start.
    EXPECT_EQ(gb->sorted_diag[1], 0);
    EXPECT_EQ(gb->sorted_start[1], 1);
    EXPECT_EQ(gb->sorted_end[1], Q->n);
    EXPECT_DOUBLE_EQ(gb->sorted_score[1], self);
    EXPECT_FALSE(gb->unsorted);

    // Subjects shorter than a word, including the empty one, give score 0, yet the scan still
    // marks the hits unsorted.
    for (const char *s : {"WW", "W", ""}) {
        SeqPtr S = Seq(s);
        EXPECT_EQ(MatcherGBlastStr(S->n, S->S, gb.get(), Protein()->score), 0);
        EXPECT_TRUE(gb->unsorted);
        SortHitsGBlast(gb.get());
        EXPECT_EQ(gb->nsorted, 0);
        EXPECT_EQ(HitGBlast(S.get(), gb.get(), 1), 0);
        EXPECT_EQ(HitStrGBlast(S->S, S->n, gb.get(), 1), 0);
        // A null file asks for no output, only the score.
        EXPECT_EQ(MatcherGBlast(nullptr, S.get(), gb.get()), 0);
    }
    // HitGBlast reports 1 only when the best score reaches the cutoff, so self passes and self + 1
    // does not.
    EXPECT_EQ(HitGBlast(Q.get(), gb.get(), self), 1);
    EXPECT_EQ(HitGBlast(Q.get(), gb.get(), self + 1), 0);
    EXPECT_EQ(HitStrGBlast(Q->S, Q->n, gb.get(), self), 1);
    EXPECT_EQ(HitStrGBlast(Q->S, Q->n, gb.get(), self + 1), 0);
}

// The hits a scan leaves, sorted.
std::vector<std::vector<double>> SortedHits(gb_typ gb)
{
    // Sorts only when a scan has left the hits unsorted. Rows hold score, start, end and diagonal
    // from the 1-based arrays.
    if (gb->unsorted) SortHitsGBlast(gb);
    std::vector<std::vector<double>> v;
    for (Int4 k = 1; k <= gb->nsorted; k++)
        v.push_back({gb->sorted_score[k], (double)gb->sorted_start[k], (double)gb->sorted_end[k],
                     (double)gb->sorted_diag[k]});
    return v;
}

TEST(GBlastScan, ScansAreIndependentAndSkipCoveredWords)
{
    std::mt19937 rng(13);
    const std::string q = RandomLetters(rng, 120, true);
    SeqPtr Q = Seq(q.c_str());
    for (Int4 trial = 0; trial < 20; trial++) {
        const std::string a = q.substr(rng() % 60, 50) + RandomLetters(rng, 80, true);
        const std::string b = RandomLetters(rng, 30, true) + q.substr(rng() % 60, 50) + RandomLetters(rng, 20, true);
        SeqPtr A = Seq(a.c_str()), B = Seq(b.c_str());
        // The two finders are identical, but used scans A first. Equal results on B show that a
        // scan leaves nothing behind for the next one.
        GbPtr used(MakeHitsGBlast(500, 15, 11, Q.get(), Protein())), fresh(MakeHitsGBlast(500, 15, 11, Q.get(), Protein()));
        MatcherGBlastStr(A->n, A->S, used.get(), Protein()->score);
        const Int4 best = MatcherGBlastStr(B->n, B->S, used.get(), Protein()->score);
        EXPECT_EQ(MatcherGBlastStr(B->n, B->S, fresh.get(), Protein()->score), best);
        EXPECT_EQ(SortedHits(used.get()), SortedHits(fresh.get()));
        // Every diagonal slot must be reset after a scan, from diag_low up to n + 4.
        for (Int4 d = used->diag_low; d <= Q->n + 4; d++) {
            ASSERT_EQ(used->diag_end[d], 0);
            ASSERT_EQ(used->diag_link[d], kFreeDiagGBlast);
        }
        // one extension per diagonal stretch: no two kept hits share a diagonal
        // and overlap on the subject
        const auto hits = SortedHits(fresh.get());
        for (size_t i = 0; i < hits.size(); i++) {
            for (size_t j = i + 1; j < hits.size(); j++) {
                // Hits on the same diagonal must end before the other starts on the subject.
                if (hits[i][3] == hits[j][3]) {
                    EXPECT_TRUE(hits[i][2] < hits[j][1] || hits[j][2] < hits[i][1]);
                }
            }
        }
    }
}

TEST(GBlastScan, FullHeapKeepsTheBestAndRefusesTies)
{
    // The subject holds copies of query pieces C, B, A, B again, apart by X
    // runs; A > B > C. A heap of 2 keeps A and the first B.
    std::mt19937 rng(14);
    const std::string q = RandomLetters(rng, 60, false);
    SeqPtr Q = Seq(q.c_str());
    // The pieces come from separate parts of q. The X runs keep the copies on separate extensions,
    // and their different query offsets put them on different diagonals.
    const std::string A = q.substr(0, 16), B = q.substr(20, 10), C = q.substr(40, 6), gap(30, 'X');
    const std::string s = gap + C + gap + B + gap + A + gap + B + gap;
    SeqPtr S = Seq(s.c_str());
    auto score = [](const std::string &piece) { SeqPtr P = Seq(piece.c_str()); return SelfScore(P.get()); };
    const Int4 sa = score(A), sb = score(B), sc = score(C);
    ASSERT_GT(sa, sb);
    ASSERT_GT(sb, sc);
    // A heap of only 2 with minimum score sc. C is found first and is later pushed out, and the
    // second B only ties the first and is refused.
    GbPtr gb(MakeHitsGBlast(2, sc, 11, Q.get(), Protein()));
    EXPECT_EQ(MatcherGBlastStr(S->n, S->S, gb.get(), Protein()->score), sa);
    // B starts at subject 30 + 6 + 30 + 1 = 67 and A at 67 + 10 + 30 = 107. Their diagonals are 21
    // - 67 and 1 - 107.
    const Int4 b_first = 30 + 6 + 30 + 1, a_first = b_first + 10 + 30;
    EXPECT_EQ(SortedHits(gb.get()),
              (std::vector<std::vector<double>>{{(double)sa, (double)a_first, a_first + 15.0, 1.0 - a_first},
                                                {(double)sb, (double)b_first, b_first + 9.0, 21.0 - b_first}}));
}

TEST(GBlastScan, SubjectsBeyondOneHundredThousandResidues)
{
    std::mt19937 rng(15);
    const std::string q = RandomLetters(rng, 50, false);
    SeqPtr Q = Seq(q.c_str());
    // The subject is 150000 residues, with the query copy starting at subject position 140001.
    const std::string s = RandomLetters(rng, 140000, true) + q + RandomLetters(rng, 9950, true);
    SeqPtr S = Seq(s.c_str());
    GbPtr gb(MakeHitsGBlast(5, SelfScore(Q.get()), 11, Q.get(), Protein()));
    EXPECT_EQ(MatcherGBlastStr(S->n, S->S, gb.get(), Protein()->score), SelfScore(Q.get()));
    const auto hits = SortedHits(gb.get());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0][1], 140001.0);
    EXPECT_EQ(hits[0][3], 1.0 - 140001.0);
    // The diagonal range has grown to cover the whole subject length.
    EXPECT_LE(gb->diag_low, -150000);
    EXPECT_EQ(MatcherGBlastStr(Q->n, Q->S, gb.get(), Protein()->score), SelfScore(Q.get()));  // clean again
    EXPECT_EQ(SortedHits(gb.get())[0][3], 0.0);
}

TEST(GBlastScan, DiagnosticScanWritesTheBestDiagonal)
{
    std::mt19937 rng(16);
    const std::string q = RandomLetters(rng, 30, false);
    SeqPtr Q = Seq(q.c_str());
    // Query position 6 lines up with subject position 8, so the best diagonal is 6 - 8 = -2.
    SeqPtr S = Seq((RandomLetters(rng, 7, false) + q.substr(5, 20)).c_str(), "subject");
    GbPtr gb(MakeGBlast(11, Q.get(), Protein()));
    // This brute force counts the hits the writer reports as its first number.
    Int4 words = 0;  // every word hit: a subject word against a query word scoring >= 11
    signed char **M = Protein()->score;
    for (Int4 p = 1; p + 2 <= S->n; p++)
        for (Int4 i = 1; i + 2 <= Q->n; i++)
            if (M[Q->S[i]][S->S[p]] + M[Q->S[i + 1]][S->S[p + 1]] + M[Q->S[i + 2]][S->S[p + 2]] >= 11) words++;
    const Int4 best = MatcherGBlast(nullptr, S.get(), gb.get());
    EXPECT_GE(best, SelfScore(Seq(q.substr(5, 20).c_str()).get()));
    const std::string out = Capture([&](FILE *fp) { MatcherGBlast(fp, S.get(), gb.get()); });
    const std::string diagonal = Capture([&](FILE *fp) { PutDiagonalSeq(fp, -2, Q.get(), S.get(), Protein()); });
    const std::string head = "hits = " + std::to_string(words) + "; max score = " + std::to_string(best) +
                             "\nscore = " + std::to_string(best) + "; offset = -2\n";
    EXPECT_EQ(out.substr(0, head.size() + diagonal.size()), head + diagonal);
    // The timing line depends on the clock, so either 0 or 1 second is accepted.
    EXPECT_TRUE(out.substr(head.size() + diagonal.size()) == "\tmatcher time: 0 seconds\n" ||
                out.substr(head.size() + diagonal.size()) == "\tmatcher time: 1 seconds\n");
    // A subject with no hit writes nothing at all.
    EXPECT_EQ(Capture([&](FILE *fp) { MatcherGBlast(fp, Seq("PPPPP").get(), gb.get()); }), "");
}

// A finder whose sorted hits are set by hand: (score, subject start, end, diagonal).
GbPtr WithHits(e_type Q, const std::vector<std::vector<Int4>> &hits)
{
    // A minimum score of 1 lets any score be stored. Clearing unsorted makes SortedHits and the
    // chain functions use the hand-set order as given.
    GbPtr gb(MakeHitsGBlast(10, 1, 11, Q, Protein()));
    gb->nsorted = (Int4)hits.size();
    for (size_t k = 0; k < hits.size(); k++) {
        gb->sorted_score[k + 1] = hits[k][0];
        gb->sorted_start[k + 1] = hits[k][1];
        gb->sorted_end[k + 1] = hits[k][2];
        gb->sorted_diag[k + 1] = hits[k][3];
    }
    gb->unsorted = FALSE;
    return gb;
}

constexpr double kLambda = 0.3176, kH = 0.4012, kK = 0.134;

TEST(GBlastChains, WhichHitsChain)
{
    SeqPtr Q = Seq("ACDEFGHIKL");
    const struct {
        const char *what;
        std::vector<std::vector<Int4>> hits;
        std::vector<Int4> chain;
    } cases[] = {
        {"same order on both", {{50, 10, 40, 5}, {40, 60, 90, 8}}, {2, 1}},
        {"crossed", {{50, 10, 40, 60}, {40, 60, 90, -50}}, {1}},
        {"overlap 10", {{50, 10, 40, 0}, {40, 30, 60, 0}}, {1}},
        {"overlap 3, lengths 21 and 21", {{50, 10, 31, 0}, {40, 28, 49, 0}}, {2, 1}},
        {"overlap 3, lengths 20 and 21", {{50, 10, 30, 0}, {40, 27, 48, 0}}, {1}},
        {"the best first hit need not start the chain", {{50, 60, 90, 0}, {40, 10, 40, 0}, {3, 100, 110, 0}},
         {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GbPtr gb = WithHits(Q.get(), c.hits);
        std::vector<Int4> chain(c.hits.size() + 1);
        // Writes the chain's hit indices at chain[1..r] and returns r. The chain is listed from
        // the last hit on the subject back to the first: in the last case, hit 2 (10..40) precedes
        // hit 1 (60..90), giving {1, 2}.
        const Int4 r = ChainHitsGBlast(300, 300, chain.data(), gb.get(), kLambda, kH, kK);
        EXPECT_EQ(std::vector<Int4>(chain.begin() + 1, chain.begin() + 1 + r), c.chain);
    }
    GbPtr none = WithHits(Q.get(), {});
    std::vector<Int4> chain(2);
    // Chaining with no hits at all exits with code 1.
    EXPECT_EXIT(ChainHitsGBlast(300, 300, chain.data(), none.get(), kLambda, kH, kK),
                ::testing::ExitedWithCode(1), "^this should not happen\n$");
}

TEST(GBlastChains, Significance)
{
    SeqPtr Q = Seq("ACDEFGHIKL");
    GbPtr none = WithHits(Q.get(), {});
    EXPECT_EQ(ChainPvalueGBlast(none.get(), 300, 300, kLambda, kH, kK), 1.0);

    GbPtr one = WithHits(Q.get(), {{50, 10, 40, 5}});
    // L is S divided by kH. The lengths less L give m and n, and the p-value is twice the one-hit
    // SumPvalue.
    const double S = kLambda * 50, L = S / kH, m = 300 - L, n = 250 - L;
    EXPECT_DOUBLE_EQ(ChainPvalueGBlast(one.get(), 300, 250, kLambda, kH, kK),
                     2.0 * search_math::SumPvalue(1, S - log(kK * m * n)));

    GbPtr two = WithHits(Q.get(), {{50, 10, 40, 5}, {40, 60, 90, 8}});
    // Two hits score 90 together. The expected length, the squared log term and the added log 2
    // follow the chain formula, with factor 4.
    const double S2 = kLambda * 90, L2 = (S2 - 4.5 * kH) / kH;
    const double x2 = S2 - 2 * log(kK * (300 - L2) * (300 - L2)) + log(2.0);
    EXPECT_NEAR(ChainPvalueGBlast(two.get(), 300, 300, kLambda, kH, kK), 4.0 * search_math::SumPvalue(2, x2),
                1e-12);
    // short sequences: the lengths less the expected length stop at 1
    const double S1 = kLambda * 50;
    // With lengths of 20, both 20 - L are below 1, so both stop at 1 and the log term reduces to
    // log kK.
    EXPECT_DOUBLE_EQ(ChainPvalueGBlast(one.get(), 20, 20, kLambda, kH, kK),
                     2.0 * search_math::SumPvalue(1, S1 - log(kK)));
}

}  // namespace
