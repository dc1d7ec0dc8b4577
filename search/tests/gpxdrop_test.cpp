// Tests of the gapped X-drop extension: both one-direction kernels against a
// plain three-state affine DP on random pairs, hand-worked cases of the
// band and tie rules, the two-sided alignment (seed rules, PSSM rows, the
// traced alignment rescored), edit scripts and blocks, the state chain and
// the writer.
#include "search/gpxdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;

constexpr Int4 kNegInf = -1000000000;

struct GabDeleter {
    void operator()(gap_align_rec *g) const
    {
        if (g != nullptr) NilEditBlockGAB(g->edit_block);
        NilGapAlignGAB(g);
    }
};
using GabPtr = std::unique_ptr<gap_align_rec, GabDeleter>;

struct SapDeleter {
    void operator()(gseqalign *s) const { NilGSeqAlignList(s); }
};
using SapPtr = std::unique_ptr<gseqalign, SapDeleter>;

GabPtr MakeGab(Int4 open, Int4 extend, Int4 x_drop)
{
    GabPtr gab(MkGapAlignGAB(open, extend));
    gab->matrix = IntScoreMatrix(Protein());
    gab->x_drop = x_drop;
    return gab;
}

std::vector<unsigned char> Codes(const std::string &letters)
{
    std::vector<unsigned char> c;
    for (char ch : letters) c.push_back((unsigned char)AlphaCode(ch, Protein()));
    return c;
}

// Best score of a start-anchored alignment of a[0..M-1] and b[0..N-1] that
// ends on an aligned pair (0 when none scores above 0), by full matrices
// with pair, vertical (query residue against a gap) and horizontal states.
// Gaps open only from a pair or the start, except that a vertical gap may
// follow the leading horizontal gap.
Int4 ReferenceExtension(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                        Int4 open, Int4 extend)
{
    Int4 **S = IntScoreMatrix(Protein());
    const Int4 M = (Int4)a.size(), N = (Int4)b.size(), G = open + extend;
    std::vector<std::vector<Int4>> P(M + 1, std::vector<Int4>(N + 1, kNegInf)), V = P, H = P;
    P[0][0] = 0;
    for (Int4 j = 1; j <= N; j++) H[0][j] = -open - j * extend;
    Int4 best = 0;
    for (Int4 i = 1; i <= M; i++) {
        for (Int4 j = 0; j <= N; j++) {
            Int4 v = std::max(P[i - 1][j] - G, V[i - 1][j] - extend);
            if (i == 1 && j > 0) v = std::max(v, H[0][j] - G);
            V[i][j] = v;
            if (j == 0) continue;
            H[i][j] = std::max(P[i][j - 1] - G, H[i][j - 1] - extend);
            const Int4 from = std::max({P[i - 1][j - 1], V[i - 1][j - 1], H[i - 1][j - 1]});
            P[i][j] = from + S[a[i - 1]][b[j - 1]];
            best = std::max(best, P[i][j]);
        }
    }
    return best;
}

// Random residues; related pairs copy the first with substitutions and
// indels. X (code 0) takes part.
std::vector<unsigned char> RandomCodes(std::mt19937 &rng, Int4 n)
{
    std::vector<unsigned char> c(n);
    for (auto &x : c) x = (unsigned char)(rng() % 21);
    return c;
}

std::vector<unsigned char> Mutate(std::mt19937 &rng, const std::vector<unsigned char> &a)
{
    std::vector<unsigned char> b;
    for (unsigned char x : a) {
        const unsigned r = rng() % 20;
        if (r == 0) continue;                                   // deletion
        if (r == 1) b.push_back((unsigned char)(rng() % 21));   // insertion
        b.push_back(r < 5 ? (unsigned char)(rng() % 21) : x);
    }
    if (b.empty()) b.push_back(a[0]);
    return b;
}

// Score of the edit script of a one-direction extension, gaps paid as
// open + k * extend; declines are not expected here.
Int4 ScriptScore(const std::vector<Int4> &script, const std::vector<unsigned char> &a,
                 const std::vector<unsigned char> &b, Int4 open, Int4 extend, Int4 *ai, Int4 *bj)
{
    Int4 **S = IntScoreMatrix(Protein());
    Int4 score = 0;
    *ai = *bj = 0;
    for (Int4 e : script) {
        if (e == 0) score += S[a[(*ai)++]][b[(*bj)++]];
        else if (e < 0) score -= open - e * extend, *ai -= e;
        else score -= open + e * extend, *bj += e;
    }
    return score;
}

TEST(GapXDropExtension, MatchesReferenceDPAndNeverBeatsIt)
{
    std::mt19937 rng(26);
    const struct { Int4 open, extend; } costs[] = {{11, 1}, {10, 1}, {9, 2}};
    GabPtr gab = MakeGab(11, 1, 10000);
    for (const auto &c : costs) {
        for (Int4 trial = 0; trial < 300; trial++) {
            const auto a = RandomCodes(rng, 1 + rng() % 60);
            const auto b = trial % 2 ? Mutate(rng, a) : RandomCodes(rng, 1 + rng() % 60);
            const Int4 M = (Int4)a.size(), N = (Int4)b.size();
            const Int4 want = ReferenceExtension(a, b, c.open, c.extend);
            SCOPED_TRACE(::testing::Message() << c.open << "/" << c.extend << " trial " << trial);
            gab->gap_open = c.open;
            gab->gap_extend = c.extend;
            gab->x_drop = 10000;
            Int4 ai, bj, ti, tj;
            EXPECT_EQ(SemiGappedAlignGAB(a.data(), b.data(), M, N, &ai, &bj, FALSE, gab.get()), want);
            std::vector<Int4> script;
            EXPECT_EQ(AlignTracebackGAB(a.data(), b.data(), M, N, &ti, &tj, FALSE, gab.get(), script), want);
            EXPECT_EQ(ti, ai);
            EXPECT_EQ(tj, bj);
            Int4 si, sj;  // the script is a real alignment of that score and extent
            EXPECT_EQ(ScriptScore(script, a, b, c.open, c.extend, &si, &sj), want);
            EXPECT_EQ(si, ai);
            EXPECT_EQ(sj, bj);
            for (Int4 x = 5; x <= 40; x += 5) {
                gab->x_drop = x;
                const Int4 got = SemiGappedAlignGAB(a.data(), b.data(), M, N, &ai, &bj, FALSE, gab.get());
                EXPECT_LE(got, want) << "X = " << x;
                script.clear();
                EXPECT_EQ(AlignTracebackGAB(a.data(), b.data(), M, N, &ti, &tj, FALSE, gab.get(), script), got);
                EXPECT_EQ(ScriptScore(script, a, b, c.open, c.extend, &si, &sj), got) << "X = " << x;
                EXPECT_EQ(si, ai);
                EXPECT_EQ(sj, bj);
            }
        }
    }
}

TEST(GapXDropExtension, VerticalGapMayFollowTheLeadingHorizontalGap)
{
    const auto a = Codes(std::string(12, 'W') + std::string(20, 'A'));
    const auto b = Codes(std::string(12, 'P') + std::string(20, 'A'));
    EXPECT_EQ(ReferenceExtension(a, b, 11, 1), 34);
    GabPtr gab = MakeGab(11, 1, 10000);
    Int4 ai, bj;
    std::vector<Int4> script;
    EXPECT_EQ(AlignTracebackGAB(a.data(), b.data(), 32, 32, &ai, &bj, FALSE, gab.get(), script), 34);
    std::vector<Int4> want = {12, -12};
    want.insert(want.end(), 20, 0);
    EXPECT_EQ(script, want);
}

TEST(GapXDropExtension, HandWorkedCases)
{
    const struct {
        const char *a, *b;
        Int4 x_drop, score, a_used, b_used;
        std::vector<Int4> script;
    } cases[] = {
        // the A against a gap
        {"WWWWW", "AWWWWW", 10000, 43, 5, 6, {1, 0, 0, 0, 0, 0}},
        // X < G: row 0 sets column 1 only and adds no minus-infinity column,
        // so row 1 cannot reach column 2
        {"WWWWW", "AWWWWW", 5, 41, 5, 5, {0, 0, 0, 0, 0}},
        // the first best cell in row order ends the alignment
        {"WPDEW", "WWWWW", 10000, 11, 1, 1, {0}},
        {"PPP", "WWW", 10000, 0, 0, 0, {}},
        // a pair wins its tie with the vertical value (W/W, A/-, A/A, W/W, W/W)
        {"WAAWW", "WAWW", 10000, 25, 5, 4, {0, -1, 0, 0, 0}},
        {"W", "", 10000, 0, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " X=" + std::to_string(c.x_drop));
        const auto a = Codes(c.a), b = Codes(c.b);
        GabPtr gab = MakeGab(11, 1, c.x_drop);
        Int4 ai, bj;
        EXPECT_EQ(SemiGappedAlignGAB(a.data(), b.data(), (Int4)a.size(), (Int4)b.size(), &ai, &bj, FALSE,
                                     gab.get()),
                  c.score);
        EXPECT_EQ(ai, c.a_used);
        EXPECT_EQ(bj, c.b_used);
        std::vector<Int4> script;
        EXPECT_EQ(AlignTracebackGAB(a.data(), b.data(), (Int4)a.size(), (Int4)b.size(), &ai, &bj, FALSE,
                                    gab.get(), script),
                  c.score);
        EXPECT_EQ(script, c.script);
    }
}

// Score of a script under the recurrences' own transitions, declines
// included: a declined run costs gap_open + decline_cost per pair after a
// pair (and after a horizontal gap made at a band's end), gap_open +
// gap_extend + decline_cost at the start; gaps right after a declined run
// cost gap_extend per residue. Returns kNegInf for a step the recurrences
// cannot make.
Int4 ModelScriptScore(const std::vector<Int4> &script, const std::vector<unsigned char> &a,
                      const std::vector<unsigned char> &b, Int4 open, Int4 extend, Int4 decline,
                      Int4 *ai, Int4 *bj)
{
    Int4 **S = IntScoreMatrix(Protein());
    enum { Start, Pair, LeadH, Vert, Horiz, Dec } prev = Start;
    Int4 score = 0;
    *ai = *bj = 0;
    for (Int4 e : script) {
        if (e == 0) {
            score += S[a[(*ai)++]][b[(*bj)++]];
            prev = Pair;
        } else if (e == kMinIntGAB) {
            if (prev == Dec) score -= decline;
            else if (prev == Pair || prev == Horiz) score -= open + decline;
            else if (prev == Start || prev == LeadH) score -= open + extend + decline;
            else return kNegInf;
            (*ai)++, (*bj)++;
            prev = Dec;
        } else {
            const Int4 k = e < 0 ? -e : e;
            score -= (prev == Dec ? 0 : open) + k * extend;
            if (e < 0) *ai += k;
            else *bj += k;
            prev = e < 0 ? Vert : (prev == Start ? LeadH : Horiz);
        }
    }
    return score;
}

// Runs both kernels and checks that the traced script is a path of the
// returned score and extent under the recurrences' own transitions.
// One record serves every call, as in a search pass.
void CheckTracedPath(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, Int4 open,
                     Int4 extend, Int4 decline, Int4 x_drop)
{
    static GabPtr gab = MakeGab(11, 1, 0);
    const Int4 M = (Int4)a.size(), N = (Int4)b.size();
    gab->gap_open = open;
    gab->gap_extend = extend;
    gab->x_drop = x_drop;
    gab->decline_cost = decline;
    Int4 ai, bj, si, sj;
    std::vector<Int4> script;
    const Int4 score = AlignTracebackGAB(a.data(), b.data(), M, N, &ai, &bj, FALSE, gab.get(), script);
    EXPECT_EQ(SemiGappedAlignGAB(a.data(), b.data(), M, N, &si, &sj, FALSE, gab.get()), score);
    EXPECT_EQ(ModelScriptScore(script, a, b, open, extend, decline, &si, &sj), score);
    EXPECT_EQ(si, ai);
    EXPECT_EQ(sj, bj);
}

TEST(GapXDropExtension, TracedPathsAreRealPathsAtAnyDeclineCost)
{
    // Found by the sweep below: a dead cell's decline value, read again one
    // row late, skipped a query residue (the first two); a horizontal value
    // carried over dead cells without its extension fed the band's extension
    // (X < G) a value no path has, and the traceback left its rows (the last two).
    const struct {
        const char *a, *b;
        Int4 open, extend, decline, x_drop;
    } found[] = {
        {"VNGKAHSQIWQNGHKCVHDLGMLGYHCWSACITWHIF", "MQGFNCVNMRTEQTHVTTWANKEEWXTDSPPDSYRPKKHAKTDLKLRRNQLECCLGARW",
         1, 3, 0, 12},
        {"ARKQIFWHQRGKLMKITVASKNPSYYWFERPQLXTWTRVAPQRGINMERXNW", "ESLXQRKHLPSKCQCCSTXPDXYFYVTPPTICTAEKMQMSHTX",
         2, 3, 2, 8},
        {"IFEVNRHDFCXVWEXPVFRMYDYQDEQHCGVXCEFDSNWT", "NFAXVNEMHDFCXVWEXPVFRMYDYWDAGQHKGKKXCEFDSNCT", 6, 2, 0, 5},
        {"GLMPHHVKQXGDLDNMRFYGHIHTVRCFFLSESXEMIMPYPASWRDKMMNKCWIERW",
         "AYRMPHHYEKQWAEDMDNMIFYGHIVTRVRFFHLKSREMXDTPMFSWRDKMMNKCWIERRQ", 4, 1, 0, 3},
    };
    for (const auto &c : found) {
        SCOPED_TRACE(c.a);
        CheckTracedPath(Codes(c.a), Codes(c.b), c.open, c.extend, c.decline, c.x_drop);
    }
    std::mt19937 rng(2602);
    for (Int4 trial = 0; trial < 300; trial++) {
        const auto a = RandomCodes(rng, 1 + rng() % 60);
        const auto b = trial % 2 ? Mutate(rng, a) : RandomCodes(rng, 1 + rng() % 60);
        for (Int4 decline : {0, 2, 32767})
            for (Int4 x : {3, 5, 8, 12, 40, 10000}) {
                SCOPED_TRACE(::testing::Message() << "trial " << trial << " decline " << decline << " X " << x);
                CheckTracedPath(a, b, 1 + trial % 7, 1 + trial % 5, decline, x);
            }
    }
}

TEST(GapXDropExtension, TiesInTheTraceback)
{
    // PSSM rows by query position; the subject is A C D. Default scores are
    // -20 but for the entries listed.
    const Int4 A = AlphaCode('A', Protein()), C = AlphaCode('C', Protein()), D = AlphaCode('D', Protein());
    const struct {
        const char *what;
        std::vector<std::vector<Int4>> entries;  // {row, code, score}
        Int4 M, score;
        std::vector<Int4> script;
    } cases[] = {
        // At (2,2) the vertical value (b1/-, a1/b2, a2/-) ties the horizontal
        // one (a1/-, a2/b1, b2/-): the vertical is taken.
        {"vertical wins a tie with the horizontal", {{1, C, 20}, {2, A, 20}, {3, D, 20}}, 3, 16, {1, 0, -1, 0}},
        // At (2,1) opening a vertical gap from the pair a2/b1 (after a1/-)
        // ties extending the one from a1/b1: the extension is kept.
        {"a gap opens only when strictly better", {{1, A, 10}, {2, A, 21}, {4, C, 30}}, 4, 27, {0, -2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<Int4>> pssm(c.M + 1, std::vector<Int4>(22, -20));
        for (const auto &e : c.entries) pssm[e[0]][e[1]] = e[2];
        std::vector<Int4 *> rows;
        for (auto &r : pssm) rows.push_back(r.data());
        GabPtr gab = MakeGab(11, 1, 10000);
        gab->pssm = rows.data();
        gab->position_based = 1;
        const std::vector<unsigned char> a(c.M, 0), b = Codes("ACD");
        Int4 ai, bj;
        std::vector<Int4> script;
        EXPECT_EQ(AlignTracebackGAB(a.data(), b.data(), c.M, 3, &ai, &bj, FALSE, gab.get(), script), c.score);
        EXPECT_EQ(script, c.script);
    }
}

// A two-sided alignment and its score-only twin on the same seed.
struct TwoSided {
    Int4 score, qs, qe, ss, se;
};

TwoSided ScoreOnly(gab_typ gab)
{
    EXPECT_EQ(PerformGappedAlignment(gab), 1);
    return {gab->score, gab->query_start, gab->query_end, gab->subject_start, gab->subject_end};
}

// Number of places where two gap operations of one kind follow each other:
// gaps of one kind meeting at the seed, each part having paid an opening.
Int4 MeetingGaps(geb_typ eb)
{
    Int4 n = 0;
    for (geo_typ op = eb->esp; op != nullptr && op->next != nullptr; op = op->next)
        if ((op->op_type == 1 || op->op_type == 2) && op->next->op_type == op->op_type) n++;
    return n;
}

TEST(GapXDropAlignment, TracebackAgreesWithScoreOnlyAndRescores)
{
    std::mt19937 rng(2601);
    Int4 **S = IntScoreMatrix(Protein());
    GabPtr gab = MakeGab(11, 1, 0);
    gab->decline_cost = 32768;
    Int4 traced = 0;
    for (Int4 trial = 0; trial < 600; trial++) {
        std::string qs, ss;
        const auto a = RandomCodes(rng, 1 + rng() % 60);
        const auto b = trial % 3 ? Mutate(rng, a) : RandomCodes(rng, 1 + rng() % 60);
        for (unsigned char x : a) qs += AlphaLetter(x, Protein());
        for (unsigned char x : b) ss += AlphaLetter(x, Protein());
        auto Q = Seq(qs.c_str(), "query", 1), Sq = Seq(ss.c_str(), "subject", 7);
        gab->query = Q->X + 1;  // one record for all, as in a search pass
        gab->query_length = Q->n;
        gab->x_drop = trial % 2 ? 10000 : 5 + rng() % 36;
        const Int4 q = rng() % Q->n, s = rng() % Sq->n;
        SetSubjectSeqGAB(q, s, Sq.get(), gab.get());
        SCOPED_TRACE(qs + " / " + ss + " seed " + std::to_string(q) + "," + std::to_string(s));
        const TwoSided plain = ScoreOnly(gab.get());
        if (plain.qe < plain.qs) continue;  // nothing aligned: the traceback would fail its assertion
        ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab.get()), 1);
        EXPECT_EQ(gab->score, plain.score);
        EXPECT_EQ(gab->query_start, plain.qs);
        EXPECT_EQ(gab->query_end, plain.qe);
        EXPECT_EQ(gab->subject_start, plain.ss);
        EXPECT_EQ(gab->subject_end, plain.se);
        const Int4 meeting = MeetingGaps(gab->edit_block);
        EXPECT_EQ(gab->edit_block->query_length, Q->n);
        EXPECT_EQ(gab->edit_block->subject_length, Sq->n);
        SapPtr sap(ExtractAlnGAB(gab.get(), 0.5, Sq.get(), Q.get(), 1.0));
        EXPECT_EQ(gab->edit_block, nullptr);
        std::vector<Int4 *> rows(Q->n);
        for (Int4 p = 0; p < Q->n; p++) rows[p] = S[Q->S[p + 1]];
        // ComputeScoreDSP ends the run when a segment leaves its sequences
        EXPECT_EQ(ComputeScoreDSP(nullptr, sap->segs, rows.data()), plain.score + 11 * meeting);
        for (Int4 side = 0; side < 2; side++) {  // the segments cover exactly the aligned ranges
            Int4 first = -1, count = 0;
            for (Int4 k = 0; k < sap->segs->numseg; k++) {
                if (sap->segs->starts[2 * k + side] == -1) continue;
                if (first < 0) first = sap->segs->starts[2 * k + side];
                count += sap->segs->lens[k];
            }
            EXPECT_EQ(first, side == 0 ? plain.qs : plain.ss);
            EXPECT_EQ(count, side == 0 ? plain.qe - plain.qs + 1 : plain.se - plain.ss + 1);
        }
        EXPECT_EQ(sap->segs->subject_id, 7);
        traced++;
    }
    EXPECT_GT(traced, 300);
}

TEST(GapXDropAlignment, SeedAtPositionZeroHasNoLeftExtension)
{
    auto Q = Seq("WWWWWW"), Sq = Seq("WWWWWW");
    Int4 **S = IntScoreMatrix(Protein());
    const struct { Int4 q, s, score, qs, ss; } cases[] = {
        {0, 3, 22, 1, 4},  // (0, 3) is skipped: W/W at (1,4), (2,5)
        {3, 0, 22, 4, 1},
        {2, 2, 66, 0, 0},  // left over 2..0, right over 3..5
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.q) + "," + std::to_string(c.s));
        GabPtr gab(MkGapAlignSeqGAB(Q.get(), 11, 1, S, 32768, 0, 10000.0));
        SetSubjectSeqGAB(c.q, c.s, Sq.get(), gab.get());
        ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab.get()), 1);
        EXPECT_EQ(gab->score, c.score);
        EXPECT_EQ(gab->query_start, c.qs);
        EXPECT_EQ(gab->subject_start, c.ss);
        EXPECT_EQ(gab->query_end - gab->query_start, gab->subject_end - gab->subject_start);
    }
}

TEST(GapXDropAlignment, SeedPairsAndPssmRows)
{
    // Query and subject AAAAAAA; seed (2, 2) with 2 seed pairs (3,3) and (4,4).
    // The PSSM equals the matrix rows but for one position, where A/A scores
    // 40: the left part reads rows 2, 1, 0, the seed rows 3, 4, the right
    // part rows 5, 6.
    auto Q = Seq("AAAAAAA"), Sq = Seq("AAAAAAA");
    Int4 **S = IntScoreMatrix(Protein());
    const Int4 A = AlphaCode('A', Protein());
    // Score with the PSSM of A rows whose A/A entry at one row is value.
    auto score_with = [&](Int4 row, Int4 value, char position_based) {
        std::vector<std::vector<Int4>> pssm(7, std::vector<Int4>(S[A], S[A] + 22));
        pssm[row][A] = value;
        std::vector<Int4 *> rows;
        for (auto &r : pssm) rows.push_back(r.data());
        GabPtr gab(MkGapAlignSeqGAB(Q.get(), 11, 1, S, 32768, 2, 10000.0));
        gab->pssm = rows.data();
        gab->position_based = position_based;
        SetSubjectSeqGAB(2, 2, Sq.get(), gab.get());
        EXPECT_EQ(PerformGappedAlignment(gab.get()), 1);
        return gab->score;
    };
    for (Int4 strong = 0; strong < 7; strong++) {
        EXPECT_EQ(score_with(strong, 40, 1), 6 * 4 + 40) << "position " << strong;
        EXPECT_EQ(score_with(strong, 40, 0), 7 * 4);
    }
    // The order of the rows shows where a row turns the pairs after it
    // unprofitable: the left part reads 2, 1, 0 and the right part 5, 6.
    const struct { Int4 row, want; } order[] = {
        {2, 16},  // left: -20, -16, -12: nothing; seed 8; right 8
        {0, 24},  // left: 4, 8, -12: two pairs
        {5, 20},  // right: -20, -16: nothing; left 12; seed 8
        {6, 24},
    };
    for (const auto &c : order) EXPECT_EQ(score_with(c.row, -20, 1), c.want) << "row " << c.row;
}

TEST(GapEditBlocks, TracebackToEditBlock)
{
    const struct {
        std::vector<Int4> script;
        Int4 M, N;
        std::vector<std::pair<Int4, Int4>> ops;
    } cases[] = {
        {{0, 0, -2, 0, 1, 0}, 6, 5, {{0, 2}, {1, 2}, {0, 1}, {2, 1}, {0, 1}}},
        {{0, kMinIntGAB, kMinIntGAB, 0, 3}, 4, 7, {{0, 1}, {3, 2}, {0, 1}, {2, 3}}},
        {{kMinIntGAB, -1, kMinIntGAB}, 3, 2, {{3, 1}, {1, 1}, {3, 1}}},
        {{0}, 0, 0, {{0, 0}}},
    };
    for (const auto &c : cases) {
        geb_typ eb = TracebackToEditBlockGAB(nullptr, nullptr, c.M, c.N, c.script.data(), 3, 5);
        ASSERT_NE(eb, nullptr);
        EXPECT_EQ(eb->query_start, 3);
        EXPECT_EQ(eb->subject_start, 5);
        std::vector<std::pair<Int4, Int4>> got;
        for (geo_typ op = eb->esp; op != nullptr; op = op->next) got.push_back({op->op_type, op->num});
        EXPECT_EQ(got, c.ops);
        NilEditBlockGAB(eb);
    }
    EXPECT_EQ(TracebackToEditBlockGAB(nullptr, nullptr, 2, 2, nullptr, 0, 0), nullptr);
}

TEST(GapEditBlocks, ToGSeqAlignMergesDeclinesIntoPairs)
{
    auto Q = Seq("ACDEFGHIKL"), Sq = Seq("ACDEFGHIKLMN", "subj", 9);
    const std::vector<Int4> script = {0, kMinIntGAB, 0, -2, 0, 3, 0};
    geb_typ eb = TracebackToEditBlockGAB(nullptr, nullptr, 7, 8, script.data(), 1, 2);
    SapPtr sap(EditBlockToGSeqAlign(eb, Sq.get(), Q.get()));
    NilEditBlockGAB(eb);
    const dsp_typ d = sap->segs;
    ASSERT_EQ(d->numseg, 5);
    const Int4 starts[] = {1, 2, 4, -1, 6, 5, -1, 6, 7, 9};
    const Int4 lens[] = {3, 2, 1, 3, 1};
    for (Int4 k = 0; k < 10; k++) EXPECT_EQ(d->starts[k], starts[k]) << k;
    for (Int4 k = 0; k < 5; k++) EXPECT_EQ(d->lens[k], lens[k]) << k;
    EXPECT_EQ(d->subject_id, 9);
    EXPECT_EQ(d->query_id, 0);
    EXPECT_EQ(sap->dim, 2);

    geb_typ u = MkUngappedEditBlockGAB(4, 6, 5);
    SapPtr one(EditBlockToGSeqAlign(u, Sq.get(), Q.get()));
    NilEditBlockGAB(u);
    ASSERT_EQ(one->segs->numseg, 1);
    EXPECT_EQ(one->segs->starts[0], 4);
    EXPECT_EQ(one->segs->starts[1], 6);
    EXPECT_EQ(one->segs->lens[0], 5);
}

TEST(GapEditBlocks, ExtractAlnSetsScoresAndConsumesTheBlock)
{
    auto Q = Seq("MKVLAWWHEA"), Sq = Seq("MKVLAWWHEA");
    GabPtr gab(MkGapAlignSeqGAB(Q.get(), 11, 1, IntScoreMatrix(Protein()), 32768, 0, 10000.0));
    SetSubjectSeqGAB(4, 4, Sq.get(), gab.get());
    ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab.get()), 1);
    const Int4 score = gab->score;
    SapPtr sap(ExtractAlnGAB(gab.get(), 1e-5, Sq.get(), Q.get(), 3.0));
    EXPECT_EQ(sap->score, score);
    EXPECT_DOUBLE_EQ(sap->evalue, 1e-5);
    EXPECT_DOUBLE_EQ(sap->bit_score, floor(score / 3.0 * 1.442695 + 0.5));
    EXPECT_EQ(gab->edit_block, nullptr);
    EXPECT_DEATH(ExtractAlnGAB(gab.get(), 1.0, Sq.get(), Q.get(), 1.0), "gap_align->edit_block != __null");
}

TEST(GapXDropAlignmentDeathTest, EmptyAlignmentFailsItsAssertion)
{
    auto Q = Seq("PPPP"), Sq = Seq("WWWW");
    GabPtr gab(MkGapAlignSeqGAB(Q.get(), 11, 1, IntScoreMatrix(Protein()), 32768, 0, 10000.0));
    SetSubjectSeqGAB(0, 0, Sq.get(), gab.get());
    EXPECT_DEATH(PerformGappedAlignmentWithTraceback(gab.get()), "gap_align->edit_block->esp->num > 0");
}

TEST(GapStateChain, ReusedAcrossCallsAndGrownForLongAlignments)
{
    GabPtr gab = MakeGab(11, 1, 40);
    std::mt19937 rng(7);
    for (Int4 k = 0; k < 1000; k++) {
        const auto a = RandomCodes(rng, 30), b = Mutate(rng, a);
        std::vector<Int4> script;
        Int4 ai, bj;
        AlignTracebackGAB(a.data(), b.data(), 30, (Int4)b.size(), &ai, &bj, FALSE, gab.get(), script);
    }
    ASSERT_NE(gab->state_chain, nullptr);
    EXPECT_EQ(gab->state_chain->length, 2097152);
    EXPECT_EQ(gab->state_chain->next, nullptr);

    gab->x_drop = 100000;  // every cell stays alive: 1600 rows of about 1600 bytes
    const auto a = RandomCodes(rng, 1600), b = Mutate(rng, a);
    std::vector<Int4> script;
    Int4 ai, bj, si, sj;
    const Int4 score = AlignTracebackGAB(a.data(), b.data(), 1600, (Int4)b.size(), &ai, &bj, FALSE, gab.get(), script);
    EXPECT_NE(gab->state_chain->next, nullptr);
    EXPECT_EQ(ScriptScore(script, a, b, 11, 1, &si, &sj), score);  // rows in both blocks read back right
    EXPECT_EQ(si, ai);
    EXPECT_EQ(sj, bj);
}

TEST(GapStateChain, GetStateRules)
{
    gsb_typ chain = nullptr;
    gsb_typ b1 = GetStateGAB(100, &chain);
    ASSERT_EQ(b1, chain);
    EXPECT_EQ(b1->length, 2097152);
    b1->used = 2097152 - 100;  // 100 bytes of room: not strictly more than 100
    gsb_typ b2 = GetStateGAB(100, &chain);
    EXPECT_EQ(b1->next, b2);
    EXPECT_EQ(GetStateGAB(99, &chain), b1);
    gsb_typ b3 = GetStateGAB(3000000, &chain);  // empty b2 is too small: a new area
    EXPECT_EQ(b3, b2);
    EXPECT_EQ(b2->length, 4000000);
    b2->state_array[5] = 9;
    b2->used = 10;
    ResetStateArraysGAB(chain);
    EXPECT_EQ(b1->used, 0);
    EXPECT_EQ(b2->used, 0);
    EXPECT_EQ(b2->state_array[5], 0);
    NilStateArraysGAB(chain);
}

TEST(GapHelpers, SmallHelpersAndWriter)
{
    EXPECT_EQ(MinIntGAB(), -1073741824);
    const unsigned char src[] = {1, 2, 3, 4};
    unsigned char buf[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ReverseCopyGAB(src, src + 3, buf), 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 5), (std::vector<unsigned char>{4, 3, 2, 1, 0}));
    Int4 pos = 7;
    EXPECT_EQ(AdvanceStartGAB(&pos, 5), 7);
    EXPECT_EQ(pos, 12);

    GabPtr gab(MkGapAlignGAB(11, 1));
    EXPECT_EQ(gab->decline_cost, 32767);
    gab->query_start = 2;
    gab->query_end = 30;
    gab->subject_start = 4;
    gab->subject_end = 33;
    gab->score = 57;
    gab->q_seed = 10;
    gab->seed_length = 0;
    gab->s_seed = 12;
    EXPECT_EQ(ScoreGAB(gab.get()), 57);
    EXPECT_EQ(Capture([&](FILE *fp) { PutGAB(fp, gab.get()); }),
              "query: 2..30; subject 4..33; score = 57\n...query: 10(0); subject 12\n");
}

}  // namespace
