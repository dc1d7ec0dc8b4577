// Tests of the site printers, byte for byte.
#include "alignment/sites.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libzel/fasta.h"

namespace {

// Runs fn against a stream from open_memstream and returns every byte it wrote, so a printer's
// output can be compared with an expected string exactly.
std::string Capture(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    fn(fp);
    // The buffer pointer and length are final only once the stream is flushed or closed, so the
    // stream is closed before buf and len are read; buf then belongs to the caller and is freed
    // here.
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Sequence 1 ACDEFGHIKLMNPQRSTVWY, 2 MNPQRSTVWYACDEF, 3 KLMNPQRSTVWYAC;
// blocks of lengths 6 and 3; sequences 1 and 2 hold one site of each.
class SitesPutTest : public ::testing::Test {
protected:
    a_type A = nullptr;
    ss_type data = nullptr;
    st_type S = nullptr;
    // Index 0 is unused: block 1 is six residues long and block 2 is three.
    Int4 lens[3] = {0, 6, 3};

    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        const char *res[] = {"ACDEFGHIKLMNPQRSTVWY", "MNPQRSTVWYACDEF", "KLMNPQRSTVWYAC"};
        const char *info[] = {"seq1 first", "second_long_name x", "third"};
        e_type *seqs = NewZ<e_type>(4);
        for (Int4 s = 1; s <= 3; s++) seqs[s] = MkSeqFromStr(res[s - 1], info[s - 1], s, A);
        data = Array2SeqSet(seqs, 3, "set", A);
        S = MkSites(2, lens, data, 3000, 200, 1000.0, 0, 0);
        // Block 1 at 3 in sequence 1 covers DEFGHI, block 2 at 10 there covers LMN, block 2 at 12
        // in sequence 2 covers CDE and block 1 at 1 there covers MNPQRS.
        AddSite(1, 1, 3, S);
        AddSite(2, 1, 10, S);
        AddSite(2, 2, 12, S);
        AddSite(1, 2, 1, S);
    }
    void TearDown() override
    {
        NilSites(S);
        NilSeqSet(data);
        NilAlpha(A);
    }
};

TEST_F(SitesPutTest, BlockTable)
{
    // Scores are read by sequence and then by site start: entry 3 of sequence 1 and entry 1 of
    // sequence 2 are the starts of the block 1 sites, printed as (1.50) and (-0.25).
    std::vector<double> sc1(21, 0.0), sc2(16, 0.0);
    sc1[3] = 1.5;
    sc2[1] = -0.25;
    double *scores[] = {nullptr, sc1.data(), sc2.data(), nullptr};
    // Column 3 of block 1 is marked, which puts a blank in place of the third star on the sites
    // line.
    char marks[] = {0, 0, 0, 1, 0, 0, 0};
    const std::string B = " ";   // one blank, for counting
    // Each row holds a label, the site start, ten columns of left flank, the site in capitals, ten
    // columns of right flank and the site end. Residues under another block's site are also
    // capitals. For sequence 1, start 3 leaves positions -7..0 as eight blanks, and the end is
    // 3+6-1 = 8. The 23 blanks after "sites:" put the stars under the site, and the last line
    // numbers column 5.
    const std::string want = "\n\n"
                             " 1-1     3  " + std::string(8, ' ') + "ac DEFGHI kLMNpqrstv    8 (1.50)\n"
                             " 2-1     1  " + std::string(10, ' ') + " MNPQRS tvwyaCDEf " + "    6 (-0.25)\n"
                             "sites:" + std::string(17, ' ') + "** ***"
                             "\n" + std::string(23, ' ') + "    5"
                             "\n\t(2 sites in 2 sequences)\n\n";
    EXPECT_EQ(Capture([&](FILE *fp) { PutSites(fp, 1, S, scores, marks); }), want);
    // Block 2: columns past the end of sequence 2 are blank; no ruler below 5 columns.
    const std::string want2 = "\n\n"
                              " 1-1    10  " + B + "acDEFGHIk LMN pqrstvwy" + std::string(2, ' ') + "   12\n"
                              " 2-1    12  " + "NPQRStvwya CDE f" + std::string(9, ' ') + "   14\n"
                              "\n" + std::string(23, ' ') +
                              "\n\t(2 sites in 2 sequences)\n\n";
    EXPECT_EQ(Capture([&](FILE *fp) { PutTypeSites(fp, 2, S); }), want2);
}

TEST_F(SitesPutTest, BlockTableEdges)
{
    // A site at position 3: eight blanks stand for positions -7..0.
    std::string out = Capture([&](FILE *fp) { PutTypeSites(fp, 1, S); });
    EXPECT_NE(out.find(" 1-1     3          ac DEFGHI"), std::string::npos);
    Int4 one[] = {0, 2, 3};
    // A record of the same sequences with blocks of lengths 2 and 3 and no sites prints only blank
    // lines and zero counts.
    st_type R = EmptySitesLike(2, one, S);
    EXPECT_EQ(Capture([&](FILE *fp) { PutTypeSites(fp, 1, R); }), "\n\n\n\t(0 sites in 0 sequences)\n\n");
    NilSites(R);
}

TEST_F(SitesPutTest, SitesBySequence)
{
    // Each sequence with sites gets a line of block letters with their starts, then its length in
    // brackets: sequence 1 has A at 3, B at 10 and 20 residues.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSitesBySeq(fp, S); }),
              "\n  1: A(3)-B(10)-[20]\n  2: A(1)-B(12)-[15]\n\n");
    std::vector<Int4> ones(29, 1);
    // With 27 blocks of length 1, blocks are named by number rather than letter, and sequences 2
    // and 3, which hold no site, get no line.
    st_type R = EmptySitesLike(27, ones.data(), S);
    AddSite(27, 1, 5, R);
    AddSite(1, 1, 2, R);
    EXPECT_EQ(Capture([&](FILE *fp) { PutSitesBySeq(fp, R); }), "\n  1: 1(2)-27(5)-[20]\n\n");
    NilSites(R);
}

TEST_F(SitesPutTest, AlignedResidues)
{
    // Marks 1 and 2 print '.' and '^' above columns 2 and 3, and unmarked columns print '*'. Each
    // row below holds one sequence's site residues.
    char marks[] = {0, 0, 1, 2, 0, 0, 0};
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnTypeSites(fp, 1, S, marks); }),
              "*.^***\nDEFGHI\nMNPQRS\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnTypeSites(fp, 2, S, nullptr); }), "***\nLMN\nCDE\n\n");
    std::vector<double> sc1(21, 0.0), sc2(16, 0.0);
    sc1[3] = 1.5;
    sc2[1] = -0.25;
    double *scores[] = {nullptr, sc1.data(), sc2.data(), nullptr};
    // A row is printed only when the score at its site start reaches the cutoff. Score 1.5 passes
    // 0.0 and -0.25 fails it; at a cutoff of -0.25, sequence 2 passes as well.
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnScoreTypeSites(fp, 1, S, scores, nullptr, 0.0); }),
              "******\nDEFGHI\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnScoreTypeSites(fp, 1, S, scores, nullptr, -0.25); }),
              "******\nDEFGHI\nMNPQRS\n\n");
}

TEST_F(SitesPutTest, PositionList)
{
    // Entry 0 is skipped and the final 0 ends the list. Values go to stderr, 70000 printed in
    // full, and even an empty list prints the closing " (null)".
    UInt4 list[] = {0, 5, 70000, 3, 0};
    testing::internal::CaptureStderr();
    PutPosListSites(list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n 5 70000 3 (null)\n");
    UInt4 empty[] = {0, 0};
    testing::internal::CaptureStderr();
    PutPosListSites(empty);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n (null)\n");
}

TEST_F(SitesPutTest, Phylip)
{
    // While sequence 3 holds no site, the call exits with code 1 before printing anything.
    EXPECT_EXIT(PutPhylipSites(stdout, S, nullptr), ::testing::ExitedWithCode(1),
                "^sites error: PutPhylipSites\\( \\) input error\n$");
    AddSite(1, 3, 2, S);   // LMNPQR
    AddSite(2, 3, 9, S);   // TVW
    // Marks are indexed by block. Column 3 of block 1 is dropped, so DEFGHI prints as DEGHI and
    // the header counts 5 + 3 = 8 columns.
    char m1[] = {0, 0, 0, 1, 0, 0, 0};
    char *marks[] = {nullptr, m1, nullptr};
    // Names are cut or padded to ten characters and block 1 columns follow them. After a blank
    // line come the block 2 columns of each sequence, in the same order.
    EXPECT_EQ(Capture([&](FILE *fp) { PutPhylipSites(fp, S, marks); }),
              "  3  8\n"
              "seq1      DEGHI\n"
              "second_lonMNQRS\n"
              "third     LMPQR\n"
              "\n"
              "LMN\n"
              "CDE\n"
              "TVW\n"
              "\n");
    // With every column of both blocks marked, no columns remain, so the rows hold only names.
    char all1[] = {0, 1, 1, 1, 1, 1, 1}, all2[] = {0, 1, 1, 1};
    char *none[] = {nullptr, all1, all2};
    EXPECT_EQ(Capture([&](FILE *fp) { PutPhylipSites(fp, S, none); }),
              "  3  0\nseq1      \nsecond_lon\nthird     \n\n\n\n\n\n");
    Int4 zero[] = {0};
    // A record with no blocks prints the header and a single blank line.
    st_type R = EmptySitesLike(0, zero, S);
    EXPECT_EQ(Capture([&](FILE *fp) { PutPhylipSites(fp, R, nullptr); }), "  3  0\n\n");
    NilSites(R);
    // Blocks out of order.
    VacateSite(2, 3, 9, S);
    VacateSite(1, 3, 2, S);
    // Block 2 at 1..3 now lies before block 1 at 5..10 in sequence 3, and this order makes the
    // call exit again.
    AddSite(2, 3, 1, S);
    AddSite(1, 3, 5, S);
    EXPECT_EXIT(PutPhylipSites(stdout, S, nullptr), ::testing::ExitedWithCode(1),
                "^sites error: PutPhylipSites\\( \\) input error\n$");
}

}   // namespace
