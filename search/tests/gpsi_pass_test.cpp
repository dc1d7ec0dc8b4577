// Tests of one search pass and the fast scoring: seed offsets, the query
// found in its own database, second passes, the masking modes, the
// marginal set, and FastSearch in its modes and edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "search/gblast.h"
#include "search/gpsi_typ.h"
#include "search/tests/gpsi_test_support.h"

namespace {

using gpsitest::Captured;
using gpsitest::Quiet;
using gpsitest::SearchPtr;
using gpsitest::SetPtr;

// The small database with a sequence no word of the query hits (8).
std::vector<std::string> DbWithoutHits()
{
    std::vector<std::string> db = gpsitest::SmallDb();
    // Appended after the seven sequences of SmallDb, so it is sequence 8; later tests rely on it
    // having no word hit, scoring 0 and staying out of word_hits and the aligned counts.
    db.push_back(std::string(60, 'W'));
    return db;
}

SearchPtr PassSearch(ss_type P, Int4 passes)
{
    // Sequence 1 of P is the query. With passes 1 the inclusion e-value becomes 0, so MakeProfile
    // builds nothing; passes 0 keeps 0.001 and lets later passes build profiles.
    return Quiet(new gpsi_type(P->seqs[1], P, 50, passes, 0.001, 10.0, 25.0));
}

TEST(SearchPass, SeedOffsetIsTheCentreOfTheFirstBestWindow)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = PassSearch(P.get(), 1);
    // Pairs score 1 where the subject holds code 1, else 0.
    Int4 row0[2] = {0, 0}, row1[2] = {0, 1};
    // Only row1 is ever used, because every query code is 1; a pair scores 1 exactly where the
    // subject holds code 1.
    Int4 *rows[2] = {row0, row1};
    const std::vector<unsigned char> query(40, 1);
    // Builds 40 subject codes of 0 with 1 over each inclusive range, so {{2, 12}} sets eleven
    // positions.
    auto Subject = [](std::vector<std::pair<Int4, Int4>> ones) {
        std::vector<unsigned char> s(40, 0);
        for (auto [a, b] : ones)
            for (Int4 i = a; i <= b; i++) s[(size_t)i] = 1;
        return s;
    };
    // The expected offsets fit 11-pair windows: a window's offset is its start + 5 - q_start. With
    // ones at 20..30 and q_start 4, the window starting at 20 scores 11 and gives 20 + 5 - 4 = 21.
    // Two windows that both score 11 at 2 and 20 give 7, because the earlier wins ties. With ones
    // at 1..11 over 12 pairs, the window at 1 would score 11, but the answer is 5, so only the
    // window at 0 is tried. Spans shorter than 11 give half their length, as in 7 / 2 = 3.
    struct Case {
        const char *name;
        std::vector<std::pair<Int4, Int4>> ones;
        Int4 q_start, q_end, offset;
    } cases[] = {
        {"7 pairs: half the length", {{0, 39}}, 0, 6, 3},
        {"11 pairs: half the length", {{0, 39}}, 0, 10, 5},
        {"12 pairs: the last window is not tried", {{1, 11}}, 0, 11, 5},
        {"two equal best windows: the earlier", {{2, 12}, {20, 30}}, 0, 39, 7},
        {"a strictly better later window", {{2, 11}, {20, 30}}, 0, 39, 25},
        {"offsets count from q_start", {{20, 30}}, 4, 39, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> s = Subject(c.ones);
        EXPECT_EQ(S->SeedOffset(query.data(), s.data(), c.q_start, c.q_start, c.q_end, c.q_end, rows),
                  c.offset);
    }
}

TEST(SearchPass, QueryInItsOwnDatabaseAlignsEndToEnd)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = PassSearch(P.get(), 1);
    S->Search(11, 0, 'n');
    ASSERT_GT(S->search->hitlist_count, 0);
    brh_typ best = S->search->hitlist[0];
    EXPECT_EQ(best->subject_id, 1);
    sap_typ first = S->alignments;
    ASSERT_EQ(first->segs->subject_id, 1);
    EXPECT_EQ(first->segs->numseg, 1);
    EXPECT_EQ(first->segs->starts[0], 0);
    EXPECT_EQ(first->segs->starts[1], 0);
    EXPECT_EQ(first->segs->lens[0], S->query->n);
    // The score of the query aligned to itself without gaps is the sum of the matrix diagonal over
    // its residues 1..n. high_score must equal it exactly, so no gap and no trimming may enter the
    // best hit.
    Int4 diagonal = 0;
    for (Int4 i = 1; i <= S->query->n; i++)
        diagonal += S->search->sbp->matrix[S->query->S[i]][S->query->S[i]];
    EXPECT_EQ(best->high_score, diagonal);
    // The closest variant comes next.
    const std::vector<Int4> subjects = gpsitest::Subjects(S->alignments);
    ASSERT_GE(subjects.size(), 2u);
    // Sequence 2 has only every fifth residue changed, the fewest of the variants.
    EXPECT_EQ(subjects[1], 2);
}

TEST(SearchPass, SecondPassSearchesOnlyTheExtendedSequences)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = PassSearch(P.get(), 0);
    S->Search(11, 0, 'x');
    ASSERT_TRUE(MemberSet(2, S->extended));
    ASSERT_EQ(S->MakeProfile(nullptr), 1);
    // Sequence 2 is removed from extended after the first pass. A second-pass Search (second
    // argument 1) must then skip it while still aligning sequence 3, which stays in extended.
    DeleteSet(2, S->extended);
    gpsitest::Output o = Captured([&] { S->Search(11, 1, 'x'); });
    EXPECT_EQ(S->thisPassNum, 1);
    EXPECT_FALSE(S->search->posConverged);
    const std::vector<Int4> subjects = gpsitest::Subjects(S->alignments);
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), 2), 0);
    EXPECT_NE(std::count(subjects.begin(), subjects.end(), 3), 0);
    // Even with verbose 0, the second pass reports its hit-list count on the standard error and
    // writes nothing to the standard output.
    EXPECT_EQ(o.err, "second pass: " + std::to_string(S->search->hitlist_count) +
                         " sequences detected\n");
    EXPECT_EQ(o.out, "");
}

TEST(SearchPass, MaskingModesLeaveTheSubjectsAsTheySay)
{
    struct Case {
        char mode;
        bool masked_after;
    } cases[] = {{'x', false}, {'b', false}, {'B', true}, {'n', false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
        SearchPtr S = PassSearch(P.get(), 1);
        S->Search(11, 0, c.mode);
        EXPECT_GT(S->search->hitlist_count, 0);
        for (Int4 i = 1; i <= P->nent; i++) {
            // X and S are compared as pointers. After 'B' each sequence keeps a separate masked
            // array; after the other modes X is S again.
            EXPECT_EQ(P->seqs[i]->X != P->seqs[i]->S, c.masked_after) << i;
        }
        // Sequence 7's low-complexity ends carry the masks.
        if (c.masked_after) {
            // Sequence 7 opens with 30 Q's, so its first residue is expected in the masked form,
            // code 0.
            EXPECT_EQ(P->seqs[7]->X[1], 0);
        }
    }
}

TEST(SearchPass, MarginalHoldsTheSequencesReachingTheMarginalTrigger)
{
    SetPtr P = gpsitest::SetOf(DbWithoutHits());
    SearchPtr S = PassSearch(P.get(), 1);
    S->SetMarginalGapTrigger(0.9);
    // Both sets are allocated before the pass with room for identifiers up to nent + 1, so Search
    // fills them instead of leaving them null.
    S->word_hits = MakeSet(P->nent + 2);
    S->detected = MakeSet(P->nent + 2);
    S->Search(11, 0, 'n');
    // The best ungapped scores, from a word finder of the same thresholds.
    sbp_typ sbp = S->search->sbp;
    const Int4 dropoff = BitsToRawScoreSBP(sbp, S->word_extend_dropoff_bits);
    // The marginal threshold is the gap trigger scaled by 0.9 and rounded up. A gap_trigger of 41
    // would give ceil(36.9) = 37.
    const Int4 trigger = (Int4)ceil(0.9 * S->gap_trigger);
    gb_typ gb = MakeHitsXGBlast(500, S->gap_trigger, 11, S->query, P->A, dropoff);
    Int4 marginal = 0, below = 0;
    for (Int4 i = 1; i <= P->nent; i++) {
        e_type E = P->seqs[i];
        // Each sequence is scored on its masked codes X, as the pass sees them. Membership in
        // marginal must match best >= trigger for every sequence, not only for those with
        // alignments.
        const Int4 best = MatcherGBlastStr(E->n, E->X, gb, P->A->score);
        const bool reaches = best >= trigger;
        EXPECT_EQ(MemberSet(i, S->marginal) != 0, reaches) << i << " best " << best;
        marginal += reaches;
        below += !reaches;
    }
    NilGBlast(gb);
    // Both counts must be above 0, so the split between marginal and non-marginal sequences is
    // actually exercised.
    EXPECT_GT(marginal, 0);
    EXPECT_GT(below, 0);
    // Sequences with a result are detected and have kept word hits.
    for (sap_typ s = S->alignments; s != nullptr; s = s->next) {
        EXPECT_TRUE(MemberSet(s->segs->subject_id, S->detected));
        EXPECT_TRUE(MemberSet(s->segs->subject_id, S->word_hits));
    }
    // The all-W sequence shares no word with the query.
    EXPECT_FALSE(MemberSet(8, S->word_hits));
}

TEST(SearchPassDeathTest, IdentifiersOtherThanTheNumbersEndThePass)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    // Identifiers must run 1..N in set order. Renumbering one entry makes Search exit with code 1
    // and name both the position and the identifier.
    P->seqs[3]->id = 9;
    SearchPtr S = PassSearch(P.get(), 1);
    EXPECT_EXIT(S->Search(11, 0, 'x'), ::testing::ExitedWithCode(1),
                "gpsi_type: sequence 3 has identifier 9; a search needs identifiers 1..N");
}

TEST(FastSearch, ScoresPerSequenceInEachMode)
{
    SetPtr P = gpsitest::SetOf(DbWithoutHits());
    const Int4 N = P->nent;
    // Each call makes a fresh search, so the runs do not share state. aligned and skip are passed
    // straight through; skip names a sequence number to leave out.
    auto Fast = [&](char mode, Int4 max_seqs, Int4 *aligned, Int4 skip) {
        SearchPtr S = PassSearch(P.get(), 1);
        double *v = S->FastSearch(0, max_seqs, 11, mode, aligned, skip);
        // The returned array is 1-based. Copying v[1..N] makes out[i - 1] the score of sequence i,
        // so all[2] is sequence 3, all[3] sequence 4 and all[7] the W sequence.
        std::vector<double> out(v + 1, v + N + 1);
        FreeZ(v);
        return out;
    };
    for (char mode : {'I', 'S', 'E'}) {
        SCOPED_TRACE(mode);
        // With max_seqs 0, no sequence is scored and every entry stays 0.
        EXPECT_EQ(Fast(mode, 0, nullptr, 0), std::vector<double>(N, 0.0));
        const std::vector<double> all = Fast(mode, N, nullptr, 3);
        EXPECT_EQ(all[2], -1.0);         // sequence 3 skipped
        EXPECT_EQ(all[7], 0.0);          // no word hit
        EXPECT_GT(all[0], all[3]);       // the query above its half-changed variant
        // With max_seqs 2, only sequences 1 and 2 are scored. Sequence 1 keeps its full score and
        // sequence 5, at two[4], stays 0.
        const std::vector<double> two = Fast(mode, 2, nullptr, 0);
        EXPECT_EQ(two[0], all[0]);
        EXPECT_EQ(two[4], 0.0);          // beyond max_seqs
    }
    std::vector<Int4> aligned((size_t)N + 2, -1);
    const std::vector<double> ident = Fast('I', N, aligned.data(), 0);
    EXPECT_EQ(ident[0], 100.0);
    // For the query against itself, identity mode gives 100 and records the full length as the
    // aligned count at its 1-based index.
    EXPECT_EQ(aligned[1], P->seqs[1]->n);
    EXPECT_EQ(aligned[8], -1);           // untouched without a hit
    const std::vector<double> bits = Fast('E', N, nullptr, 0);
    EXPECT_GT(bits[0], 50.0);            // -log10 of a tiny e-value
    // Only the first hit with first_only: never above the score of all hits.
    SearchPtr S = PassSearch(P.get(), 1);
    double *first = S->FastSearchSimple(1, N, 11, 'S');
    const std::vector<double> best = Fast('S', N, nullptr, 0);
    // FastSearchSimple with first argument 1 scores only the first hit per sequence, so each value
    // is bounded by the all-hits score from FastSearch.
    for (Int4 i = 1; i <= N; i++) EXPECT_LE(first[i], best[(size_t)i - 1]) << i;
    FreeZ(first);
}

TEST(FastSearchDeathTest, AnotherModeIsAnInputError)
{
    SetPtr P = gpsitest::SetOf(DbWithoutHits());
    // Checked on entry, also when no sequence is scored.
    for (Int4 max_seqs : {0, 8}) {
        SearchPtr S = PassSearch(P.get(), 1);
        EXPECT_EXIT(S->FastSearchSimple(0, max_seqs, 11, 'Q'), ::testing::ExitedWithCode(1),
                    "^FastSearch\\( \\) input error\n$");
    }
}

}  // namespace
