// Tests of the search object: one pass and passes until convergence,
// profiles with and without a checkpoint file, starting from a checkpoint,
// trimmed searches, the marginal trigger's range, sampled alignments and
// the release of every state.
#include "search/gpsi_typ.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "search/tests/gpsi_test_support.h"

namespace {

using gpsitest::Captured;
using gpsitest::Quiet;
using gpsitest::SearchPtr;
using gpsitest::SetPtr;

// A temporary folder removed with its files at the end of the test.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/gpsi_test_XXXXXX";
        // mkdtemp replaces the six X's with a unique suffix and creates the folder.
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The overload taking an error_code does not throw, so a cleanup failure is reported as a
        // test failure rather than aborting the destructor.
        std::filesystem::remove_all(path, ec);
        if (ec) ADD_FAILURE() << "could not remove " << path;
    }
    std::string File(const char *name) const { return path + "/" + name; }
};

long FileSize(const std::string &path)
{
    struct stat st;
    // Returns -1 when the file does not exist.
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// A quiet search of the small database's query with maxNumPasses passes.
SearchPtr SmallSearch(ss_type P, Int4 passes)
{
    // Sequence 1 is the query. maxNumPasses 0 keeps inclusion at 0.001, while 1 sets it to 0.
    return Quiet(new gpsi_type(P->seqs[1], P, 50, passes, 0.001, 10.0, 25.0));
}

// The hit list as subject identifiers with their scores.
std::vector<std::pair<Int4, Int4>> Hits(gpsi_type &S)
{
    // The pairs follow hit-list order, so comparing two lists also checks their order.
    std::vector<std::pair<Int4, Int4>> hits;
    for (Int4 k = 0; k < S.search->hitlist_count; k++)
        hits.push_back({S.search->hitlist[k]->subject_id, S.search->hitlist[k]->high_score});
    return hits;
}

// Rows 0..len-1 of a profile, codes 0..n.
std::vector<std::vector<Int4>> Rows(Int4 **M, Int4 len, Int4 n)
{
    std::vector<std::vector<Int4>> rows;
    // Copies n + 1 entries per row, codes 0 through n, from each of the first len rows.
    for (Int4 p = 0; p < len; p++) rows.emplace_back(M[p], M[p] + n + 1);
    return rows;
}

TEST(SearchObject, FieldsAfterConstruction)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    // The six-argument form sets the defaults checked below: database length is the residue total,
    // verbose is 1, gap costs are 11 and 1, and no profile, posItems or checkpoint exists yet.
    gpsi_type S(P->seqs[1], P.get(), 50, 3, 0.001, 10.0, 25.0);
    EXPECT_EQ(S.posMatrix, nullptr);
    EXPECT_EQ(S.db_length, P->total);
    EXPECT_EQ(S.verbose, 1);
    EXPECT_EQ(S.thisPassNum, 0);
    EXPECT_EQ(S.gap_open, 11);
    EXPECT_EQ(S.gap_extend, 1);
    EXPECT_EQ(S.MarginalGapTrigger, 0.9);
    EXPECT_EQ(S.gap_trigger_bits, 22.0);
    EXPECT_EQ(S.word_extend_dropoff_bits, 7.0);
    EXPECT_EQ(S.gap_x_drop_bits, 15.0);
    EXPECT_EQ(S.gap_x_drop_final_bits, 25.0);
    EXPECT_EQ(S.inclusion_evalue, 0.001);
    EXPECT_EQ(S.search->ethresh, 0.001);
    EXPECT_EQ(S.search->pseudoCountConst, 10);
    EXPECT_EQ(S.search->maxNumPasses, 3);
    EXPECT_EQ(CardSet(S.extended), 0);
    EXPECT_EQ(S.detected, nullptr);
    EXPECT_EQ(S.marginal, nullptr);
    EXPECT_EQ(S.checkpoint_read, 0);
    EXPECT_EQ(S.posItems, nullptr);
    // A given database length is kept, one below 1 means the residue total.
    gpsi_type L(P->seqs[1], P.get(), 50, 3, (FILE *)nullptr, 0.001, 10.0, 25.0, 5000);
    EXPECT_EQ(L.db_length, 5000);
    gpsi_type Z(P->seqs[1], P.get(), 50, 3, (FILE *)nullptr, 0.001, 10.0, 25.0, 0);
    EXPECT_EQ(Z.db_length, P->total);
    // Free releases everything once; a second call does nothing.
    for (gpsi_type *g : {&S, &L, &Z}) {
        // S, L and Z live on the stack, so only Free runs. The second call must find search and
        // extended already null and do nothing.
        g->Free();
        g->Free();
        EXPECT_EQ(g->search, nullptr);
        EXPECT_EQ(g->extended, nullptr);
    }
}

TEST(SearchObject, OnePassSearchHasNoInclusionAndNoConvergenceTest)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = SmallSearch(P.get(), 1);
    // With maxNumPasses 1, the inclusion e-value is 0, so after the pass nothing is included in
    // the profile and MakeProfile returns 0 without building a matrix.
    EXPECT_EQ(S->inclusion_evalue, 0.0);
    EXPECT_TRUE(S->NotConverged());
    S->Search(11, 0, 'x');
    EXPECT_GT(S->search->hitlist_count, 0);
    EXPECT_FALSE(S->search->posConverged);                 // never tested
    EXPECT_EQ(CardSet(S->posItems->posUsedSeqs), 0);
    EXPECT_FALSE(S->NotConverged());
    EXPECT_EQ(S->MakeProfile(nullptr), 0);
    EXPECT_EQ(S->posMatrix, nullptr);
}

TEST(SearchObject, PassesUntilConvergence)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = SmallSearch(P.get(), 0);
    Int4 passes = 0;
    do {
        S->Search(11, 0, 'x');
        passes++;
        ASSERT_LT(passes, 10);
    } while (S->MakeProfile(nullptr) == 1 && S->posMatrix != nullptr);
    EXPECT_GE(passes, 2);
    EXPECT_TRUE(S->search->posConverged);
    EXPECT_FALSE(S->NotConverged());
    // On convergence the last profile and its weights are freed. A further Search trips the
    // assertion on posConverged.
    EXPECT_EQ(S->posMatrix, nullptr);                       // the old profile is freed
    EXPECT_EQ(S->posItems->posMatchWeights, nullptr);
    EXPECT_EQ(S->MakeProfile(nullptr), 0);
    EXPECT_DEATH(S->Search(11, 0, 'x'), "!search->posConverged");
}

TEST(SearchObject, ProfileWithAndWithoutACheckpointFile)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    TempDir dir;
    const std::string name = dir.File("q.chk");
    SearchPtr plain = SmallSearch(P.get(), 0), named = SmallSearch(P.get(), 0);
    plain->Search(11, 0, 'x');
    named->Search(11, 0, 'x');
    // Without a name and with verbose 0, MakeProfile prints nothing. With a name and verbose 1, it
    // prints the two lines checked here.
    gpsitest::Output o = Captured([&] { EXPECT_EQ(plain->MakeProfile(nullptr), 1); });
    EXPECT_EQ(o.err, "");
    named->verbose = 1;
    o = Captured([&] { EXPECT_EQ(named->MakeProfile(name.c_str()), 1); });
    EXPECT_EQ(o.err, "creating profile...(" + name + ")\ntaking checkpoint...(" + name + ")\n");
    const Int4 L = P->seqs[1]->n, n = P->A->n;
    // The checkpoint size is 4 + L + 8·n·L bytes. For example, L = 120 with n = 20 would give 4 +
    // 120 + 19200 = 19324.
    EXPECT_EQ(FileSize(name), 4 + L + 8L * n * L);
    EXPECT_EQ(Rows(plain->posMatrix, L, n), Rows(named->posMatrix, L, n));

    // The stream form writes the same checkpoint and leaves the stream open.
    SearchPtr streamed = SmallSearch(P.get(), 0);
    streamed->Search(11, 0, 'x');
    FILE *fp = tmpfile();
    // The stream form must write as many bytes as the named file. fputc succeeding afterwards
    // shows MakeProfile left the stream open.
    EXPECT_EQ(streamed->MakeProfile(fp, "stream"), 1);
    EXPECT_EQ(ftell(fp), FileSize(name));
    EXPECT_EQ(fputc('x', fp), 'x');
    fclose(fp);
}

TEST(SearchObject, CheckpointStartRepeatsTheWritersSecondPass)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    TempDir dir;
    const std::string name = dir.File("q.chk");
    SearchPtr writer = SmallSearch(P.get(), 0);
    writer->Search(11, 0, 'x');
    ASSERT_EQ(writer->MakeProfile(name.c_str()), 1);
    const Int4 L = P->seqs[1]->n, n = P->A->n;
    const auto profile = Rows(writer->posMatrix, L, n);
    // The writer's second pass uses the saved profile; its hits are what every reader's first pass
    // must reproduce.
    writer->Search(11, 0, 'x');
    const auto second = Hits(*writer);

    FILE *fp = fopen(name.c_str(), "r");
    std::vector<SearchPtr> readers;
    readers.push_back(Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, name.c_str(), 0.001, 10.0, 25.0)));
    readers.push_back(Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, fp, 0.001, 10.0, 25.0)));
    // The second reader leaves the stream past the checkpoint, so it is rewound before the third
    // reader, which also passes a database length of 0.
    rewind(fp);
    readers.push_back(Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, fp, 0.001, 10.0, 25.0, 0)));
    fclose(fp);
    for (SearchPtr &R : readers) {
        EXPECT_EQ(R->checkpoint_read, 1);
        EXPECT_EQ(R->search->positionBased, 1);
        ASSERT_NE(R->posMatrix, nullptr);
        EXPECT_EQ(Rows(R->posMatrix, L, n), profile);
        // Before the pass, checkpoint_read is 1. The pass clears it and sets checkpoint_in_use,
        // which MakeProfile then clears whether or not it builds a new profile.
        R->Search(11, 0, 'x');
        EXPECT_EQ(R->checkpoint_read, 0);
        EXPECT_EQ(R->checkpoint_in_use, 1);
        EXPECT_EQ(Hits(*R), second);
        EXPECT_EQ(R->MakeProfile(nullptr), R->NotConverged() ? 1 : 0);
        EXPECT_EQ(R->checkpoint_in_use, 0);
    }
    // A checkpoint start without a pass releases cleanly too.
    SearchPtr idle = Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, name.c_str(), 0.001, 10.0, 25.0));
    // This search is never run; SearchPtr's Free must still release the profile it read.
    EXPECT_NE(idle->posMatrix, nullptr);

    // A null name or stream makes a plain search.
    SearchPtr byName = Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, (const char *)nullptr, 0.001, 10.0, 25.0));
    SearchPtr byStream = Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, (FILE *)nullptr, 0.001, 10.0, 25.0));
    for (SearchPtr *R : {&byName, &byStream}) {
        EXPECT_EQ((*R)->posMatrix, nullptr);
        EXPECT_EQ((*R)->checkpoint_read, 0);
        EXPECT_EQ((*R)->search->positionBased, 0);
    }
}

TEST(SearchObjectDeathTest, CheckpointOfAnotherQueryEndsTheRun)
{
    // A stream, not a named file: the child process ends without cleaning up.
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr writer = SmallSearch(P.get(), 0);
    writer->Search(11, 0, 'x');
    FILE *fp = tmpfile();
    ASSERT_EQ(writer->MakeProfile(fp, "stream"), 1);
    rewind(fp);
    // Sequence 7 is as long as the query (30 + 60 + 30 = 120 residues), so the mismatch is reached
    // with equal lengths. The reader exits with code 1.
    EXPECT_EXIT(gpsi_type(P->seqs[7], P.get(), 50, 0, fp, 0.001, 10.0, 25.0),
                ::testing::ExitedWithCode(1), "posReadCheckpoint: Failed to recover data");
    fclose(fp);
}

TEST(SearchObject, TweakedSearchTrimsAllButTheFirstAlignment)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    // Without a profile the list is that of a plain search.
    SearchPtr tweaked = SmallSearch(P.get(), 0), plain = SmallSearch(P.get(), 0);
    tweaked->TweakedSearch(11, 'x', 0.99);
    plain->Search(11, 0, 'x');
    // Flattens each alignment into its 2·numseg starts followed by its numseg lengths, so two
    // lists compare by exact coordinates.
    auto Segs = [](sap_typ list) {
        std::vector<std::vector<Int4>> all;
        for (sap_typ s = list; s != nullptr; s = s->next) {
            std::vector<Int4> v(s->segs->starts, s->segs->starts + 2 * s->segs->numseg);
            v.insert(v.end(), s->segs->lens, s->segs->lens + s->segs->numseg);
            all.push_back(v);
        }
        return all;
    };
    EXPECT_EQ(Segs(tweaked->alignments), Segs(plain->alignments));

    // With a profile the first alignment stays, the others may lose ends.
    tweaked->MakeProfile(nullptr);
    plain->MakeProfile(nullptr);
    // With a profile, TweakedSearch keeps the first alignment intact but changes at least one
    // later one at cut-off 0.99. Afterwards hitlist_count equals the number of subjects in the
    // trimmed list.
    tweaked->TweakedSearch(11, 'x', 0.99);
    plain->Search(11, 0, 'x');
    const auto t = Segs(tweaked->alignments), p = Segs(plain->alignments);
    ASSERT_EQ(t.size(), p.size());
    EXPECT_EQ(t[0], p[0]);
    EXPECT_NE(t, p);  // the cut-off of 0.99 trims something
    EXPECT_EQ(tweaked->search->hitlist_count, NumSubjectsGSAPList(tweaked->alignments));

    // A one-element list stays as it is and counts one subject.
    NilGSeqAlignList(tweaked->alignments->next);
    tweaked->alignments->next = nullptr;
    const auto one = Segs(tweaked->alignments);
    // A list of one alignment is left unchanged, and the hit count becomes 1.
    tweaked->TweakAlignment(0.99);
    EXPECT_EQ(Segs(tweaked->alignments), one);
    EXPECT_EQ(tweaked->search->hitlist_count, 1);
}

TEST(SearchObject, MarginalGapTriggerAcceptsItsRange)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = SmallSearch(P.get(), 0);
    for (double f : {0.01, 0.5, 1.0}) {
        // Values from 0.01 to 1.0 inclusive are accepted, and each call leaves an empty marginal
        // set. Values just outside that range exit with code 1.
        S->SetMarginalGapTrigger(f);
        EXPECT_EQ(S->MarginalGapTrigger, f);
        ASSERT_NE(S->marginal, nullptr);
        EXPECT_EQ(CardSet(S->marginal), 0);
    }
    for (double f : {0.0099, 1.0001}) {
        SCOPED_TRACE(f);
        EXPECT_EXIT(S->SetMarginalGapTrigger(f), ::testing::ExitedWithCode(1), "^MarginalGapTrigger out of range\n$");
    }
    EXPECT_EXIT(S->SearchWithPrior(), ::testing::ExitedWithCode(1), "^SearchWithPrior\\( \\) not yet working....\n$");
}

TEST(SearchObject, SampledAlignmentsKeepTheirSubjects)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    SearchPtr S = SmallSearch(P.get(), 0);
    S->Search(11, 0, 'x');
    ASSERT_EQ(S->MakeProfile(nullptr), 1);
    S->Search(11, 0, 'x');
    // The draws are seeded at 2801.
    testsupport::SeededDraws draws(2801);
    const std::vector<Int4> subjects = gpsitest::Subjects(S->alignments);
    std::vector<Int4> lens;
    for (sap_typ s = S->alignments; s != nullptr; s = s->next) lens.push_back(s->segs->numseg);
    // SampleAlign returns a new list with the same subjects in the same order. The input's segment
    // counts must stay as they were.
    gpsitest::SapPtr drawn(S->SampleAlign(S->posMatrix, S->alignments));
    EXPECT_EQ(gpsitest::Subjects(drawn.get()), subjects);
    std::vector<Int4> after;
    for (sap_typ s = S->alignments; s != nullptr; s = s->next) after.push_back(s->segs->numseg);
    EXPECT_EQ(after, lens);  // the input is unchanged
    for (sap_typ s = drawn.get(); s != nullptr; s = s->next) {
        EXPECT_EQ(s->segs->qE, S->query);
        // Each sampled alignment points at the search's query, and its segments must pass
        // CheckSegs against the query and subject lengths.
        my_ncbi_detail::CheckSegs(s->segs, S->query->n, s->segs->sE->n, "sampled");
    }
    // A null list gives null; a null matrix fails an assertion naming posMtrx.
    EXPECT_EQ(S->SampleAlign(S->posMatrix, nullptr), nullptr);
    EXPECT_DEATH(S->SampleAlign(nullptr, S->alignments), "posMtrx");

    // SampleAlignProfile replaces the list and builds the next profile.
    sap_typ list = S->SampleAlignProfile(nullptr);
    EXPECT_EQ(list, S->alignments);
    EXPECT_EQ(gpsitest::Subjects(list), subjects);
    EXPECT_EQ(S->posMatrix != nullptr, S->NotConverged() != 0);
}

TEST(SearchObject, ProfileFromProbabilityVectors)
{
    SetPtr P = gpsitest::SetOf(gpsitest::SmallDb());
    TempDir dir;
    const std::string name = dir.File("f.chk");
    SearchPtr S = SmallSearch(P.get(), 0);
    S->Search(11, 0, 'x');
    // With null vectors, MakeProfileWithFreqs writes a checkpoint the same size as MakeProfile's.
    // Its matrix equals the one built from the letters by MakeProfile.
    gpsitest::Output o = Captured([&] { EXPECT_EQ(S->MakeProfileWithFreqs(name.c_str(), nullptr), 1); });
    EXPECT_EQ(o.err, "");
    ASSERT_NE(S->posMatrix, nullptr);
    EXPECT_EQ(FileSize(name), 4 + S->query->n + 8L * P->A->n * S->query->n);
    // Without vectors the matrix is that of the letters.
    SearchPtr R = SmallSearch(P.get(), 0);
    R->Search(11, 0, 'x');
    R->MakeProfile(nullptr);
    EXPECT_EQ(Rows(S->posMatrix, S->query->n, P->A->n), Rows(R->posMatrix, R->query->n, P->A->n));
}

}  // namespace
