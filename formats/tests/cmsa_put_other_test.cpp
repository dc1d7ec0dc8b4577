// Tests of the gapped FASTA, aligned FASTA, Stockholm and other writers of an
// alignment: the insert layout, byte-for-byte output on small hand-made
// alignments, repeated calls, names that hold format characters, the error
// messages, and an outside reader (hmmbuild) on the Stockholm and aligned
// FASTA output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/cmsa.h"
#include "formats/cmsa_put_other.h"
#include "formats/tests/cma_test_support.h"
#include "libgsq/gsq_typ.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::FindTool;
using testsupport::Protein;
using testsupport::RunTool;
using cmatest::ReadFile;
using cmatest::TempDir;

namespace {

// One sequence of a test alignment: with op, its gapped form is built from
// that full-length operation string and its sites go where the blocks begin;
// without, it stays ungapped with its sites at start[1..].
struct Row {
    std::string letters, info, op;
    std::vector<Int4> start;
};

// An alignment over its own true set, freed at the end of the test.
struct Aln {
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    Aln(Int4 nblks, std::vector<Int4> lens, const std::vector<Row> &rows, const char *name = "set",
        char **null = nullptr)
    {
        const Int4 N = (Int4)rows.size();
        e_type *seqs = NewZ<e_type>((size_t)N + 2);
        for (Int4 s = 1; s <= N; s++)
            seqs[s] = MkSeqFromStr(rows[s - 1].letters.c_str(), rows[s - 1].info.c_str(), s, Protein());
        data = Array2SeqSet(seqs, N, name, Protein());
        lens.insert(lens.begin(), 0);
        st_type S = MkSites(nblks, lens.data(), data, 3000, 200, 1000.0, 0, 0);
        for (Int4 s = 1; s <= N; s++) {
            const Row &r = rows[s - 1];
            std::vector<Int4> pos((size_t)nblks + 2, 0);
            if (!r.op.empty()) {
                gsq_typ *g = new gsq_typ;
                g->initialize(r.op.c_str(), data->seqs[s], pos.data());
                ReplaceSeqSites(s, g, S);
            } else {
                for (Int4 t = 1; t <= nblks; t++) pos[t] = r.start[t - 1];
            }
            for (Int4 t = 1; t <= nblks; t++) AddSite(t, s, pos[t], S);
        }
        cma = SitesToCMSA(S, null);
    }
    ~Aln()
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

// Three sequences, one block of 4 columns: sequence 1 has "GH" inserted after
// column 2, sequence 2 is ungapped, sequence 3 has column 3 deleted; every
// block starts at true position 3.
std::vector<Row> OneBlockRows()
{
    return {{"WWACGHDEWW", "sq1 first", "EiiMmIImmiiE", {}},
            {"YYKLMNYY", "sq2 second", "", {3}},
            {"YYKLNYY", "sq3 third", "EiiMmDmiiE", {}}};
}

// Two blocks of 4 and 3 columns. Sequence 1: blocks at 11 and 18, three
// residues between; sequence 2: at 2 and 6, none between; sequence 3 (gapped):
// at 1 and, with its first column deleted, before true position 7, two
// residues between.
std::vector<Row> TwoBlockRows()
{
    return {{"ACDEFGHIKLMNPQRSTVWY", "s1 one", "", {11, 18}},
            {"KLMNPQRSTV", "s2 two", "", {2, 6}},
            {"DEFGHIKLMN", "s3 three", "EMmmmiiDmmiiE", {}}};
}

// The residues of length n cycling through the twenty letters from k on.
std::string Letters(Int4 n, Int4 k = 0)
{
    static const char *kAA = "ACDEFGHIKLMNPQRSTVWY";
    std::string s;
    for (Int4 i = 0; i < n; i++) s += kAA[(i + k) % 20];
    return s;
}

//======================== insert layout ========================

TEST(AlignInserts, LaysOutInsertionColumns)
{
    const struct {
        Int4 L;
        std::vector<std::string> in, out;
        const char *null;   // flags from index 1, or null
        const char *mark;
    } cases[] = {
        // Two inserted residues after column 2 of sequence 1.
        {4, {"ACghDE", "KLMN"}, {"ACghDE", "KL..MN"}, nullptr, "**__**"},
        {4, {"ACghDE", "KLMN"}, {"ACghDE", "KL..MN"}, "\0\0\0\1\0", "**__.*"},
        // Runs of unequal length are left-justified; a deletion stays "-".
        {3, {"AbCD", "EfgH-"}, {"Ab.CD", "EfgH-"}, nullptr, "*__**"},
        // Insertions after two columns of different sequences.
        {3, {"AbCD", "EFgH"}, {"AbC.D", "E.FgH"}, nullptr, "*_*_*"},
        {2, {"AC"}, {"AC"}, nullptr, "**"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in[0] + " / " + c.mark);
        const Int4 N = (Int4)c.in.size();
        std::vector<char *> texts((size_t)N + 1, nullptr);
        for (Int4 s = 1; s <= N; s++) texts[s] = AllocString(c.in[s - 1].c_str());
        const Int4 W = AlignInsertsCMSA(c.L, N, texts.data(), c.null);
        EXPECT_EQ(W, (Int4)strlen(c.mark));
        EXPECT_STREQ(texts[0], c.mark);
        for (Int4 s = 1; s <= N; s++) EXPECT_EQ(texts[s], c.out[s - 1]);
        for (char *p : texts) FreeZ(p);
    }
}

TEST(AlignInsertsDeathTest, TextShorterThanItsBlock)
{
    char *texts[2] = {nullptr, AllocString("AC")};
    EXPECT_DEATH(AlignInsertsCMSA(3, 1, texts, nullptr), "shorter than its block");
    for (char *p : texts) FreeZ(p);
}

//======================== gapped FASTA ========================

TEST(GappedFasta, OneBlockWithInsertionAndDeletion)
{
    Aln a(1, {4}, OneBlockRows());
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(PutGappedFastaCMSA(fp, a.cma), 6); }),
              ">sq1  {|2(0)|}first \nACghDE\n\n"
              ">sq2  {|2(0)|}second \nKL..MN\n\n"
              ">sq3  {|2(0)|}third \nKL..-N\n\n");
}

// Residues between blocks in lower case, padded with "-" to the widest gap;
// offsets count the residues before block 1, which are not written.
TEST(GappedFasta, TwoBlocksPaddedToEqualLength)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    const std::string want =
        ">s1  {|10(0)|}one \nMNPQrstVWY\n\n"
        ">s2  {|1(0)|}two \nLMNP---QRS\n\n"
        ">s3 three \nDEFGhi--KL\n\n";
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(PutGappedFastaCMSA(fp, a.cma, 0), 7); }), want);
}

// The printed offset is computed, not stored: a second call writes the same
// text and the true sequences keep their offsets.
TEST(GappedFasta, SecondCallWritesTheSameText)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    const std::string first = Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); });
    EXPECT_EQ(Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); }), first);
    for (Int4 s = 1; s <= 3; s++) EXPECT_EQ(a.data->seqs[s]->offset, 0u);
}

// An offset the sequence already carries is added to.
TEST(GappedFasta, OffsetAddsToTheSequencesOwn)
{
    std::vector<Row> rows = {{"ACDEFGHIKLMNPQRSTVWY", "s1 {|100(7)|}one", "", {11}},
                             {"KLMNPQRSTV", "s2 two", "", {1}}};
    Aln a(1, {4}, rows);
    EXPECT_EQ(Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); }),
              ">s1  {|110(7)|}one \nMNPQ\n\n>s2 two \nKLMN\n\n");
}

// The writers give every aligned sequence a gapped form first.
TEST(GappedFasta, GivesEverySequenceAGappedForm)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    gss_typ &gss = SitesCMSA(a.cma)->gss;
    EXPECT_EQ(gss.GetGSQ(1), nullptr);
    Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); });
    for (Int4 s = 1; s <= 3; s++) EXPECT_NE(gss.GetGSQ(s), nullptr);
}

// A description with printf conversions and line breaks stays one line.
TEST(GappedFasta, FormatCharactersInNames)
{
    Aln a(1, {4}, {{"KLMNPQ", "x y", "", {1}}, {"KLMNPQ", "y z", "", {2}}});
    ChangeInfoSeq("bad%s%n\nname\rtail", a.data->seqs[1]);
    EXPECT_EQ(Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); }),
              ">bad%s%n name tail\nKLMN\n\n>y  {|1(0)|}z \nLMNP\n\n");
    EXPECT_STREQ(a.data->seqs[1]->info, "bad%s%n\nname\rtail");
}

TEST(GappedFastaDeathTest, SequenceWithoutSite)
{
    Aln a(1, {4}, OneBlockRows());
    VacateSite(1, 2, 3, SitesCMSA(a.cma));
    EXPECT_EXIT(Capture([&](FILE *fp) { PutGappedFastaCMSA(fp, a.cma); }),
                ::testing::ExitedWithCode(1),
                "^PutGappedFastaCMSA\\( \\) input error: sequence 2 holds no site\n$");
}

//======================== aligned FASTA and Stockholm ========================

TEST(FastaAln, GapsAndFillersAsHyphens)
{
    Aln a(1, {4}, OneBlockRows());
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaAlnCMSA(fp, a.cma); }),
              ">sq1 first \nACghDE\n\n>sq2 second \nKL--MN\n\n>sq3 third \nKL---N\n\n");
}

TEST(Stockholm, GapsAndFillersAsDots)
{
    Aln a(1, {4}, OneBlockRows());
    const std::string pad(43, ' ');
    EXPECT_EQ(Capture([&](FILE *fp) { PutStockholmCMSA(fp, a.cma, nullptr); }),
              "# STOCKHOLM 1.0\n#=GF ID set\n\n"
              "1.sq1" + pad + "ACghDE\n"
              "2.sq2" + pad + "KL..MN\n"
              "3.sq3" + pad + "KL...N\n"
              "//\n");
}

// Slices of 50 columns separated by an empty line: widths 30, 100 and 101.
TEST(Stockholm, SlicesOfFiftyColumns)
{
    for (Int4 W : {30, 100, 101}) {
        SCOPED_TRACE(W);
        Aln a(1, {W}, {{Letters(W), "a one", "", {1}}, {Letters(W, 3), "b two", "", {1}}});
        std::string want = "# STOCKHOLM 1.0\n#=GF ID set\n\n";
        for (Int4 from = 0; from < W; from += 50) {
            if (from > 0) want += "\n";
            want += "1.a" + std::string(45, ' ') + Letters(W).substr(from, 50) + "\n";
            want += "2.b" + std::string(45, ' ') + Letters(W, 3).substr(from, 50) + "\n";
        }
        want += "//\n";
        const std::string got = Capture([&](FILE *fp) { PutStockholmCMSA(fp, a.cma, nullptr); });
        EXPECT_EQ(got, want);
        size_t slices = 0;
        for (size_t p = got.find("\n1.a"); p != std::string::npos; p = got.find("\n1.a", p + 1)) slices++;
        EXPECT_EQ(slices, (size_t)(W + 49) / 50);
    }
}

// The set name and identifiers keep one word each; long identifiers are cut
// to 39 characters and the label field always leaves a blank.
TEST(Stockholm, NamesStayOneWord)
{
    const std::string longid(60, 'q');
    Aln a(1, {3}, {{"KLM", longid + " d", "", {1}}, {"KLM", "p%d%n e", "", {1}}}, "my set\tx");
    set_typ set = MakeSet(3);
    EXPECT_EQ(Capture([&](FILE *fp) { PutStockholmCMSA(fp, a.cma, set); }),
              "# STOCKHOLM 1.0\n#=GF ID my_set_x\n\n"
              "1." + longid.substr(0, 39) + "       KLM\n"
              "2.p%d%n" + std::string(41, ' ') + "KLM\n"
              "//\n");
    NilSet(set);
}

TEST(StockholmDeathTest, LimitsAndOneBlock)
{
    Aln a(1, {4}, OneBlockRows());
    set_typ small = MakeSet(3);
    EXPECT_EXIT(Capture([&](FILE *fp) { PutStockholmCMSA(fp, a.cma, small); }),
                ::testing::ExitedWithCode(1), "^FATAL: PutStockholmCMSA\\(\\) set size too small\n$");
    // The count is tested before any sequence is read.
    EXPECT_EXIT(
        {
            TrueDataCMSA(a.cma)->nent = 1000000;
            Capture([&](FILE *fp) { PutStockholmCMSA(fp, a.cma, nullptr); });
        },
        ::testing::ExitedWithCode(1), "^FATAL: PutStockholmCMSA\\(\\): >= 1 million input sequences!\n$");
    NilSet(small);
    Aln b(2, {4, 3}, TwoBlockRows());
    EXPECT_DEATH(Capture([&](FILE *fp) { PutStockholmCMSA(fp, b.cma, nullptr); }), "nBlksCMSA");
    EXPECT_DEATH(Capture([&](FILE *fp) { PutFastaAlnCMSA(fp, b.cma); }), "nBlksCMSA");
}

//======================== outside readers ========================

// LENG of the first model in an .hmm file, or -1.
Int4 HmmLength(const std::string &path)
{
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 5, "LENG ") == 0) return (Int4)atoi(line.c_str() + 5);
    return -1;
}

// Six sequences, one block of 20 columns: two residues inserted in one, a
// column deleted in another; the set name holds a blank.
std::vector<Row> HmmRows()
{
    const std::string core = Letters(20);
    return {{"MK" + core.substr(0, 10) + "GG" + core.substr(10) + "KK", "h1 inserted",
             "Eii" + std::string("M") + std::string(9, 'm') + "II" + std::string(10, 'm') + "iiE", {}},
            {"MK" + core.substr(0, 6) + core.substr(7) + "KK", "h2 deleted",
             "Eii" + std::string("M") + std::string(5, 'm') + "d" + std::string(13, 'm') + "iiE", {}},
            {core, "h3 plain", "", {1}},
            {"W" + Letters(20, 1), "h4 plain", "", {2}},
            {Letters(20, 2) + "W", "h5 plain", "", {1}},
            {core, "h6 plain", "", {1}}};
}

TEST(HmmerReaders, HmmbuildReadsStockholmAndAlignedFasta)
{
    const std::string tool = FindTool("hmmbuild");
    if (tool.empty()) GTEST_SKIP() << "hmmbuild not installed";
    Aln a(1, {20}, HmmRows(), "my set");
    const std::string dir = TempDir();
    const std::string sto = dir + "/in.sto", afa = dir + "/in.afa";
    FILE *fp = fopen(sto.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    PutStockholmCMSA(fp, a.cma, nullptr);
    fclose(fp);
    fp = fopen(afa.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    PutFastaAlnCMSA(fp, a.cma);
    fclose(fp);
    const std::vector<std::string> quick = {"--amino", "-o", "/dev/null", "--EmN", "10", "--EvN", "10",
                                            "--EfN", "10"};
    std::vector<std::string> args = quick;
    args.insert(args.end(), {dir + "/sto.hmm", sto});
    ASSERT_EQ(RunTool(tool, args), 0) << ReadFile(sto);
    EXPECT_EQ(HmmLength(dir + "/sto.hmm"), NumColumnsCMSA(a.cma));
    args = quick;
    args.insert(args.end(), {"--informat", "afa", dir + "/afa.hmm", afa});
    ASSERT_EQ(RunTool(tool, args), 0) << ReadFile(afa);
    EXPECT_EQ(HmmLength(dir + "/afa.hmm"), NumColumnsCMSA(a.cma));
    for (const char *f : {"/in.sto", "/in.afa", "/sto.hmm", "/afa.hmm"}) remove((dir + f).c_str());
    rmdir(dir.c_str());
}

//======================== site listings ========================

TEST(NumberedBlks, MarksSitesAndGaps)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    EXPECT_EQ(Capture([&](FILE *fp) { PutNumberedBlksCMSA(fp, a.cma); }),
              "     ****   ***\n"
              "  11 MNPQrstVWY 20   s1\n"
              "   2 LMNP...QRS 8    s2\n"
              "   1 DEFGhi.XKL 9    s3\n"
              "\n");
    // Flags in the work array: 1 inactive, 0 active, others "^".
    a.cma->scratch_chr[2] = 1;
    a.cma->scratch_chr[3] = 5;
    const std::string got = Capture([&](FILE *fp) { PutNumberedBlksCMSA(fp, a.cma); });
    EXPECT_EQ(got.substr(0, got.find('\n')), "     *.^*   *.^");
}

TEST(StuffedSeqSet, PadsRegionsWithX)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    EXPECT_EQ(Capture([&](FILE *fp) { PutStuffedSeqSetCMSA(fp, 5, a.cma); }),
              ">s1 one \nACDEFGHIKLMNPQxxRSTVWYxxxxx\n\n"
              ">s2 two \nxxxxKLMNPxxxxxQRSTVxxx\n\n"
              ">s3 three \nxxxxxDEFGxxxHIXKLMNxxx\n\n");
    Aln b(1, {3}, {{"ACKLMW", "t two", "", {3}}, {"ACDEFGHKLMW", "u seven", "", {8}}});
    EXPECT_EQ(Capture([&](FILE *fp) { PutStuffedSeqSetCMSA(fp, 5, b.cma); }),
              ">t two \nxxxACKLMWxxxx\n\n>u seven \nACDEFGHKLMWxxxx\n\n");
    EXPECT_EXIT(Capture([&](FILE *fp) { PutStuffedSeqSetCMSA(fp, 0, a.cma); }),
                ::testing::ExitedWithCode(1), "^PutStuffedSeqSetCMSA\\( \\) input error\n$");
}

TEST(InterBlock, RegionsBetweenTwoBlocks)
{
    Aln a(2, {4, 3}, TwoBlockRows());
    EXPECT_EQ(Capture([&](FILE *fp) { PutInterBlockCMSA(fp, 1, 2, a.cma); }),
              ">s1 {|13(0)|}one \nQRSTV\n\n"
              ">s2 {|4(0)|}two \nPQ\n\n"
              ">s3 {|3(0)|}three \nGHIX\n\n");
    for (auto bad : {std::make_pair(0, 1), std::make_pair(2, 2), std::make_pair(2, 1),
                     std::make_pair(1, 3)}) {
        EXPECT_EXIT(Capture([&](FILE *fp) { PutInterBlockCMSA(fp, bad.first, bad.second, a.cma); }),
                    ::testing::ExitedWithCode(1), "^PutInterBlockCMSA\\( \\) input error\n$");
    }
}

//======================== file writers ========================

TEST(Phylip, WritesTheActiveColumnsToNamePlusSuffix)
{
    char *null[3] = {nullptr, NewZ<char>(8), nullptr};
    null[1][2] = 1;
    Aln a(1, {5}, {{"ACDEFG", "p one", "", {1}}, {"KLMNPQ", "q two", "", {2}}}, "set", null);
    const std::string dir = TempDir();
    PutPhylipCMSA((dir + "/aln").c_str(), a.cma);
    char **flags = NullColsCMSA(a.cma);
    EXPECT_EQ(flags[1][2], 1);
    EXPECT_EQ(ReadFile(dir + "/aln.phy"),
              Capture([&](FILE *fp) { PutPhylipSites(fp, SitesCMSA(a.cma), flags); }));
    EXPECT_NE(ReadFile(dir + "/aln.phy").find("  2  4"), std::string::npos);
    FreeZ(flags[1]);
    FreeZ(flags);
    FreeZ(null[1]);
    remove((dir + "/aln.phy").c_str());
    rmdir(dir.c_str());
}

// Sequences that begin at their site and end with the block: flanks of
// length 1 and S = L + 2. The consensus takes the most counted residue, the
// lowest code on ties; a column of deletions only repeats the previous
// column, and X (code 0) stands for it in the first column.
TEST(MaxSeq, ConsensusBetweenRandomFlanks)
{
    const std::string dir = TempDir();
    Aln a(1, {5}, {{"ACDEF", "a", "", {1}}, {"ACDEG", "b", "", {1}}, {"KCDEG", "c", "", {1}}});
    PutMaxSeqCMSA((dir + "/one").c_str(), a.cma);
    std::string got = ReadFile(dir + "/one.csq");
    ASSERT_EQ(got.size(), std::string(">maxseq 2-6.\n").size() + 8);
    EXPECT_EQ(got.substr(0, 13), ">maxseq 2-6.\n");
    EXPECT_EQ(got.substr(14, 5), "ACDEG");
    EXPECT_EQ(got.back(), '\n');

    Aln tie(1, {3}, {{"ACD", "a", "", {1}}, {"KCE", "b", "", {1}}});
    PutMaxSeqCMSA((dir + "/tie").c_str(), tie.cma);
    got = ReadFile(dir + "/tie.csq");
    EXPECT_EQ(got.substr(0, 12), ">maxseq 2-4.");
    EXPECT_EQ(got.substr(14, 3), "ACD");   // A before K, D before E in code order

    Aln del(1, {5}, {{"CEF", "a", "EDmdmmE", {}}, {"CEF", "b", "EDmdmmE", {}}});
    PutMaxSeqCMSA((dir + "/del").c_str(), del.cma);
    got = ReadFile(dir + "/del.csq");
    EXPECT_EQ(got.substr(0, 12), ">maxseq 2-6.");
    EXPECT_EQ(got.substr(14, 5), "XCCEF");
    for (const char *f : {"/one.csq", "/tie.csq", "/del.csq"}) remove((dir + f).c_str());
    rmdir(dir.c_str());
}

// Two blocks: the spans follow the mean flank and gap lengths plus one, and
// the residues break after every 60th.
TEST(MaxSeq, SpansOfSeveralBlocksAndLineBreaks)
{
    const std::string dir = TempDir();
    Aln a(2, {30, 30},
          {{Letters(80), "a", "", {3, 41}}, {Letters(76, 5), "b", "", {1, 37}}});
    // Flanks (2 + 0) / 2 + 1 = 2, gaps (8 + 6) / 2 + 1 = 8, tails (10 + 10) / 2 + 1 = 11.
    PutMaxSeqCMSA((dir + "/two").c_str(), a.cma);
    const std::string got = ReadFile(dir + "/two.csq");
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), ">maxseq 3-32;41-70.\n");
    const std::string body = got.substr(got.find('\n') + 1);
    EXPECT_EQ(body.size(), 81u + 2u);
    EXPECT_EQ(body[60], '\n');
    EXPECT_EQ(body.substr(82), "\n");
    remove((dir + "/two.csq").c_str());
    rmdir(dir.c_str());
}

}  // namespace
