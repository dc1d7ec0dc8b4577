// Tests of the posterior-probability computations and the trimming: the
// column-scaled forward-backward sums against plain unscaled sums, the
// properties of posteriors, a long strong alignment that overflows plain
// sums, the global variant with X residues, a table of trimming cases, and
// reading posteriors along an operation string.
#include "search/marg_prob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "search/tests/posit_test_support.h"

namespace {

using posittest::Align;
using posittest::SapPtr;
using posittest::Seg;
using testsupport::Protein;
using testsupport::Seq;

// Scale under which a penalty g becomes the factor exp(-g / kHalfBits). For example, open 11 gives
// about exp(-3.81), or 0.022.
const double kHalfBits = 2.8853900817779268;

using Table = std::vector<std::vector<double>>;

// P as a table of rows 1..m (row 0 empty), freeing P.
Table Take(double **P, Int4 m, Int4 N)
{
    Table t((size_t)m + 1);
    // A null matrix gives an empty table, which tests check with empty().
    if (P == nullptr) return Table();
    // Copies columns 0 to N of each row and frees the row. Row 0 of P is never read.
    for (Int4 j = 1; j <= m; j++) {
        t[j].assign(P[j], P[j] + N + 1);
        FreeZ(P[j]);
    }
    FreeZ(P);
    return t;
}

// The plain sums: local (Z summed column by column) or global with the
// start rules written out. e[j][c], j = 1..m; s[1..N].
Table PlainPosteriors(const std::vector<unsigned char> &s, const Table &e, double go, double ge, bool local)
{
    // Index 0 of both s and e is unused, so N and m are one less than the sizes.
    const Int4 N = (Int4)s.size() - 1, m = (Int4)e.size() - 1;
    // The backward pass is the forward recursion run on the reversed sequence and reversed rows.
    // That is why cell (j, k) of F pairs with cell (m+1-j, N+1-k) of B.
    auto run = [&](bool reverse, Table &M, double *Z) {
        auto res = [&](Int4 k) { return reverse ? s[N + 1 - k] : s[k]; };
        auto em = [&](Int4 j, Int4 k) { return e[reverse ? m + 1 - j : j][res(k)]; };
        // Row 0 and column 0 stay zero and act as the boundary of the recursion.
        M.assign((size_t)m + 2, std::vector<double>((size_t)N + 1, 0.0));
        Table I = M, D = M;
        for (Int4 k = 1; k <= N; k++)
            for (Int4 j = 1; j <= m; j++) {
                if (local) {
                    // The added 1 lets a local alignment start at any cell. A match can follow a
                    // match or an insertion on the diagonal, or a deletion held in D[j-1][k].
                    M[j][k] = em(j, k) * (1 + M[j - 1][k - 1] + I[j - 1][k - 1] + D[j - 1][k]);
                    // A deletion opens from the diagonal match with go and extends down the rows
                    // with ge.
                    D[j][k] = M[j - 1][k - 1] * go + D[j - 1][k] * ge;
                    // An insertion opens from the match one column back in the same row and
                    // extends along the row with ge.
                    I[j][k] = M[j][k - 1] * go + I[j][k - 1] * ge;
                } else if (j == 1 && k == 1) {
                    M[1][1] = em(1, 1);
                    D[1][1] = go;
                } else if (k == 1) {
                    D[j][1] = D[j - 1][1] * ge;
                    M[j][1] = D[j - 1][1] * em(j, 1);
                } else if (j == 1) {
                    M[1][k] = em(1, k) * go * pow(ge, k - 2);
                    I[1][k] = I[1][k - 1] * ge + M[1][k - 1] * go;
                } else {
                    // Interior cells follow the local rules without the start term.
                    M[j][k] = em(j, k) * (M[j - 1][k - 1] + I[j - 1][k - 1] + D[j - 1][k]);
                    D[j][k] = M[j - 1][k - 1] * go + D[j - 1][k] * ge;
                    I[j][k] = M[j][k - 1] * go + I[j][k - 1] * ge;
                }
            }
        // A local alignment may end at any match, so Z sums M over every cell. A global one ends
        // at (m, N) in M or I.
        if (local) {
            *Z = 0;
            for (Int4 k = 1; k <= N; k++) {
                double col = 0;
                for (Int4 j = 1; j <= m; j++) col += M[j][k];
                *Z += col;
            }
        } else {
            *Z = M[m][N] + I[m][N];
        }
    };
    Table F, B;
    double Z, Zb;
    run(false, F, &Z);
    run(true, B, &Zb);
    Table P((size_t)m + 1, std::vector<double>((size_t)N + 1, 0.0));
    // F and B each include the emission at (j, k), so it is divided out once. Cells with a zero
    // ratio stay 0.
    for (Int4 j = 1; j <= m; j++)
        for (Int4 k = 1; k <= N; k++) {
            const double x = e[j][s[k]];
            if (x != 0.0) P[j][k] = F[j][k] * B[m + 1 - j][N + 1 - k] / x / Z;
        }
    return P;
}

// A random case: residue codes 0 to 20 and ratio rows in [0.05, 6).
struct Case {
    std::vector<unsigned char> s;   // s[1..N]
    Table e;                        // e[1..m][0..20]
    // Row pointers into e, in the double** form MarginalProbLocal takes; entry 0 is null.
    std::vector<double *> rows;

    Case(std::mt19937 &rng, Int4 N, Int4 m)
    {
        std::uniform_int_distribution<Int4> code(0, 20);
        std::uniform_real_distribution<double> ratio(0.05, 6.0);
        s.assign((size_t)N + 1, 0);
        for (Int4 k = 1; k <= N; k++) s[k] = (unsigned char)code(rng);
        e.assign((size_t)m + 1, std::vector<double>(21, 0.0));
        for (Int4 j = 1; j <= m; j++)
            for (Int4 c = 0; c <= 20; c++) e[j][c] = ratio(rng);
        rows.assign((size_t)m + 1, nullptr);
        for (Int4 j = 1; j <= m; j++) rows[j] = e[j].data();
    }
    Int4 N() const { return (Int4)s.size() - 1; }
    Int4 M() const { return (Int4)e.size() - 1; }
    Table Local(Int4 open, Int4 extend, double scale)
    {
        return Take(MarginalProbLocal(N(), s.data(), M(), rows.data(), open, extend, scale), M(), N());
    }
};

TEST(MarginalProb, LocalEqualsPlainSumsAndIsAProbability)
{
    // With a fixed seed, N cycles through 1..9 and m through 1..11. For example, t = 3 gives N = 4
    // and m = 1 + 21 % 11 = 11.
    std::mt19937 rng(3);
    for (int t = 0; t < 40; t++) {
        Case c(rng, 1 + t % 9, 1 + (t * 7) % 11);
        SCOPED_TRACE(t);
        const Table P = c.Local(11, 1, kHalfBits);
        // The reference uses the factors exp(-open/scale) and exp(-extend/scale) with the same
        // scale.
        const Table want = PlainPosteriors(c.s, c.e, exp(-11 / kHalfBits), exp(-1 / kHalfBits), true);
        ASSERT_EQ(P.size(), want.size());
        std::vector<double> colsum((size_t)c.N() + 1, 0.0);
        for (Int4 j = 1; j <= c.M(); j++) {
            double rowsum = 0;
            for (Int4 k = 1; k <= c.N(); k++) {
                EXPECT_EQ(P[j][k], want[j][k]);   // no digit changed by the scaling
                EXPECT_GE(P[j][k], 0.0);
                // The slack allows for rounding above 1.
                EXPECT_LE(P[j][k], 1.0 + 1e-12);
                rowsum += P[j][k];
                colsum[k] += P[j][k];
            }
            // Within one alignment a row is matched at most once, so its posteriors sum to at most
            // 1. The columns follow the same rule.
            EXPECT_LE(rowsum, 1.0 + 1e-9);
        }
        for (Int4 k = 1; k <= c.N(); k++) EXPECT_LE(colsum[k], 1.0 + 1e-9);

        // Reversing both inputs reverses P.
        Case r = c;
        std::reverse(r.s.begin() + 1, r.s.end());
        std::reverse(r.e.begin() + 1, r.e.end());
        // The copy's pointers still point into c.e, so they are set again to r's own reversed
        // rows.
        for (Int4 j = 1; j <= r.M(); j++) r.rows[j] = r.e[j].data();
        const Table Pr = r.Local(11, 1, kHalfBits);
        for (Int4 j = 1; j <= c.M(); j++)
            for (Int4 k = 1; k <= c.N(); k++)
                EXPECT_NEAR(Pr[c.M() + 1 - j][c.N() + 1 - k], P[j][k], 1e-12 * (1 + P[j][k]));
    }
    // One residue and one row allow only one alignment. So P = e·e/e/Z with Z = e, which is
    // exactly 1.
    std::mt19937 one(5);
    Case c(one, 1, 1);
    EXPECT_EQ(c.Local(11, 1, kHalfBits)[1][1], 1.0);
}

// A sequence of n residues cycling through the protein letters.
std::string Residues(size_t n)
{
    std::string s;
    // The index steps by 7 modulo the 34 letters, and the cycle shifts by one every 34 residues.
    // For example, i = 34 gives (238 + 1) % 34 = 1.
    for (size_t i = 0; i < n; i++) s += "MKVLAAGIVGSTRWQEYFNDHPCLKVIMSAQERT"[(i * 7 + i / 34) % 34];
    return s;
}

// Score rows 1..len: +own for the sequence's residue, other for the rest.
struct Rows {
    // Rows 0 to n of 21 codes, all filled with the other score. Row 0 keeps that fill, but its
    // view pointer stays null.
    std::vector<std::vector<Int4>> cells;
    std::vector<Int4 *> view;
    Rows(e_type E, Int4 own, Int4 other)
        : cells((size_t)E->n + 1, std::vector<Int4>(21, other)), view((size_t)E->n + 1, nullptr)
    {
        for (Int4 p = 1; p <= E->n; p++) {
            // E->S[p] is the code of residue p, so each row rewards only its own residue.
            cells[p][E->S[p]] = own;
            view[p] = cells[p].data();
        }
    }
    Int4 **get() { return view.data(); }
};

TEST(MarginalProb, LongStrongAlignmentStaysFinite)
{
    // The sequence is aligned with itself, scoring +10 on the diagonal and -4 elsewhere.
    auto E = Seq(Residues(1000).c_str());
    Rows R(E.get(), 10, -4);
    const Int4 n = E->n;
    const Table P = Take(MarginalProbPSSM(n, E->S, n, R.get(), 11, 1, kHalfBits, Protein()), n, n);
    ASSERT_FALSE(P.empty());
    for (Int4 j = 1; j <= n; j++) {
        double rowsum = 0;
        for (Int4 k = 1; k <= n; k++) {
            ASSERT_TRUE(std::isfinite(P[j][k])) << j << " " << k;
            rowsum += P[j][k];
        }
        EXPECT_LE(rowsum, 1.0 + 1e-9);
        // The strong diagonal should carry almost all of each row's weight.
        EXPECT_GT(P[j][j], 0.9) << j;
    }
    // The plain sums overflow already on the first 300 residues.
    const Int4 h = 300;
    // Ratios are built as exp(score/scale) with code 0 at 0.5, the same form the PSSM check
    // compares exactly.
    Table e((size_t)h + 1, std::vector<double>(21, 0.0));
    for (Int4 j = 1; j <= h; j++)
        for (Int4 c = 0; c <= 20; c++) e[j][c] = c == 0 ? 0.5 : exp(R.cells[j][c] / kHalfBits);
    const Table plain = PlainPosteriors(std::vector<unsigned char>(E->S, E->S + h + 1), e,
                                        exp(-11 / kHalfBits), exp(-1 / kHalfBits), true);
    // The middle cell of the plain sums is no longer finite.
    EXPECT_FALSE(std::isfinite(plain[h / 2][h / 2]));
}

TEST(MarginalProb, FreqsAndPssmAreLocalWithTheirRatios)
{
    // Position 6 is X, code 0.
    auto E = Seq("MKVLAXGIVGST");
    const Int4 m = 5, N = E->n;
    a_type A = Protein();
    Table freq((size_t)m + 1, std::vector<double>(21, 0.0)), e = freq;
    std::vector<double> bkgd(21, 0.05), flags((size_t)m + 1, 1.0);
    // Row 3 is unflagged, so its expected ratios are all 1.0.
    flags[3] = 0.0;
    std::vector<double *> frows((size_t)m + 1, nullptr), erows = frows;
    for (Int4 j = 1; j <= m; j++) {
        // Each row puts 0.5 on residue j+2 of the sequence and 0.5/19 on each other code from 1 to
        // 20.
        for (Int4 c = 1; c <= 20; c++) freq[j][c] = (c == E->S[j + 2] ? 0.5 : 0.5 / 19);
        // Expected ratios: X 0.5, flagged rows freq/bkgd, unflagged rows 1.0.
        for (Int4 c = 0; c <= 20; c++) e[j][c] = c == 0 ? 0.5 : (flags[j] > 0 ? freq[j][c] / bkgd[c] : 1.0);
        frows[j] = freq[j].data();
        erows[j] = e[j].data();
    }
    // Equality is exact: MarginalProbFreqs must give the very doubles MarginalProbLocal gives on
    // these ratios.
    EXPECT_EQ(Take(MarginalProbFreqs(N, E->S, m, frows.data(), flags.data(), kHalfBits, bkgd.data(), 11, 1, A), m, N),
              Take(MarginalProbLocal(N, E->S, m, erows.data(), 11, 1, kHalfBits), m, N));
    // Second half: PSSM scores of 7 and -2 against ratios exp(score/scale) with X at 0.5.
    Rows R(E.get(), 7, -2);
    e.assign((size_t)N + 1, std::vector<double>(21, 0.0));
    std::vector<double *> prow((size_t)N + 1, nullptr);
    for (Int4 j = 1; j <= N; j++) {
        for (Int4 c = 0; c <= 20; c++) e[j][c] = c == 0 ? 0.5 : exp(R.cells[j][c] / kHalfBits);
        prow[j] = e[j].data();
    }
    EXPECT_EQ(Take(MarginalProbPSSM(N, E->S, N, R.get(), 11, 1, kHalfBits, A), N, N),
              Take(MarginalProbLocal(N, E->S, N, prow.data(), 11, 1, kHalfBits), N, N));
}

TEST(MarginalProb, GlobalGivesXResiduesZero)
{
    // X sits at positions 5 and 13; the scores come from P0, the same sequence without X.
    auto E = Seq("MKVLXAGIVGSTXW");
    auto P0 = Seq("MKVLAAGIVGSTRW");
    Rows R(P0.get(), 6, -2);
    const Int4 m = P0->n, N = E->n;
    // The scale here is 3. Ratios are exp(score/3) and the gap factors are exp(-11/3) and
    // exp(-1/3).
    const Table P = Take(MarginalProbGlobal(E.get(), m, R.get(), 3, 11, 1, Protein()), m, N);
    ASSERT_FALSE(P.empty());
    Table e((size_t)m + 1, std::vector<double>(21, 0.0));
    for (Int4 j = 1; j <= m; j++)
        for (Int4 c = 1; c <= 20; c++) e[j][c] = exp(R.cells[j][c] / 3.0);
    const Table want = PlainPosteriors(std::vector<unsigned char>(E->S, E->S + N + 1), e, exp(-11 / 3.0),
                                       exp(-1 / 3.0), false);
    for (Int4 j = 1; j <= m; j++)
        for (Int4 k = 1; k <= N; k++) {
            ASSERT_TRUE(std::isfinite(P[j][k]));
            EXPECT_NEAR(P[j][k], want[j][k], 1e-12 * (1 + want[j][k])) << j << " " << k;
            if (E->S[k] == 0) {
                EXPECT_EQ(P[j][k], 0.0);
            }
        }
    // A global alignment must begin at (1,1) and end at (m, N), so both corners carry most of the
    // weight.
    EXPECT_GT(P[1][1], 0.5);
    EXPECT_GT(P[m][N], 0.5);
    // Nothing can align: no posterior matrix.
    auto X = Seq("XXXX");
    // Every ratio is zero, so no path has weight and the result is null.
    EXPECT_EQ(MarginalProbGlobal(X.get(), m, R.get(), 3, 11, 1, Protein()), nullptr);
}

// A subject: the query with some residues changed, plus inserted residues.
struct Trim {
    const char *name;
    std::string subject;
    std::vector<Seg> segs;
    double cut;
    Int4 window;
    Int4 want0, want1;
    bool trimmed;   // MarginalProbTrimSAP returns a record
};

TEST(MarginalProb, TrimmingCases)
{
    const std::string q = Residues(60);
    const std::string junk5 = "WWWWW";   // no residue of the query's first five
    const Trim cases[] = {
        {"first and last pairs at the cut-off", q, {{0, 0, 60}}, 0.5, 30, 0, 0, false},
        {"five changed residues at the start", junk5 + q.substr(5), {{0, 0, 60}}, 0.5, 30, 5, 0, true},
        {"four changed residues at the end", q.substr(0, 56) + "WWWW", {{0, 0, 60}}, 0.5, 30, 0, 4, true},
        {"cut-off 0: nothing", junk5 + q.substr(5), {{0, 0, 60}}, 0.0, 30, 0, 0, false},
        {"cut-off 1: the window", q, {{0, 0, 60}}, 1.0, 10, 10, 10, true},
        {"shorter than the window: trims cover the span", q.substr(0, 20), {{0, 0, 20}}, 1.0, 30, 20, 20, false},
        {"an insertion reaching the window ends the walk uncounted", q.substr(0, 3) + "WWWWW" + q.substr(3),
         {{0, 0, 3}, {-1, 3, 5}, {3, 8, 57}}, 1.0, 6, 3, 6, true},
        {"a subject gap is walked without counting", q.substr(0, 4) + q.substr(6),
         {{0, 0, 4}, {4, -1, 2}, {6, 4, 54}}, 1.0, 8, 8, 8, true},
    };
    auto Q = Seq(q.c_str());
    Rows R(Q.get(), 8, -4);
    for (const Trim &c : cases) {
        SCOPED_TRACE(c.name);
        auto S = Seq(c.subject.c_str(), "subject", 2);
        SapPtr sap(Align(Q.get(), S.get(), c.segs, 1e-20));
        // Preset to -1 so each expected value must really be written by MarginalProbTrim.
        Int4 trims[2] = {-1, -1};
        const BooLean any = MarginalProbTrim(sap.get(), R.get(), kHalfBits, c.cut, 11, 1, c.window, trims, Protein());
        EXPECT_EQ(trims[0], c.want0);
        EXPECT_EQ(trims[1], c.want1);
        // The return is TRUE exactly when either trim is positive.
        EXPECT_EQ(any, (c.want0 > 0 || c.want1 > 0) ? TRUE : FALSE);
        SapPtr cut(MarginalProbTrimSAP(sap.get(), R.get(), kHalfBits, c.cut, 11, 1, c.window, Protein()));
        // A record is expected only where the case says so. The case shorter than the window trims
        // both ends yet gets none.
        EXPECT_EQ(cut != nullptr, c.trimmed);
        const bool inserts = std::any_of(c.segs.begin(), c.segs.end(), [](const Seg &g) { return g.q < 0; });
        if (cut != nullptr && !inserts) {   // a cut at an insertion moves on to the next pair
            Int4 start, end, ostart, oend;
            GetStartEndGSAP(cut.get(), &start, &end);
            GetStartEndGSAP(sap.get(), &ostart, &oend);
            // The start moves forward by the first trim, and the end moves back by the second.
            EXPECT_EQ(start, ostart + c.want0);
            EXPECT_EQ(end, oend - c.want1);
        }
    }
}

TEST(MarginalProb, WindowWithoutWeightIsNotTrimmed)
{
    const std::string q = Residues(40);
    auto Q = Seq(q.c_str());
    Rows R(Q.get(), -32768, -32768);   // no residue can be emitted anywhere
    auto S = Seq(q.c_str(), "subject", 2);
    SapPtr sap(Align(Q.get(), S.get(), {{0, 0, 40}}, 1e-20));
    Int4 trims[2];
    // With every ratio near zero, no window holds weight, so both trims stay 0 and the result is
    // FALSE.
    EXPECT_FALSE(MarginalProbTrim(sap.get(), R.get(), kHalfBits, 0.5, 11, 1, 30, trims, Protein()));
    EXPECT_EQ(trims[0], 0);
    EXPECT_EQ(trims[1], 0);
}

TEST(MarginalProb, PosteriorsAlongAnOperationString)
{
    std::mt19937 rng(9);
    Case c(rng, 6, 4);
    double **P = MarginalProbLocal(c.N(), c.s.data(), c.M(), c.rows.data(), 11, 1, kHalfBits);
    ASSERT_NE(P, nullptr);
    double *arr = ScoreMargOperArr(P, 4, 6, "EMIDmME", 2, 7);
    EXPECT_EQ(arr[0], 0.0);
    EXPECT_EQ(arr[1], P[1][2]);
    EXPECT_EQ(arr[2], 0.0);   // insertion
    EXPECT_EQ(arr[3], 0.0);   // deletion
    EXPECT_EQ(arr[4], P[3][4]);
    EXPECT_EQ(arr[5], P[4][5]);
    EXPECT_EQ(arr[6], 0.0);
    FreeZ(arr);
    Take(P, 4, 6);
}

TEST(MarginalProbDeathTest, BadOperationStrings)
{
    std::mt19937 rng(9);
    Case c(rng, 6, 4);
    double **P = MarginalProbLocal(c.N(), c.s.data(), c.M(), c.rows.data(), 11, 1, kHalfBits);
    ASSERT_NE(P, nullptr);
    // A Q; a match below the last row; a step beyond the array; no closing E.
    const char *bad[] = {"EMQmE", "EMMMMMME", "EMIIIIIIE", "EMMmM"};
    // The third string has more steps than its size of 4.
    const Int4 sizes[] = {10, 10, 4, 10};
    for (int i = 0; i < 4; i++)
        EXPECT_EXIT(ScoreMargOperArr(P, 4, 6, bad[i], 2, sizes[i]), ::testing::ExitedWithCode(1),
                    "^ScoreMargOperArr\\(\\): error in the operation array\n$")
            << bad[i];
    Take(P, 4, 6);
}

// Frequency rows 1..m over codes 0..20 with their flags and background, as
// MarginalProb takes them, and the ratio rows they mean.
struct FreqProfile {
    Table freq, ratio;
    std::vector<double> flags, bkgd;
    std::vector<double *> frows, erows;

    // Frequencies over all 21 codes are drawn from [0.005, 0.3) and not normalized. The background
    // is 0.05 for every code.
    FreqProfile(std::mt19937 &rng, Int4 m) : freq((size_t)m + 1, std::vector<double>(21, 0.0)), ratio(freq),
        flags((size_t)m + 1, 1.0), bkgd(21, 0.05), frows((size_t)m + 1, nullptr), erows(frows)
    {
        std::uniform_real_distribution<double> u(0.005, 0.3);
        for (Int4 j = 1; j <= m; j++) {
            for (Int4 c = 0; c <= 20; c++) freq[j][c] = u(rng);
            frows[j] = freq[j].data();
            erows[j] = ratio[j].data();
        }
    }
    // The ratio rows MarginalProb should use for codes first..20.
    void Ratios(Int4 first)
    {
        // X gets 0.5. A flagged row takes freq/bkgd from code first upward and 1.0 below it; an
        // unflagged row is 1.0 throughout.
        for (Int4 j = 1; j < (Int4)freq.size(); j++)
            for (Int4 c = 0; c <= 20; c++)
                ratio[j][c] = c == 0 ? 0.5 : (flags[j] > 0 && c >= first ? freq[j][c] / bkgd[c] : 1.0);
    }
    Int4 M() const { return (Int4)freq.size() - 1; }
};

TEST(MarginalProb, FrequencyProfileRatios)
{
    std::mt19937 rng(21);
    auto E = Seq("MKVLAXGIVGSTXWK");
    const Int4 N = E->n;
    a_type A = Protein();
    FreqProfile F(rng, 6);
    // Flags of 0 and -1 both count as unflagged, since only positive flags take ratios.
    F.flags[2] = 0.0;
    F.flags[5] = -1.0;
    // First code 1: the same rows as MarginalProbFreqs, entry by entry.
    EXPECT_EQ(Take(MarginalProb(E.get(), nullptr, 1, 0, nullptr, F.M(), F.frows.data(), F.flags.data(),
                                F.bkgd.data(), 3, 11, 1, A, 1), F.M(), N),
              Take(MarginalProbFreqs(N, E->S, F.M(), F.frows.data(), F.flags.data(), 3.0, F.bkgd.data(), 11, 1, A),
                   F.M(), N));
    // X is 0.5 in every row, unflagged rows and codes below the first code 1.
    for (Int4 first : {1, 4}) {
        SCOPED_TRACE(first);
        F.Ratios(first);
        EXPECT_EQ(Take(MarginalProb(E.get(), nullptr, 1, 0, nullptr, F.M(), F.frows.data(), F.flags.data(),
                                    F.bkgd.data(), 3, 11, 1, A, (char)first), F.M(), N),
                  Take(MarginalProbLocal(N, E->S, F.M(), F.erows.data(), 11, 1, 3.0), F.M(), N));
    }
}

TEST(MarginalProb, NullWhenNothingIsFiniteOrPositive)
{
    std::mt19937 rng(22);
    auto E = Seq("MKVLAGIVGST");
    a_type A = Protein();
    FreqProfile F(rng, 4);
    // Varies only the scale and the gap opening.
    auto run = [&](Int4 scale, Int4 open) {
        return MarginalProb(E.get(), nullptr, 1, 0, nullptr, F.M(), F.frows.data(), F.flags.data(),
                            F.bkgd.data(), scale, open, 1, A, 1);
    };
    // A scale of 0 or below gives no posteriors.
    EXPECT_EQ(run(0, 11), nullptr);       // no scale
    EXPECT_EQ(run(-3, 11), nullptr);
    // exp(2000/1) is beyond the largest double, about e^709, so the gap factor is infinite.
    EXPECT_EQ(run(1, -2000), nullptr);    // infinite gap factor
    F.bkgd[7] = 0.0;                      // a code in use without background
    EXPECT_EQ(run(3, 11), nullptr);
    F.bkgd[7] = 0.05;
    // The sequence has no X, so every emission is zero and Z is 0.
    for (Int4 j = 1; j <= F.M(); j++) std::fill(F.freq[j].begin(), F.freq[j].end(), 0.0);
    EXPECT_EQ(run(3, 11), nullptr);       // Z = 0
}

TEST(MarginalProbDeathTest, OperationStringIsChecked)
{
    std::mt19937 rng(23);
    auto E = Seq("MKVLAGIVGST");
    a_type A = Protein();
    FreqProfile F(rng, 4);
    auto run = [&](const char *op, Int4 size) {
        return MarginalProb(E.get(), op, 2, size, nullptr, F.M(), F.frows.data(), F.flags.data(),
                            F.bkgd.data(), 3, 11, 1, A, 1);
    };
    // The result without an operation string is the reference.
    const Table plain = Take(run(nullptr, 0), F.M(), E->n);
    // A valid string only gets checked; the posteriors are the same as without one.
    EXPECT_EQ(Take(run("EMmE", 3), F.M(), E->n), plain);   // two match steps
    // The lower-case x and i steps are accepted as well.
    EXPECT_EQ(Take(run("xMiDmE", 10), F.M(), E->n), plain);
    const struct { const char *op; Int4 size; } bad[] = {
        {"EMQmE", 10},      // not a step
        {"EMMMMME", 10},    // a match past row 4
        {"EIIIIIIIIIIME", 20},  // a match past position 11
        {"EMmMmE", 3},      // more steps than size
    };
    for (const auto &b : bad)
        EXPECT_EXIT(run(b.op, b.size), ::testing::ExitedWithCode(1),
                    "^MarginalProb\\(\\): error in the operation array\n$")
            << b.op;
}

}  // namespace
