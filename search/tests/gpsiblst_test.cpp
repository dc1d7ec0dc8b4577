// Tests of the PSSM word-hit finder: the word table against a brute-force
// list, the scan against a plain reference (diagonal skipping, ends, the
// bounded queue), reuse over many sequences, sequences beyond the first
// diagonal range, the diagnostic scan and the refusals.
#include "search/gpsiblst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;

// Owns a finder and frees it with NilGPsiBlst when the pointer goes out of scope, so a failed
// assertion does not leak it.
struct GpbDeleter {
    void operator()(gpsiblst_rec *B) const { NilGPsiBlst(B); }
};
using GpbPtr = std::unique_ptr<gpsiblst_rec, GpbDeleter>;

// A PSSM of len rows seen from row 1 (view[0] null), 21 codes each.
struct Pssm {
    // Row 0 exists only so that rows are numbered from 1 like the sequence positions; it is never
    // given a view pointer.
    std::vector<std::vector<Int4>> rows;
    // The Int4** passed to the finder and the reference scan; view[p] points into rows[p], so the
    // pointers stay valid only while rows is neither resized nor destroyed.
    std::vector<Int4 *> view;
    explicit Pssm(Int4 len) : rows((size_t)len + 1, std::vector<Int4>(21, 0)), view((size_t)len + 1, nullptr)
    {
        for (Int4 p = 1; p <= len; p++) view[p] = rows[p].data();
    }
    // Indexed as get()[position][code], with position 1..Len() and code 0..20.
    Int4 **get() { return view.data(); }
    Int4 Len() const { return (Int4)rows.size() - 1; }
};

// +5 for the query's own residue, -3 for every other code.
Pssm IdentityPssm(e_type Q)
{
    // Code 0 is scored too: it gets -3 unless the query itself holds code 0 at that position.
    Pssm M(Q->n);
    for (Int4 p = 1; p <= Q->n; p++)
        for (Int4 c = 0; c <= 20; c++) M.rows[p][c] = c == Q->S[p] ? 5 : -3;
    return M;
}

// One reported extension: its best score, the subject range it covers and its diagonal (query
// position minus subject position).
struct Hit {
    Int4 score, start, end, diag;
    bool operator<(const Hit &o) const   // best score first, then by position
    {
        // Higher scores sort first, so equal hit sets compare equal whatever order the finder
        // stored them in.
        if (score != o.score) return score > o.score;
        return std::tie(start, end, diag) < std::tie(o.start, o.end, o.diag);
    }
    bool operator==(const Hit &o) const
    {
        return score == o.score && start == o.start && end == o.end && diag == o.diag;
    }
};

// The sorted hits of the finder after a scan.
std::vector<Hit> Sorted(gpb_typ B)
{
    // The finder's sorted arrays are rebuilt only when its unsorted flag is set; after that they
    // are read from index 1 to nsorted.
    if (B->unsorted) SortHitsGPsiBlst(B);
    std::vector<Hit> h;
    for (Int4 k = 1; k <= B->nsorted; k++)
        h.push_back({(Int4)B->sorted_score[k], B->sorted_start[k], B->sorted_end[k], B->sorted_diag[k]});
    return h;
}

// The plain reference scan: every word (p, p+1, p+2) against every query
// position r (latest first), skipping a hit inside an earlier extension on
// its diagonal, each extension walked as described for the finder. Returns
// the best score and every hit reaching cutoff.
Int4 ReferenceScan(Pssm &M, const unsigned char *S, Int4 slen, Int4 T, Int4 X, Int4 cutoff,
                   std::vector<Hit> *hits)
{
    // Every loop below reads the PSSM 1-based and the subject through S[1..slen].
    const Int4 qlen = M.Len();
    Int4 **P = M.get();
    // Holds, for each diagonal, the last subject position reached by an extension; a missing
    // diagonal reads as 0.
    std::map<Int4, Int4> end;
    Int4 best = 0;
    for (Int4 p = 1; p <= slen - 2; p++)
        for (Int4 r = qlen - 2; r >= 1; r--) {
            // Only three-residue words scoring at least T seed an extension.
            if (P[r][S[p]] + P[r + 1][S[p + 1]] + P[r + 2][S[p + 2]] < T) continue;
            const Int4 d = r - p;
            // Skips a seed whose second residue is already covered by an earlier extension on the
            // same diagonal. With the 0 default, the first seed on a diagonal is always extended,
            // because p + 1 is at least 2.
            if (end[d] >= p + 1) continue;
            // The right walk starts at the word's second residue (offset 1). The left walk then
            // adds offset 0 and the positions before it, starting from the best right sum.
            Int4 sum = P[r + 1][S[p + 1]], top = sum, right = 1;
            for (Int4 k = 2; k <= std::min(qlen - r, slen - p); k++) {
                sum += P[r + k][S[p + k]];
                if (sum > top) top = sum, right = k;
                // A walk stops once its running sum falls X or more below its best, or goes
                // negative. The best point found so far is kept.
                if (sum <= top - X || sum < 0) break;
            }
            Int4 left = 1;
            sum = top;
            // The walk moves leftward, stopping at position 1 of either sequence.
            for (Int4 t = 0; r + t >= 1 && p + t >= 1; t--) {
                sum += P[r + t][S[p + t]];
                if (sum > top) top = sum, left = t;
                if (sum <= top - X || sum < 0) break;
            }
            // Example: identity PSSM with query = subject of 20 residues and T = 15. The seed p =
            // r = 1 walks right to offset 19 (sum 95), then left adds offset 0 (sum 100). This
            // records end 20 on diagonal 0, and the hit is {100, 1, 20, 0}.
            end[d] = p + right;
            best = std::max(best, top);
            if (top >= cutoff) hits->push_back({top, p + left, p + right, d});
        }
    std::sort(hits->begin(), hits->end());
    return best;
}

// After a scan the finder must leave its per-diagonal arrays reset (end 0, link end_of_list) over
// the whole range from diag_low to E->n + 4, or the next scan would inherit stale extensions.
void ExpectClean(gpb_typ B)
{
    const size_t size = (size_t)(B->E->n + 4 - B->diag_low + 1);
    for (size_t i = 0; i < size; i++) {
        ASSERT_EQ(B->diag_end_mem[i], 0) << i;
        ASSERT_EQ(B->diag_link_mem[i], B->end_of_list) << i;
    }
}

TEST(GPsiBlst, ThresholdAndShortInputs)
{
    auto Q = Seq("ACDEFGHIKLMNPQRSTVWY");
    Pssm M = IdentityPssm(Q.get());
    GpbPtr B(MkGPsiBlst(10, 1, 39, Q.get(), Protein(), M.get(), 20));
    EXPECT_EQ(B->nQS, 462);
    EXPECT_EQ(B->end_of_list, -100000);
    // With the identity PSSM the best word scores 15, far below 39.
    EXPECT_EQ(MatcherGPsiBlstStr(Q->n, Q->S, B.get()), 0);   // no word reaches 39
    auto two = Seq("AC");
    Pssm M2 = IdentityPssm(two.get());
    GpbPtr C(MkGPsiBlst(10, 1, 1, two.get(), Protein(), M2.get(), 20));
    // A two-residue query has no three-residue word, so nothing can hit.
    EXPECT_EQ(MatcherGPsiBlstStr(Q->n, Q->S, C.get()), 0);
    EXPECT_TRUE(Sorted(C.get()).empty());
    GpbPtr D(MkGPsiBlst(10, 1, 10, Q.get(), Protein(), M.get(), 20));
    // Only the first two subject residues are scanned, too few for a word.
    EXPECT_EQ(MatcherGPsiBlstStr(2, Q->S, D.get()), 0);
    EXPECT_TRUE(Sorted(D.get()).empty());
    // The diagnostic scan also returns 0 on an empty result.
    EXPECT_EQ(MatcherGPsiBlst(stdout, two.get(), D.get()), 0);
}

void MakeWithT40()
{
    auto Q = Seq("ACDEFGHIKL");
    Pssm M = IdentityPssm(Q.get());
    MkGPsiBlst(10, 1, 40, Q.get(), Protein(), M.get(), 20);
}

void MakeOnLargeAlphabet()
{
    // A 24-letter alphabet exceeds the 21 residue codes the finder accepts, so construction exits.
    testsupport::AlphaPtr A(MkAlphaLetters("XABCDEFGHIJKLMNOPQRSTUVW"));
    e_type Q = MkSeqFromStr("ABCDE", "q", 1, A.get());
    Pssm M(Q->n);
    MkGPsiBlst(10, 1, 10, Q, A.get(), M.get(), 20);
}

TEST(GPsiBlstDeathTest, Refusals)
{
    EXPECT_EXIT(MakeWithT40(), ::testing::ExitedWithCode(1), "^T too large; no hits possible.\n$");
    EXPECT_EXIT(MakeOnLargeAlphabet(), ::testing::ExitedWithCode(1),
                "^MkGPsiBlst\\( \\) input error: more than 21 residue letters\n$");
}

TEST(GPsiBlst, WordTableEqualsBruteForce)
{
    std::mt19937 rng(7);
    auto Q = Seq("MKVLAAGIVGSTRWQEYFND");
    Pssm M(Q->n);
    for (Int4 p = 1; p <= Q->n; p++)
        for (Int4 c = 0; c <= 20; c++) M.rows[p][c] = std::uniform_int_distribution<Int4>(-4, 8)(rng);
    const Int4 T = 14;
    GpbPtr B(MkGPsiBlst(10, 1, T, Q.get(), Protein(), M.get(), 20));
    std::vector<Int4> buf((size_t)Q->n + 2);
    Int4 total = 0;
    for (Int4 j = 0; j <= 20; j++)
        for (Int4 k = 0; k <= 20; k++)
            for (Int4 l = 0; l <= 20; l++) {
                std::vector<Int4> want;
                // Expected positions are listed from the last query word down to the first, the
                // order GetListMList returns.
                for (Int4 p = Q->n - 2; p >= 1; p--)
                    if (M.rows[p][j] + M.rows[p + 1][k] + M.rows[p + 2][l] >= T) want.push_back(p);
                // Recomputes the table key from the three codes the way the finder builds it, so
                // every word position list can be read back.
                const Int4 key = j * 22 + k + 2 + 512 * l;
                const Int4 n = GetListMList(buf.data(), key, B->mlist);
                ASSERT_EQ(std::vector<Int4>(buf.begin(), buf.begin() + n), want) << j << k << l;
                total += n;
            }
    EXPECT_GT(total, 100);
    EXPECT_EQ(B->mlist->N, total + 5);
}

TEST(GPsiBlst, HitsInsideAnExtensionAreNotExtendedAgain)
{
    auto Q = Seq("ACDEFGHIKLMNPQRSTVWY");
    Pssm M = IdentityPssm(Q.get());
    GpbPtr B(MkGPsiBlst(50, 1, 15, Q.get(), Protein(), M.get(), 10));
    // The whole query: one extension from subject position 1 to the end.
    EXPECT_EQ(MatcherGPsiBlstStr(Q->n, Q->S, B.get()), 100);
    EXPECT_EQ(Sorted(B.get()), (std::vector<Hit>{{100, 1, 20, 0}}));
    // Four changed residues stop the first extension; the next word beyond it starts another.
    auto S = Seq("ACDEFGHIPPPPPQRSTVWY");
    EXPECT_EQ(MatcherGPsiBlstStr(S->n, S->S, B.get()), 40);
    std::vector<Hit> two = Sorted(B.get());
    std::sort(two.begin(), two.end());
    EXPECT_EQ(two, (std::vector<Hit>{{40, 1, 8, 0}, {40, 13, 20, 0}}));
    ExpectClean(B.get());
}

// Query pieces of the given lengths at their own diagonals, split by W.
std::string Pieces(const std::string &q, std::initializer_list<size_t> lens)
{
    std::string s;
    for (size_t n : lens) s += q.substr(0, n) + "WWWW";
    return s;
}

TEST(GPsiBlst, QueueKeepsTheBestAndRefusesEqualScores)
{
    const std::string q = "ACDEFGHIKL";
    auto Q = Seq(q.c_str());
    Pssm M = IdentityPssm(Q.get());
    // Room for three hits. The pieces score 30, 45, 35, 50 and 40, so only 50, 45 and 40 stay.
    GpbPtr B(MkGPsiBlst(3, 20, 15, Q.get(), Protein(), M.get(), 10));
    auto S = Seq(Pieces(q, {6, 9, 7, 10, 8}).c_str());
    EXPECT_EQ(MatcherGPsiBlstStr(S->n, S->S, B.get()), 50);
    const std::vector<Hit> got = Sorted(B.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].score, 50);
    EXPECT_EQ(got[1].score, 45);
    EXPECT_EQ(got[2].score, 40);
    // Four pieces score 40 each. Each piece plus its WWWW spacer is 12 long, so they start at 1,
    // 13, 25 and 37. The first three enter the full queue, and the fourth ties the lowest score
    // and is turned away.
    auto E = Seq(Pieces(q, {8, 8, 8, 8}).c_str());
    MatcherGPsiBlstStr(E->n, E->S, B.get());
    const std::vector<Hit> equal = Sorted(B.get());
    ASSERT_EQ(equal.size(), 3u);
    std::vector<Int4> starts;
    for (const Hit &h : equal) starts.push_back(h.start);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<Int4>{1, 13, 25}));   // the fourth piece was refused
}

TEST(GPsiBlst, ReusedFinderMatchesFreshFindersAndTheReference)
{
    std::mt19937 rng(11);
    auto uni = [&](Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); };
    const std::string letters = "ACDEFGHIKLMNPQRSTVWYX";
    std::string q;
    for (int i = 0; i < 40; i++) q += letters[uni(0, 20)];
    auto Q = Seq(q.c_str());
    Pssm M(Q->n);
    for (Int4 p = 1; p <= Q->n; p++)
        for (Int4 c = 0; c <= 20; c++) M.rows[p][c] = c == Q->S[p] ? uni(3, 9) : uni(-5, 2);
    const Int4 T = 11, X = 12, cutoff = 14;
    GpbPtr reused(MkGPsiBlst(500, cutoff, T, Q.get(), Protein(), M.get(), X));
    size_t total = 0;
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        std::string s;
        const int n = uni(0, 120);
        for (int i = 0; i < n; i++) {
            // About one position in ten starts a 12-residue stretch copied from the query, so hits
            // are likely; i skips the rest of the stretch.
            if (uni(0, 9) == 0 && i + 12 < n) {   // a stretch of the query, somewhat changed
                const Int4 from = uni(0, Q->n - 12);
                // About one residue in five is replaced, which breaks some extensions in the
                // middle.
                for (int k = 0; k < 12; k++) s += uni(0, 4) == 0 ? letters[uni(0, 19)] : q[from + k];
                i += 11;
            } else {
                s += letters[uni(0, 19)];
            }
        }
        auto S = Seq(s.c_str());
        // A new finder per round serves as a baseline, showing that the long-lived finder carries
        // nothing from one subject to the next.
        GpbPtr fresh(MkGPsiBlst(500, cutoff, T, Q.get(), Protein(), M.get(), X));
        const Int4 a = MatcherGPsiBlstStr(S->n, S->S, reused.get());
        const Int4 b = MatcherGPsiBlstStr(S->n, S->S, fresh.get());
        std::vector<Hit> want;
        EXPECT_EQ(a, ReferenceScan(M, S->S, S->n, T, X, cutoff, &want));
        EXPECT_EQ(a, b);
        std::vector<Hit> ha = Sorted(reused.get()), hb = Sorted(fresh.get());
        std::sort(ha.begin(), ha.end());
        std::sort(hb.begin(), hb.end());
        EXPECT_EQ(ha, want);
        EXPECT_EQ(hb, want);
        total += want.size();
        for (const Hit &h : ha) {
            EXPECT_GE(h.start, 1);
            EXPECT_LE(h.end, S->n);
            EXPECT_LE(h.start, h.end + 1);
        }
        // The reset must hold after every round, not only at the end.
        ExpectClean(reused.get());
    }
    EXPECT_GT(total, 30u);
}

TEST(GPsiBlst, SequencesBeyondTheFirstDiagonalRange)
{
    const std::string q = "ACDEFGHIKL";
    auto Q = Seq(q.c_str());
    Pssm M = IdentityPssm(Q.get());
    GpbPtr B(MkGPsiBlst(10, 20, 15, Q.get(), Protein(), M.get(), 10));
    for (size_t n : {100001u, 150000u}) {
        SCOPED_TRACE(n);
        // The query appears at both ends. The second copy starts at last = n - 9 (99992 for n =
        // 100001), so its diagonal 1 - last lies below any range a short subject needs.
        std::string s = q + std::string(n - 2 * q.size(), 'W') + q;
        auto S = Seq(s.c_str());
        EXPECT_EQ(MatcherGPsiBlstStr(S->n, S->S, B.get()), 50);
        const Int4 last = (Int4)(n - q.size() + 1);
        std::vector<Hit> got = Sorted(B.get());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<Hit>{{50, 1, 10, 0}, {50, last, last + 9, 1 - last}}));
        ExpectClean(B.get());
    }
    // The finder has widened its diagonal range to cover the longest subject, and that range was
    // reused for the shorter one without harm.
    EXPECT_LE(B->diag_low, 2 - 150000);
}

TEST(GPsiBlst, DiagnosticScanReportsTheBestDiagonal)
{
    auto Q = Seq("ACDEFGHIKLMNPQRSTVWY");
    Pssm M = IdentityPssm(Q.get());
    GpbPtr B(MkGPsiBlst(10, 1, 15, Q.get(), Protein(), M.get(), 10));
    // The query sits after five W, so every matching word lies on diagonal -5 and the 20 residues
    // give 18 words.
    auto S = Seq("WWWWWACDEFGHIKLMNPQRSTVWY");
    Int4 best = 0;
    const std::string out = Capture([&](FILE *fp) { best = MatcherGPsiBlst(fp, S.get(), B.get()); });
    EXPECT_EQ(best, 100);
    EXPECT_EQ(out.rfind("hits = 18; max score = 100\nscore = 100; offset = -5\n", 0), 0u) << out;
    EXPECT_NE(out.find("score = "), std::string::npos);
    // A null stream suppresses the report but the scan still returns the best score.
    EXPECT_EQ(MatcherGPsiBlst(nullptr, S.get(), B.get()), 100);
}

}  // namespace
