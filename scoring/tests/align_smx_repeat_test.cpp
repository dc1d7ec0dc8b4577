// Tests of the repeat aligner with position-specific indel scores:
// hand-worked alignments of both versions, the spacer kernel, and on random
// models the second version's strings re-scored against its score and both
// versions' scores compared.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/idp_typ.h"
#include "libzel/sequence.h"
#include "libzel/tests/test_support.h"
#include "scoring/align_smx.h"

using testsupport::Protein;

namespace {

typedef long long LL;

Int4 Code(char c) { return AlphaCode(c, Protein()); }

// A chain of Rpts copies of the model's blocks, each block given by its
// columns' favoured letters: the letter scores hit, every other code miss.
struct Repeat {
    std::unique_ptr<idp_typ> idp;
    std::vector<smatrix_type *> M{nullptr};
    Int4 Rpts = 1;
    unsigned char *seq = nullptr;
    Int4 len = 0;
    ~Repeat()
    {
        for (size_t b = 1; b < M.size(); b++) NilSMatrix(M[b]);
        free_seq(seq);
    }
    // blocks: the model's block columns; opt: the model's options.
    void Model(const std::vector<std::string> &blocks, Int4 rows, Int4 rpts, const char *opt,
               const float *respen, Int4 hit = 500, Int4 miss = -1000)
    {
        std::vector<UInt2> lens(1, 0);
        Int4 length = 0;
        for (const auto &b : blocks) {
            lens.push_back((UInt2)b.size());
            length += (Int4)b.size();
        }
        std::vector<double> coil(length + 1, 0.5);
        idp.reset(new idp_typ(opt, 0, coil.data(), (UInt2)length, (UInt2)rows, 20,
                              const_cast<float *>(respen), (UInt2)blocks.size(), lens.data()));
        Rpts = rpts;
        static const double freq[21] = {0.0, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05,
                                        0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05,
                                        0.05, 0.05, 0.05, 0.05, 0.05};
        for (Int4 r = 0; r < rpts; r++) {
            for (const auto &b : blocks) {
                smatrix_type *S = MkSMatrix((Int4)b.size(), freq, Protein(), 2.0);
                for (Int4 k = 1; k <= S->K; k++)
                    for (Int4 c = 0; c <= 20; c++) SetSMatrix(c, k, c == Code(b[k - 1]) ? hit : miss, S);
                M.push_back(S);
            }
        }
    }
    void Seq(const std::string &s)
    {
        free_seq(seq);
        len = (Int4)s.size();
        seq = alloc_seq(len);
        for (Int4 i = 1; i <= len; i++) seq[i] = (unsigned char)Code(s[i - 1]);
    }
    struct Result {
        std::string op;
        Int4 score, start, oplen;
    };
    Result Align(bool second)
    {
        Result r{};
        char *op = (second ? ComplexAlnSMatrix : ComplexAlnSMatrix0)(
            idp.get(), len, seq, Rpts, M.data(), &r.score, &r.start, &r.oplen);
        r.op = op;
        FreeZ(op);
        return r;
    }
};

}  // namespace

//==================== Hand-worked alignments ====================

TEST(ComplexAln, HandWorkedAlignmentsOfBothVersions)
{
    const struct { std::vector<std::string> blocks; const char *seq, *op; Int4 start, score; } cases[] = {
        {{"WCW"}, "AAWCWAA", "EMmmE", 3, 1500},      // leading and trailing residues left out
        {{"WCW"}, "WCW", "EMmmE", 1, 1500},
        {{"WC", "HY"}, "AWCGGHYA", "EMmiiMmE", 2, 2000},   // residues between blocks
        {{"WC", "HY"}, "WCHY", "EMmMmE", 1, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        for (bool second : {false, true}) {
            Repeat R;
            R.Model(c.blocks, 1, 1, nullptr, nullptr);
            R.Seq(c.seq);
            const auto r = R.Align(second);
            EXPECT_EQ(r.op, c.op) << second;
            EXPECT_EQ(r.oplen, (Int4)r.op.size());
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.score, c.score);
        }
    }
}

TEST(ComplexAln, InsertionInsideABlockCostsItsResidueScore)
{
    float respen[21] = {};
    respen[Code('G')] = -0.5f;   // 693 * -0.5 rounds to -346
    Int4 plain = 0;
    for (const float *rp : {(const float *)nullptr, (const float *)respen}) {
        for (bool second : {false, true}) {
            Repeat R;
            R.Model({"WC"}, 1, 1, nullptr, rp);
            R.Seq("WGC");
            const auto r = R.Align(second);
            EXPECT_EQ(r.op, "EMImE");
            EXPECT_EQ(r.start, 1);
            const Int4 want = 1000 + R.idp->M2I(1) + R.idp->I2I(1) + (rp ? -346 : 0);
            EXPECT_EQ(r.score, want);
            if (!rp) plain = r.score;
        }
    }
    EXPECT_LT(plain, 1000);
}

TEST(ComplexAln, SpacerTableBoundsAndLongestSpacerWinsTies)
{
    const char *range = "-P100..1100,20..120/0..0:500,40..400+i0..2";
    const char *none = "-P100..1100,20..120/0..0:500,40..400";
    const struct { const char *opt, *seq, *op; Int4 start, score; } cases[] = {
        // Block 1 fits at 1 and 2 equally; the spacer of two residues wins.
        {range, "WWAW", "EMiiME", 1, 2000},
        {range, "WAAW", "EMiiME", 1, 2000},
        {none, "WAAAW", "EMiiiME", 1, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " " + c.seq);
        for (bool second : {false, true}) {
            Repeat R;
            R.Model({"W"}, 2, 2, c.opt, nullptr, 1000, -500);
            R.Seq(c.seq);
            const auto r = R.Align(second);
            EXPECT_EQ(r.op, c.op) << second;
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.score, c.score);
        }
    }
    // Three residues apart is beyond the table: the copies cannot both match.
    Repeat R;
    R.Model({"W"}, 2, 2, range, nullptr, 1000, -500);
    ASSERT_NE(R.idp->Spacer(1), nullptr);
    R.Seq("WAAAW");
    const auto r0 = R.Align(false), r1 = R.Align(true);
    EXPECT_LT(r0.score, 2000);
    EXPECT_EQ(r0.score, r1.score);
}

TEST(ComplexAln, TracebackAtPositionZeroTakesTheDeletionPath)
{
    // A residue scoring well as an insertion (h = +347) after a deleted first
    // column: the path reaches position 0 in the insertion state, where all
    // three states hold the deletion value; the trace must not step below 0.
    float respen[21] = {};
    respen[Code('G')] = 0.5f;
    for (bool second : {false, true}) {
        Repeat R;
        R.Model({"WC"}, 1, 1, nullptr, respen, 500, -2000);
        R.Seq("GC");
        const auto r = R.Align(second);
        EXPECT_EQ(r.op, "EDImE");
        EXPECT_EQ(r.start, 1);
        EXPECT_EQ(r.score, 500 + R.idp->M2D(1) + R.idp->D2D(1) + R.idp->I2I(1) + 347);
    }
}

TEST(ComplexAlnDeathTest, MoreRepeatsThanTheModelAllows)
{
    Repeat R;
    R.Model({"WC"}, 1, 2, nullptr, nullptr);
    R.Seq("WCWC");
    EXPECT_DEATH(R.Align(false), "Rpts <= idp->MaxRpts\\(\\)");
    EXPECT_DEATH(R.Align(true), "Rpts <= idp->MaxRpts\\(\\)");
}

//==================== Random models ====================

namespace {

// The score of an operation string under the recurrences of the second
// version: a residue on a column scores its row; a deletion opens with c+d
// after a residue (and at a block's first column before any residue) and
// extends with d; an insertion after column j opens with e_j and extends with
// f_j (+ the residue score inside a block); 'i' at a block's last column does
// not count f_j. Fails the test on a step the recurrences cannot take.
LL Rescore(Repeat &R, const std::string &op, Int4 start, bool *ok)
{
    const idp_typ *idp = R.idp.get();
    std::vector<const Int4 *> row(1, nullptr);
    std::vector<bool> first(1, false), last(1, false);
    for (size_t b = 1; b < R.M.size(); b++) {
        for (Int4 k = 1; k <= R.M[b]->K; k++) {
            row.push_back(R.M[b]->score[k]);
            first.push_back(k == 1);
            last.push_back(k == R.M[b]->K);
        }
    }
    const Int4 L = (Int4)row.size() - 1;
    std::unique_ptr<Int4, void (*)(void *)> h(
        idp->ResPen() ? idp->InsertPenalties(R.seq, R.len, 0) : nullptr, FreeZ);
    LL total = 0;
    Int4 j = 0, i = start - 1;
    char prev = 'S';
    *ok = false;
    if (op.size() < 3 || op.front() != 'E' || op.back() != 'E') return 0;
    for (size_t k = 1; k + 1 < op.size(); k++) {
        const char ch = op[k];
        if (ch == 'M' || ch == 'm') {
            if (++j > L || ++i > R.len) return 0;
            total += row[j][R.seq[i]];
            prev = 'M';
        } else if (ch == 'D' || ch == 'd') {
            if (++j > L) return 0;
            const LL c = idp->M2D(j), d = idp->D2D(j);
            if (j == 1 || prev == 'M') total += c + d;
            else if (prev == 'D') total += d + ((i == 0 && first[j]) ? c : 0);
            else return 0;
            prev = 'D';
        } else if (ch == 'I' || ch == 'i') {
            if (j < 1 || ++i > R.len) return 0;
            if (prev == 'M') total += idp->M2I(j);
            else if (prev == 'D' && i != 1) return 0;
            if (ch == 'I') total += idp->I2I(j) + ((h && !last[j]) ? h.get()[i] : 0);
            else if (!last[j]) return 0;
            prev = 'I';
        } else {
            return 0;
        }
    }
    *ok = (j == L);
    return total;
}

}  // namespace

TEST(ComplexAlnRandom, SecondVersionRescoresAndBothScoresAgree)
{
    std::mt19937 rng(3105);
    auto draw = [&](Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); };
    Int4 inner_ins = 0, between = 0;
    for (Int4 trial = 0; trial < 500; trial++) {
        SCOPED_TRACE(trial);
        const Int4 nblk = draw(1, 3), rows = draw(1, 3), rpts = draw(1, rows);
        // Half the models charge a fixed score for residues between blocks,
        // which only the second version takes out of its score.
        const bool fixed = nblk > 1 && draw(0, 1) == 1;
        std::vector<UInt2> lens(1, 0);
        Int4 length = 0;
        for (Int4 b = 1; b <= nblk; b++) {
            lens.push_back((UInt2)draw(1, 4));
            length += lens.back();
        }
        std::vector<double> coil(length + 1);
        for (auto &x : coil) x = draw(0, 100) / 100.0;
        float respen[21];
        for (auto &x : respen) x = draw(-60, 20) / 100.0f;
        const bool with_res = draw(0, 1) == 1;
        Repeat R;
        // Insertion and deletion opens high enough for any coil value.
        R.idp.reset(new idp_typ(fixed ? "-P600..1100,20..120/0..0:700,40..400+i150"
                                      : "-P600..1100,20..120/0..0:700,40..400",
                                draw(0, 1) ? 'S' : 0, coil.data(), (UInt2)length, (UInt2)rows,
                                20, with_res ? respen : nullptr, (UInt2)nblk, lens.data()));
        R.Rpts = rpts;
        static const double freq[21] = {0.0};
        for (Int4 r = 0; r < rpts; r++) {
            for (Int4 b = 1; b <= nblk; b++) {
                smatrix_type *S = MkSMatrix(lens[b], freq, Protein(), 2.0);
                for (Int4 k = 1; k <= S->K; k++)
                    for (Int4 c = 0; c <= 20; c++) SetSMatrix(c, k, draw(-2000, 1500), S);
                R.M.push_back(S);
            }
        }
        std::string s;
        for (Int4 i = draw(1, 12); i > 0; i--) s += AMINO_ACIDS[draw(1, 20)];
        R.Seq(s);

        const auto r0 = R.Align(false), r1 = R.Align(true);
        bool ok = false;
        EXPECT_EQ(Rescore(R, r1.op, r1.start, &ok), r1.score) << r1.op;
        EXPECT_TRUE(ok) << r1.op;
        if (!fixed) {
            EXPECT_EQ(r0.score, r1.score);
        }
        for (const auto &r : {r0, r1}) {
            // Every column once; the residues from start on, each once.
            Int4 cols = 0, res = 0;
            for (char ch : r.op) {
                cols += (ch == 'M' || ch == 'm' || ch == 'D' || ch == 'd');
                res += (ch == 'M' || ch == 'm' || ch == 'I' || ch == 'i');
            }
            EXPECT_EQ(cols, length * rpts) << r.op;
            EXPECT_EQ(r.oplen, (Int4)r.op.size());
            EXPECT_GE(r.start, 1);
            EXPECT_LE(r.start - 1 + res, R.len) << r.op;
        }
        inner_ins += r1.op.find('I') != std::string::npos;
        between += r1.op.find('i') != std::string::npos;
    }
    EXPECT_GT(inner_ins, 20);
    EXPECT_GT(between, 20);
}
