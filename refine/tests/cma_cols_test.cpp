// Tests of the column clean-up of one-block alignments (marked, gappy and
// weakest columns, the quality report) and of the column moves across
// insertions.
#include "refine/cma_cols.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "refine/cma_edit.h"
#include "refine/tests/refine_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using alntest::BlockLetters;
using cmatest::CmaPtr;
using refinetest::SsxPtr;

struct NilDeleter {
    void operator()(colinearmaln_type *cma) const { NilCMSA(cma); }
};
using EditPtr = std::unique_ptr<colinearmaln_type, NilDeleter>;

const char kAA[] = "ACDEFGHIKLMNPQRSTVWY";

// Letters of the block in every sequence, "" for an unaligned one.
std::vector<std::string> Rows(cma_typ cma)
{
    std::vector<std::string> rows;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) rows.push_back(SeqIsInCMSA(n, cma) ? BlockLetters(1, n, cma) : "");
    return rows;
}

// out holds the columns of in that op keeps, in order: the same residue at
// the same true position in every aligned sequence, except where in has a
// deletion (a removal may cancel an insertion against it); unaligned
// sequences stay unaligned; the block model matches a recount.
void ExpectKept(cma_typ in, cma_typ out, const std::string &op)
{
    std::vector<Int4> kept;
    for (size_t i = 1; i + 1 < op.size(); i++)
        if (tolower(op[i]) != 'd') kept.push_back((Int4)i);
    ASSERT_EQ(LengthCMSA(1, out), (Int4)kept.size());
    for (Int4 n = 1; n <= NumSeqsCMSA(in); n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(SeqIsInCMSA(n, out), SeqIsInCMSA(n, in));
        if (!SeqIsInCMSA(n, in)) continue;
        for (size_t c = 1; c <= kept.size(); c++) {
            const Int4 k = kept[c - 1];
            if (IsDeletedCMSA(1, (UInt4)n, (UInt4)k, in)) continue;
            EXPECT_FALSE(IsDeletedCMSA(1, (UInt4)n, (UInt4)c, out)) << c;
            EXPECT_EQ(ResidueCMSA(1, n, (Int4)c, out), ResidueCMSA(1, n, k, in)) << c;
            EXPECT_EQ(TruePosCMSA(n, (Int4)c, out), TruePosCMSA(n, k, in)) << c;
        }
    }
    EXPECT_EQ(smptest::Snap(out), smptest::Recounted(out));
}

// Eight columns ACDEFGHI: a deletion at 3 in s2 and at 6 in s4, two
// residues inserted after 5 in s3; s6 is unaligned.
CmaPtr Eight()
{
    CmaPtr cma = cmatest::ReadText(refinetest::BlockText(
        8, {"(MS)ACDEFGHI(R)", "(M)AC-EFGHI(RR)", "()ACDEFgyGHI(K)", "(W)ACDEF-HI()", "(Q)VCDEFGHL(P)",
            "(Q)ACDEFGHI(P)"}));
    VacateSitesCMSA(6, cma.get());
    return cma;
}

}  // namespace

TEST(RemoveTheseColumns, RunsTrimmedAtTheEndsAndTurnedIntoInsertionsInside)
{
    CmaPtr cma = Eight();
    const std::vector<std::string> before = Rows(cma.get());
    const struct { const char *op; bool removed; } cases[] = {
        {"EmmmmmmmmE", false},   // nothing marked: null, not a copy
        {"EddddddddE", false},   // every column: the right-end trim refuses
        {"EmmmmmmddE", true},    // right end
        {"EddmmmmmmE", true},    // left end
        {"EmmddmmmmE", true},    // inside: the deletion of s2 goes with it
        {"EmmDdmmmmE", true},    // 'D' marks as 'd' does
        {"EMMxyMMzmE", false},   // any other letter keeps its column
        {"EdmmdmmddE", true},    // three runs; deletions take freed residues
        {"EmddddddmE", false},   // an inner run may not leave two columns either
        {"EmdddddmmE", true},
        {"EmmddddddE", false},   // a right-end trim leaving two is refused
        {"EdddddmmdE", false},   // so is the second run after a first removal
        {"EddddmmmdE", true},    // three left after both trims
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        std::string op = c.op;
        EditPtr out(RemoveTheseColumnsCMSA(&op[0], cma.get()));
        EXPECT_EQ(Rows(cma.get()), before);   // the input is never changed
        ASSERT_EQ(out != nullptr, c.removed);
        if (out) ExpectKept(cma.get(), out.get(), c.op);
    }
}

TEST(RemoveTheseColumns, CancelledInsertionFillsAKeptDeletion)
{
    CmaPtr cma = Eight();
    std::string op = "EdmmdmmddE";
    EditPtr out(RemoveTheseColumnsCMSA(&op[0], cma.get()));
    ASSERT_TRUE(out);
    EXPECT_EQ(BlockLetters(1, 2, out.get()), "CEFG");   // the E of column 4 fills column 3
    EXPECT_EQ(BlockLetters(1, 4, out.get()), "CDFH");   // the H trimmed off fills column 6
}

TEST(NumberDeletions, CountsAlignedSequencesOnly)
{
    CmaPtr cma = Eight();
    const Int4 want[] = {0, 0, 1, 0, 0, 1, 0, 0};
    for (Int4 c = 1; c <= 8; c++) EXPECT_EQ(NumberDeletionsCMSA(c, cma.get()), want[c - 1]) << c;
}

TEST(NumberDeletionsDeathTest, OneBlockAndAColumnInRange)
{
    CmaPtr cma = Eight();
    EXPECT_EXIT(NumberDeletionsCMSA(9, cma.get()), ::testing::ExitedWithCode(1),
                "^NumberDeletionsCMSA\\(\\) column out of range!\n$");
    EXPECT_EXIT(NumberDeletionsCMSA(0, cma.get()), ::testing::ExitedWithCode(1), "column out of range!");
    std::mt19937 rng(4);
    CmaPtr two = refinetest::RandomAlignment(rng, refinetest::Shape{5, {4, 4}});
    EXPECT_EXIT(NumberDeletionsCMSA(1, two.get()), ::testing::ExitedWithCode(1),
                "^NumberDeletionsCMSA\\(\\) requires a single block\n$");
}

namespace {

// Ten sequences (the tenth unaligned) over ACDEFGHI with flanks 0: column 3
// deleted in two (20% of all ten), 6 in one, 8 in two.
CmaPtr Gappy()
{
    std::vector<std::string> bodies;
    for (Int4 n = 1; n <= 10; n++) {
        std::string c = "ACDEFGHI";
        if (n == 1 || n == 2) c[2] = '-';
        if (n == 3) c[5] = '-';
        if (n == 4 || n == 5) c[7] = '-';
        bodies.push_back("(MK)" + c + "(R)");
    }
    std::string text = refinetest::BlockText(8, bodies);
    text.replace(text.find("lf=500,rf=500"), 13, "lf=0,rf=0");
    CmaPtr cma = cmatest::ReadText(text);
    VacateSitesCMSA(10, cma.get());
    return cma;
}

}  // namespace

TEST(RmGappyColumns, RemovesColumnsAtTheFractionAndReplacesTheAlignment)
{
    CmaPtr keep = Gappy();
    cma_typ cma = CopyCMSA(keep.get());
    EXPECT_EQ(RmGappyColumnsCMSA(0.2, cma), 2);   // 3 and 8, each deleted in exactly 20%
    ExpectKept(keep.get(), cma, "EmmdmmmmdE");
    EXPECT_FALSE(SeqIsInCMSA(10, cma));
    NilCMSA(cma);

    cma = CopyCMSA(keep.get());
    EXPECT_EQ(RmGappyColumnsCMSA(0.25, cma), 0);
    EXPECT_EQ(LengthCMSA(1, cma), 8);
    NilCMSA(cma);
}

TEST(RmGappyColumns, WidensTheFlanksAndKeepsARefusedRun)
{
    CmaPtr keep = Gappy();
    cma_typ cma = CopyCMSA(keep.get());
    cma_typ first = cma;
    EXPECT_EQ(RmGappyColumnsCMSA(0.0, cma), 8);   // every column meets the rule
    EXPECT_EQ(cma, first);                        // but the block may not go
    EXPECT_EQ(SitesCMSA(cma)->gss.LeftFlank(), 500);
    EXPECT_EQ(Rows(cma), Rows(keep.get()));
    NilCMSA(cma);
}

namespace {

// Twenty sequences over ACDEFGHIK, a model over them (flanks 500).
struct Weak {
    CmaPtr cma;
    SsxPtr model;
    explicit Weak(const std::vector<std::string> &bodies)
        : cma(cmatest::ReadText(refinetest::BlockText(9, bodies))),
          model(new ssx_typ(20, 120, 1, 1, 1000, cma.get(), 'T', nullptr))
    {
    }
};

// Columns weak[] hold mixed residues; del[col] sequences are deleted there.
std::vector<std::string> WeakBodies(const std::vector<Int4> &weak, const std::vector<Int4> &del)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 20; n++) {
        std::string c = "ACDEFGHIK";
        for (Int4 col : weak) c[(size_t)col - 1] = kAA[(n * 7 + col * 3) % 20];
        for (size_t col = 1; col < del.size(); col++)
            if (n < del[col]) c[col - 1] = '-';
        bodies.push_back("(M)" + c + "(R)");
    }
    return bodies;
}

}  // namespace

TEST(RmWorstCols, MostDeletionsFirstThenTheLowerContextScore)
{
    // Columns 2 and 7 each deleted in 3 sequences, 7 among weak columns; 5
    // deleted in 4.
    Weak w(WeakBodies({6, 7, 8}, {0, 0, 3, 0, 0, 4, 0, 3, 0, 0}));
    ssx_typ &m = *w.model;
    ASSERT_LT(m.ContextBILD(1, 7, nullptr, 0.2), m.ContextBILD(1, 2, nullptr, 0.2));
    const struct { Int4 min_cols; const char *removed; } cases[] = {
        {8, "EmmmmdmmmmE"},   // the most deletions go first, whatever the score
        {7, "EmmmmdmdmmE"},   // then the lower context score of two ties
        {6, "EmdmmdmdmmE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.min_cols);
        EditPtr out(RmWorstColsCMSA(c.min_cols, &m));
        ASSERT_TRUE(out);
        ExpectKept(w.cma.get(), out.get(), c.removed);
    }
    EXPECT_EQ(m.CMA, w.cma.get());
    for (Int4 min_cols : {9, 10}) EXPECT_EQ(RmWorstColsCMSA(min_cols, &m), nullptr) << min_cols;
}

TEST(RmWorstCols, TiesWithoutDeletionsGoByContextScore)
{
    Weak w(WeakBodies({1, 2}, {}));
    EditPtr out(RmWorstColsCMSA(7, w.model.get()));
    ASSERT_TRUE(out);
    ExpectKept(w.cma.get(), out.get(), "EddmmmmmmmE");
}

TEST(ColumnQualityDeathTest, ReportsEveryColumnAndEnds)
{
    Weak w(WeakBodies({6, 7, 8}, {0, 0, 3, 0, 0, 4, 0, 3, 0, 0}));
    EXPECT_EXIT(ColumnQualityCMSA(w.model.get()), ::testing::ExitedWithCode(1),
                "^PerNatsCMSA = 1000\n1\\.1: bild=[-0-9.]+ nats \\([-0-9.]+ npws\\); RE=[0-9.]+; ins=0 \\(0\\) "
                "del=0 \\(0\\.0%\\)\\.\n1\\.2: [^\n]* del=3 \\(15\\.0%\\)\\.\n1\\.3: "
                ".*\n1\\.9: [^\n]*\n \\*\\*\\* 9: m2m=[^\n]*\n\nTotal BILD score = [-0-9.]+ "
                "\\([-0-9.]+ nats/column\\)\nTo see more, remove exit from cma_vkr\n$");
}

TEST(ModifyColumnsDeathTest, NotAvailable)
{
    CmaPtr cma = Eight();
    EXPECT_EXIT(ExtendColumnsCMSA(cma.get(), 'a', 0.5, 0.3), ::testing::ExitedWithCode(1),
                "^ModifyColumnsCMSA\\(\\) routine has problems! Exiting...\n$");
    EXPECT_EXIT(ContractColumnsCMSA(cma.get(), 'a', 0.5, 0.3), ::testing::ExitedWithCode(1),
                "^ModifyColumnsCMSA\\(\\) routine has problems! Exiting...\n$");
    EXPECT_DEATH(ContractColumnsCMSA(cma.get(), 'a', 0.5, 1.0), "minFrq2Del");
}

namespace {

// Twenty aligned sequences over ACDEFGHIK and a twenty-first unaligned. In
// the first ten, column 4 (shift 'R') or column 5 (shift 'L') holds mixed
// residues and a W is inserted next to it; the other ten hold W there.
CmaPtr Shifted(char shift)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 21; n++) {
        const char x = kAA[(n * 7) % 19];   // never W
        std::string c;
        if (n >= 10) c = shift == 'R' ? "ACDWFGHIK" : "ACDEWGHIK";
        else if (shift == 'R') c = std::string("ACD") + x + "wFGHIK";
        else c = std::string("ACDEw") + x + "GHIK";
        bodies.push_back("(M)" + c + "(R)");
    }
    CmaPtr cma = cmatest::ReadText(refinetest::BlockText(9, bodies));
    VacateSitesCMSA(21, cma.get());
    return cma;
}

}  // namespace

TEST(MvColumns, ColumnMovesOntoTheConservedInsertedResidue)
{
    for (char shift : {'R', 'L'}) {
        SCOPED_TRACE(shift);
        CmaPtr cma = Shifted(shift);
        const std::vector<std::string> before = Rows(cma.get());
        SsxPtr m(new ssx_typ(20, 120, 1, 1, 1000, cma.get(), 'T', nullptr));
        set_typ S = nullptr;
        EditPtr out(MvColumnsCMSA(m.get(), S));
        cmatest::SetPtr free_s(S);
        ASSERT_TRUE(out);
        EXPECT_EQ(Rows(cma.get()), before);   // the model's alignment stays
        const Int4 col = shift == 'R' ? 4 : 5;
        for (Int4 n = 1; n <= 20; n++) {
            SCOPED_TRACE(n);
            std::string want = before[(size_t)n - 1];
            want[(size_t)col - 1] = 'W';
            EXPECT_EQ(BlockLetters(1, n, out.get()), want);
            EXPECT_EQ(InsertionCMSA(1, (UInt4)n, (UInt4)(shift == 'R' ? 3 : 5), out.get()), n <= 10 ? 1 : 0);
            EXPECT_EQ(MemberSet(n, S) != 0, n <= 10);
        }
        EXPECT_FALSE(SeqIsInCMSA(21, out.get()));
        EXPECT_EQ(CardSet(S), 10);
        EXPECT_EQ(smptest::Snap(out.get()), smptest::Recounted(out.get()));
    }
}

// Moving column 4 right and column 5 left gain alike: the left move needs
// more than the right one, so column 4 moves right.
TEST(MvColumns, RightMoveWinsAnEqualGain)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 20; n++) {
        const char x = kAA[(n * 7) % 19], y = kAA[(n * 11 + 3) % 19];
        bodies.push_back(n < 10 ? std::string("(M)ACD") + x + "w" + y + "GHIK(R)" : "(M)ACDWWGHIK(R)");
    }
    CmaPtr cma = cmatest::ReadText(refinetest::BlockText(9, bodies));
    const std::vector<std::string> before = Rows(cma.get());
    SsxPtr m(new ssx_typ(20, 120, 1, 1, 1000, cma.get(), 'T', nullptr));
    set_typ S = nullptr;
    EditPtr out(MvColumnsCMSA(m.get(), S));
    cmatest::SetPtr free_s(S);
    ASSERT_TRUE(out);
    for (Int4 n = 1; n <= 20; n++) {
        std::string want = before[(size_t)n - 1];
        want[3] = 'W';
        EXPECT_EQ(BlockLetters(1, n, out.get()), want) << n;
    }
}

TEST(MvColumns, NoInsertionsNoMove)
{
    Weak w(WeakBodies({6, 7, 8}, {0, 0, 3, 0, 0, 4, 0, 3, 0, 0}));
    set_typ S = nullptr;
    EXPECT_EQ(MvColumnsCMSA(w.model.get(), S), nullptr);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(CardSet(S), 0);
    EXPECT_GE(S->N, 25);
    NilSet(S);
}

TEST(MoveColumns, RewritesEveryAlignedSequenceByTheMoveString)
{
    CmaPtr cma = Eight();
    char moves[] = "E....R...E";   // column 5 onto the last residue inserted after it
    EditPtr out(MoveColumnsCMSA(cma.get(), moves));
    const std::vector<std::string> rows = Rows(out.get());
    const std::vector<std::string> want = {"ACDEFGHI", "AC-EFGHI", "ACDEYGHI", "ACDEF-HI", "VCDEFGHL", ""};
    EXPECT_EQ(rows, want);
    EXPECT_EQ(InsertionCMSA(1, 3, 4, out.get()), 2);   // F and g now inserted after column 4
    EXPECT_EQ(smptest::Snap(out.get()), smptest::Recounted(out.get()));
}

namespace {

// The plain removal the one-pass build must equal: one run after the other
// from the last column down, each through its own new alignment.
cma_typ RemoveStepwise(const std::string &op, cma_typ cma)
{
    cma_typ cur = cma;
    for (Int4 e = LengthCMSA(1, cma); e >= 1; e--) {
        if (tolower(op[(size_t)e]) != 'd') continue;
        Int4 s = e;
        while (s > 1 && tolower(op[(size_t)s - 1]) == 'd') s--;
        const Int4 len = LengthCMSA(1, cur);
        cma_typ next;
        if (e == len) next = TrimBlkCMSA(cur, 1, 0, len - s + 1, 1);
        else if (s == 1) next = TrimBlkCMSA(cur, 1, e, 0, 1);
        else if (len - (e - s + 1) < 3) next = nullptr;
        else next = ConvertColsToInsertsCMSA(cur, 1, s, e);
        if (cur != cma) NilCMSA(cur);
        if (next == nullptr) return nullptr;
        cur = next;
        e = s;
    }
    return cur == cma ? nullptr : cur;
}

// Each sequence's operation string (or "none" without a form) and site.
std::vector<std::string> Forms(cma_typ cma)
{
    std::vector<std::string> v;
    gss_typ &gss = SitesCMSA(cma)->gss;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        gsq_typ *g = gss.GetGSQ(n);
        Int4 start[3] = {0, SeqIsInCMSA(n, cma) ? MinStartSites(1, n, SitesCMSA(cma)) : 0, 0};
        Int4 len[3] = {0, LengthCMSA(1, cma), 0};
        std::string s = std::to_string(start[1]) + " ";
        if (g == nullptr) s += "none";
        else if (start[1] == 0) s += std::to_string(g->fakeE->n);
        else {
            char *op = g->Operation(1, start, len);
            s += op;
            FreeZ(op);
        }
        v.push_back(s);
    }
    return v;
}

}  // namespace

TEST(RemoveTheseColumns, OnePassEqualsRemovingRunByRun)
{
    std::mt19937 rng(29);
    Int4 removed = 0;
    for (Int4 trial = 0; trial < 40; trial++) {
        SCOPED_TRACE(trial);
        refinetest::Shape shape{14, {12 + (Int4)(rng() % 8)}};
        shape.del = 0.2;
        shape.ins = 0.15;
        shape.unaligned = 2;
        CmaPtr cma = refinetest::RandomAlignment(rng, shape);
        if (trial % 2) SitesCMSA(cma.get())->gss.RmFake(NumSeqsCMSA(cma.get()));   // one without a form
        const Int4 L = LengthCMSA(1, cma.get());
        std::string op = "E";
        for (Int4 i = 1; i <= L; i++) op += rng() % 3 == 0 ? 'd' : 'm';
        op += 'E';
        EditPtr want(RemoveStepwise(op, cma.get()));
        EditPtr got(RemoveTheseColumnsCMSA(&op[0], cma.get()));
        ASSERT_EQ(got != nullptr, want != nullptr) << op;
        if (!got) continue;
        removed++;
        EXPECT_EQ(Forms(got.get()), Forms(want.get())) << op;
        EXPECT_EQ(smptest::Snap(got.get()), smptest::Snap(want.get())) << op;
    }
    EXPECT_GT(removed, 30);
}
