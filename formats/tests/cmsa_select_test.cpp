// Tests of the selections of an alignment's sequences (best, good repeats,
// good sequences, representatives, split, sets as FASTA, order by
// similarity) and of the column statistics against plain computations. Every
// .cma text written reads back; every FASTA text reads back with our reader
// and, when phmmer is installed, with an outside one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_diversity.h"
#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_select.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "libzel/tests/test_support.h"

using cmatest::CmaPtr;
using cmatest::FindTool;
using cmatest::kFamText;
using cmatest::kTwoBlocks;
using cmatest::Cyc;
using cmatest::Letters;
using cmatest::OneBlock;
using cmatest::Rec;
using cmatest::ReadFile;
using cmatest::ReadText;
using cmatest::RunTool;
using cmatest::SetPtr;
using cmatest::TempDir;
using testsupport::Capture;
using testsupport::Protein;

namespace {

// Identifiers of the records (or FASTA records) of a text, in order.
std::vector<std::string> Names(const std::string &text)
{
    // Each pass takes the text after a '>' up to the next space or newline. The first search
    // accepts a '>' anywhere, and later ones only at a line start. For "[hdr]\n>a1 one\nMK..." the
    // first identifier is "a1". Records whose identifier is "." are not listed.
    std::vector<std::string> names;
    for (size_t at = text.find('>'); at != std::string::npos; at = text.find("\n>", at + 1)) {
        if (text[at] == '\n') at++;
        const size_t end = text.find_first_of(" \n", at);
        const std::string id = text.substr(at + 1, end - at - 1);
        if (id != ".") names.push_back(id);
    }
    return names;
}

// Reads text back as .cma: one alignment whose header count is the number of
// records read, with these identifiers.
void ExpectReadsBack(const std::string &text, const std::vector<std::string> &names)
{
    // The text is parsed as a whole. The count check and the identifier check both have to hold,
    // so a record that is dropped or added fails even when the names happen to match.
    CmaPtr back = ReadText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), (Int4)names.size());
    std::vector<std::string> got;
    for (Int4 s = 1; s <= NumSeqsCMSA(back.get()); s++) {
        char id[64];
        StrSeqID(id, 60, TrueDataCMSA(back.get())->seqs[s]);
        got.push_back(id);
    }
    EXPECT_EQ(got, names);
}

// Builds a set sized N + 1 for the 1-based sequence numbers up to N. ClearSet runs before the adds
// so that membership is exactly elems.
SetPtr SetOf(Int4 N, std::initializer_list<Int4> elems)
{
    SetPtr S(MakeSet(N + 1));
    ClearSet(S.get());
    for (Int4 e : elems) AddSet(e, S.get());
    return S;
}

// Sums sequence s's GetProbCMSA over blocks 1..nBlksCMSA. This is the score the best-sequences
// test ranks by.
double TotalProb(Int4 s, cma_typ cma)
{
    double sum = 0.0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) sum += GetProbCMSA(t, s, cma);
    return sum;
}

// The FASTA file at path read back with our reader: identifiers and letters.
std::vector<std::string> FastaBack(const std::string &path)
{
    // Entries are read 1..nent with the Protein alphabet and turned into "id:letters" strings
    // before NilSeqSet frees the set. The result can then be compared directly with TrueSeqs.
    std::vector<std::string> out;
    ss_type S = SeqSet(path.c_str(), Protein());
    for (Int4 i = 1; i <= S->nent; i++) {
        char id[64];
        StrSeqID(id, 60, S->seqs[i]);
        out.push_back(std::string(id) + ":" + Letters(S->seqs[i]));
    }
    NilSeqSet(S);
    return out;
}

// Identifier and letters of the true sequences s of cma.
std::vector<std::string> TrueSeqs(cma_typ cma, const std::vector<Int4> &seqs)
{
    // Uses the same "id:letters" form as FastaBack, so a file that reads back unchanged gives
    // equal vectors.
    std::vector<std::string> out;
    for (Int4 s : seqs) {
        char id[64];
        StrSeqID(id, 60, TrueDataCMSA(cma)->seqs[s]);
        out.push_back(std::string(id) + ":" + Letters(TrueDataCMSA(cma)->seqs[s]));
    }
    return out;
}

// phmmer searching the FASTA file against itself must accept it and count
// nseq targets of nres residues; skipped when phmmer is not installed.
void ExpectPhmmerReads(const std::string &path, Int4 nseq, Int4 nres)
{
    // FindTool gives an empty string when phmmer is absent, and the check then passes without
    // running anything.
    const std::string tool = FindTool("phmmer");
    if (tool.empty()) return;
    const std::string out = path + ".out";
    // The file is both query and target, and --noali keeps the report short. A nonzero exit fails
    // the test and shows the FASTA text that phmmer rejected.
    ASSERT_EQ(RunTool(tool, {"--noali", "-o", out, path, path}), 0) << ReadFile(path);
    const std::string text = ReadFile(out);
    char want[128];
    // For nseq 2 and nres 25 the line must contain "2  (25 residues searched)". Only the "Target
    // sequences:" line is searched.
    snprintf(want, sizeof want, "%d  (%d residues searched)", nseq, nres);
    const size_t at = text.find("Target sequences:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(want), std::string::npos) << text.substr(at, 80);
    remove(out.c_str());
}

// The first n of six sequences of one block of 10 columns, with distinct
// scores.
std::string SeqsText(size_t n)
{
    const std::vector<Rec> recs = {{"a1 one", "MK", "ACDEFGHIKL", "W"},
                                   {"a2 two", "", "ACDEFGHIKW", ""},
                                   {"a3 three", "P", "ACDEFGHWWW", ""},
                                   {"a4 four", "", "ACDEFGHIRV", "YY"},
                                   {"a5 five", "", "WWWWWWWWWW", ""},
                                   {"a6 six", "", "ACDEFPPPPP", ""}};
    // Keeps the first n records in order and always names the alignment "six", even for n = 5.
    return OneBlock("six", 10, std::vector<Rec>(recs.begin(), recs.begin() + (long)n));
}

std::string SixText() { return SeqsText(6); }

// Identifier of sequence s.
std::string IdOf(Int4 s, cma_typ cma)
{
    char id[64];
    StrSeqID(id, 60, TrueDataCMSA(cma)->seqs[s]);
    return id;
}

}  // namespace

//======================== best sequences ========================

TEST(PutBestCMSA, KeepsTheBestScoringSequences)
{
    // keep_first set means sequence 1 is always written and num still counts it.
    const struct {
        std::string text;
        Int4 num;
        char keep_first;
    } cases[] = {
        {SeqsText(5), 1, 0},   // five sequences: only the best
        {SixText(), 3, 1},  // sequence 1 and the two best of 2..6
        {SixText(), 2, 0},
        {OneBlock("one", 4, {{"solo x", "", "ACDE", ""}}), 1, 0},   // a lone sequence is written
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30) + " num " + std::to_string(c.num));
        CmaPtr cma = ReadText(c.text);
        ASSERT_TRUE(cma);
        const Int4 N = NumSeqsCMSA(cma.get());
        std::vector<std::pair<double, Int4>> ranked;
        // Scores are negated so the ascending sort puts the highest total first. Equal scores fall
        // back to the lower sequence number. With keep_first, sequence 1 is left out of the
        // ranking.
        for (Int4 s = c.keep_first ? 2 : 1; s <= N; s++) ranked.push_back({-TotalProb(s, cma.get()), s});
        std::sort(ranked.begin(), ranked.end());
        std::vector<Int4> keep;
        if (c.keep_first) keep.push_back(1);
        // Fills keep up to num. For SixText with num 3 and keep_first, keep becomes 1 plus the
        // first two ranked of 2..6.
        for (size_t k = 0; (Int4)keep.size() < c.num && k < ranked.size(); k++) keep.push_back(ranked[k].second);
        // When some ranked sequences are left out, the last kept and the first dropped must differ
        // in score. Otherwise the expected set would depend on tie order. For five sequences with
        // num 1, cut is 1 and ranked[0] is compared with ranked[1].
        if (keep.size() - (c.keep_first ? 1 : 0) < ranked.size()) {   // no tie at the cut
            const size_t cut = keep.size() - (c.keep_first ? 1 : 0);
            ASSERT_NE(ranked[cut - 1].first, ranked[cut].first);
        }
        // The written records are expected in alignment order, not in score order.
        std::sort(keep.begin(), keep.end());
        std::vector<std::string> want;
        for (Int4 s : keep) want.push_back(IdOf(s, cma.get()));
        const std::string out = Capture([&](FILE *fp) { PutBestCMSA(fp, c.num, c.keep_first, cma.get()); });
        EXPECT_EQ(Names(out), want);
        ExpectReadsBack(out, want);
    }
}

//======================== good repeats ========================

namespace {

// Block of 5. p1: three repeats, gaps 5 and 40; p2: one repeat; p3: two
// repeats 31 apart; p4: two repeats exactly 20 apart.
std::string RepeatText()
{
    return OneBlock("rpts", 5, {{"p1 first", "", "ACDEF", "GHIK"},
                                {"p1 {|9(0)|}", "", "LMNPQ", ""},
                                {"p1 {|53(0)|}", "", "RSTVW", ""},
                                {"p2 single", "KK", "ACDEF", ""},
                                {"p3 first", "", "ACDEF", ""},
                                {"p3 {|35(0)|}", "", "ACDEF", ""},
                                {"p4 first", "", "ACDEF", ""},
                                {"p4 {|24(0)|}", "", "ACDEF", ""}});
}

}  // namespace

TEST(PutGoodRptsCMSA, WritesProteinsWithEnoughCloseRepeats)
{
    CmaPtr cma = ReadText(RepeatText());
    ASSERT_TRUE(cma);
    Int4 start = 0, end = 0;
    // The third record carries the offset 53, so its block of 5 spans 54..58, that is, 53 + 1
    // through 53 + 5.
    TrueSiteSpanCMSA(3, &start, &end, "test", cma.get());
    EXPECT_EQ(start, 54);   // the offset tag counts
    EXPECT_EQ(end, 58);
    const struct {
        Int4 min, gap;
        std::vector<std::string> names;
    } cases[] = {
        {2, 20, {"p1", "p1", "p1", "p4", "p4"}},
        {2, 19, {"p1", "p1", "p1"}},
        {3, 40, {"p1", "p1", "p1"}},
        {1, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.gap));
        const std::string out = Capture([&](FILE *fp) { PutGoodRptsCMSA(fp, c.min, c.gap, cma.get()); });
        EXPECT_EQ(Names(out), c.names);
        // An empty expectation is only compared by names and is not parsed back.
        if (!c.names.empty()) ExpectReadsBack(out, c.names);
    }
}

TEST(PutGoodRptsCMSADeathTest, TwoBlocksAreRefused)
{
    CmaPtr cma = ReadText(kTwoBlocks);
    // The whole stderr text must be exactly this message, and the exit code must be 1.
    EXPECT_EXIT(Capture([&](FILE *fp) { PutGoodRptsCMSA(fp, 2, 20, cma.get()); }), ::testing::ExitedWithCode(1),
                "^PutGoodRptsCMSA\\( \\) input error\n$");
}

//======================== good sequences ========================

TEST(PutGoodSeqsCMSA, LowScorersGoToStandardOutputAsFasta)
{
    CmaPtr cma = ReadText(SixText());
    const Int4 N = NumSeqsCMSA(cma.get());
    // A cutoff between the lowest and the next lowest score leaves out one.
    std::vector<std::pair<double, Int4>> scores;
    // Uses block 1's gapped score for each sequence. After the sort, scores[0] is the lowest.
    for (Int4 s = 1; s <= N; s++) scores.push_back({GetGappedProbCMSA(1, s, cma.get()), s});
    std::sort(scores.begin(), scores.end());
    // The lowest must be strictly below the next, so the midpoint cutoff separates exactly one
    // sequence. For scores -3 and -1 the cutoff is -2.
    ASSERT_LT(scores[0].first, scores[1].first);
    const double cutoff = (scores[0].first + scores[1].first) / 2.0;
    const Int4 low = scores[0].second;
    std::vector<Int4> good;
    for (Int4 s = 1; s <= N; s++)
        if (s != low) good.push_back(s);

    ::testing::internal::CaptureStdout();
    const std::string out = Capture([&](FILE *fp) { PutGoodSeqsCMSA(fp, cma.get(), cutoff); });
    const std::string fasta = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fasta, Capture([&](FILE *fp) { PutFastaSeq(fp, TrueDataCMSA(cma.get())->seqs[low], Protein()); }));
    std::vector<std::string> want;
    // Strips the ":letters" part, leaving only the identifiers that the .cma text must hold.
    for (const std::string &s : TrueSeqs(cma.get(), good)) want.push_back(s.substr(0, s.find(':')));
    ExpectReadsBack(out, want);

    const std::string dir = TempDir();
    const std::string fa = dir + "/low.fa";
    FILE *fp = fopen(fa.c_str(), "w");
    fputs(fasta.c_str(), fp);
    fclose(fp);
    EXPECT_EQ(FastaBack(fa), TrueSeqs(cma.get(), {low}));
    // seqs[low]->n is the residue count phmmer must report for the one target.
    ExpectPhmmerReads(fa, 1, TrueDataCMSA(cma.get())->seqs[low]->n);

    ::testing::internal::CaptureStdout();
    // The file form takes a base path and writes base.cma. Its FASTA on standard output is
    // captured and discarded.
    WriteGoodSeqsCMSA((dir + "/good").c_str(), cma.get(), cutoff);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(dir + "/good.cma"), out);
    remove(fa.c_str());
    remove((dir + "/good.cma").c_str());
    // rmdir only succeeds on an empty directory, so both files are removed first.
    rmdir(dir.c_str());
}

//======================== representatives ========================

namespace {

// Blocks of 10: s1 = s2, s3 one column off s1, s4 = s5, s6 two columns off s4.
std::string RepText()
{
    // r2 differs from r1 only outside the block. The identities over 10 columns are r1–r3 90 and
    // r4–r6 80, which decide the clusters at 100, 90 and 80.
    return OneBlock("rep", 10, {{"r1", "", "ACDEFGHIKL", ""},
                                {"r2", "M", "ACDEFGHIKL", ""},
                                {"r3", "", "ACDEFGHIKW", "W"},
                                {"r4", "", "MNPQRSTVWY", ""},
                                {"r5", "", "MNPQRSTVWY", ""},
                                {"r6", "", "MNPQRSTVAA", ""}});
}

}  // namespace

TEST(RtnRepSetCMSA, OneRepresentativePerClusterOfHighestScore)
{
    CmaPtr cma = ReadText(RepText());
    const struct {
        Int4 pid;
        std::vector<std::vector<Int4>> clusters;
    } cases[] = {
        {100, {{1, 2}, {3}, {4, 5}, {6}}},
        {90, {{1, 2, 3}, {4, 5}, {6}}},
        {80, {{1, 2, 3}, {4, 5, 6}}},
        {-90, {{1}, {2, 3}, {4, 5}, {6}}},   // sequence 1 stays apart
        {-100, {{1}, {2}, {3}, {4, 5}, {6}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pid);
        Int4 kept = -1;
        // The returned array is indexed by sequence number, where 0 means kept. It is freed with
        // FreeZ, and kept receives the number of representatives.
        std::unique_ptr<char, void (*)(void *)> skip(RtnRepSetCMSA(nullptr, c.pid, &kept, cma.get()), FreeZ);
        EXPECT_EQ(kept, (Int4)c.clusters.size());
        for (const auto &cl : c.clusters) {
            // Within each cluster exactly one member is kept, and its GetTotalProbCMSA must equal
            // the cluster maximum. When members tie, any of them is accepted.
            double top = -HUGE_VAL;
            for (Int4 s : cl) top = std::max(top, GetTotalProbCMSA(s, cma.get()));
            Int4 n = 0;
            for (Int4 s : cl)
                if (skip.get()[s] == 0) {
                    n++;
                    EXPECT_EQ(GetTotalProbCMSA(s, cma.get()), top) << s;
                }
            EXPECT_EQ(n, 1);
        }
        if (c.pid < 0) {
            EXPECT_EQ(skip.get()[1], 0);
        }
        std::vector<std::string> want;
        for (Int4 s = 1; s <= 6; s++)
            if (skip.get()[s] == 0) want.push_back("r" + std::to_string(s));
        // The stream form with the same pid must keep the same count and write exactly the
        // sequences left unskipped, in alignment order.
        Int4 kept2 = -1;
        const std::string out = Capture([&](FILE *fp) { PutRepSetCMSA(fp, c.pid, &kept2, cma.get()); });
        EXPECT_EQ(kept2, kept);
        ExpectReadsBack(out, want);
    }
}

TEST(RtnRepSetCMSA, ProgressOnlyWithAStream)
{
    std::vector<Rec> recs;
    // The residue s % 3 is passed to Cyc, so the 1001 sequences fall into the three groups the
    // kept count of 3 expects.
    for (Int4 s = 1; s <= 1001; s++) recs.push_back({"q" + std::to_string(s), "", Cyc(4, (size_t)s % 3), ""});
    CmaPtr cma = ReadText(OneBlock("many", 4, recs));
    ASSERT_TRUE(cma);
    // The progress argument only switches progress on. The text goes to stderr even though stdout
    // is the stream passed.
    for (FILE *progress : {(FILE *)nullptr, stdout}) {
        Int4 kept = 0;
        ::testing::internal::CaptureStderr();
        std::unique_ptr<char, void (*)(void *)> skip(RtnRepSetCMSA(progress, 100, &kept, cma.get()), FreeZ);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), progress != nullptr ? "\r99.9" : "");
        EXPECT_EQ(kept, 3);
    }
    Int4 kept = 0;
    ::testing::internal::CaptureStderr();
    // This overload takes the progress stream first and the output stream second.
    const std::string out = Capture([&](FILE *fp) { PutRepSetCMSA(stdout, fp, 100, &kept, cma.get()); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\r99.9");
    EXPECT_EQ(Names(out).size(), 3u);
}

//======================== split ========================

TEST(PutSplitCMSA, MembersToTheFirstStreamOthersToTheSecond)
{
    CmaPtr cma = ReadText(kFamText);
    // kFamText holds five sequences, s1 to s5. Sequences 2 and 4 are members and the other three
    // are not.
    SetPtr set = SetOf(5, {2, 4});
    const std::vector<std::string> in = {"s2", "s4"}, out = {"s1", "s3", "s5"};
    std::string a, b;
    // Nested captures give both streams at once from a single call.
    a = Capture([&](FILE *fa) { b = Capture([&](FILE *fb) { PutSplitCMSA(fa, fb, set.get(), cma.get()); }); });
    EXPECT_EQ(Names(a), in);
    EXPECT_EQ(Names(b), out);
    ExpectReadsBack(a, in);
    ExpectReadsBack(b, out);
    // Either stream may be null.
    EXPECT_EQ(Capture([&](FILE *fa) { PutSplitCMSA(fa, nullptr, set.get(), cma.get()); }), a);
    EXPECT_EQ(Capture([&](FILE *fb) { PutSplitCMSA(nullptr, fb, set.get(), cma.get()); }), b);
    PutSplitCMSA(nullptr, nullptr, set.get(), cma.get());

    // Long names go into both texts; the alignment gets its own name back.
    const std::string n1(250, 'i'), n2 = std::string(249, 'o') + "x";
    a = Capture([&](FILE *fa) {
        b = Capture([&](FILE *fb) { PutSplitCMSA(fa, fb, n1.c_str(), n2.c_str(), set.get(), cma.get()); });
    });
    // The header starts "[0_(1)=" (7 characters), then the given name, then the record count in
    // parentheses: 2 for the member text and 3 for the others.
    EXPECT_EQ(a.substr(0, 7 + n1.size() + 3), "[0_(1)=" + n1 + "(2)");
    EXPECT_EQ(b.substr(0, 7 + n2.size() + 3), "[0_(1)=" + n2 + "(3)");
    // The names passed in apply only to the written texts. The alignment in memory keeps "fam".
    EXPECT_STREQ(NameCMSA(cma.get()), "fam");
    CmaPtr back = ReadText(a);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(NameCMSA(back.get())), n1);
}

//======================== sets as FASTA ========================

TEST(PutSetFileCMSA, SuffixNumberAndLeaveOutSet)
{
    CmaPtr cma = ReadText(kFamText);
    // leave removes sequence 2 in the first case. In the last case it equals set, so nothing
    // remains.
    SetPtr set = SetOf(5, {1, 2, 3, 5}), leave = SetOf(5, {2});
    const std::string dir = TempDir(), base = dir + "/fam";
    const struct {
        Int4 number;
        const char *suffix;
        set_typ leave_out;
        std::vector<Int4> seqs;
    } cases[] = {
        {-3, ".set3i", leave.get(), {1, 3, 5}},
        {3, ".set3", nullptr, {1, 2, 3, 5}},
        {0, ".set0", set.get(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        PutSetFileCMSA(base.c_str(), c.number, c.leave_out, set.get(), cma.get());
        const std::string path = base + c.suffix;
        std::string want;
        Int4 nres = 0;
        for (Int4 s : c.seqs) {
            want += Capture([&](FILE *fp) { PutFastaSeq(fp, TrueDataCMSA(cma.get())->seqs[s], Protein()); });
            nres += TrueDataCMSA(cma.get())->seqs[s]->n;
        }
        // The file is each sequence's PutFastaSeq text in ascending order, followed by one extra
        // newline. An empty selection leaves only "\n".
        EXPECT_EQ(ReadFile(path), want + "\n");
        if (!c.seqs.empty()) {
            EXPECT_EQ(FastaBack(path), TrueSeqs(cma.get(), c.seqs));
            ExpectPhmmerReads(path, (Int4)c.seqs.size(), nres);
        }
        remove(path.c_str());
    }
    // No file named with the sign of the number is made.
    EXPECT_NE(access((base + ".set-3").c_str(), F_OK), 0);
    rmdir(dir.c_str());
}

TEST(PutSetSeqsCMSA, MembersAsFastaRecords)
{
    CmaPtr cma = ReadText(kFamText);
    SetPtr set = SetOf(5, {1, 4});
    // Members are written in ascending sequence order, each exactly as PutFastaSeq writes it.
    const std::string out = Capture([&](FILE *fp) { PutSetSeqsCMSA(fp, set.get(), cma.get()); });
    const ss_type data = TrueDataCMSA(cma.get());
    EXPECT_EQ(out, Capture([&](FILE *fp) {
                  PutFastaSeq(fp, data->seqs[1], Protein());
                  PutFastaSeq(fp, data->seqs[4], Protein());
              }));
    const std::string dir = TempDir(), path = dir + "/set.fa";
    FILE *fp = fopen(path.c_str(), "w");
    fputs(out.c_str(), fp);
    fclose(fp);
    EXPECT_EQ(FastaBack(path), TrueSeqs(cma.get(), {1, 4}));
    ExpectPhmmerReads(path, 2, data->seqs[1]->n + data->seqs[4]->n);
    remove(path.c_str());
    rmdir(dir.c_str());
}

//======================== order by similarity ========================

TEST(SortByQueryOneCMSA, FirstThenByDecreasingScoreThenZero)
{
    CmaPtr one = ReadText(OneBlock("one", 4, {{"solo", "", "ACDE", ""}}));
    // The returned list is 1-based and ends with 0. A lone sequence gives {1, 0}.
    std::unique_ptr<Int4, void (*)(void *)> l1(SortByQueryOneCMSA(one.get()), FreeZ);
    EXPECT_EQ(l1.get()[1], 1);
    EXPECT_EQ(l1.get()[2], 0);

    // Sequence 1's X columns are left out of every score: counted, they
    // would put f4 behind f2.
    CmaPtr cma = ReadText(OneBlock("four", 6, {{"f1", "", "XXXXXW", ""},
                                               {"f2", "", "AAAAAC", ""},
                                               {"f3", "", "CCCCCA", ""},
                                               {"f4", "", "PPPPPM", ""}}));
    const a_type A = Protein();
    std::vector<std::pair<Int4, Int4>> ranked;
    for (Int4 i = 2; i <= 4; i++) {
        Int4 sum = 0;
        for (Int4 c = 1; c <= 6; c++) {
            // Query residue code 0 is skipped. Each other column adds the substitution score of
            // the query residue against sequence i's residue.
            const Int4 q = ResidueCMSA(1, 1, c, cma.get());
            if (q != 0) sum += A->score[q][ResidueCMSA(1, i, c, cma.get())];
        }
        ranked.push_back({-sum, i});
    }
    std::sort(ranked.begin(), ranked.end());
    // Distinct sums make the expected order unique, since a tie could be ranked either way.
    ASSERT_NE(ranked[0].first, ranked[1].first);
    ASSERT_NE(ranked[1].first, ranked[2].first);
    std::unique_ptr<Int4, void (*)(void *)> list(SortByQueryOneCMSA(cma.get()), FreeZ);
    // Sequence 1 comes first, then 2..4 by falling score, then the closing 0. The slice reads
    // list[1..5].
    std::vector<Int4> want = {1, ranked[0].second, ranked[1].second, ranked[2].second, 0};
    EXPECT_EQ(std::vector<Int4>(list.get() + 1, list.get() + 6), want);
    // Writes the sequences in list order, stopping at the 0.
    const std::string out = Capture([&](FILE *fp) { PutSelectOneCMSA(fp, nullptr, list.get(), cma.get()); });
    std::vector<std::string> names;
    for (size_t k = 0; k < 4; k++) names.push_back("f" + std::to_string(want[k]));
    EXPECT_EQ(Names(out), names);
    ExpectReadsBack(out, names);
}

//======================== column statistics ========================

namespace {

// Relative entropy per column over the sequences in keep, recounted plainly.
double PlainRelEntropy(const std::vector<Int4> &keep, cma_typ cma)
{
    // f is the background frequency of each residue code. Each column adds the sum of p·log(p/f)
    // over the kept residues, skipping code 0.
    const Int4 nA = Protein()->n;
    const double *f = TrueDataCMSA(cma)->freq;
    double sum = 0.0;
    Int4 cols = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++)
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++, cols++) {
            std::vector<double> n((size_t)nA + 1, 0.0);
            double total = 0.0;
            for (Int4 s : keep) {
                const Int4 r = ResidueCMSA(t, s, c, cma);
                if (r == 0) continue;
                n[(size_t)r] += 1.0;
                total += 1.0;
            }
            for (Int4 r = 1; r <= nA; r++)
                if (n[(size_t)r] > 0) sum += n[(size_t)r] / total * log(n[(size_t)r] / total / f[r]);
        }
    // An empty keep gives a sum of 0 over a positive column count, so the result is 0.
    return sum / cols;
}

// Mean number of residue kinds per column of block 1 over keep, plainly.
double PlainDiversity(const std::vector<Int4> &keep, cma_typ cma)
{
    // Only block 1 is counted. A column with A, A, C and a code 0 holds 2 kinds, and the total is
    // divided by the block length.
    Int4 kinds = 0;
    for (Int4 c = 1; c <= LengthCMSA(1, cma); c++) {
        std::vector<Int4> seen;
        for (Int4 s : keep) {
            const Int4 r = ResidueCMSA(1, s, c, cma);
            if (r != 0 && std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(r);
        }
        kinds += (Int4)seen.size();
    }
    return (double)kinds / LengthCMSA(1, cma);
}

}  // namespace

TEST(AveRelEntropyCMSA, SkipAndSetFormsAgreeWithAPlainRecount)
{
    // kFamText has a deletion and an X; the third column of this one holds
    // X only and adds nothing.
    const std::string text = OneBlock("xcol", 5, {{"x1", "", "ACXEF", ""}, {"x2", "", "KLXNP", ""},
                                                  {"x3", "W", "ACXNP", ""}});
    for (const std::string &t : {std::string(kFamText), text, std::string(kTwoBlocks)}) {
        CmaPtr cma = ReadText(t);
        const Int4 N = NumSeqsCMSA(cma.get());
        // Index s holds sequence s's flag. A nonzero value means skip, so only sequence 2 is left
        // out. The set holds the same selection as members.
        std::vector<char> skip((size_t)N + 2, 0);
        skip[2] = 1;
        SetPtr set(MakeSet(N + 1));
        ClearSet(set.get());
        std::vector<Int4> keep, all;
        for (Int4 s = 1; s <= N; s++) {
            all.push_back(s);
            if (s != 2) {
                keep.push_back(s);
                AddSet(s, set.get());
            }
        }
        EXPECT_NEAR(AveRelEntropyCMSA(skip.data(), cma.get()), PlainRelEntropy(keep, cma.get()), 1e-12);
        // The set form and the skip form must agree exactly, not just within a tolerance.
        EXPECT_EQ(AveRelEntropyCMSA(set.get(), cma.get()), AveRelEntropyCMSA(skip.data(), cma.get()));
        // A null skip array counts every sequence.
        EXPECT_NEAR(AveRelEntropyCMSA((char *)nullptr, cma.get()), PlainRelEntropy(all, cma.get()), 1e-12);
        // Nothing counted: 0, not a division by zero.
        ClearSet(set.get());
        EXPECT_EQ(AveRelEntropyCMSA(set.get(), cma.get()), 0.0);
        std::fill(skip.begin(), skip.end(), 1);
        EXPECT_EQ(AveRelEntropyCMSA(skip.data(), cma.get()), 0.0);
    }
}

TEST(AvePercentIdentityCMSA, ScoresFromTheSequenceStart)
{
    CmaPtr cma = ReadText(kFamText);
    const a_type A = Protein();
    // Positions 1..9 get the codes of the query letters, and index 0 and index 10 stay 0.
    std::vector<unsigned char> codes(11, 0);
    const char *query = "ACDEFGHIW";
    for (Int4 p = 1; p <= 9; p++) codes[(size_t)p] = (unsigned char)AlphaCode(query[p - 1], A);
    SetPtr set = SetOf(5, {1, 3, 4});
    long long sum = 0, n = 0;
    for (Int4 s : {1, 3, 4}) {
        // Reads DataCMSA's sequences from position 1, not the aligned block. Positions with code 0
        // are not counted.
        const e_type E = DataCMSA(cma.get())->seqs[s];
        for (Int4 p = 1; p <= 9; p++)
            if (E->S[p] != 0) {
                sum += A->score[codes[(size_t)p]][E->S[p]];
                n++;
            }
    }
    // Expects 100 times the mean substitution score over the counted positions of sequences 1, 3
    // and 4.
    EXPECT_DOUBLE_EQ(AvePercentIdentityCMSA(set.get(), codes.data(), cma.get()), 100.0 * sum / n);
    SetPtr none = SetOf(5, {});
    // An empty set yields 0 rather than a division by zero.
    EXPECT_EQ(AvePercentIdentityCMSA(none.get(), codes.data(), cma.get()), 0.0);
}

TEST(ResidueDiversityCMSA, ListAndSetFormsAgreeWithTheSkipForm)
{
    CmaPtr cma = ReadText(SixText());
    const Int4 N = 6;
    const std::vector<std::vector<Int4>> cases = {{1, 2, 5}, {}, {1, 2, 3, 4, 5, 6}, {3}};
    for (const std::vector<Int4> &members : cases) {
        SetPtr set(MakeSet(N + 1));
        ClearSet(set.get());
        // skip_in skips everything but the members, and skip_out skips only the members. Both are
        // 1-based with room to spare.
        std::vector<char> skip_in((size_t)N + 2, 1), skip_out((size_t)N + 2, 0);
        // The lists start with a 0 at index 0, hold sequence numbers in ascending order, and end
        // with a closing 0 added below.
        std::vector<Int4> list_in(1, 0), list_out(1, 0), out;
        for (Int4 s : members) {
            AddSet(s, set.get());
            skip_in[(size_t)s] = 0;
            skip_out[(size_t)s] = 1;
        }
        for (Int4 s = 1; s <= N; s++) {
            if (skip_in[(size_t)s] == 0) list_in.push_back(s);
            else {
                list_out.push_back(s);
                out.push_back(s);
            }
        }
        list_in.push_back(0);
        list_out.push_back(0);
        const double in = ResidueDiversityCMSA(skip_in.data(), cma.get());
        const double not_in = ResidueDiversityCMSA(skip_out.data(), cma.get());
        // The skip form is checked against the plain recount. The four cases cover some, none, all
        // and one of the sequences.
        EXPECT_DOUBLE_EQ(in, PlainDiversity(members, cma.get()));
        EXPECT_DOUBLE_EQ(not_in, PlainDiversity(out, cma.get()));
        // The list, in-set and skip-set forms must give exactly the member result, and the other
        // two forms the non-member result.
        EXPECT_EQ(ResidueDiversityCMSA(list_in.data(), cma.get()), in);
        EXPECT_EQ(ResidueDiversityInSetCMSA(set.get(), cma.get()), in);
        EXPECT_EQ(ResidueDiversitySkipSetCMSA(set.get(), cma.get()), in);
        EXPECT_EQ(ResidueDiversityCMSA(list_out.data(), cma.get()), not_in);
        EXPECT_EQ(ResidueDiversityNotInSetCMSA(set.get(), cma.get()), not_in);
    }
}

TEST(ResidueDiversityCMSADeathTest, LimitOfTheSetForms)
{
    CmaPtr cma = ReadText(SixText());
    SetPtr set = SetOf(6, {1});
    // The limit is tested before any sequence is read.
    EXPECT_EXIT(
        {
            TrueDataCMSA(cma.get())->nent = 10000;
            ResidueDiversityNotInSetCMSA(set.get(), cma.get());
        },
        ::testing::ExitedWithCode(1), "^ResidueDiversityCMSA\\(\\) limit exceeeded\n$");
    // nent is raised inside the child process, so the alignment used outside the death test is
    // untouched. Exit code 1 and the exact message are required.
    EXPECT_EXIT(
        {
            TrueDataCMSA(cma.get())->nent = 10000;
            ResidueDiversitySkipSetCMSA(set.get(), cma.get());
        },
        ::testing::ExitedWithCode(1), "^ResidueDiversityCMSA\\(\\) limit exceeeded\n$");
    // A null list must end the process with a message containing "sqid".
    EXPECT_DEATH(ResidueDiversityCMSA((Int4 *)nullptr, cma.get()), "sqid");
}
