// Tests of turning a block-alignment record back into an alignment: the
// written entry converted over the same sequences, skipped blocks, column
// marks, the FASTA front-end and the checks of the record against the set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alignment/cmsa.h"
#include "alignment/fmodel.h"
#include "formats/sma.h"
#include "formats/sma_cmsa.h"
#include "formats/sma_put.h"
#include "formats/tests/cma_test_support.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/tests/test_support.h"

using cmatest::CmaPtr;
using cmatest::ReadText;
using smatest::Read;
using smatest::SMAPtr;
using testsupport::Capture;

namespace {

// Three blocks (block 2 with an inactive column) over sequences with
// offsets 5, 0 and 10.
const char *kThree =
    "[0_(3)=three(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n(4)*.**\n(4)****\n\n"
    "$1=18(18):\n>r1  {|5(0)|}one \n{(MK)ACDE(G)FGHI(PP)KLMN(Q)}*\n\n"
    "$2=13(13):\n>r2 two \n{()ACDE()FGHI(W)KLMN()}*\n\n"
    "$3=16(16):\n>r3  {|10(0)|}three \n{(A)WCDE(GG)FGHI()KLMN(C)}*\n\n_0].\n";

// Frees each alignment through NilCMSA.
struct Deleter {
    void operator()(colinearmaln_type *c) const { NilCMSA(c); }
};
using Aln = std::unique_ptr<colinearmaln_type, Deleter>;

SMAPtr Entry(cma_typ cma)
{
    // Writes the alignment as an ungapped record named "three" and parses the text back.
    return Read(Capture([&](FILE *fp) { PutUngappedAlnCMSA(fp, "three", cma, nullptr); }));
}

// Start of every sequence's first site of block t.
std::vector<Int4> Starts(Int4 t, cma_typ cma)
{
    std::vector<Int4> out;
    for (Int4 s = 1; s <= NumSeqsCMSA(cma); s++) {
        // PosSiteCMSA fills pos from index 1, so the buffer holds nsites + 2 entries.
        std::vector<Int4> pos((size_t)SitesCMSA(cma)->nsites[t][s] + 2, 0);
        PosSiteCMSA(t, s, pos.data(), cma);
        // Only the first site of each sequence is compared.
        out.push_back(pos[1]);
    }
    return out;
}

std::string Marks(Int4 t, cma_typ cma)
{
    // Columns that NullColsFModel flags print as "."; all others print as "*".
    fm_type M = cma->mdl->Model(t);
    std::vector<char> null((size_t)M->length + 2, 0);
    NullColsFModel(null.data(), M);
    std::string s;
    for (Int4 k = 1; k <= M->length; k++) s += null[(size_t)k] != 0 ? '.' : '*';
    return s;
}

}  // namespace

TEST(SMA2CMSA, WrittenEntryComesBackOverTheSameSequences)
{
    CmaPtr cma = ReadText(kThree);
    ASSERT_TRUE(cma);
    SMAPtr sma = Entry(cma.get());
    ASSERT_TRUE(sma);
    // r1's block 1 begins at residue 3, after "(MK)", and the writer adds r1's offset 5: 8.
    EXPECT_EQ(sma->start[1][1], 8);   // offset added by the writer
    Aln back(SMA2CMSA(TrueDataCMSA(cma.get()), sma.get()));
    ASSERT_TRUE(back);
    ASSERT_EQ(nBlksCMSA(back.get()), 3);
    for (Int4 t = 1; t <= 3; t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Starts(t, back.get()), Starts(t, cma.get()));
        EXPECT_EQ(Marks(t, back.get()), Marks(t, cma.get()));
    }
    // The same text but for the gap values of the header.
    const std::string got = cmatest::Put(back.get()), want = cmatest::Put(cma.get());
    // Everything after the header line must match; only the header's gap values differ.
    EXPECT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')));
    EXPECT_EQ(got.substr(0, got.find('\n')), "[0_(3)=three(3){go=10,gx=5,pn=5.0,lf=9,rf=9}:");
}

TEST(SMA2CMSA, SkippedBlocksAndColumnMarks)
{
    CmaPtr cma = ReadText(kThree);
    ASSERT_TRUE(cma);
    SMAPtr sma = Entry(cma.get());
    ASSERT_TRUE(sma);
    // "^" and "!" are active columns.
    sma->cols[1][0] = '^';
    sma->cols[1][3] = '!';
    // skip is read from index 1, block by block; block 2 is left out, so the result has two
    // blocks.
    const char skip[] = {0, 0, 1, 0};
    Aln two(SelectSMA2CMSA(TrueDataCMSA(cma.get()), skip, sma.get()));
    ASSERT_EQ(nBlksCMSA(two.get()), 2);
    EXPECT_EQ(Starts(1, two.get()), Starts(1, cma.get()));
    EXPECT_EQ(Starts(2, two.get()), Starts(3, cma.get()));
    EXPECT_EQ(Marks(1, two.get()), "****");
    EXPECT_EQ(Marks(2, two.get()), "****");
    Aln three(SelectSMA2CMSA(TrueDataCMSA(cma.get()), nullptr, sma.get()));
    // With no skip array, block 2 keeps its inactive third column.
    EXPECT_EQ(Marks(2, three.get()), "*.**");

    // "?" is not a column mark that is accepted.
    sma->cols[3][2] = '?';
    EXPECT_EXIT(SMA2CMSA(TrueDataCMSA(cma.get()), sma.get()), ::testing::ExitedWithCode(1), "^input error\n$");
}

TEST(SeqFileSMA2CMSA, ReadsTheSequencesFromFasta)
{
    cmatest::WorkDir wd;
    CmaPtr cma = ReadText(kThree);
    ASSERT_TRUE(cma);
    SMAPtr sma = Entry(cma.get());
    FILE *fp = fopen("three.fa", "w");
    // The same residues and offsets as kThree, here in FASTA form.
    fputs(">r1  {|5(0)|}one\nMKACDEGFGHIPPKLMNQ\n>r2 two\nACDEFGHIWKLMN\n>r3  {|10(0)|}three\nAWCDEGGFGHIKLMNC\n", fp);
    fclose(fp);
    const char skip[] = {0, 1, 0, 0};
    for (const char *sk : {(const char *)nullptr, skip}) {
        cma_typ c = sk == nullptr ? SeqFileSMA2CMSA("three.fa", sma.get())
                                  : SeqFileSelectSMA2CMSA("three.fa", sk, sma.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(nBlksCMSA(c), sk == nullptr ? 3 : 2);
        // The result's last block is entry block 3, whether or not block 2 is skipped.
        EXPECT_EQ(Starts(nBlksCMSA(c), c), Starts(3, cma.get()));
        a_type A = AlphabetCMSA(c);
        // The alphabet is taken before TotalNilCMSA and freed after it.
        TotalNilCMSA(c);
        NilAlpha(A);
    }
}

TEST(SMA2CMSADeathTest, RecordThatDoesNotFitTheSet)
{
    CmaPtr cma = ReadText(kThree);
    ASSERT_TRUE(cma);
    ss_type data = TrueDataCMSA(cma.get());
    const struct {
        const char *what;
        void (*spoil)(sma_typ);
        const char *msg;
    } cases[] = {
        {"name", [](sma_typ m) { m->name[2][1] = 'x'; }, "sequence 2 is r2, the record's is rx"},
        {"before start", [](sma_typ m) { m->start[2][1] = 5; }, "sequence 1, block 2: site 0-3 lies outside"},
        {"past end", [](sma_typ m) { m->start[3][3] = 24; }, "sequence 3, block 3: site 14-17 lies outside the sequence \\(1-16\\)"},
        {"overlap", [](sma_typ m) { m->start[2][2] = 3; }, "sequence 2, block 2: site at 3 overlaps another site"},
        {"two active", [](sma_typ m) { m->cols[2][0] = '.'; }, "block 2 has 2 active columns"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SMAPtr sma = Entry(cma.get());
        ASSERT_TRUE(sma);
        c.spoil(sma.get());
        EXPECT_EXIT(SMA2CMSA(data, sma.get()), ::testing::ExitedWithCode(1),
                    std::string("^SMA2CMSA\\( \\) input error: ") + c.msg);
    }
    SMAPtr sma = Entry(cma.get());
    // A set may hold more sequences than the record.
    const char first2[] = {0, 1, 1, 0};
    SMAPtr two(RmSMA(first2, 2, sma.get()));
    Aln a(SMA2CMSA(data, two.get()));
    // Sequence 3 of the set has no record line, so its start is 0.
    EXPECT_EQ(Starts(1, a.get()), (std::vector<Int4>{3, 1, 0}));   // the third holds no site
    // The set's count is lowered to 2, below the record's 3, and restored afterwards because data
    // belongs to cma.
    data->nent = 2;
    EXPECT_EXIT(SMA2CMSA(data, sma.get()), ::testing::ExitedWithCode(1),
                "^SMA2CMSA\\( \\) input error: the set holds 2 sequences, the record 3\n$");
    data->nent = 3;
}
