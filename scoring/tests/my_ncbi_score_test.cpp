// Tests of pairwise alignment scores, end repair, trimming, HMM-path
// conversion and the residue and gap tables, on hand-worked records.
#include "scoring/my_ncbi.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "scoring/tests/my_ncbi_test_support.h"

namespace {

using ncbitest::Seg;
using ncbitest::Segs;

// Runs put against a POSIX memory stream and returns exactly the bytes it wrote, embedded zeros
// included, since the string is built from buf and len rather than from a terminated C string.
std::string Capture(const std::function<void(FILE *)> &put)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    put(fp);
    // Closing the stream is what makes buf and len final; reading them before fclose could miss
    // output still buffered in the stream.
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Codes of "XCGASTNDEQKRHWYFVILMP": C 1, G 2, A 3, S 4, T 5, E 8, H 12, W 13, F 15.
class Scores : public ::testing::Test {
protected:
    // Released last in the destructor, after the records and sequences that were built with it.
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    // Every sequence made by Seq; released after the record lists, which refer to these sequences.
    std::vector<e_type> seqs;
    // Heads of record lists; the destructor releases each list from its head, so a record linked
    // as another's next is popped from here to avoid a second release.
    std::vector<sap_typ> lists;
    // Position-specific table M[p][r] = 10 (p + 1) + r over 20 positions.
    std::vector<std::vector<Int4>> rows;
    // Row pointers into rows, in the Int4** form the scoring calls take; the inner vectors must
    // keep their size, or these pointers would dangle.
    std::vector<Int4 *> M;

    Scores() : rows(20, std::vector<Int4>(22)), M(20)
    {
        for (Int4 p = 0; p < 20; p++) {
            // For example M[2][3] = 10 * 3 + 3 = 33, the value the third pair scores in
            // ComputeScoreOfPairsAndGaps; each position has 22 columns.
            for (Int4 r = 0; r < 22; r++) rows[p][r] = 10 * (p + 1) + r;
            M[p] = rows[p].data();
        }
    }
    ~Scores() override
    {
        for (sap_typ s : lists) NilGSeqAlignList(s);
        for (e_type E : seqs) NilSeq(E);
        NilAlpha(A);
    }
    // Builds a sequence named "seq" with the given id over the fixture alphabet and registers it
    // for release.
    e_type Seq(const char *residues, Int4 id)
    {
        e_type E = MkSeqFromStr(residues, "seq", id, A);
        seqs.push_back(E);
        return E;
    }
    sap_typ Keep(sap_typ s)
    {
        lists.push_back(s);
        return s;
    }
    // Five segments: AC|AC, d-, EF|EF, -w, GH|GH.
    sap_typ FiveSegs()
    {
        return Keep(OperationToGSAP(0, "EMMDMMIMME", Seq("ACDEFGH", 1), Seq("ACEFWGH", 2), 0, 0));
    }
    sap_typ FromSegs(const std::vector<Seg> &segs, e_type q, e_type s)
    {
        const Int4 n = (Int4)segs.size();
        // Starts are interleaved as query then subject for each segment, with -1 marking a gap;
        // both arrays are zero-filled with three spare entries.
        Int4 *starts = NewZ<Int4>(2 * n + 3), *lens = NewZ<Int4>(n + 3);
        for (Int4 i = 0; i < n; i++) {
            starts[2 * i] = segs[i][0];
            starts[2 * i + 1] = segs[i][1];
            lens[i] = segs[i][2];
        }
        return Keep(MakeGSeqAlign(n, q, s, starts, lens));
    }
};

TEST_F(Scores, ComputeScoreOfPairsAndGaps)
{
    // Three pairs against C, G, A: 11 + 22 + 33; a subject gap of 2 costs 13.
    sap_typ sap = Keep(OperationToGSAP(0, "EMMMDDE", Seq("ACDEF", 1), Seq("CGAST", 2), 0, 0));
    // A null stream gives the same score with nothing printed.
    EXPECT_EQ(ComputeScoreDSP(nullptr, sap->segs, M.data()), 53);
    testing::internal::CaptureStderr();
    const std::string out =
        Capture([&](FILE *fp) { EXPECT_EQ(ComputeScoreDSP(fp, sap->segs, M.data()), 53); });
    const std::string err = testing::internal::GetCapturedStderr();
    // One subscore line per run of aligned pairs or gap, each followed by the running total.
    EXPECT_EQ(out,
              " subscore(1) = 66\n running score = 66\n"
              " subscore(2) = -13\n running score = 53\n"
              "computed score = 53\n");
    // Only the heading of the stderr distribution is checked: rfind at position 0 tests that the
    // text starts with it.
    EXPECT_EQ(err.rfind("Distribution of running score:\n", 0), 0u);
}

TEST_F(Scores, EndScoresFromMatrixOrAlphabet)
{
    sap_typ sap = FiveSegs();
    Int4 first = 0, last = 0;
    // BLOSUM62: A/A 4 + C/C 9 - 12; -12 + G/G 6 + H/H 8.
    EXPECT_EQ(StartEndScoreGSAP(sap, &first, &last, nullptr, A), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    testing::internal::CaptureStderr();
    // With M, query positions index rows and subject codes index columns: 13, then 13 + M[1][C 1]
    // 21 = 34, and after the same -12 gap first is 22; at the tail, -12 + M[5][G 2] 62 = 50, then
    // 50 + M[6][H 12] 82 = 132.
    EXPECT_EQ(StartEndScoreGSAP(sap, &first, &last, M.data(), A), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0: A A = 13\n1: C C = 34\n5: G G = 50\n6: H H = 132\n");
    EXPECT_EQ(first, 22);
    EXPECT_EQ(last, 132);
    // Two segments are too few for both ends: the call returns 0 and leaves first at its preset
    // -7.
    sap_typ two = Keep(OperationToGSAP(0, "EMMDE", Seq("ACDEF", 3), Seq("ACDEF", 4), 0, 0));
    first = last = -7;
    EXPECT_EQ(StartEndScoreGSAP(two, &first, &last, nullptr, A), 0);
    EXPECT_EQ(first, -7);
}

TEST_F(Scores, BestSegmentAndWindow)
{
    sap_typ sap = FiveSegs();   // subject ACEFWGH: codes A 3, C 1, E 8, F 15, W 13
    e_type sE = sap->segs->sE;
    Int4 best = 0;
    // Subject codes one before the pair: segment 1 10 + 0 + 20 + 3 = 33,
    // segment 3 (3,2) 40 + 1 + 50 + 8 = 99, segment 5 (5,5) 60 + 13 + 70 + 2 = 145.
    EXPECT_EQ(BestSegmentDSP(sap->segs, M.data(), sE, &best), 145);
    EXPECT_EQ(best, 5);
    std::vector<std::vector<Int4>> neg(20, std::vector<Int4>(22, -1));
    std::vector<Int4 *> N(20);
    for (Int4 p = 0; p < 20; p++) N[p] = neg[p].data();
    // When every entry is -1, no segment scores above 0; the result is 0 and best falls back to 1.
    EXPECT_EQ(BestSegmentDSP(sap->segs, N.data(), sE, &best), 0);
    EXPECT_EQ(best, 1);

    // Segment 3 = (3, 2, 4) on subject HWEFGAC; codes at subject index 2 + k:
    // M[3][W 13] = 53, M[4][E 8] = 58, M[5][F 15] = 75, M[6][G 2] = 72.
    e_type q = Seq("ACDEFGHIK", 5), s = Seq("HWEFGAC", 6);
    sap_typ w = FromSegs({{0, 0, 2}, {2, -1, 1}, {3, 2, 4}, {-1, 6, 1}}, q, s);
    // Windows of 2 over 53, 58, 75, 72 give 111, 133 and 147, so the last one wins; a window of 4
    // takes all four: 258.
    EXPECT_EQ(BestWindowScoreDSP(w->segs, 3, 2, M.data(), 9, s), 147);
    EXPECT_EQ(BestWindowScoreDSP(w->segs, 3, 4, M.data(), 9, s), 258);
    EXPECT_EQ(BestWindowScoreDSP(w->segs, 3, 7, M.data(), 9, s), 0);   // subject: 7 - 2 + 1 < 7
    EXPECT_EQ(BestWindowScoreDSP(w->segs, 2, 1, M.data(), 9, s), 0);   // a gap segment
    // With all entries at -1, no window scores above 0.
    EXPECT_EQ(BestWindowScoreDSP(w->segs, 3, 2, N.data(), 9, s), 0);
    sap_typ late = FromSegs({{6, 0, 3}}, q, s);
    EXPECT_EQ(BestWindowScoreDSP(late->segs, 1, 5, M.data(), 9, s), 0);   // query: 9 - 6 + 1 < 5
    // 6 positions remain on both sides, so the window of 5 reads past the
    // segment of 3: M[6..10] at codes 0, H, W, E, F.
    EXPECT_EQ(BestWindowScoreDSP(late->segs, 1, 5, M.data(), 10, s), 70 + 92 + 103 + 108 + 125);
}

TEST_F(Scores, AverageProfileScore)
{
    // M[j-1][A] = 10 j + 3; the last position sums j = 3..6: 33 + 43 + 53 + 63.
    e_type E = Seq("AAAAAA", 1);
    EXPECT_EQ(AvgScoreProfileSeq(nullptr, E, M.data()), 192);
    e_type two = Seq("AA", 2);
    // With only two residues the sum takes both positions: 13 + 23 = 36.
    EXPECT_EQ(AvgScoreProfileSeq(nullptr, two, M.data()), 13 + 23);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Capture([&](FILE *fp) { AvgScoreProfileSeq(fp, E, M.data()); }),
              "computed score = 192\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Distribution of avg. score:\n", 0), 0u);
}

TEST_F(Scores, MergeAndDropSegments)
{
    e_type q = Seq("ACDEFGHIK", 1), s = Seq("ACDEFGHIK", 2);
    sap_typ sap = FromSegs({{0, 0, 3}, {3, 3, 2}, {-1, 5, 1}}, q, s);
    EXPECT_EQ(NeedsMergeGSAP(sap), 1);
    // (0,0,3) and (3,3,2) continue each other on both sequences, so they merge into (0,0,5); the
    // gap segment after them stays.
    EXPECT_EQ(MergeRunsGSAP(sap), 1);
    EXPECT_EQ(Segs(sap), (std::vector<Seg>{{0, 0, 5}, {-1, 5, 1}}));
    EXPECT_EQ(NeedsMergeGSAP(sap), 0);
    sap_typ runs = FromSegs({{0, 0, 1}, {1, -1, 1}, {2, -1, 2}, {4, -1, 1}, {5, 1, 2}}, q, s);
    // Three subject-gap segments at query 1, 2 and 4, with lengths 1, 2 and 1, run on without a
    // break and merge into one of length 4.
    MergeRunsGSAP(runs);
    EXPECT_EQ(Segs(runs), (std::vector<Seg>{{0, 0, 1}, {1, -1, 4}, {5, 1, 2}}));

    sap_typ five = FiveSegs();
    // TRUE drops the first aligned segment and the gap after it; FALSE drops the last two; once
    // one segment is left, nothing is dropped and 0 comes back.
    EXPECT_EQ(DropEndSegmentsDSP(TRUE, five->segs), 1);
    EXPECT_EQ(Segs(five), (std::vector<Seg>{{3, 2, 2}, {-1, 4, 1}, {5, 5, 2}}));
    EXPECT_EQ(DropEndSegmentsDSP(FALSE, five->segs), 1);
    EXPECT_EQ(Segs(five), (std::vector<Seg>{{3, 2, 2}}));
    EXPECT_EQ(DropEndSegmentsDSP(FALSE, five->segs), 0);
}

TEST_F(Scores, RunOverRepair)
{
    // End scores 1 and 2 (see EndScoresFromMatrixOrAlphabet).
    sap_typ a = FiveSegs();
    // With cut-off 2, only the first end score 1 lies below it, so only the front two segments go.
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(FixAlnRunOverGSAP0(fp, a, nullptr, 2, A), 1); }),
              "1st subscore = 1\n");
    EXPECT_EQ(Segs(a), (std::vector<Seg>{{3, 2, 2}, {-1, 4, 1}, {5, 5, 2}}));
    sap_typ b = FiveSegs();
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(FixAlnRunOverGSAP0(fp, b, nullptr, 100, A), 1); }),
              "1st subscore = 1\n2nd subscore = 2\n");
    EXPECT_EQ(Segs(b), (std::vector<Seg>{{3, 2, 2}}));
    sap_typ c = FiveSegs();
    EXPECT_EQ(FixAlnRunOverGSAP0(nullptr, c, nullptr, 1, A), 0);   // both at or above the cut-off
    EXPECT_EQ(c->segs->numseg, 5);
    sap_typ two = Keep(OperationToGSAP(0, "EMMDE", Seq("ACDEF", 3), Seq("ACDEF", 4), 0, 0));
    // A two-segment record is not repaired: the call returns 0 and the record keeps its segments
    // as made.
    EXPECT_EQ(FixAlnRunOverGSAP0(stdout, two, nullptr, 100, A), 0);
    EXPECT_EQ(Segs(two), (std::vector<Seg>{{0, 0, 2}, {2, -1, 1}}));

    // The list repair runs each record until nothing changes: 5 -> 3 -> 1.
    sap_typ list = FiveSegs();
    // The second record reuses the first's sequences and is released with the list from its head,
    // so it is not kept separately.
    list->next = OperationToGSAP(0, "EMMDMMIMME", list->segs->qE, list->segs->sE, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FixRunOverListGSAP(list, nullptr, A, 100), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "1st subscore = 1\n2nd subscore = 2\n1st subscore = 1\n2nd subscore = 2\n"
              "Distribution of subscores:\nempty.\n");
    EXPECT_EQ(Segs(list), (std::vector<Seg>{{3, 2, 2}}));
    EXPECT_EQ(Segs(list->next), (std::vector<Seg>{{3, 2, 2}}));
}

TEST_F(Scores, OverlappingEnds)
{
    sap_typ a = FiveSegs(), b = FiveSegs();
    // B's first score 1 is below A's last score 2: B loses its first two segments.
    EXPECT_EQ(TrimOverlapGSAP(a, b, nullptr, A), 1);
    EXPECT_EQ(a->segs->numseg, 5);
    EXPECT_EQ(b->segs->numseg, 3);
    // B's first score (-1 now) is still lower.
    EXPECT_EQ(TrimOverlapGSAP(a, b, nullptr, A), 1);
    EXPECT_EQ(b->segs->numseg, 1);
    // B has too few segments: A loses its last two.
    EXPECT_EQ(TrimOverlapGSAP(a, b, nullptr, A), 1);
    EXPECT_EQ(a->segs->numseg, 3);
    EXPECT_EQ(b->segs->numseg, 1);
    DropEndSegmentsDSP(TRUE, a->segs);
    // With A down to one segment, nothing is trimmed and 0 comes back.
    EXPECT_EQ(TrimOverlapGSAP(a, b, nullptr, A), 0);
}

TEST_F(Scores, ExtendEnds)
{
    e_type q = Seq("ACDEFGHIKL", 1), s = Seq("ACDEFGHI", 2);
    sap_typ one = FromSegs({{2, 3, 3}}, q, s);
    // The segment moves back by the smaller room before it, min(2, 3) = 2, to (0, 1), and grows
    // forward by the smaller room after it (query 10 - 5 = 5, subject 8 - 6 = 2), so its length is
    // 3 + 2 + 2 = 7.
    ExtendEndsGSAP(one);
    EXPECT_EQ(Segs(one), (std::vector<Seg>{{0, 1, 7}}));
    sap_typ list = FromSegs({{4, 2, 2}, {6, -1, 1}, {7, 4, 1}}, q, s);
    list->next = FromSegs({{0, 3, 2}}, q, s);
    lists.pop_back();   // now owned through list
    ExtendEndsGSAPList(list);
    // The first segment moves back min(4, 2) = 2 to (2, 0, 4); the last, ending at query 7 and
    // subject 4, grows by min(2, 3) = 2 to length 3; the second record grows by min(8, 3) = 3 to
    // length 5.
    EXPECT_EQ(Segs(list), (std::vector<Seg>{{2, 0, 4}, {6, -1, 1}, {7, 4, 3}}));
    EXPECT_EQ(Segs(list->next), (std::vector<Seg>{{0, 3, 5}}));   // query starts at 0: no move back
}

TEST_F(Scores, TrimToSubjectRange)
{
    e_type q = Seq("ACDEFGHIKLMNPQ", 1), s = Seq("ACDEFGHIKLMNPQRSTVWY", 2);
    // (0,0)4, (4,-1)2, (6,4)3, (-1,7)2, (9,9)3: subject 0..11, len_s 11.
    sap_typ sap = Keep(OperationToGSAP(0, "EMMMMDDMMMIIMMME", q, s, 0, 0));
    // A nonzero score on the source shows that trimming does not carry it over: each result below
    // has score 0 and dim 0.
    sap->score = 99;
    const struct {
        Int4 left, right;
        std::vector<Seg> want;
    } cases[] = {
        {2, 2, {{2, 2, 2}, {4, -1, 2}, {6, 4, 3}, {-1, 7, 2}, {9, 9, 1}}},
        {4, 0, {{6, 4, 3}, {-1, 7, 2}, {9, 9, 3}}},     // ends at the cut: skip it and its gap
        {5, 0, {{7, 5, 2}, {-1, 7, 2}, {9, 9, 3}}},
        {8, 0, {{9, 9, 3}}},                            // the cut falls into a query gap
        {0, 4, {{0, 0, 4}, {4, -1, 2}, {6, 4, 3}}},     // the end falls into a query gap
        {0, 0, {{0, 0, 4}, {4, -1, 2}, {6, 4, 3}, {-1, 7, 2}, {9, 9, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.right));
        // Each result is a new record, kept for release, and it shares the source's query
        // sequence.
        sap_typ t = Keep(TrimSAP(sap, c.left, c.right));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Segs(t), c.want);
        EXPECT_EQ(t->dim, 0);
        EXPECT_EQ(t->score, 0);
        EXPECT_EQ(t->segs->dim, 2);
        EXPECT_EQ(t->segs->subject_id, 2);
        EXPECT_EQ(t->segs->query_id, 0);
        EXPECT_EQ(t->segs->qE, q);
    }
    EXPECT_EQ(TrimSAP(sap, 5, 6), nullptr);   // trimleft + trimright == len_s
    // Cuts that add up to more than len_s fail the assertion and abort the run.
    EXPECT_DEATH(TrimSAP(sap, 6, 6), "trimleft >=0 && trimright >= 0 && trimleft \\+ trimright <= len_s");
    // A record that starts at subject 5: cuts that pass its end leave nothing.
    sap_typ late = Keep(OperationToGSAP(0, "EMMMMDDMMMIIMMME", q, s, 0, 5));
    EXPECT_EQ(TrimSAP(late, 12, 0), nullptr);
    EXPECT_EQ(TrimSAP(late, 15, 0), nullptr);
}

TEST_F(Scores, HmmPathToRecords)
{
    e_type model3 = Seq("ACD", 7), seq4 = Seq("KACD", 8);
    const double ev[] = {0, 0.5, 0.25}, bits[] = {0, 20.0, 30.0};
    const Int4 sc[] = {0, 40, 60};
    // n reads one sequence residue, then mmm matches model 0..2 to sequence 1..3; the record has
    // the sequence as query and the model as subject, and takes the values at index 1 of ev, bits
    // and sc.
    sap_typ one = Keep(PathHMMToGSAP(model3, seq4, "SnBmmmET", ev, bits, nullptr, sc));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Segs(one), (std::vector<Seg>{{1, 0, 3}}));
    EXPECT_EQ(one->segs->qE, seq4);
    EXPECT_EQ(one->segs->sE, model3);
    EXPECT_EQ(one->segs->subject_id, 7);
    EXPECT_EQ(one->segs->query_id, 0);
    EXPECT_EQ(one->dim, 2);
    EXPECT_EQ(one->evalue, 0.5);
    EXPECT_EQ(one->bit_score, 20.0);
    EXPECT_EQ(one->score, 40);
    EXPECT_EQ(one->next, nullptr);

    e_type model5 = Seq("ACDEF", 9), seq12 = Seq("KACDEFGHIKLM", 10);
    sap_typ two = Keep(PathHMMToGSAP(model5, seq12, "SnBmmiimdmEjBmmmdmEcT", ev, bits, nullptr, sc));
    ASSERT_NE(two, nullptr);
    // Trace: n takes K; mm pairs sequence 1..2 with model 0..1; ii puts sequence 3..4 against a
    // gap; m pairs 5 with model 2; d skips model 3; m pairs 6 with model 4; after E, j takes
    // sequence 7 and a second domain starts at sequence 8.
    EXPECT_EQ(Segs(two), (std::vector<Seg>{{1, 0, 2}, {3, -1, 2}, {5, 2, 1}, {-1, 3, 1}, {6, 4, 1}}));
    ASSERT_NE(two->next, nullptr);
    EXPECT_EQ(Segs(two->next), (std::vector<Seg>{{8, 0, 3}, {-1, 3, 1}, {11, 4, 1}}));
    // The second domain takes index 2 of the value arrays, so its score is 60.
    EXPECT_EQ(two->next->score, 60);
    // Paths with no B..E domain give no record.
    EXPECT_EQ(PathHMMToGSAP(model3, seq4, "S", ev, bits, nullptr, sc), nullptr);
    EXPECT_EQ(PathHMMToGSAP(model3, seq4, "SnnT", ev, bits, nullptr, sc), nullptr);
}

TEST_F(Scores, HmmPathErrors)
{
    e_type model3 = Seq("ACD", 7), seq6 = Seq("KACDEF", 8);
    const double ev[] = {0, 0.5}, bits[] = {0, 20.0};
    const Int4 sc[] = {0, 40};
    const struct {
        const char *path, *message;
    } cases[] = {
        {"nBmmmET", "^PathHMMToGSAP\\(\\) parse error 1\n$"},
        {"SnBmmET", "^PathHMMToGSAP\\(\\) seq length error 8\n$"},
        {"SnnnnBmmmET", "^PathHMMToGSAP\\(\\) subject seq error 14\n$"},
        {"SnBmmmE", "^PathHMMToGSAP\\(\\) parse error 16\n$"},
        {"SnBmmmEx", "^PathHMMToGSAP\\(\\) parse error 13\n$"},
        {"SnBmmmEjdT", "^current state = d; last state = j\nPathHMMToGSAP\\(\\) parse error 6\n$"},
        {"SnBET", "^PathHMMToGSAP\\(\\) parse error 4\n$"},
        {"SnBmxmET", "^CountNumSegs\\(\\) input error\n$"},
        {"SnBmmmiE", "^PathHMMToGSAP\\(\\) parse error 9\n$"},
        {"SjBmmmET", "^PathHMMToGSAP\\(\\) parse error 10\n$"},
        {"SnBmmmEnT", "^PathHMMToGSAP\\(\\) parse error 2\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Each malformed path ends the process with status 1, so each call runs in a death-test
        // child; the regexes anchor the whole stderr text.
        EXPECT_EXIT(PathHMMToGSAP(model3, seq6, c.path, ev, bits, nullptr, sc),
                    ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(Scores, ResidueTableAndGapHistogram)
{
    e_type q = Seq("ACDEFGHIKL", 1), s = Seq("CDEWWWFG", 2);
    // (0,0)2, (2,-1)2, (4,2)1, (-1,3)3, (5,6)1
    sap_typ sap = FromSegs({{0, 0, 2}, {2, -1, 2}, {4, 2, 1}, {-1, 3, 3}, {5, 6, 1}}, q, s);
    // Both tables hold query length + 1 entries and are indexed by query position + 1.
    std::vector<unsigned short> tab(11, 0);
    std::vector<unsigned char> res(11, 0);
    testing::internal::CaptureStderr();
    GetSeqAlignTable(tab.data(), res.data(), sap, A);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ss=0; qs=0; len=2\nTabP[qs+1]=1\n"
              "ss=2; qs=4; len=1\nTabP[qs+1]=3\n"
              "ss=6; qs=5; len=1\nTabP[qs+1]=7\n");
    // Each aligned query position stores its subject position + 1: qs 0 and 1 hold 1 and 2, qs 4
    // holds 3 and qs 5 holds 7; unaligned entries stay 0.
    EXPECT_EQ(tab, (std::vector<unsigned short>{0, 1, 2, 0, 0, 3, 7, 0, 0, 0, 0}));
    // res holds the subject residue code at the same index; subject position 6 is F.
    EXPECT_EQ(res[6], AlphaCode('F', A));

    h_type H = MakeHist("gaps", 0, 10, 1);
    EXPECT_EQ(NumberOfGapsGSAP(H, sap), 1);
    // Subject gap at query 2 and 3; three inserted residues after query 4.
    EXPECT_EQ(std::vector<Int4>(H->bins, H->bins + 6), std::vector<Int4>({0, 0, 1, 1, 3, 0}));
    NilHist(H);

    sap->next = FromSegs({{0, 0, 1}, {1, -1, 1}, {2, 1, 1}}, q, s);
    lists.pop_back();
    h_type R = MakeHist("number of gaps", 0, 10, 1);
    // R is built by hand to match the combined gaps of both records: the first record's bins 2, 3
    // and three counts at 4, plus the second record's subject gap at query 1.
    IncdMHist(2, 1, R), IncdMHist(3, 1, R), IncdMHist(4, 3, R), IncdMHist(1, 1, R);
    const std::string want = Capture([&](FILE *fp) { PutHist(fp, 60, R); });
    NilHist(R);
    // The list printout must equal PutHist of that histogram at width 60.
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(PutGapsHistGSAPList(fp, sap), 1); }), want);

    // With offset 65530, subject position 6 lies above the 65535 the table allows, and the call
    // exits.
    s->offset = 65530;
    EXPECT_EXIT(GetSeqAlignTable(tab.data(), res.data(), sap, A), ::testing::ExitedWithCode(1),
                "GetSeqAlignTable\\( \\) input error: subject position above 65535\n$");
}

}  // namespace
