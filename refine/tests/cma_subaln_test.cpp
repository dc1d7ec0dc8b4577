// Tests of sub-alignments through the .cma text (a set's members, a
// consensus record, flank-trimmed sequences), reordering by another
// alignment, and the repair of template operation strings.
#include "refine/cma_subaln.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "libzel/seq_put.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using cmatest::Letters;
using cmatest::ReadText;
using cmatest::Rec;
using testsupport::Capture;
using testsupport::Protein;

namespace {

// The block letters of every aligned sequence of cma, in order.
std::vector<std::string> Columns(cma_typ cma)
{
    // One string per aligned sequence, its blocks' letters each followed by "|", so two alignments
    // compare block by block; entry 0 holds sequence 1.
    std::vector<std::string> v;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        std::string s;
        for (Int4 t = 1; t <= nBlksCMSA(cma); t++) s += alntest::BlockLetters(t, n, cma) + "|";
        v.push_back(s);
    }
    return v;
}

// A one-block alignment and its identifiers ("id descr").
const std::vector<Rec> kRecs = {
    {"alpha one", "MK", "ACDEFGHIK", "LL"},
    {"beta two", "", "ACDEWGHIK", "P"},
    {"gamma three", "Q", "ACYEFGHIR", ""},
    {"delta four", "ST", "VCDEFGHIK", "WW"},
};

// The entries of order are 1-based indexes into kRecs, so {4, 1} gives the delta record and then
// the alpha record.
std::vector<Rec> Pick(std::vector<Int4> order)
{
    std::vector<Rec> r;
    for (Int4 i : order) r.push_back(kRecs[(size_t)i - 1]);
    return r;
}

// Each identifier is followed by one space; the identifier is the first word of a record's "id
// descr" line, so the four records give "alpha beta gamma delta ".
std::string Ids(cma_typ cma)
{
    std::string s;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        char id[64];
        StrSeqID(id, 40, TrueDataCMSA(cma)->seqs[n]);
        s += std::string(id) + " ";
    }
    return s;
}

TEST(RtnOneSetCMSA, MembersOnlyWithTheirColumns)
{
    CmaPtr cma = ReadText(cmatest::kFamText);
    // One more than the sequence count, so members numbered from 1 up to the last sequence can be
    // added.
    cmatest::SetPtr set(MakeSet(NumSeqsCMSA(cma.get()) + 1));
    AddSet(1, set.get());
    AddSet(3, set.get());
    CmaPtr sub(RtnOneSetCMSA(set.get(), cma.get()));
    ASSERT_TRUE(sub);
    ASSERT_EQ(NumSeqsCMSA(sub.get()), 2);
    EXPECT_EQ(LengthCMSA(1, sub.get()), LengthCMSA(1, cma.get()));
    // Sequences 1 and 3 become rows 1 and 2 of the sub-alignment, so got[1] is compared with
    // all[2].
    const std::vector<std::string> all = Columns(cma.get()), got = Columns(sub.get());
    EXPECT_EQ(got[0], all[0]);
    EXPECT_EQ(got[1], all[2]);
    EXPECT_EQ(Ids(sub.get()), "s1 s3 ");
}

TEST(PutWithCsqCMSA, ConsensusRecordFirstThenEveryRecord)
{
    CmaPtr cma = ReadText(cmatest::kTwoBlocks);
    auto csq = testsupport::Seq("ACDEFGH", "consensus seq", 1);
    const std::string plain = cmatest::Put(cma.get());
    Int4 n = 0;
    // The return value is the number of records written: the two aligned sequences plus the
    // consensus.
    const std::string text = Capture([&](FILE *fp) { n = PutWithCsqCMSA(fp, csq.get(), cma.get()); });
    EXPECT_EQ(n, 3);
    // The plain text with three records and the consensus record before the first.
    std::string want = plain;
    // "=two(2)" is 7 characters long; the header's sequence count rises from 2 to 3 for the added
    // record.
    want.replace(want.find("=two(2)"), 7, "=two(3)");
    // The consensus record is numbered $0 and goes before the first record, its seven letters
    // split over the two blocks as ACDE and FGH.
    want.insert(want.find("$1="), "$0=7(7):\n>two consensus seq\n{()ACDE()FGH()}*\n\n");
    EXPECT_EQ(text, want);
    // Without a consensus, the text is the same as the plain output and only the two records are
    // counted.
    EXPECT_EQ(Capture([&](FILE *fp) { n = PutWithCsqCMSA(fp, nullptr, cma.get()); }), plain);
    EXPECT_EQ(n, 2);

    // The consensus becomes sequence 1 and the alignment's own sequences move down by one, keeping
    // their columns.
    CmaPtr with(RtnWithCsqCMSA(csq.get(), cma.get()));
    ASSERT_TRUE(with);
    ASSERT_EQ(NumSeqsCMSA(with.get()), 3);
    EXPECT_EQ(Letters(TrueDataCMSA(with.get())->seqs[1]), "ACDEFGH");
    const std::vector<std::string> was = Columns(cma.get()), now = Columns(with.get());
    EXPECT_EQ(now[0], "ACDE|FGH|");
    EXPECT_EQ(now[1], was[0]);
    EXPECT_EQ(now[2], was[1]);
}

// A full-sequence section followed by one record cut from it.
const char *kFullText =
    "<FullSeqs(1)={12(1)};\n>full1 first\nACDEFGHIKLMN\n\n>.\n"
    "[0_(1)=fs(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
    "$1=12(12):\n>full1 \n{()ACDEFGHIKLMN()}*\n\n_0].\n";

TEST(PutWithCsqCMSADeathTest, ConsensusWithFullSequencesIsRefused)
{
    // "(4)****" is 7 characters; widening the block to 12 columns lets the one 12-residue record
    // fill it.
    const std::string text = std::string(kFullText).replace(std::string(kFullText).find("(4)****"), 7,
                                                            "(12)************");
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    // A full-sequence section is what makes the consensus write refuse and exit.
    ASSERT_NE(cma->FullSeq, nullptr);
    auto csq = testsupport::Seq("ACDEFGHIKLMN", "consensus seq", 1);
    // The regex must match the child's whole stderr, so no other output may appear before or after
    // the message.
    EXPECT_EXIT(PutWithCsqCMSA(stdout, csq.get(), cma.get()), ::testing::ExitedWithCode(1),
                "^PutWithCsqCMSA\\( \\) input error: consensus record not available w/ FullSeq\n$");
}

TEST(PutFlankedCMSA, SequencesCutToTheirFlanksKeepEveryColumn)
{
    // A fixed seed makes the four random alignments the same on every run.
    std::mt19937 rng(17);
    for (Int4 trial = 0; trial < 4; trial++) {
        CmaPtr cma = refinetest::RandomAlignment(rng, {6, {5, 7}, 0.1, 0.2, 0.3});
        const std::vector<std::string> cols = Columns(cma.get());
        for (Int4 lf : {0, 2})
            for (Int4 rf : {0, 2}) {
                SCOPED_TRACE("trial " + std::to_string(trial) + " flanks " + std::to_string(lf) + "," +
                             std::to_string(rf));
                std::string text;
                // Anything the write sends to stderr is captured and dropped, so it stays out of
                // the test log.
                testing::internal::CaptureStderr();
                text = Capture([&](FILE *fp) { PutFlankedCMSA(fp, lf, rf, cma.get()); });
                testing::internal::GetCapturedStderr();
                // The header must record the flank lengths that were asked for.
                EXPECT_NE(text.find(",lf=" + std::to_string(lf) + ",rf=" + std::to_string(rf) + "}"),
                          std::string::npos);
                CmaPtr back = ReadText(text);
                ASSERT_TRUE(back);
                ASSERT_EQ(NumSeqsCMSA(back.get()), NumSeqsCMSA(cma.get()));
                // Cutting the sequences to their flanks must leave every aligned column unchanged.
                EXPECT_EQ(Columns(back.get()), cols);
                for (Int4 s = 1; s <= NumSeqsCMSA(cma.get()); s++) {
                    e_type E = TrueDataCMSA(cma.get())->seqs[s];
                    // a is the residue under block 1's first column and b the residue under block
                    // 2's last; the kept window is [a-lf, b+rf], clipped to the sequence. For
                    // example, a=2 and lf=2 give first=max(1,0)=1.
                    const Int4 a = TruePosCMSA(s, 1, 1, cma.get());
                    const Int4 b = TruePosCMSA(s, 2, LengthCMSA(2, cma.get()), cma.get());
                    const Int4 first = std::max(1, a - lf), last = std::min(E->n, b + rf);
                    // substr counts from 0, so the window starts at first-1.
                    const std::string want = Letters(E).substr((size_t)first - 1, (size_t)(last - first + 1));
                    EXPECT_EQ(Letters(TrueDataCMSA(back.get())->seqs[s]), want) << s;
                }
            }
    }
}

TEST(PutFlankedCMSADeathTest, NegativeFlankIsRefused)
{
    CmaPtr cma = ReadText(cmatest::kFamText);
    EXPECT_EXIT(PutFlankedCMSA(stdout, -1, 2, cma.get()), ::testing::ExitedWithCode(1),
                "^PutFlankedCMSA\\( \\) input error: negative flank\n$");
    EXPECT_EXIT(PutFlankedCMSA(stdout, 0, -3, cma.get()), ::testing::ExitedWithCode(1),
                "^PutFlankedCMSA\\( \\) input error: negative flank\n$");
}

TEST(SortByCMA, BTakesTheOrderOfA)
{
    // A holds all four records in order, in one block of 9 columns.
    CmaPtr A = ReadText(cmatest::OneBlock("set", 9, Pick({1, 2, 3, 4})));
    const struct {
        const char *what;
        std::vector<Int4> b;      // B's records
        const char *ids;          // the result's order
    } cases[] = {
        {"reversed", {4, 3, 2, 1}, "alpha beta gamma delta "},
        {"one of A missing", {4, 1, 2}, "alpha beta delta "},
        {"same order", {1, 2, 3, 4}, "alpha beta gamma delta "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CmaPtr B = ReadText(cmatest::OneBlock("set", 9, Pick(c.b)));
        // The result holds B's sequences in A's order; a sequence of A that is missing from B is
        // left out, as the second case shows.
        CmaPtr S(SortByCMA(A.get(), B.get()));
        ASSERT_TRUE(S);
        EXPECT_EQ(Ids(S.get()), c.ids);
        const std::vector<std::string> colsA = Columns(A.get()), colsS = Columns(S.get());
        // Each sequence keeps its own columns.
        const std::string idsA = Ids(A.get());
        for (Int4 n = 1; n <= NumSeqsCMSA(S.get()); n++) {
            char id[64];
            StrSeqID(id, 40, TrueDataCMSA(S.get())->seqs[n]);
            // A sequence's row in A is found by counting the spaces before its identifier in A's
            // id list: in "alpha beta gamma delta ", "gamma" starts at offset 11 with two spaces
            // before it, so inA=2.
            const Int4 inA = (Int4)std::count(idsA.begin(), idsA.begin() + (Int4)idsA.find(id), ' ');
            EXPECT_EQ(colsS[(size_t)n - 1], colsA[(size_t)inA]) << id;
        }
    }
}

TEST(SortByCMADeathTest, ASequenceOfBMissingFromAEndsTheRun)
{
    CmaPtr A = ReadText(cmatest::OneBlock("set", 9, Pick({1, 2, 3})));
    CmaPtr B = ReadText(cmatest::OneBlock("set", 9, Pick({3, 4, 1})));
    // B's second record, delta, is not in A; the run prints that record and then ends with error
    // 3.
    EXPECT_EXIT(SortByCMA(A.get(), B.get()), ::testing::ExitedWithCode(1),
                "^missing seq. 2\n>delta four(.|\n)*SortByCMA\\(\\) error 3: missing sequence\n$");
    // Same identifier, other residues.
    std::vector<Rec> changed = Pick({1, 2});
    // The identifier stays "beta" but the last residue changes from K to R, and the sequence is
    // still reported missing, so a match needs the same residues as well as the same identifier.
    changed[1].core = "ACDEWGHIR";
    CmaPtr C = ReadText(cmatest::OneBlock("set", 9, changed));
    EXPECT_EXIT(SortByCMA(A.get(), C.get()), ::testing::ExitedWithCode(1), "missing seq. 2\n>beta two");
}

TEST(FixTmplOperation, EveryBranchOfBothPasses)
{
    const struct {
        const char *what, *op;
        Int4 len, start;
        const char *want;
    } cases[] = {
        {"no overhang", "EMmmE", 3, 1, "EMmmE"},
        {"no N overhang, leading deletions", "EDdmmE", 2, 1, "EMddmE"},
        {"N overhang, no leading deletion", "EMmmE", 5, 3, "EMIMmmE"},
        {"N overhang beyond the leading deletions", "EDdmmE", 5, 4, "EMImmmE"},
        {"N overhang within the leading deletions", "EDddmmE", 4, 3, "EMmdmmE"},
        {"no C overhang, trailing deletions", "EMmmddE", 3, 1, "EMmddmE"},
        {"C overhang beyond the trailing deletions", "EMmdE", 5, 1, "EMmIImE"},
        {"C overhang, deletions before the last residue", "EMddmE", 5, 1, "EMmmImE"},
        {"C overhang, nothing to fill", "EMmmE", 5, 1, "EMmIImE"},
        {"C overhang within the trailing deletions", "EMmdddE", 4, 1, "EMmdmmE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The sequence is the first len residue letters, so its length is len.
        auto E = testsupport::Seq(std::string("ACDEFGHIKLMNPQRSTVWY").substr(0, (size_t)c.len).c_str());
        std::string op = c.op;
        // x and y start at 7 to show that the call sets them to 0.
        Int4 start = c.start, x = 7, y = 7;
        // The call returns a new string, which the test frees; the input string is only read (see
        // the check on op below).
        char *fixed = FixTmplOperation(&op[0], E.get(), start, x, y);
        EXPECT_STREQ(fixed, c.want);
        // The repaired operation covers the sequence from its first residue, so start comes back
        // as 1.
        EXPECT_EQ(start, 1);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ((Int4)std::count_if(fixed, fixed + strlen(fixed),
                                      [](char ch) { return strchr("MmIi", ch) != nullptr; }),
                  c.len);
        EXPECT_EQ(op, c.op);   // the input stays as it was
        FreeZ(fixed);
    }
}

TEST(FixTmplOperationDeathTest, BadInputs)
{
    auto E = testsupport::Seq("ACDE");
    std::string op = "EMmmmmE";
    Int4 start = 1, x = 0, y = 0;
    // Five match letters against a four-residue sequence run past its end.
    EXPECT_EXIT(FixTmplOperation(&op[0], E.get(), start, x, y), ::testing::ExitedWithCode(1),
                "^FixTmplOperation\\( \\) input error: operation runs past the sequence end\n$");
    start = 0;
    // A start of 0 fails the assertion named in the message instead of reaching the orderly
    // input-error exit.
    EXPECT_DEATH(FixTmplOperation(&op[0], E.get(), start, x, y), "overNt >= 0");
}

}  // namespace
