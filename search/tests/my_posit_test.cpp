// Tests of the PSSM computation: the matrix of an empty hit list, hit rows,
// purging, spans at X query positions and at row ends, a hand-worked weight
// example, the weight invariant on random hit lists, the variant with
// probability vectors, the convergence test, the checks of outside lists
// and the release of every pass.
#include "search/my_posit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libzel/seq_compare.h"
#include "search/search_math.h"
#include "search/tests/posit_test_support.h"

namespace {

using posittest::Align;
using posittest::kQuery30;
using posittest::List;
using posittest::Mutate;
using posittest::SapPtr;
using posittest::Search;
using posittest::Seg;

// Runs the steps of CposComputation up to the match weights.
void RunToWeights(Search &S, sap_typ list)
{
    // Same order as CposComputation: the hit rows are allocated for the hit-list count and filled,
    // then purged, and spans and weights are built from them. Each step reads what the step before
    // wrote.
    AllocPosSearchItems(S.psim, S.csi, S.bsb->hitlist_count);
    FillHitRowsPos(S.psim, S.csi, list);
    PurgeHitRowsPos(S.psim, S.csi);
    ComputeSpansPos(S.psim, S.csi);
    ComputeMatchWeightsPos(S.psim, S.csi);
}

// Used cells of hit row s as a string: the letter where used, '.' elsewhere.
std::string UsedCells(Search &S, Int4 s)
{
    // One character per query position of row s; row 0 is the query itself.
    std::string out;
    for (Int4 p = 0; p < S.Len(); p++) {
        const posCell &c = S.psim->posHitRows[s][p];
        // '-' marks a used cell that holds the gap code.
        out += c.used ? (c.letter == kPosGapCode ? '-' : AlphaLetter(c.letter, S.psim->A)) : '.';
    }
    return out;
}

TEST(PosMatrix, EmptyHitListCopiesTheQueryRows)
{
    Search S(kQuery30, 0);
    // Copied before the computation so the test can show that posInfo is untouched.
    std::vector<double> info(S.psim->posInfo, S.psim->posInfo + S.Len());
    // With a null hit list and a null path, the query is the only row and no checkpoint is
    // written. The return value is the record's own posMatrix.
    Int4 **M = CposComputation(S.psim, S.bsb, S.csi, nullptr, nullptr);
    ASSERT_EQ(M, S.psim->posMatrix);
    EXPECT_EQ(S.psim->posNumHits, 0);
    EXPECT_FALSE(S.bsb->posConverged);
    const Int4 asz = S.csi->alphabetSize;
    for (Int4 p = 0; p < S.Len(); p++) {
        SCOPED_TRACE(p);
        EXPECT_EQ(S.psim->posSeqCount[p], 1);
        EXPECT_EQ(S.psim->posInfo[p], info[p]);   // left as InitPosSearchItems made it
        const Int4 *row = S.csi->matrix[S.Q->S[p + 1]];
        for (Int4 a = 0; a < asz; a++) {
            EXPECT_EQ(S.psim->posTargetFreqs[p][a], 0.0);
            EXPECT_EQ(S.psim->posMatchWeights[p][a], 0.0);
            // Each fine score is the query residue's matrix score times 1000, except kPosMinScore,
            // which is kept unscaled.
            EXPECT_EQ(S.psim->posFineMatrix[p][a], row[a] == kPosMinScore ? kPosMinScore : 1000 * row[a]);
        }
        EXPECT_NE(M[p][0], kPosMinScore);
    }
    // The row one past the query end holds kPosMinScore in every column.
    for (Int4 a = 0; a < asz; a++) EXPECT_EQ(S.psim->posFineMatrix[S.Len()][a], kPosMinScore);
}

TEST(PosMatrix, FillKeepsFirstResidueGapsAlwaysAndSkipsAlignmentsAtTheCut)
{
    // With 0.01 passed here, an alignment at exactly 0.01 adds no cells and one at 0.0099 does, so
    // only e-values strictly below it count.
    Search S(kQuery30, 2, 0.01);
    const std::string q = kQuery30;
    e_type s1 = S.Subject("AAAAAAAAAAAAAAAAAAAA", 2);
    e_type s2 = S.Subject(q, 3);
    SapPtr list = List({
        Align(S.Q.get(), s1, {{0, 0, 10}}, 1e-5),
        Align(S.Q.get(), s1, {{5, 10, 10}}, 1e-6),                 // 5..9 keep the first alignment's residue
        Align(S.Q.get(), s1, {{12, 0, 2}, {14, -1, 2}, {16, 2, 2}}, 1e-5),
        Align(S.Q.get(), s1, {{0, 0, 2}, {2, -1, 3}}, 1e-5),       // the gap overwrites 2..4
        Align(S.Q.get(), s2, {{20, 20, 5}}, 0.01),                 // at the cut: no cells
        Align(S.Q.get(), s2, {{25, 25, 3}}, 0.0099),
    });
    AllocPosSearchItems(S.psim, S.csi, 2);
    FillHitRowsPos(S.psim, S.csi, list.get());
    EXPECT_EQ(S.psim->posNumHits, 2);
    EXPECT_EQ(UsedCells(S, 0), q);
    // Row 1, traced: 0..1 come from the last s1 alignment, and 2..4 are its gap written over the
    // first alignment's residues. 5..9 keep the first alignment's residues over the second's,
    // 10..13 come from the second, 14..15 are the third alignment's gap over the second's
    // residues, and 16..17 are its last pair.
    EXPECT_EQ(UsedCells(S, 1), "AA---AAAAAAAAA--AA............");
    EXPECT_EQ(UsedCells(S, 2), std::string(25, '.') + "VIM" + "..");
    // A residue cell keeps the e-value of the alignment that wrote it. Gap cells read 1.0 and the
    // query row reads 0.005.
    EXPECT_EQ(S.psim->posHitRows[1][5].evalue, 1e-5);
    EXPECT_EQ(S.psim->posHitRows[1][2].evalue, 1.0);
    EXPECT_EQ(S.psim->posHitRows[0][0].evalue, 0.005);
}

TEST(PosMatrix, PurgeDropsAndCancelsIdenticalStretches)
{
    // 0.98 = 49 of 50 counted positions; 0.97 = 97 of 100.
    const std::string q50 = "MKVLAAGIVGSTRWQEYFNDHPCLKVIMSAMKVLAAGIVGSTRWQEYFND";
    std::string q100 = q50 + "HPCLKVIMSATRWQEYFNDHMKVLAAGIVGSTRWQEYFNDHPCLKVIMSA";
    struct Case {
        const char *name;
        std::string query;
        std::vector<std::string> rows;   // one alignment over the whole query each
        std::vector<char> use;           // posUseRows 1..n
        std::vector<bool> row_kept;      // row still has used cells
    };
    const std::string a50 = Mutate(q50, {1, 5, 9, 13, 17, 21, 25}, 'P');
    const std::string b50 = Mutate(a50, {40}, 'H');
    const std::string a100 = Mutate(q100, {1, 11, 21, 31, 41, 51, 61, 71, 81, 91}, 'P');
    const std::string b100 = Mutate(a100, {40, 60, 80}, 'H');
    // An exact copy of the query is switched off but keeps its cells. At 0.98 identity the later
    // row is switched off and loses its cells, and at 0.97 both rows stay, so purging starts above
    // 0.97 and at or below 0.98.
    const Case cases[] = {
        {"identical over the whole length", q50, {q50}, {0}, {true}},
        {"0.98 identical: the later row loses the stretch", q50, {a50, b50}, {1, 0}, {true, false}},
        {"0.97 identical: both stay", q100, {a100, b100}, {1, 1}, {true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Search S(c.query.c_str(), (Int4)c.rows.size());
        std::vector<sap_typ> saps;
        for (size_t k = 0; k < c.rows.size(); k++) {
            e_type sE = S.Subject(c.rows[k], (Int4)k + 2);
            // Each subject gets its own id, k + 2, and one alignment over the full query.
            saps.push_back(Align(S.Q.get(), sE, {{0, 0, S.Len()}}, 1e-10));
        }
        SapPtr list = List(saps);
        RunToWeights(S, list.get());
        for (size_t k = 0; k < c.rows.size(); k++) {
            EXPECT_EQ(S.psim->posUseRows[k + 1], c.use[k]) << k;
            const std::string used = UsedCells(S, (Int4)k + 1);
            EXPECT_EQ(used != std::string(used.size(), '.'), c.row_kept[k]) << used;
        }
    }
}

TEST(PosMatrix, StretchIdenticalToTheQueryIsCancelledAlone)
{
    Search S(kQuery30, 1);
    const std::string q = kQuery30;
    // The subject is query 0..9, then five P, then query 15..24 with P at 2 of its positions.
    e_type sE = S.Subject(q.substr(0, 10) + "PPPPP" + Mutate(q.substr(15, 10), {2, 6}, 'P'), 2);
    SapPtr list = List({Align(S.Q.get(), sE, {{0, 0, 10}}, 1e-9),
                        Align(S.Q.get(), sE, {{15, 15, 10}}, 1e-9)});
    RunToWeights(S, list.get());
    // The row stays in use: only the stretch identical to the query is cancelled and rewritten as
    // gaps, while the second stretch, 8 of 10 identical, is kept.
    EXPECT_EQ(S.psim->posUseRows[1], 1);
    EXPECT_EQ(UsedCells(S, 1), std::string(15, '.') + Mutate(q.substr(15, 10), {2, 6}, 'P') + ".....");
    for (Int4 p = 0; p < 10; p++) EXPECT_EQ(S.psim->posHitRows[1][p].letter, kPosGapCode);
}

TEST(PosMatrix, XQueryPositionsAndQueryOnlyParticipants)
{
    // X at 6 and 8; the subject covers 0..19, with a subject gap at 12.
    const std::string q = "MKVLAAXIXGSTRWQEYFNDHPCL";
    Search S(q.c_str(), 1);
    e_type sE = S.Subject("MPVLPAWIWGSPRWPEYFND", 2);
    SapPtr list = List({Align(S.Q.get(), sE, {{0, 0, 12}, {12, -1, 1}, {13, 12, 7}}, 1e-9)});
    RunToWeights(S, list.get());
    const posCell *span = S.psim->posSpans;
    for (Int4 p = 0; p < S.Len(); p++) {
        SCOPED_TRACE(p);
        // The expected size is the span width less each X position after p that lies inside the
        // span; an X query position gets size 0.
        Int4 want = span[p].rightEnd - span[p].leftEnd + 1;
        for (Int4 x : {6, 8})
            if (x > p && span[p].rightEnd >= x) want--;
        if (p == 6 || p == 8) want = 0;
        EXPECT_EQ(S.psim->posSpanSizes[p], want);
    }
    EXPECT_EQ(span[3].leftEnd, 0);   // the subject's run goes through its gap cell
    EXPECT_EQ(span[3].rightEnd, 19);
    // At position 3 the span is 0..19: 20 columns less the X positions 6 and 8 gives 18.
    EXPECT_EQ(S.psim->posSpanSizes[3], 18);
    for (Int4 x : {6, 8}) {
        // An X position still counts both sequences but puts no weight on any letter.
        EXPECT_EQ(S.psim->posSeqCount[x], 2);
        for (Int4 a = 0; a < S.csi->alphabetSize; a++) EXPECT_EQ(S.psim->posMatchWeights[x][a], 0.0);
    }
    // Position 12: the subject's cell is a gap, so the query is the only participant.
    EXPECT_EQ(S.psim->posSeqCount[12], 2);
    // The query residue at position 12 is S[13], since the residue array is indexed from 1, and it
    // takes the whole weight.
    EXPECT_EQ(S.psim->posMatchWeights[12][S.Q->S[13]], 1.0);
    EXPECT_TRUE(CheckMatchWeightsPos(S.psim, S.csi));
}

TEST(PosMatrix, HandWorkedWeightsPseudocountsAndScore)
{
    // Query ACDE and three subjects over all four positions.
    Search S("ACDE", 3, 0.005, 9);
    SapPtr list = List({Align(S.Q.get(), S.Subject("ACDK", 2), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("AGDK", 3), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("SCNE", 4), {{0, 0, 4}}, 1e-9)});
    Int4 **M = CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
    ASSERT_NE(M, nullptr);
    // Columns: AAAS, CCGC, DDDN, EKKE: two letters each, D = W = 8.
    const double raw[4] = {1.0 / 3 * 3 + 0.5, 1.0 / 3 * 3 + 0.5, 1.0 / 3 * 2 + 1 + 0.5,
                           1 + 1.0 / 3 + 1 + 0.5};
    for (Int4 s = 0; s < 4; s++) EXPECT_NEAR(S.psim->posSeqWeights[s], raw[s] / 8.0, 1e-12) << s;
    a_type A = S.psim->A;
    const Int4 cA = AlphaCode('A', A), cS = AlphaCode('S', A);
    // Column 0 is AAAS: the three A rows pool their weights into A's match weight, and the single
    // S row gives S's.
    const double wA = (raw[0] + raw[1] + raw[2]) / 8.0, wS = raw[3] / 8.0;
    EXPECT_NEAR(S.psim->posMatchWeights[0][cA], wA, 1e-12);
    EXPECT_NEAR(S.psim->posMatchWeights[0][cS], wS, 1e-12);
    EXPECT_NEAR(S.psim->posColWeight[0], 1.0 / wS, 1e-12);
    EXPECT_EQ(S.psim->posDistinct[0], 8.0);
    EXPECT_EQ(S.psim->posSpanSizes[0], 4);
    // alpha is the distinct count 8 over the span size 4, less 1, which gives 1. The 9 passed to
    // Search reappears as beta.
    const double alpha = 8.0 / 4 - 1, beta = 9, lambda = S.csi->idealLambda;
    const double pA = S.csi->stdFreqs[cA];
    const double g = wA * exp(lambda * S.csi->matrix[cA][cA]) + wS * exp(lambda * S.csi->matrix[cA][cS]);
    // Q mixes the matrix-implied value g with the observed weight over the background, in the
    // ratio beta to alpha. The target frequency is pA·Q, and the fine score is 1000·ln Q/λ rounded
    // to the nearest integer.
    const double Q = (beta * g + alpha * wA / pA) / (alpha + beta);
    EXPECT_NEAR(S.psim->posTargetFreqs[0][cA], pA * Q, 1e-14);
    EXPECT_EQ(S.psim->posFineMatrix[0][cA], search_math::NearestInt(1000 * log(Q) / lambda));
    for (Int4 p = 0; p < 4; p++) EXPECT_EQ(M[p][0], kPosXScore);   // X had -32768 after scaling
}

TEST(PosMatrix, PrintoutOfTheHandExample)
{
    Search S("ACDE", 3, 0.005, 9);
    SapPtr list = List({Align(S.Q.get(), S.Subject("ACDK", 2), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("AGDK", 3), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("SCNE", 4), {{0, 0, 4}}, 1e-9)});
    Int4 **M = CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
    // Column headers in the alphabet's code order, X first.
    const std::string letters = "  X  C  G  A  S  T  N  D  E  Q  K  R  H  W  Y  F  V  I  L  M  P";
    char buf[200];
    std::string want;
    for (Int4 p = 0; p < 4; p++) {
        want += std::to_string(p + 1) + ":  ";
        for (Int4 a = 0; a < 21; a++) {
            snprintf(buf, sizeof buf, "%.4f ", S.psim->posTargetFreqs[p][a]);
            want += buf;
        }
        want += "\n";
    }
    want += "\n\n\nCharacter Frequencies by position\n         " + letters;
    // Residue counts of the four columns AAAS, CCGC, DDDN, EKKE.
    const char *counts[4] = {"A3S1", "C3G1", "D3N1", "E2K2"};
    // Column 0: A = (1.5 + 1.5 + 2.167)/8 = 0.646, giving 6; S = 2.833/8 = 0.354, giving 4.
    const char *weights[4] = {"A6S4", "C7G3", "D6N4", "E5K5"};   // tenths, rounded
    const char *query = "ACDE";
    for (Int4 p = 0; p < 4; p++) {
        want += std::string("\n    ") + std::to_string(p + 1) + " " + query[p] + "   ";
        for (Int4 a = 0; a < 21; a++) {
            const char L = AlphaLetter(a, S.psim->A);
            Int4 n = 0;
            if (L == counts[p][0]) n = counts[p][1] - '0';
            if (L == counts[p][2]) n = counts[p][3] - '0';
            snprintf(buf, sizeof buf, "%2d ", n);
            want += buf;
        }
    }
    want += "\n\n\nposition counts used. multiplied by 1 and"
            "\nposition character weights used, multiplied by 10 and rounded\n        Counts  " +
            letters + " Extent ";
    for (Int4 p = 0; p < 4; p++) {
        want += std::string("\n    ") + std::to_string(p + 1) + " " + query[p] + "   1.0000 ";
        for (Int4 a = 0; a < 21; a++) {
            const char L = AlphaLetter(a, S.psim->A);
            if (L == weights[p][0]) want += std::string(" ") + weights[p][1] + " ";
            else if (L == weights[p][2]) want += std::string(" ") + weights[p][3] + " ";
            else want += " - ";
        }
        // The Extent column is the span size, 4 at each position.
        want += "    4";
    }
    want += "\n\n\nLast position-specific scoring matrix computed\n         " + letters;
    for (Int4 p = 0; p < 4; p++) {
        want += std::string("\n    ") + std::to_string(p + 1) + " " + query[p] + "   ";
        for (Int4 a = 0; a < 21; a++) {
            snprintf(buf, sizeof buf, "%2d ", M[p][a]);
            want += buf;
        }
    }
    want += "\n\n                      K         Lambda\n";
    const char *names[4] = {"Standard Ungapped    ", "Standard Gapped      ", "PSI Ungapped         ",
                            "PSI Gapped           "};
    const kbp_typ blocks[4] = {S.csi->kbp_std[0], S.csi->kbp_gap_std[0], S.csi->kbp_psi[0], S.csi->kbp_gap_psi[0]};
    for (int i = 0; i < 4; i++) {
        // K and lambda of the four blocks, each to four decimals.
        snprintf(buf, sizeof buf, "%s%6.4f     %6.4f\n", names[i], blocks[i]->K, blocks[i]->lambda);
        want += buf;
    }
    EXPECT_EQ(testsupport::Capture([&](FILE *fp) { PutPosSearchItems(fp, S.psim, S.csi, S.psim->A); }), want);
}

// A random alignment of qlen query positions to a new subject: runs of
// aligned pairs, subject gaps and subject insertions, some of them at the
// ends, over a random stretch of the query.
struct RandomHits {
    std::mt19937 rng;
    // Seeded, so each of the 40 cases repeats exactly.
    explicit RandomHits(unsigned seed) : rng(seed) {}
    Int4 Uniform(Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); }

    std::string Letters(size_t n)
    {
        std::string s;
        // X is among the letters, so random queries and subjects include X positions.
        for (size_t i = 0; i < n; i++) s += "ACDEFGHIKLMNPQRSTVWYX"[Uniform(0, 20)];
        return s;
    }
    std::vector<Seg> Path(Int4 q0, Int4 q1, Int4 *slen)
    {
        std::vector<Seg> segs;
        Int4 q = q0, s = 0;
        while (q < q1) {
            // Kind 0 is a subject gap, kind 1 a subject insertion, and kinds 2..5 an aligned run.
            // Runs are clipped so they never pass q1; an insertion does not advance q and is not
            // clipped.
            const Int4 kind = Uniform(0, 5), len = std::min(Uniform(1, 6), q1 - q);
            if (kind == 0) {
                segs.push_back({q, -1, len});
                q += len;
            } else if (kind == 1 && !segs.empty()) {
                segs.push_back({-1, s, len});
                s += len;
            } else {
                segs.push_back({q, s, len});
                q += len;
                s += len;
            }
        }
        *slen = s;
        return segs;
    }
};

TEST(PosMatrix, WeightsSumToOneOnRandomHitLists)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        RandomHits R(seed);
        const std::string q = R.Letters(R.Uniform(12, 50));
        const Int4 nsub = R.Uniform(1, 8);
        Search S(q.c_str(), nsub, 0.01);
        std::vector<sap_typ> saps;
        for (Int4 k = 0; k < nsub; k++) {
            // Several alignments of one subject, on one shared subject string.
            const Int4 nal = R.Uniform(1, 3);
            std::vector<std::vector<Seg>> paths;
            Int4 sbase = 0;
            for (Int4 a = 0; a < nal; a++) {
                // q0 < q1 ≤ Len, so each alignment covers at least one query position.
                const Int4 q0 = R.Uniform(0, S.Len() - 1), q1 = R.Uniform(q0 + 1, S.Len());
                Int4 slen = 0;
                std::vector<Seg> path = R.Path(q0, q1, &slen);
                for (Seg &g : path)
                    if (g.s >= 0) g.s += sbase;
                sbase += slen;
                paths.push_back(path);
            }
            // One letter more than the paths use, so a subject whose paths are all gaps is still
            // not empty.
            e_type sE = S.Subject(R.Letters(sbase + 1), k + 2);
            for (const auto &path : paths) {
                // About one alignment in four gets an e-value of 0.01 to 0.03, at or above the
                // cut, and so adds no cells.
                const double e = R.Uniform(0, 3) == 0 ? 0.01 * (1 + R.Uniform(0, 2)) : 1e-6;
                saps.push_back(Align(S.Q.get(), sE, path, e));
            }
        }
        SapPtr list = List(saps);
        RunToWeights(S, list.get());
        EXPECT_TRUE(CheckMatchWeightsPos(S.psim, S.csi));
        // Cleared because the record still holds the rows that RunToWeights built.
        ClearPosSearchItems(S.psim, S.csi);
        CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);   // asserts on bad weights
    }
}

TEST(PosMatrix, RowsOpeningAndClosingWithSubjectGapsStayInBounds)
{
    // The subject's first and last cells are gaps: spans reach columns -1 and len.
    Search S(kQuery30, 1);
    e_type sE = S.Subject("KVLPAGIVGSTRWPEYFNDHPCLKVIMS", 2);
    // The first and last query positions face subject gaps, with 28 aligned pairs between them.
    SapPtr list = List({Align(S.Q.get(), sE, {{0, -1, 1}, {1, 0, 28}, {29, -1, 1}}, 1e-9)});
    RunToWeights(S, list.get());
    EXPECT_EQ(S.psim->posSpans[5].leftEnd, -1);
    EXPECT_EQ(S.psim->posSpans[5].rightEnd, S.Len());
    // The span -1..30 covers 32 columns.
    EXPECT_EQ(S.psim->posSpanSizes[5], S.Len() + 2);
    EXPECT_TRUE(CheckMatchWeightsPos(S.psim, S.csi));
}

TEST(PosMatrix, DoctoredWeightsAreReported)
{
    Search S("ACDE", 3);
    SapPtr list = List({Align(S.Q.get(), S.Subject("ACDK", 2), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("AGDK", 3), {{0, 0, 4}}, 1e-9),
                        Align(S.Q.get(), S.Subject("SCNE", 4), {{0, 0, 4}}, 1e-9)});
    RunToWeights(S, list.get());
    // Adding 0.5 to one letter of column 2 makes that column sum to 1.5.
    S.psim->posMatchWeights[2][5] += 0.5;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckMatchWeightsPos(S.psim, S.csi));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 is a prefix test: the report must start with the totals line and the
    // weight table header.
    EXPECT_EQ(err.rfind("alphabetSize = 21; runningSum = 1.5; column = 2\nposMatchWeights matrix\npos  "
                        "  X  C  G  A  S  T  N  D  E  Q  K  R  H  W  Y  F  V  I  L  M  P  -\n  0: ",
                        0),
              0u)
        << err;
    // Weights print as truncated hundredths: T's 0.5 gives 50, N's 0.354 gives 35, and D's 0.646
    // gives 64.
    EXPECT_NE(err.find("  2:   0  0  0  0  0 50 35 64"), std::string::npos) << err;
    EXPECT_NE(err.find("\nCharacter Frequencies by position\n"), std::string::npos);
    EXPECT_NE(err.find("PSI Gapped           "), std::string::npos);
}

TEST(PosMatrixDeathTest, ProbabilityVectorOffOne)
{
    // The probabilities sum to 0.98, outside the accepted 0.99..1.01, so the assertion fires.
    double prob[22] = {0};
    prob[1] = 0.5;
    prob[2] = 0.48;
    double cells[2][23] = {{0}};
    double *rows[2] = {cells[0], cells[1]};
    EXPECT_DEATH(posCalcMatchWeights(prob, rows, 1, 1.0, testsupport::Protein()),
                 "total < 1.01 && total > 0.99");
}

TEST(PosMatrix, ProbabilityVectorsOfTheLettersGiveTheLetterMatrix)
{
    const std::string q = kQuery30;
    Search S(q.c_str(), 2), V(q.c_str(), 2);
    // The same hit list is built on two searches, so the letter form and the vector form run side
    // by side.
    auto hits = [&](Search &T) {
        return List({Align(T.Q.get(), T.Subject(Mutate(q, {3, 9, 15, 21}, 'P'), 2), {{0, 0, 30}}, 1e-9),
                     Align(T.Q.get(), T.Subject(Mutate(q, {4, 10, 16, 22}, 'G'), 3), {{0, 0, 30}}, 1e-9)});
    };
    SapPtr a = hits(S), b = hits(V);
    CposComputation(S.psim, S.bsb, S.csi, a.get(), nullptr);
    // One-hot vectors of each row's letters (X spread over nothing: never a participant letter here).
    std::vector<std::vector<std::vector<double>>> cells(3, std::vector<std::vector<double>>(30, std::vector<double>(22, 0.0)));
    std::vector<std::vector<double *>> rowp(3);
    std::vector<double **> rows(3);
    for (Int4 s = 0; s < 3; s++) {
        // Row 0 is the query, and rows 1 and 2 are the subjects in list order.
        e_type E = s == 0 ? V.Q.get() : V.subjects[s - 1].get();
        for (Int4 p = 0; p < 30; p++) {
            // One-hot vectors: weight 1 on the code of the residue at p, read from the 1-based
            // residue array.
            cells[s][p][E->S[p + 1]] = 1.0;
            rowp[s].push_back(cells[s][p].data());
        }
        rows[s] = rowp[s].data();
    }
    CposComputationFreqs(V.psim, V.bsb, V.csi, b.get(), nullptr, rows.data());
    for (Int4 p = 0; p < 30; p++) {
        // The vector form leaves posColWeight at 0, while its weights and scores match the letter
        // form exactly.
        EXPECT_EQ(V.psim->posColWeight[p], 0.0);
        for (Int4 c = 0; c < 21; c++) {
            EXPECT_EQ(V.psim->posMatchWeights[p][c], S.psim->posMatchWeights[p][c]);
            EXPECT_EQ(V.psim->posMatrix[p][c], S.psim->posMatrix[p][c]);
        }
    }
}

TEST(PosMatrix, ConvergenceCheck)
{
    Search S(kQuery30, 2);
    e_type self = S.Subject(kQuery30, 7), other = S.Subject(Mutate(kQuery30, {4, 8}), 8);
    // The query alone stays converged.
    SapPtr only_self = List({Align(S.Q.get(), self, {{0, 0, 30}}, 1e-20)});
    // A list holding only the query's own match, or no list at all, leaves the search converged.
    PosConvergenceCheck(S.psim, S.bsb, only_self.get());
    EXPECT_TRUE(S.bsb->posConverged);
    PosConvergenceCheck(S.psim, S.bsb, nullptr);
    EXPECT_TRUE(S.bsb->posConverged);
    // A new subject below the cut clears it; the same subject next pass does not.
    SapPtr pass1 = List({Align(S.Q.get(), other, {{0, 0, 30}}, 1e-9)});
    // Subject 8 below the cut is new, so the check clears convergence and records its id; seen
    // again in the next pass, it is no longer new.
    PosConvergenceCheck(S.psim, S.bsb, pass1.get());
    EXPECT_FALSE(S.bsb->posConverged);
    EXPECT_TRUE(MemberSet(8, S.psim->posUsedSeqs));
    SapPtr pass2 = List({Align(S.Q.get(), other, {{0, 0, 30}}, 1e-9)});
    PosConvergenceCheck(S.psim, S.bsb, pass2.get());
    EXPECT_TRUE(S.bsb->posConverged);
    // Above the cut a new subject does not count.
    SapPtr weak = List({Align(S.Q.get(), self, {{0, 0, 30}}, 1.0), Align(S.Q.get(), other, {{0, 0, 30}}, 1e-9)});
    // The self match at 1.0 is above the cut and counts for nothing, and subject 8 is already
    // recorded, so convergence holds.
    PosConvergenceCheck(S.psim, S.bsb, weak.get());
    EXPECT_TRUE(S.bsb->posConverged);
}

// Two subjects below the cut but room for one hit row.
void TwoSubjectsOneRow()
{
    Search S(kQuery30, 1);
    SapPtr list = List({Align(S.Q.get(), S.Subject(kQuery30, 2), {{0, 0, 30}}, 1e-9),
                        Align(S.Q.get(), S.Subject(kQuery30, 3), {{0, 0, 30}}, 1e-9)});
    CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
}

// One subject counted once (its first run is above the cut) whose
// alignments are not consecutive: its second run below the cut needs a
// second row.
void SplitSubject()
{
    Search S(kQuery30, 1);
    e_type a = S.Subject(kQuery30, 2);
    e_type b = S.Subject(kQuery30, 3);
    SapPtr list = List({Align(S.Q.get(), a, {{0, 0, 5}}, 1.0), Align(S.Q.get(), b, {{0, 0, 5}}, 1e-9),
                        Align(S.Q.get(), a, {{10, 10, 5}}, 1e-9)});
    CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
}

void SegmentPastTheQuery()
{
    Search S(kQuery30, 1);
    // The segment covers query positions 27..31 of a 30-letter query.
    SapPtr list = List({Align(S.Q.get(), S.Subject("ACDEF", 2), {{27, 0, 5}}, 1e-9)});
    CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
}

TEST(PosMatrixDeathTest, OutsideListsAreRefused)
{
    const char *rows = "^CposComputation\\( \\) input error: more subjects below the e-value cut "
                       "than hit rows \\(1\\)\n$";
    EXPECT_EXIT(TwoSubjectsOneRow(), ::testing::ExitedWithCode(1), rows);
    EXPECT_EXIT(SplitSubject(), ::testing::ExitedWithCode(1), rows);
    EXPECT_EXIT(SegmentPastTheQuery(), ::testing::ExitedWithCode(1),
                "^CposComputation\\( \\) input error: segment 1 lies outside its sequences\n$");
}

TEST(PosMatrix, PassAfterPassReleasesEverything)
{
    Search S(kQuery30, 2);
    const std::string q = kQuery30;
    SapPtr list = List({Align(S.Q.get(), S.Subject(Mutate(q, {3, 9, 15}), 2), {{0, 0, 30}}, 1e-9),
                        Align(S.Q.get(), S.Subject(Mutate(q, {2, 8, 14}, 'P'), 3), {{2, 2, 20}}, 1e-9)});
    Int4 **first = nullptr;
    std::vector<Int4> keep;
    for (int pass = 0; pass < 3; pass++) {
        ClearPosSearchItems(S.psim, S.csi);
        EXPECT_EQ(S.psim->posMatrix, nullptr);
        // Each pass starts from a cleared record, and row 5 must come out the same every time, so
        // nothing from one pass carries into the next.
        first = CposComputation(S.psim, S.bsb, S.csi, list.get(), nullptr);
        std::vector<Int4> now(first[5], first[5] + 21);
        if (pass > 0) {
            EXPECT_EQ(now, keep);
        }
        keep = now;
    }
    ClearPosSearchItems(S.psim, S.csi);
    // A second clear on an already cleared record must do nothing.
    ClearPosSearchItems(S.psim, S.csi);   // twice: nothing left to free
}

}  // namespace
