// Tests of the ungapped placement of a sequence on a chain of block matrices:
// hand-worked placements and a comparison of every member with exhaustive
// enumeration of placements on random chains.
#include "scoring/align_smx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/sequence.h"
#include "scoring/tests/ungapped_chain_test_support.h"

namespace {

using namespace ungapped_chain;

//==================== Plain reference: every placement ====================

const Int4 kMarker = 777;   // sites untouched by an impossible placement

// Block score with positions outside 1..len read as code 0.
Int4 RefBlock(const Chain &C, Int4 b, Int4 p, BooLean local)
{
    // Sums the block's columns against the residues from p on. In local mode it takes the best run
    // of consecutive columns, or 0 when every run is negative. Example: column scores 3, -5, 4
    // give 2 globally and 4 locally.
    const smatrix_type *S = C.M[b];
    std::vector<Int4> v;
    for (Int4 j = 1; j <= S->K; j++) {
        Int4 q = p + j - 1;
        v.push_back(S->score[j][(q < 1 || q > C.len) ? 0 : C.seq[q]]);
    }
    if (!local) {
        Int4 t = 0;
        for (Int4 x : v) t += x;
        return t;
    }
    Int4 best = 0;
    for (size_t a = 0; a < v.size(); a++) {
        Int4 s = 0;
        for (size_t e = a; e < v.size(); e++) best = std::max(best, s += v[e]);
    }
    return best;
}

// Best of all placements: total first, then the earliest last block, then
// the latest start of each earlier block from the end backwards.
struct Best {
    long long total = LLONG_MIN;
    std::vector<Int4> sites;
    void Offer(long long t, const std::vector<Int4> &s)
    {
        // A lower total loses. On an equal total a later last block loses; with the same last
        // block, the first differing earlier block, checked from block n-1 down, must not be
        // earlier. Example: equal placements (1,4) and (3,4) keep (3,4).
        if (t < total) return;
        if (t == total) {
            Int4 n = (Int4)s.size() - 1;
            if (s[n] > sites[n]) return;
            if (s[n] == sites[n]) {
                for (Int4 b = n - 1; b >= 1; b--) {
                    if (s[b] != sites[b]) {
                        if (s[b] < sites[b]) return;
                        break;
                    }
                }
            }
        }
        total = t;
        sites = s;
    }
};

// score(b, p) is the block score; spacing(b, d, s) the spacing score of
// block b (b >= 2: d residues after block b-1; b = 1: start s) or false.
void Enumerate(const Chain &C, const signed char *ovl, const std::function<long long(Int4, Int4)> &score,
               const std::function<bool(Int4, Int4, Int4, long long &)> &spacing, Best &best)
{
    // budget[b] is how far block b pushes the next block's earliest start: its width less its
    // overlap. An overlap of K or more lets the next block start at or before this one.
    const Int4 n = C.nblks();
    Int4 budget_after = 0;
    std::vector<Int4> budget(n + 1), last(n + 1);
    for (Int4 b = 1; b <= n; b++) budget[b] = C.M[b]->K - (ovl ? ovl[b] : 0);
    // last[b] is the latest start of block b that still leaves room for blocks b..n. Widths 2 and
    // 1 on three residues give last[2] = 3 and last[1] = 1, the one placement. An overlap on the
    // last block lets it hang past residue len.
    for (Int4 b = n; b >= 1; b--) {
        budget_after += budget[b];
        last[b] = C.len + 1 - budget_after;
    }
    // A sequence too short for the budgets leaves best at LLONG_MIN, which Check reads as no
    // placement.
    if (C.len < budget_after) return;
    std::vector<Int4> s(n + 1, 0);
    std::function<void(Int4, Int4, long long)> rec = [&](Int4 b, Int4 from, long long tot) {
        if (b > n) {
            best.Offer(tot, s);
            return;
        }
        for (Int4 p = from; p <= last[b]; p++) {
            long long sp = 0;
            // d counts the residues between the previous block's end and this start; with overlaps
            // it is negative.
            Int4 d = (b == 1) ? 0 : p - s[b - 1] - C.M[b - 1]->K;
            if (!spacing(b, d, p, sp)) continue;
            s[b] = p;
            // The next block may start no earlier than p plus this block's budget.
            rec(b + 1, p + budget[b], tot + sp + score(b, p));
        }
    };
    // Block 1 may start ovl[0] positions before residue 1; a negative ovl[0] pushes its earliest
    // start past residue 1.
    rec(1, 1 - (ovl ? ovl[0] : 0), 0);
}

// Spacing rule of the table members.
std::function<bool(Int4, Int4, Int4, long long &)> TableSpacing(Int4 **table, const signed char *ovl)
{
    // table[b-1] is the row for block b; its entries run up to SMATRIX_END.
    return [table, ovl](Int4 b, Int4 d, Int4 p, long long &sp) {
        const Int4 *t = table[b - 1];
        Int4 n = 0;
        while (t[n] != SMATRIX_END) n++;
        // Between blocks, the entry for spacing d is used, and an overlap (negative d) takes entry
        // 0; a spacing beyond the row's end rules the placement out.
        if (b >= 2) {
            Int4 k = std::max(d, 0);
            if (k >= n) return false;
            sp = t[k];
            return true;
        }
        // Before block 1: the best entry over spacings -ovl[0] .. p-1.
        bool any = false;
        // dd is clamped at 0 as well. An empty row, or a start with no allowed spacing, rules the
        // placement out. Example: row {0, -1, -3} with p = 3 and no overlap tries spacings 0, 1, 2
        // and takes 0.
        for (Int4 dd = -(ovl ? ovl[0] : 0); dd <= p - 1; dd++) {
            Int4 k = std::max(dd, 0);
            if (k >= n) break;
            if (!any || t[k] > sp) sp = t[k];
            any = true;
        }
        return any;
    };
}

// Spacing for the members without a table: any distance, at no cost.
bool FreeSpacing(Int4, Int4, Int4, long long &sp)
{
    sp = 0;
    return true;
}

// A caller's block score on rows: only the first column counts, twice.
Int4 FirstColTwice(const unsigned char *res, Int4, Int4 **rows) { return 2 * rows[1][res[1]]; }
// A caller's block score on the matrix: the last column alone.
Int4 LastColOnly(const unsigned char *seq, Int4 p, const smatrix_type *M)
{
    // Reads seq directly at the block's last position. Outside 1..len, the reference's code 0
    // stands for the sequence's guard bytes there.
    return M->score[M->K][seq[p + M->K - 1]];
}

void ExpectSites(const Int4 *got, const std::vector<Int4> &want, Int4 n)
{
    for (Int4 b = 1; b <= n; b++) EXPECT_EQ(got[b], want[b]) << "block " << b;
}

}  // namespace

//==================== Hand-worked placements ====================

TEST(AlignSMatrices, ExactLengthGivesTheOnePlacement)
{
    Chain C;
    C.Add(Block("AB"));
    C.Add(Block("C"));
    C.Seq("ABB");
    // sites[0] is not a block; kMarker shows whether a site was written.
    Int4 sites[3] = {0, kMarker, kMarker};
    EXPECT_EQ(AlignSMatrices(C.len, C.seq, 2, C.mats(), sites), 5 + 5 - 2);
    EXPECT_EQ(sites[1], 1);
    EXPECT_EQ(sites[2], 3);
    EXPECT_EQ(AlignSMatrices(C.len, C.seq, 2, C.mats(), nullptr), 8);
}

// Calls member m (0..11) of the ungapped family.
static Int4 Member(Int4 m, Chain &C, Int4 *sites, Int4 **table, const signed char *ovl)
{
    const Int4 n = C.nblks(), len = C.len;
    const unsigned char *q = C.seq;
    smatrix_type **M = C.mats();
    // Members 0..3 take neither table nor overlaps, and member 3 takes no sites; each argument is
    // passed only to members that accept it.
    switch (m) {
    case 0: return AlignSMatrices(len, q, n, M, sites);
    case 1: return LocalAlignSMatrices(len, q, n, M, sites);
    case 2: return FuncAlignSMatrices(len, q, n, M, sites, FirstColTwice);
    case 3: return ScoreAlignSMatrices(len, q, n, M, ScoreRowsSMatrix);
    case 4: return OverlapAlignSMatrices(len, q, n, ovl, M, sites);
    case 5: return SpacedAlignSMatrices(len, q, n, M, sites, table);
    case 6: return SpacedLocalAlignSMatrices(len, q, n, M, sites, table);
    case 7: return SpacedFuncAlignSMatrices(len, q, n, M, sites, table, LastColOnly);
    case 8: return SpacedOverlapAlignSMatrices(len, q, n, M, sites, table, ovl);
    case 9: return SpacedOverlapFuncAlignSMatrices(len, q, n, M, sites, table, ovl, LastColOnly);
    case 10: return EndAnchoredAlignSMatrices(len, q, n, M, sites, table, ovl);
    default: return EndAnchoredFuncAlignSMatrices(len, q, n, M, sites, table, ovl, LastColOnly);
    }
}

TEST(AlignSMatrices, NoRoomGivesTheSentinelAndLeavesSites)
{
    // One residue short of the chain; then room for the blocks but not for
    // the leading gap a negative ovl[0] asks for.
    const struct { const char *seq; signed char o0; } cases[] = {{"AB", 0}, {"ABB", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        Chain C;
        C.Add(Block("AB"));
        C.Add(Block("C"));
        C.Seq(c.seq);
        Int4 row[] = {0, 0, 0, SMATRIX_END};
        Int4 *table[] = {row, row};
        signed char ovl[] = {c.o0, 0, 0};
        for (Int4 m = 0; m < 12; m++) {
            // With a nonzero ovl[0], only member 4 and members 8..11 take overlaps; the rest are
            // skipped.
            if (c.o0 != 0 && m != 4 && m < 8) continue;   // members without ovl
            SCOPED_TRACE(m);
            Int4 sites[3] = {0, kMarker, kMarker};
            EXPECT_EQ(Member(m, C, sites, table, ovl), NO_PLACEMENT_SMX);
            EXPECT_EQ(sites[1], kMarker);
            EXPECT_EQ(sites[2], kMarker);
        }
    }
}

TEST(AlignSMatrices, RealTotalsAreNeverTheSentinel)
{
    // A total of exactly -32768 is a placement; a total below the Int4 range
    // is clamped one above the sentinel.
    const struct { Int4 score, nblks, want; } cases[] = {
        {-32768, 1, -32768},
        {-16384, 2, -32768},
        {INT32_MIN + 1, 2, INT32_MIN + 1},
        {INT32_MIN / 2, 3, INT32_MIN + 1},   // blocks 1..2 alone total INT32_MIN
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.score);
        Chain C;
        // Each block is one column scoring c.score on A and 0 elsewhere. On an all-A sequence the
        // only placement puts block b at b, with total nblks * score before clamping; two blocks
        // of -16384 total exactly -32768.
        for (Int4 b = 1; b <= c.nblks; b++) C.Add({{0, c.score, 0, 0}});
        C.Seq(std::string(c.nblks, 'A'));
        Int4 row[] = {0, SMATRIX_END};
        // A row holding only entry 0 permits only adjacent blocks, at no cost.
        Int4 *table[] = {row, row, row};
        signed char ovl[] = {0, 0, 0, 0};
        for (Int4 m : {0, 3, 4, 5, 8, 10}) {   // members that score the whole block
            SCOPED_TRACE(m);
            Int4 sites[4] = {0, kMarker, kMarker, kMarker};
            EXPECT_EQ(Member(m, C, sites, table, ovl), c.want);
            // Member 3 returns only the total, so it has no sites to check.
            if (m == 3) continue;
            for (Int4 b = 1; b <= c.nblks; b++) EXPECT_EQ(sites[b], b);
            // The call without sites must return the same total.
            EXPECT_EQ(Member(m, C, nullptr, table, ovl), c.want);
        }
    }
}

TEST(AlignSMatrices, TiesTakeEarliestLastBlockAndLatestEarlierBlocks)
{
    // Block 1 "A" fits at 1 and 3, block 2 "C" at 4 and 6: every placement
    // with both on their letter scores 10.
    Chain C;
    C.Add(Block("A"));
    C.Add(Block("C"));
    C.Seq("ABACBC");
    // Placements (1,4), (1,6), (3,4) and (3,6) all total 10. Block 2 takes 4, the earliest, and
    // then block 1 takes 3, the latest.
    Int4 sites[3] = {0, 0, 0};
    EXPECT_EQ(AlignSMatrices(C.len, C.seq, 2, C.mats(), sites), 10);
    EXPECT_EQ(sites[1], 3);
    EXPECT_EQ(sites[2], 4);
}

TEST(SpacedAlignSMatrices, TableScoresSpacingAndBlockedRowIsImpossible)
{
    Chain C;
    C.Add(Block("A"));
    C.Add(Block("C"));
    C.Seq("ABACBC");
    Int4 t0[] = {0, -32768};              // before block 1: entry 0 only
    Int4 t1[] = {-1, -3, -32768};         // block 2 right after (0) or one apart (1)
    Int4 *table[] = {t0, t1};
    Int4 sites[3] = {0, 0, 0};
    // Block 1 at 3, block 2 at 4: 5 + 5 + t1[0].
    EXPECT_EQ(SpacedAlignSMatrices(C.len, C.seq, 2, C.mats(), sites, table), 9);
    EXPECT_EQ(sites[1], 3);
    EXPECT_EQ(sites[2], 4);
    // An empty row allows no spacing, so block 2 has nowhere to go.
    Int4 blocked[] = {-32768};
    Int4 *table2[] = {t0, blocked};
    sites[1] = sites[2] = kMarker;
    EXPECT_EQ(SpacedAlignSMatrices(C.len, C.seq, 2, C.mats(), sites, table2), NO_PLACEMENT_SMX);
    EXPECT_EQ(sites[1], kMarker);
}

TEST(OverlapAlignSMatrices, OverhangBeforeResidueOneScoresCodeZero)
{
    // Block "XXA" with X scoring 3: hanging two positions before residue 1
    // puts its last column on residue 1.
    Chain C;
    C.Add({{3, -2, -2, -2}, {3, -2, -2, -2}, {0, 5, -2, -2}});
    C.Seq("ABB");
    signed char ovl[] = {2, 0};
    Int4 sites[2] = {0, 0};
    // Start -1 puts the X columns on positions -1 and 0, read as code 0 (3 + 3), and the A column
    // on residue 1 (5): 11.
    EXPECT_EQ(OverlapAlignSMatrices(C.len, C.seq, 1, ovl, C.mats(), sites), 11);
    EXPECT_EQ(sites[1], -1);
    Int4 t0[] = {0, -32768};
    Int4 *table[] = {t0};
    // The same placement with a table row of entry 0 alone, which costs nothing before block 1.
    EXPECT_EQ(SpacedOverlapAlignSMatrices(C.len, C.seq, 1, C.mats(), sites, table, ovl), 11);
    EXPECT_EQ(sites[1], -1);
}

TEST(EndAnchoredAlignSMatrices, LastBlockOnlyAtAnchor)
{
    Chain C;
    C.Add(Block("A"));
    C.Add(Block("C"));
    C.Seq("ACBB");
    Int4 t[] = {0, 0, 0, 0, 0, -32768};
    Int4 *table[] = {t, t};
    signed char ovl[] = {0, 0, 0};
    Int4 sites[3] = {0, 0, 0};
    // Anchor = 4 - 1 + 1 = 4: block 2 on the last B (-2), block 1 on A.
    EXPECT_EQ(EndAnchoredAlignSMatrices(C.len, C.seq, 2, C.mats(), sites, table, ovl), 3);
    EXPECT_EQ(sites[1], 1);
    EXPECT_EQ(sites[2], 4);
    // Without the anchor, block 2 goes on the C at 2: 5 + 5 = 10.
    EXPECT_EQ(SpacedOverlapAlignSMatrices(C.len, C.seq, 2, C.mats(), sites, table, ovl), 10);
    EXPECT_EQ(sites[2], 2);
}

//==================== Random chains against every placement ====================

class UngappedRandom : public ::testing::Test {
  protected:
    std::mt19937 rng{20240611};
    Int4 Draw(Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); }
    // Random chain of 1..3 blocks of 1..3 columns, scores in -4..4 (many ties).
    void Make(Chain &C)
    {
        Int4 n = Draw(1, 3);
        for (Int4 b = 1; b <= n; b++) {
            std::vector<std::vector<Int4>> rows(Draw(1, 3), std::vector<Int4>(4));
            for (auto &r : rows)
                for (auto &x : r) x = Draw(-4, 4);
            C.Add(rows);
        }
        std::string s;
        for (Int4 i = Draw(1, 11); i > 0; i--) s += "XABC"[Draw(0, 3)];
        C.Seq(s);
    }
    // Overlaps mostly below the block length; now and then one of K_b or
    // more, so that the next block may start before this one. ovl[0]
    // sometimes reaches past the sequence's guard bytes.
    std::vector<signed char> Ovl(const Chain &C)
    {
        Int4 n = C.nblks();
        std::vector<signed char> o(n + 1);
        o[0] = (signed char)(Draw(0, 5) == 0 ? 25 : Draw(0, 2));
        for (Int4 b = 1; b <= n; b++) {
            const Int4 K = C.M[b]->K;
            o[b] = (signed char)(Draw(0, 5) == 0 ? K + Draw(0, 2) : Draw(0, K - 1));
        }
        return o;
    }
    // Rows of 1..4 entries in -3..1, each ending with SMATRIX_END.
    std::vector<std::vector<Int4>> Table(Int4 n)
    {
        std::vector<std::vector<Int4>> t(n);
        for (auto &row : t) {
            for (Int4 k = Draw(1, 4); k > 0; k--) row.push_back(Draw(-3, 1));
            // One row in sixteen keeps only the sentinel, which rules out every spacing for its
            // block.
            if (Draw(0, 15) == 0) row.clear();
            row.push_back(SMATRIX_END);
        }
        return t;
    }
    void Check(Int4 got, const Int4 *sites, const Best &want, Int4 n)
    {
        // When no placement is expected, the member must return NO_PLACEMENT_SMX and leave every
        // site at kMarker.
        if (want.total == LLONG_MIN) {
            EXPECT_EQ(got, NO_PLACEMENT_SMX);
            for (Int4 b = 1; b <= n; b++) EXPECT_EQ(sites[b], kMarker);
            return;
        }
        EXPECT_EQ(got, want.total);
        ExpectSites(sites, want.sites, n);
    }
};

TEST_F(UngappedRandom, CarryMembersMatchEnumeration)
{
    for (Int4 trial = 0; trial < 400; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        Make(C);
        const Int4 n = C.nblks();
        std::vector<signed char> ovl = Ovl(C);
        // Forms 0..3 are global, local, the caller's first-column function, and overlaps; only
        // form 3 passes ovl.
        for (Int4 form = 0; form < 4; form++) {
            SCOPED_TRACE(form);
            const signed char *o = (form == 3) ? ovl.data() : nullptr;
            auto score = [&](Int4 b, Int4 p) -> long long {
                // Form 2 mirrors FirstColTwice: twice the first column's score on residue p, with
                // code 0 outside the sequence.
                if (form == 2) {
                    Int4 q = p;
                    return 2 * C.M[b]->score[1][(q < 1 || q > C.len) ? 0 : C.seq[q]];
                }
                return RefBlock(C, b, p, form == 1);
            };
            Best want;
            Enumerate(C, o, score, FreeSpacing, want);
            std::vector<Int4> sites(n + 1, kMarker);
            Int4 got = 0, plain = 0;
            switch (form) {
            case 0:
                got = AlignSMatrices(C.len, C.seq, n, C.mats(), sites.data());
                plain = AlignSMatrices(C.len, C.seq, n, C.mats(), nullptr);
                break;
            case 1:
                got = LocalAlignSMatrices(C.len, C.seq, n, C.mats(), sites.data());
                plain = LocalAlignSMatrices(C.len, C.seq, n, C.mats(), nullptr);
                break;
            case 2:
                got = FuncAlignSMatrices(C.len, C.seq, n, C.mats(), sites.data(), FirstColTwice);
                plain = ScoreAlignSMatrices(C.len, C.seq, n, C.mats(), FirstColTwice);
                break;
            default:
                got = OverlapAlignSMatrices(C.len, C.seq, n, o, C.mats(), sites.data());
                plain = OverlapAlignSMatrices(C.len, C.seq, n, o, C.mats(), nullptr);
                break;
            }
            Check(got, sites.data(), want, n);
            // The call without sites, or the score-only call for form 2, must give the same total.
            EXPECT_EQ(plain, got);
        }
    }
}

TEST_F(UngappedRandom, TableMembersMatchEnumeration)
{
    for (Int4 trial = 0; trial < 400; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        Make(C);
        const Int4 n = C.nblks();
        std::vector<signed char> ovl = Ovl(C);
        std::vector<std::vector<Int4>> rows = Table(n);
        std::vector<Int4 *> table;
        for (auto &r : rows) table.push_back(r.data());
        // Start of the last block that the end-anchored members require. With 6 residues, a last
        // block of width 2, ovl[n] = 1 and ovl[n-1] = 0, it is 6 - 2 + 1 + 1 = 6. For one block,
        // ovl[n-1] is ovl[0].
        const Int4 anchor = C.len - C.M[n]->K + 1 + ovl[n] - ovl[n - 1];
        // Forms 0..2 are spaced (global, local, last-column function), 3 and 4 add overlaps to
        // forms 0 and 2, and 5 and 6 are end-anchored without and with the function.
        for (Int4 form = 0; form < 7; form++) {
            SCOPED_TRACE(form);
            const bool with_ovl = form >= 3;
            const bool anchored = form >= 5;
            const bool local = form == 1;
            const bool own_fn = form == 2 || form == 4 || form == 6;
            const signed char *o = with_ovl ? ovl.data() : nullptr;
            auto score = [&](Int4 b, Int4 p) -> long long {
                // A last block away from the anchor is scored -9999, so with these small scores it
                // loses to any placement at the anchor.
                if (anchored && b == n && p != anchor) return -9999;
                // The forms with the caller's function mirror LastColOnly, with code 0 outside
                // 1..len.
                if (own_fn) {
                    Int4 q = p + C.M[b]->K - 1;
                    return C.M[b]->score[C.M[b]->K][(q < 1 || q > C.len) ? 0 : C.seq[q]];
                }
                return RefBlock(C, b, p, local);
            };
            Best want;
            Enumerate(C, o, score, TableSpacing(table.data(), o), want);
            std::vector<Int4> sites(n + 1, kMarker);
            Int4 got = 0;
            Int4 **t = table.data();
            smatrix_type **M = C.mats();
            switch (form) {
            case 0: got = SpacedAlignSMatrices(C.len, C.seq, n, M, sites.data(), t); break;
            case 1: got = SpacedLocalAlignSMatrices(C.len, C.seq, n, M, sites.data(), t); break;
            case 2:
                got = SpacedFuncAlignSMatrices(C.len, C.seq, n, M, sites.data(), t, LastColOnly);
                break;
            case 3: got = SpacedOverlapAlignSMatrices(C.len, C.seq, n, M, sites.data(), t, o); break;
            case 4:
                got = SpacedOverlapFuncAlignSMatrices(C.len, C.seq, n, M, sites.data(), t, o,
                                                      LastColOnly);
                break;
            case 5: got = EndAnchoredAlignSMatrices(C.len, C.seq, n, M, sites.data(), t, o); break;
            default:
                got = EndAnchoredFuncAlignSMatrices(C.len, C.seq, n, M, sites.data(), t, o,
                                                    LastColOnly);
                break;
            }
            Check(got, sites.data(), want, n);
        }
    }
}

TEST_F(UngappedRandom, OverhangsOf127ReadOnlyZeros)
{
    // The sequence lies in a field of code 3 beyond its 20 guard bytes, and
    // code 3 scores apart from code 0 in every column: any read past the
    // guards shows in the total.
    const struct { signed char o0, o1, o2; } shapes[] = {
        {127, 0, 0}, {0, 0, 127}, {127, 127, 127}, {0, 127, 0}, {127, 127, 0},
    };
    for (Int4 trial = 0; trial < 40; trial++) {
        const auto &sh = shapes[trial % 5];
        SCOPED_TRACE(trial);
        Chain C;
        const Int4 n = Draw(1, 2);
        for (Int4 b = 1; b <= n; b++) {
            std::vector<std::vector<Int4>> rows(Draw(1, 3), std::vector<Int4>(4));
            for (auto &r : rows) {
                // Codes 0..2 draw scores in -4..4 while code 3 scores -60 in every column, so any
                // read of code 3 changes the total; the sequence itself uses only codes 0..2.
                for (Int4 x = 0; x < 3; x++) r[x] = Draw(-4, 4);
                r[3] = -60;
            }
            C.Add(rows);
        }
        std::string q;
        for (Int4 i = Draw(1, 6); i > 0; i--) q += "XAB"[Draw(0, 2)];
        C.Seq(q);
        C.InField();
        std::vector<signed char> ovl(n + 1, 0);
        ovl[0] = sh.o0;
        if (n == 2) ovl[1] = sh.o1;
        // For one block, ovl[1] is the last block's overlap and takes o2; for two blocks, ovl[1]
        // gets o1 and ovl[2] gets o2.
        ovl[n] = std::max(ovl[n], sh.o2);
        std::vector<std::vector<Int4>> rows = Table(n);
        std::vector<Int4 *> table;
        for (auto &r : rows) table.push_back(r.data());
        const Int4 anchor = C.len - C.M[n]->K + 1 + ovl[n] - ovl[n - 1];
        // Only the overlap members run here; member 4 takes no table, so its reference uses free
        // spacing.
        for (Int4 m : {4, 8, 9, 10}) {
            SCOPED_TRACE(m);
            const signed char *o = ovl.data();
            auto score = [&](Int4 b, Int4 p) -> long long {
                // Member 10 is end-anchored and member 9 scores the last column alone, as in the
                // table test.
                if (m == 10 && b == n && p != anchor) return -9999;
                if (m == 9) {
                    Int4 q2 = p + C.M[b]->K - 1;
                    return C.M[b]->score[C.M[b]->K][(q2 < 1 || q2 > C.len) ? 0 : C.seq[q2]];
                }
                return RefBlock(C, b, p, FALSE);
            };
            Best want;
            if (m == 4) Enumerate(C, o, score, FreeSpacing, want);
            else Enumerate(C, o, score, TableSpacing(table.data(), o), want);
            std::vector<Int4> sites(n + 1, kMarker);
            Check(Member(m, C, sites.data(), table.data(), o), sites.data(), want, n);
        }
    }
}
