// Tests of break points where insertions pile up, block splitting at them,
// and the break-point and indel reports.
#include "refine/cma_indels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "refine/tests/refine_test_support.h"
#include "sampler/tests/sampler_test_support.h"

using cmatest::CmaPtr;
using cmatest::ReadText;
using testsupport::Capture;

namespace {

// Lets a std::unique_ptr release, through NilSet, each set that a test makes or that
// IndelBreakPntsCMSA returns.
struct SetDeleter {
    void operator()(set_type *S) const { NilSet(S); }
};
using SetPtr = std::unique_ptr<set_type, SetDeleter>;

// A one-block alignment of n sequences over the same L letters, each with
// the insertions ins[{sequence, column}] = residues inserted after it.
std::string InsText(Int4 n, Int4 L, const std::map<std::pair<Int4, Int4>, Int4> &ins, char letter = 'y')
{
    // Every sequence shares the same L core letters, so the columns of the sequences differ only
    // in the insertions added after them.
    const std::string core = cmatest::Cyc((size_t)L);
    // The header declares n sequences and one block of L columns, with one '*' per column in the
    // model line; the flanks are zero.
    std::string t = "[0_(1)=ins(" + std::to_string(n) + "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" + std::to_string(L) +
                    ")" + std::string((size_t)L, '*') + "\n\n";
    for (Int4 s = 1; s <= n; s++) {
        std::string body;
        // res counts the core letters plus the inserted ones, because the record header gives the
        // sequence length before the block length. For example, L = 5 with 2 residues after column
        // 3 gives res = 7.
        Int4 res = 0;
        for (Int4 c = 1; c <= L; c++) {
            body += core[(size_t)c - 1];
            res++;
            // Inserted letters go straight after the core letter of column c, so they lie between
            // columns c and c + 1.
            auto it = ins.find({s, c});
            if (it != ins.end())
                for (Int4 k = 0; k < it->second; k++, res++) body += letter;
        }
        // The record is "$s=res(L):", then the name qs and the body between the empty flank
        // markers.
        t += "$" + std::to_string(s) + "=" + std::to_string(res) + "(" + std::to_string(L) + "):\n>q" +
             std::to_string(s) + " \n{()" + body + "()}*\n\n";
    }
    return t + "_0].\n";
}

// What fn writes to the standard error.
template <class F> std::string StderrOf(F fn)
{
    // The standard error is captured only while fn runs; everything written in that time is
    // returned.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

std::vector<Int4> Members(set_typ S)
{
    std::vector<Int4> v;
    // Elements are scanned in increasing order, so the result can be compared directly with a
    // sorted list of expected break columns.
    for (Int4 e = 0; e < S->N; e++)
        if (MemberSet(e, S)) v.push_back(e);
    return v;
}

TEST(IndelBreakPntsCMSA, LargestPilesFirstAndTheirNeighboursExcluded)
{
    // The fields are the sequence count, the block length, the insertions, MinLen, the MinIns
    // threshold, and the expected break columns in order. In the second case, column 10 piles 2 +
    // 2 = 4 residues and column 20 piles 1 + 1 = 2, so a threshold of 3 keeps only 10.
    const struct {
        const char *what;
        Int4 n, L;
        std::map<std::pair<Int4, Int4>, Int4> ins;
        Int4 MinLen, MinIns;
        std::vector<Int4> want;
    } cases[] = {
        {"two piles far apart", 10, 30, {{{1, 10}, 2}, {{2, 10}, 2}, {{3, 10}, 2}, {{4, 20}, 1}, {{5, 20}, 1}}, 2, 0,
         {10, 20}},
        {"threshold above the smaller pile", 10, 30, {{{1, 10}, 2}, {{2, 10}, 2}, {{4, 20}, 1}, {{5, 20}, 1}}, 2,
         3, {10}},
        {"a smaller pile closer than w", 10, 30, {{{1, 10}, 3}, {{2, 10}, 3}, {{3, 12}, 2}, {{4, 12}, 2}}, 2, 0, {10}},
        {"a larger pile closer than w", 10, 30, {{{1, 10}, 1}, {{3, 13}, 2}, {{4, 13}, 2}}, 2, 0, {13}},
        {"MinIns 0 under 100 sequences: one residue is enough", 6, 30, {{{2, 15}, 1}}, 3, 0, {15}},
        {"columns near the ends never break", 10, 30, {{{1, 4}, 5}, {{1, 27}, 5}}, 2, 0, {}},
        {"a block of at most 2w columns has none", 10, 8, {{{1, 4}, 5}, {{2, 5}, 5}}, 2, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CmaPtr cma = ReadText(InsText(c.n, c.L, c.ins));
        ASSERT_TRUE(cma);
        // Every case uses block 1, the only block of the alignment; the returned set is owned by
        // S.
        SetPtr S(IndelBreakPntsCMSA(1, c.MinLen, cma.get(), c.MinIns));
        // The set has room for L + 5 elements whatever number of break points is found.
        EXPECT_EQ(S->N, c.L + 5);
        EXPECT_EQ(Members(S.get()), c.want);
    }
}

TEST(IndelBreakPntsCMSADeathTest, MinLenBelowOne)
{
    CmaPtr cma = ReadText(InsText(4, 12, {{{1, 6}, 2}}));
    // A MinLen of 0 and a block number past the last block both abort with the asserted condition
    // in the message.
    EXPECT_DEATH(IndelBreakPntsCMSA(1, 0, cma.get(), 0), "MinLen >= 1");
    EXPECT_DEATH(IndelBreakPntsCMSA(2, 1, cma.get(), 0), "Blk > 0");
}

// Letters of every column of the blocks first..last of sequence n, and the
// residues inserted after each column but the last of every block.
std::string Layout(cma_typ cma, Int4 n, Int4 first, Int4 last, std::vector<Int4> *ins)
{
    // For every block, ins gets the insertion after each column but the last, then -1. The vector
    // therefore has as many entries as there are columns, and a column that turns into a block end
    // shows as -1 at the same index.
    std::string s;
    for (Int4 t = first; t <= last; t++) {
        s += alntest::BlockLetters(t, n, cma);
        for (Int4 c = 1; c < LengthCMSA(t, cma); c++) ins->push_back(InsertionCMSA(t, n, c, cma));
        ins->push_back(-1);   // the block's end
    }
    return s;
}

TEST(SplitUpBlkCMSA, EverySequenceKeepsItsColumnsInTheirNewPlaces)
{
    std::mt19937 rng(3);
    for (Int4 trial = 0; trial < 6; trial++) {
        // B runs 1, 2, 3, 1, 2, 3, so each block count is tried twice.
        const Int4 B = 1 + trial % 3;
        std::vector<Int4> lens;
        // Block lengths are 8 to 15, so the cuts 2, len / 2 and len - 1 are always distinct and
        // inside the block; for len = 8 they are 2, 4 and 7.
        for (Int4 t = 1; t <= B; t++) lens.push_back(8 + (Int4)(rng() % 8));
        CmaPtr cma = refinetest::RandomAlignment(rng, {7, lens, 0.15, 0.2, 0.3});
        const Int4 Blk = 1 + (Int4)(rng() % (UInt4)B), len = lens[(size_t)Blk - 1];
        // The set is sized len + 5, matching the size of the sets IndelBreakPntsCMSA returns.
        SetPtr breaks(MakeSet(len + 5));
        std::vector<Int4> cuts = {2, len / 2, len - 1};
        for (Int4 e : cuts) AddSet(e, breaks.get());
        SCOPED_TRACE("trial " + std::to_string(trial) + " block " + std::to_string(Blk));
        alntest::CmaPtr split;
        std::string trace;
        // With one block the whole-alignment splitter is used, and its log lists the new blocks.
        // For len = 12 the cuts 2, 6 and 11 give pieces of 2, 4, 5 and 1 columns, so blk2 starts
        // at 3 with length 12 / 2 - 2 = 4.
        if (B == 1) {
            testing::internal::CaptureStderr();
            split.reset(SplitUpBlocksCMSA(breaks.get(), cma.get()));
            trace = testing::internal::GetCapturedStderr();
            EXPECT_EQ(trace.find("blk1: pos=1; len=2\nblk2: pos=3; len=" + std::to_string(len / 2 - 2) + "\n"), 0u);
        } else {
            split.reset(SplitUpBlkCMSA(Blk, breaks.get(), cma.get()));
        }
        ASSERT_TRUE(split);
        // Three cuts give four pieces, so the block count grows by three.
        const Int4 pieces = 4;
        ASSERT_EQ(nBlksCMSA(split.get()), B + pieces - 1);
        for (Int4 n = 1; n <= NumSeqsCMSA(cma.get()); n++) {
            SCOPED_TRACE(n);
            std::vector<Int4> before, after;
            // The old block against its pieces: the same column letters, and
            // the same insertions except at the cuts, which become block ends.
            EXPECT_EQ(Layout(split.get(), n, Blk, Blk + pieces - 1, &after),
                      Layout(cma.get(), n, Blk, Blk, &before));
            std::vector<Int4> want = before;
            // Index e - 1 holds the insertion after old column e; a cut there makes that column
            // the last of its piece.
            for (Int4 e : cuts) want[(size_t)e - 1] = -1;
            EXPECT_EQ(after, want);
            // Other blocks as they were.
            for (Int4 t = 1; t <= B; t++) {
                if (t == Blk) continue;
                // Blocks after the split one move up by pieces - 1.
                const Int4 nt = t < Blk ? t : t + pieces - 1;
                EXPECT_EQ(alntest::BlockLetters(nt, n, split.get()), alntest::BlockLetters(t, n, cma.get()));
            }
        }
    }
}

TEST(SplitUpBlkCMSA, BreakPointsOutsideTheBlockGiveNull)
{
    CmaPtr cma = ReadText(InsText(4, 12, {}));
    // A cut at 0 precedes the block, a cut at 12 falls at its last column and a cut at 13 lies
    // past it; both splitters refuse each of them.
    for (Int4 e : {0, 12, 13}) {
        SCOPED_TRACE(e);
        SetPtr breaks(MakeSet(17));
        AddSet(e, breaks.get());
        EXPECT_EQ(SplitUpBlkCMSA(1, breaks.get(), cma.get()), nullptr);
        EXPECT_EQ(SplitUpBlocksCMSA(breaks.get(), cma.get()), nullptr);
    }
}

TEST(PutIndelsCMSA, InsertionsAndDeletionsPerColumnWithTotals)
{
    CmaPtr cma = ReadText(cmatest::kFamText);
    testing::internal::CaptureStdout();
    PutIndelsCMSA(cma.get());
    const std::string out = testing::internal::GetCapturedStdout();
    // The table has to open the output, since find must return 0; the repeat summary may appear
    // anywhere after it.
    EXPECT_EQ(out.find("Block   1:  ins(num)  del\n"
                       "  1           0(  0)    0\n"
                       "  2           0(  0)    0\n"
                       "  3           0(  0)    1\n"
                       "  4           0(  0)    0\n"
                       "  5           2(  1)    0\n"
                       "  6           0(  0)    0\n"
                       "  7           0(  0)    0\n"
                       "  8           0(  0)    0\n"
                       "  9           0(  0)    0\n"
                       "\nTotal:        2(  1)    1\n"),
              0u);
    EXPECT_NE(out.find("number of hits for each repeat"), std::string::npos);
}

TEST(PutIndelBrkPtsCMSA, PiecesAndInsertionsPerSequence)
{
    CmaPtr cma = ReadText(InsText(10, 30, {{{1, 10}, 2}, {{2, 10}, 2}, {{3, 10}, 2}, {{4, 20}, 1}, {{5, 20}, 1}}));
    // Break points of MinLen 1 and threshold N / 10 = 1: after columns 10 and 20.
    EXPECT_EQ(Capture([&](FILE *fp) { PutIndelBrkPtsCMSA(fp, cma.get()); }),
              "  2 blocks [ 10 (0.6) 10 (0.2) 10]\n");
}

TEST(LengthenBlksCMSA, WithoutBreakPointsNothingHappens)
{
    // No insertions mean no break points, so the call returns null without trying any column.
    CmaPtr cma = ReadText(InsText(8, 30, {}));
    alntest::CmaPtr res;
    const std::string err = StderrOf([&] { res.reset(LengthenBlksCMSA(cma.get())); });
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(err.find("Try adding"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);   // the block layout only
}

TEST(LengthenBlksCMSA, ColumnsAddedOnlyWhenTheScoreRisesAndFewAreDeleted)
{
    // One conserved residue inserted after column 20 in every sequence.
    std::map<std::pair<Int4, Int4>, Int4> ins;
    // Every one of the 20 sequences holds a 'w' after column 20, giving one large pile of 20
    // residues.
    for (Int4 s = 1; s <= 20; s++) ins[{s, 20}] = 1;
    CmaPtr cma = ReadText(InsText(20, 40, ins, 'w'));
    ASSERT_TRUE(cma);
    smptest::SeededDraws draws(5);
    alntest::CmaPtr res;
    const std::string err = StderrOf([&] { res.reset(LengthenBlksCMSA(cma.get())); });
    ASSERT_NE(res, nullptr) << err;
    EXPECT_EQ(nBlksCMSA(res.get()), 1);
    EXPECT_GT(LengthCMSA(1, res.get()), 40);
    // Every added column follows a rise of the score and a fraction deleted
    // below 0.70; the tries that fail show neither.
    std::istringstream in(err);
    std::string line;
    // These hold the latest values parsed, so each "Column added" line is checked against the try
    // printed just before it.
    double orig = 0, mod = 0, frac = 0;
    Int4 added = 0, tries = 0;
    while (std::getline(in, line)) {
        if (sscanf(line.c_str(), "Original BILD LLR=%lf", &orig) == 1) continue;
        if (sscanf(line.c_str(), " fraction deleted in this position = %lf", &frac) == 1) continue;
        if (sscanf(line.c_str(), " Modified BILD LLR=%lf", &mod) == 1) {
            tries++;
            continue;
        }
        if (line.rfind("Column added to block ", 0) == 0) {
            added++;
            EXPECT_GT(mod, orig) << line;
            EXPECT_LT(frac, 0.70) << line;
        }
    }
    EXPECT_GT(added, 0);
    // At least one try was refused, because there are more tries than additions.
    EXPECT_GT(tries, added);
    // Each addition adds exactly one column to the single block.
    EXPECT_EQ(LengthCMSA(1, res.get()), 40 + added);
}

}  // namespace
