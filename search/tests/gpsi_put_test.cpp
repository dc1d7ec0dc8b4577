// Tests of the search reports: the hit list against a golden file and its
// once-per-process statistics, the e-value histogram's edge cases, the
// per-position histograms, missed and found sequences, the alignment
// listings, and the copies of profile rows before and after a profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "search/gpsi_typ.h"
#include "search/tests/gpsi_test_support.h"

namespace {

using gpsitest::Captured;
using gpsitest::Quiet;
using gpsitest::SearchPtr;
using gpsitest::SetPtr;

// The small database with a long description on the query, a short one on
// the first variant.
SetPtr ReportDb()
{
    // The descriptions become "s1 glycosyl ..." and "s2 short"; the others are just "s<i>". The
    // golden file and the missed-sequence matches depend on these exact texts.
    return gpsitest::SetOf(gpsitest::SmallDb(),
                           {"glycosyl hydrolase family 1 beta-glucosidase from a thermophilic archaeon, "
                            "fragment",
                            "short"});
}

SearchPtr OnePass(ss_type P)
{
    // This is a single pass in mode 'x' with maxNumPasses 0, which keeps the inclusion e-value of
    // 0.001 so that a profile can follow.
    SearchPtr S = Quiet(new gpsi_type(P->seqs[1], P, 50, 0, 0.001, 10.0, 25.0));
    S->Search(11, 0, 'x');
    return S;
}

// What fn writes into a temporary stream.
template <class Fn> std::string Written(Fn fn)
{
    // tmpfile gives an unnamed stream that is deleted on fclose. Rewinding before reading returns
    // everything fn wrote, with no file left behind.
    FILE *fp = tmpfile();
    fn(fp);
    rewind(fp);
    std::string text;
    for (int ch; (ch = fgetc(fp)) != EOF;) text += (char)ch;
    fclose(fp);
    return text;
}

std::string ReadFile(const std::string &path)
{
    // A missing golden file reads as an empty string, so the comparison fails instead of throwing.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Count of "<title>" histogram from PutHist text, -1 when absent.
Int4 HistTotal(const std::string &text, const std::string &title)
{
    const size_t at = text.find("Distribution of " + title + ":");
    if (at == std::string::npos) return -1;
    std::smatch m;
    const std::string rest = text.substr(at);
    // The search takes the first "total : N" at or after the title. It returns -1 when the title
    // is missing or no total follows it.
    if (!std::regex_search(rest, m, std::regex("total : (\\d+)"))) return -1;
    return std::stoi(m[1]);
}

TEST(SearchReports, HitListMatchesItsGoldenFile)
{
    SetPtr P = ReportDb();
    SearchPtr S = OnePass(P.get());
    const std::string text = Written([&](FILE *fp) { S->PutHitList(fp, 60); });
    EXPECT_EQ(text, ReadFile(std::string(TEST_DATA_DIR) + "/gpsi_hitlist.txt"));
    // Each line is the width plus the score columns.
    std::istringstream lines(text);
    std::string line;
    Int4 rows = 0;
    while (std::getline(lines, line))
        if (line.size() == 60 + 13) rows++;
    EXPECT_EQ(rows, S->search->hitlist_count);
}

TEST(SearchReportsDeathTest, ScoreBlockStatisticsOncePerProcess)
{
    // A child process starts with the counter at zero.
    auto ThreeLists = [] {
        SetPtr P = ReportDb();
        SearchPtr S = OnePass(P.get());
        FILE *err = tmpfile(), *sink = tmpfile();
        // Buffered stderr text is flushed before descriptor 2 is redirected, so earlier output
        // cannot land in the temporary file.
        fflush(stderr);
        dup2(fileno(err), 2);
        // Three listings must print the score-block statistics ("effective search space") exactly
        // once. Running inside the death-test child starts the once-per-process counter at zero,
        // whatever other tests printed.
        for (int k = 0; k < 3; k++) S->PutHitList(sink, 40);
        fflush(stderr);
        rewind(err);
        std::string text;
        for (int ch; (ch = fgetc(err)) != EOF;) text += (char)ch;
        size_t n = 0;
        // Advancing one character after each match counts overlapping occurrences too. An exit
        // code of 2 marks a count other than 1.
        for (size_t at = 0; (at = text.find("effective search space", at)) != std::string::npos; at++) n++;
        exit(n == 1 ? 0 : 2);
    };
    EXPECT_EXIT(ThreeLists(), ::testing::ExitedWithCode(0), "");
}

TEST(SearchReports, EvalueHistogramEdgeCases)
{
    SetPtr P = ReportDb();
    SearchPtr S = OnePass(P.get());
    const Int4 n = S->search->hitlist_count;
    ASSERT_GE(n, 2);
    // Cumulative: the lowest bin counts every hit.
    std::string text = Written([&](FILE *fp) { S->PutEvalueHist(fp, 40); });
    EXPECT_NE(text.find("Distribution of -log10(E-value):"), std::string::npos);
    std::smatch m;
    // The first bin line printed is the lowest. Because the histogram is cumulative, its count
    // must be the whole hit list.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\n +(-?\\d+)\\.00 : (\\d+)")));
    EXPECT_EQ(std::stoi(m[2]), n);

    // Equal truncated values and e-values of 0 draw one bin, no stop.
    const std::vector<double> saved = [&] {
        std::vector<double> v;
        for (Int4 k = 0; k < n; k++) v.push_back(S->search->hitlist[k]->best_evalue);
        return v;
    }();
    // With every e-value equal, all hits fall in one bin: 1e-30 at 30.00, and an e-value of 0 at
    // 324.00. Neither case may loop or stop the listing.
    for (double e : {1e-30, 0.0}) {
        SCOPED_TRACE(e);
        for (Int4 k = 0; k < n; k++) S->search->hitlist[k]->best_evalue = e;
        text = Written([&](FILE *fp) { S->PutEvalueHist(fp, 40); });
        const std::string lo = e == 0.0 ? "324.00" : "30.00";
        EXPECT_NE(text.find(lo + " : " + std::to_string(n)), std::string::npos) << text;
    }
    // The original e-values are restored so that later statements see the real hit list.
    for (Int4 k = 0; k < n; k++) S->search->hitlist[k]->best_evalue = saved[(size_t)k];

    // An empty hit list writes nothing.
    SetPtr Q = gpsitest::SetOf({std::string(60, 'W'), std::string(50, 'G')});
    SearchPtr E = OnePass(Q.get());
    // Forcing the count to 0 exercises the empty case. PutEvalueHist must then write nothing at
    // all, not even a header.
    E->search->hitlist_count = 0;
    EXPECT_EQ(Written([&](FILE *fp) { E->PutEvalueHist(fp, 40); }), "");
}

TEST(SearchReports, PositionHistogramsCountAHandMadeList)
{
    SetPtr P = ReportDb();
    SearchPtr S = OnePass(P.get());
    // The real alignments are freed and replaced, so the histograms count only the list built
    // here.
    NilGSeqAlignList(S->alignments);
    // Query from position 2: 5 pairs, 2 deleted, 3 pairs, 2 inserted, 3 pairs;
    // then 4 pairs of a second subject.
    S->alignments = AppendGSAPList(OperationToGSAP(0, "EMMMMMDDMMMIIMMME", S->query, P->seqs[2], 2, 0),
                                   OperationToGSAP(0, "EMMMME", S->query, P->seqs[3], 0, 0));
    std::string err = Captured([&] { S->Test('A'); }).err;
    EXPECT_EQ(HistTotal(err, "Inserts by position"), 2);
    EXPECT_EQ(HistTotal(err, "Deletions by position"), 2);
    EXPECT_EQ(HistTotal(err, "Matches by position"), 15);
    EXPECT_NE(err.find("range = 8 .. 9"), std::string::npos) << err;   // the deletions
    EXPECT_NE(err.find("range = 1 .. 15"), std::string::npos) << err;  // the matches
    err = Captured([&] { S->Test('M'); }).err;
    // Mode 'M' prints only the match histogram, so the insert title is absent and HistTotal
    // returns -1. Any other letter exits with code 1.
    EXPECT_EQ(HistTotal(err, "Inserts by position"), -1);
    EXPECT_EQ(HistTotal(err, "Matches by position"), 15);
    EXPECT_EXIT(S->Test('Z'), ::testing::ExitedWithCode(1), "^gpsi_type::Test\\( \\) input error\n$");
}

TEST(SearchReports, MissedAndFoundSequencesSplitTheSet)
{
    SetPtr P = ReportDb();
    SearchPtr S = OnePass(P.get());
    const Int4 N = P->nent;
    char *found = S->FoundSeqs();
    ASSERT_NE(found, nullptr);
    const std::string missed = Written([&](FILE *fp) { S->PutMissedSeq(fp); });
    Int4 nfound = 0;
    for (Int4 i = 1; i <= N; i++) {
        // Matching ">s<i>" followed by a space or a newline keeps "s1" from also matching "s10"
        // and up. Each sequence must be either found or listed as missed, never both.
        const bool listed = missed.find(">s" + std::to_string(i) + " ") != std::string::npos ||
                            missed.find(">s" + std::to_string(i) + "\n") != std::string::npos;
        EXPECT_NE(listed, found[i] == 1) << i;
        nfound += found[i];
    }
    // The found array runs 0..N+1, with both end slots 0.
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[N + 1], 0);
    EXPECT_GT(nfound, 0);
    EXPECT_LT(nfound, N);
    FreeZ(found);

    // An identifier outside 1..N (appended results) is skipped.
    S->alignments->segs->subject_id = N + 5;
    found = S->FoundSeqs();
    EXPECT_EQ(found[1], 0);
    FreeZ(found);
    EXPECT_NE(Written([&](FILE *fp) { S->PutMissedSeq(fp); }).find(">s1 "), std::string::npos);

    // Without alignments every sequence is missed.
    NilGSeqAlignList(S->alignments);
    S->alignments = nullptr;
    // With no alignments, FoundSeqs returns null rather than an array of zeros, and PutMissedSeq
    // then lists every sequence.
    EXPECT_EQ(S->FoundSeqs(), nullptr);
    const std::string all = Written([&](FILE *fp) { S->PutMissedSeq(fp); });
    for (Int4 i = 1; i <= N; i++) EXPECT_NE(all.find(">s" + std::to_string(i)), std::string::npos);
}

TEST(SearchReports, AlignmentListingsByMode)
{
    SetPtr P = ReportDb();
    SearchPtr S = OnePass(P.get());
    // Mode 1 must match PutGSeqAlignList and mode 4 PutMultiGSeqAlign, character for character.
    // Mode 2 writes nothing while there are alignments.
    const std::string pairwise = Written([&](FILE *fp) { S->PutAlignments(fp, 60, 1); });
    const std::string expected_pairwise =
        Written([&](FILE *fp) { PutGSeqAlignList(fp, S->alignments, 60, P->A); });
    EXPECT_EQ(pairwise, expected_pairwise);
    EXPECT_NE(pairwise.find("\t\tlength = " + std::to_string(P->seqs[1]->n)), std::string::npos);
    EXPECT_EQ(Written([&](FILE *fp) { S->PutAlignments(fp, 60, 4); }),
              Written([&](FILE *fp) { PutMultiGSeqAlign(fp, S->alignments, 60, P->A); }));
    EXPECT_EQ(Written([&](FILE *fp) { S->PutAlignments(fp, 60, 2); }), "");
    // The second form prints the given list.
    EXPECT_EQ(Written([&](FILE *fp) { S->PutAlignments(fp, 60, 1, S->alignments->next); }),
              Written([&](FILE *fp) { PutGSeqAlignList(fp, S->alignments->next, 60, P->A); }));
    const std::string none = "\n\n ***** No hits found ******\n\n";
    // Passing an explicit null list prints the no-hits banner in every mode, including mode 2.
    for (Int4 mode : {1, 2, 4}) EXPECT_EQ(Written([&](FILE *fp) { S->PutAlignments(fp, 60, mode, nullptr); }), none);
    // No profile exists after one pass, so PutPosSearch writes only its notice.
    EXPECT_EQ(Written([&](FILE *fp) { S->PutPosSearch(fp); }), "posMatrix does not exist!\n");

    // Extents per subject, 1-based arrays.
    Int4 *ss = nullptr, *qs = nullptr, *se = nullptr, *qe = nullptr;
    // DelimitHits returns one entry per subject in 1-based arrays. For the self hit, the subject
    // extent reads 1..n and the query extent 0..n-1.
    const Int4 k = S->DelimitHits(&ss, &qs, &se, &qe);
    EXPECT_EQ(k, NumSubjectsGSAPList(S->alignments));
    EXPECT_EQ(ss[1], 1);
    EXPECT_EQ(qs[1], 0);
    EXPECT_EQ(se[1], P->seqs[1]->n);
    EXPECT_EQ(qe[1], P->seqs[1]->n - 1);
    for (Int4 *a : {ss, qs, se, qe}) FreeZ(a);
    const std::string ras = Written([&](FILE *fp) { S->PutRasMol(fp, S->alignments); });
    EXPECT_NE(ras.find("magenta"), std::string::npos);
}

TEST(SearchReports, ProfileCopiesBeforeAndAfterAProfile)
{
    SetPtr P = ReportDb();
    SearchPtr S = Quiet(new gpsi_type(P->seqs[1], P.get(), 50, 0, 0.001, 10.0, 25.0));
    const Int4 L = S->query->n, n = P->A->n;
    // Before any pass.
    EXPECT_EQ(S->ProfileFreqs(), nullptr);
    EXPECT_EQ(S->MatchWeights(), nullptr);
    EXPECT_EQ(S->WeightedMatchWeights(), nullptr);
    EXPECT_EQ(S->RtnSeqCountFractions(), nullptr);
    std::vector<double> out((size_t)L + 2, -7.0);
    EXPECT_EQ(S->SeqCountFractions(out.data()), 0);
    EXPECT_EQ(out[1], -7.0);

    S->Search(11, 0, 'x');
    ASSERT_EQ(S->MakeProfile(nullptr), 1);
    auto FreeRows = [L](double **rows) {
        // Rows 0..L+2 are released for each copy; freeing a null row is part of the expected
        // layout.
        for (Int4 p = 0; p < L + 3; p++) FreeZ(rows[p]);
        FreeZ(rows);
    };
    ASSERT_NE(S->posItems->posTargetFreqs, nullptr);
    ASSERT_NE(S->posItems->posMatchWeights, nullptr);
    ASSERT_NE(S->posItems->posColWeight, nullptr);
    // A zero row of target frequencies comes back null.
    for (Int4 c = 0; c <= n; c++) S->posItems->posTargetFreqs[4][c] = 0.0;
    double **freqs = S->ProfileFreqs();
    ASSERT_NE(freqs, nullptr);
    EXPECT_EQ(freqs[0], nullptr);
    EXPECT_EQ(freqs[5], nullptr);
    // Rows of positions without information are zero too; the others sum to 1.
    Int4 kept = 0;
    for (Int4 p = 0; p < L; p++) {
        double sum = 0.0, target = 0.0;
        for (Int4 c = 0; c <= n; c++) target += S->posItems->posTargetFreqs[p][c];
        // A copied row is null exactly when its target frequencies sum to 0. Every other row is
        // normalised to sum to 1 within 1e-9.
        EXPECT_EQ(freqs[p + 1] == nullptr, target == 0.0) << p;
        if (freqs[p + 1] == nullptr) continue;
        kept++;
        for (Int4 c = 0; c <= n; c++) sum += freqs[p + 1][c];
        EXPECT_NEAR(sum, 1.0, 1e-9) << p;
    }
    EXPECT_GT(kept, L / 2);
    FreeRows(freqs);
    double **w = S->MatchWeights(), **ww = S->WeightedMatchWeights();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(ww, nullptr);
    for (Int4 p = 0; p < L; p++)
        for (Int4 c = 0; c <= n; c++) {
            EXPECT_EQ(w[p + 1][c], S->posItems->posMatchWeights[p][c]);
            // The weighted copy is each match weight scaled by its position's column weight; the
            // plain copy equals posMatchWeights exactly.
            EXPECT_DOUBLE_EQ(ww[p + 1][c], w[p + 1][c] * S->posItems->posColWeight[p]);
        }
    FreeRows(w);
    FreeRows(ww);
    double *frac = S->RtnSeqCountFractions();
    ASSERT_NE(frac, nullptr);
    // After a profile, SeqCountFractions fills out[1..L] with the same values RtnSeqCountFractions
    // returns, each within 0..1, and reports 1.
    EXPECT_EQ(S->SeqCountFractions(out.data()), 1);
    for (Int4 p = 1; p <= L; p++) {
        EXPECT_GE(frac[p], 0.0);
        EXPECT_LE(frac[p], 1.0);
        EXPECT_EQ(frac[p], out[(size_t)p]);
    }
    FreeZ(frac);
}

}  // namespace
