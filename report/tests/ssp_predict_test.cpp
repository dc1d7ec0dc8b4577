// Tests of the predictor's classification: both discriminant levels term by
// term, the calibration table through the score orders that select it, the
// two rule filters, the confidence and a whole prediction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/ssp_typ.h"
#include "report/tests/ssp_test_support.h"

using ssptest::Prepared;
using ssptest::SSPPtr;

namespace {

// A record of n positions with zeroed attributes and no rows.
SSPPtr Positions(Int4 n)
{
    SSPPtr S(NewSSP(0, 0, FALSE));
    S->length = n;
    return S;
}

// The coefficients as published, [term][helix, strand, coil]: the constant,
// slots 0..19 and, for the second level, the seven whole-record inputs.
const double kFirst[21][3] = {
    {-50.904, -49.951, -46.43}, {-8.429, -9.294, -8.927}, {-11.077, -11.094, -10.945},
    {-15.417, -15.898, -14.721}, {10.529, 11.469, 10.679}, {-1.717, -1.522, -0.349},
    {-0.961, -1.302, 0.502}, {-1.278, -1.219, -1.101}, {-0.445, -0.518, -0.474},
    {-0.277, -0.285, -0.227}, {-0.132, -0.112, -0.129}, {-12.523, -12.733, -12.909},
    {-5.847, -5.073, -6.137}, {-10.187, -10.309, -10.401}, {3.96, 2.942, 3.109},
    {3.35, 2.709, 2.557}, {-2.787, -1.957, -1.765}, {4.334, 3.495, 3.697},
    {1.986, 2.532, 2.272}, {2.098, 1.633, 1.762}, {0.635, 0.936, 0.691},
};
const double kSecond[28][3] = {
    {-86.08, -88.92, -84.23}, {-8.92, -10.1, -9.54}, {-12.56, -12.66, -12.47},
    {-17.3, -18.11, -16.75}, {19.18, 20.4, 19.63}, {-2.09, -1.96, -0.76},
    {-1.69, -1.94, -0.2}, {-1.31, -1.26, -1.14}, {-0.3, -0.36, -0.32},
    {-0.42, -0.45, -0.38}, {-0.14, -0.11, -0.13}, {-14.64, -14.9, -15.06},
    {-3.98, -3.5, -4.36}, {-8.69, -9.0, -8.94}, {-6.0, -7.36, -7.2},
    {8.45, 8.08, 7.87}, {0.37, 0.94, 1.35}, {4.22, 3.39, 3.58},
    {1.42, 1.93, 1.68}, {3.4, 3.02, 3.12}, {0.96, 1.19, 0.99},
    {27.16, 24.97, 26.67}, {105.98, 117.07, 112.69}, {146.37, 141.5, 147.84},
    {162.7, 181.76, 175.7}, {339.57, 349.61, 346.37}, {322.84, 333.41, 329.59},
    {98.78, 110.87, 106.72},
};

char Choose(double h, double s, double c)
{
    if (s > h && s > c) return 'b';
    if (h > c && h >= s) return 'a';
    return 'c';
}

// First-level state of one position with slot k at x, read from the fractions.
char FirstLevelState(Int4 k, double x)
{
    SSPPtr S = Positions(1);
    S->pos[0].slot[k] = x;
    double fh = -1, fs = -1;
    ClassFractionsSSP(&fh, &fs, S.get());
    EXPECT_TRUE((fh == 0 || fh == 1) && (fs == 0 || fs == 1) && fh + fs <= 1);
    return fh == 1 ? 'a' : fs == 1 ? 'b' : 'c';
}

// Probabilities and letter of one position after ProbabilitiesSSP on scores.
struct Probs {
    double p1, p2, p3;
    char state;
};
Probs Calibrate(double h, double s, double c, char state = 'b')
{
    SSPPtr S = Positions(1);
    S->pos[0].p1 = h, S->pos[0].p2 = s, S->pos[0].p3 = c, S->pos[0].state = state;
    ProbabilitiesSSP(S.get());
    return {S->pos[0].p1, S->pos[0].p2, S->pos[0].p3, S->pos[0].state};
}

// Record whose state letters are the given string; probabilities 0.
SSPPtr States(const std::string &letters)
{
    SSPPtr S = Positions((Int4)letters.size());
    for (size_t j = 0; j < letters.size(); j++) S->pos[j].state = letters[j];
    return S;
}
std::string Letters(const ssp_type *S)
{
    std::string s;
    for (Int4 j = 0; j < S->length; j++) s += S->pos[j].state;
    return s;
}

}  // namespace

TEST(DiscriminantsSSP, AllZeroGivesCoilAndEntry79)
{
    SSPPtr S = Positions(3);
    double fh = -1, fs = -1;
    ClassFractionsSSP(&fh, &fs, S.get());
    EXPECT_EQ(fh, 0.0);
    EXPECT_EQ(fs, 0.0);
    DiscriminantsSSP(S.get(), 0, 0, 0, 0, 0, 0, 0);
    for (Int4 j = 0; j < 3; j++) {
        EXPECT_DOUBLE_EQ(S->pos[j].p1, -86.08);
        EXPECT_DOUBLE_EQ(S->pos[j].p2, -88.92);
        EXPECT_DOUBLE_EQ(S->pos[j].p3, -84.23);
        EXPECT_EQ(S->pos[j].state, 'c');
    }
    ProbabilitiesSSP(S.get());   // case 4, x = 1.85, y = 2.84
    EXPECT_EQ(S->pos[1].p1, 0.087);
    EXPECT_EQ(S->pos[1].p2, 0.020);
    EXPECT_EQ(S->pos[1].p3, 0.893);
    EXPECT_EQ(S->pos[1].state, 'c');
}

TEST(DiscriminantsSSP, EverySecondLevelTermMovesItsScore)
{
    for (Int4 term = 1; term < 28; term++) {
        SCOPED_TRACE(term);
        SSPPtr S = Positions(1);
        double whole[7] = {0, 0, 0, 0, 0, 0, 0};
        if (term <= 20) S->pos[0].slot[term - 1] = 1;
        else whole[term - 21] = 1;
        DiscriminantsSSP(S.get(), whole[0], whole[1], whole[2], whole[3], whole[4], whole[5], whole[6]);
        const double want[3] = {kSecond[0][0] + kSecond[term][0], kSecond[0][1] + kSecond[term][1],
                                kSecond[0][2] + kSecond[term][2]};
        EXPECT_NEAR(S->pos[0].p1, want[0], 1e-9);
        EXPECT_NEAR(S->pos[0].p2, want[1], 1e-9);
        EXPECT_NEAR(S->pos[0].p3, want[2], 1e-9);
        EXPECT_EQ(S->pos[0].state, Choose(want[0], want[1], want[2]));
    }
}

TEST(ClassFractionsSSP, EveryFirstLevelTermPlacesItsTies)
{
    // For slot k alone at x the state changes where two scores tie; just on
    // either side of every tie the state must be the one the coefficients
    // give, which pins each coefficient to a few parts in 10^5.
    for (Int4 k = 0; k < SSP_NUM_SLOTS; k++) {
        SCOPED_TRACE(k);
        const double *a = kFirst[k + 1];
        for (Int4 i = 0; i < 3; i++) {
            for (Int4 j = i + 1; j < 3; j++) {
                if (a[i] == a[j]) continue;
                const double x = (kFirst[0][j] - kFirst[0][i]) / (a[i] - a[j]);
                for (double side : {-1e-4, 1e-4}) {
                    const double v = x + side * (1 + fabs(x));
                    const char want = Choose(kFirst[0][0] + a[0] * v, kFirst[0][1] + a[1] * v,
                                             kFirst[0][2] + a[2] * v);
                    EXPECT_EQ(FirstLevelState(k, v), want) << "x = " << v;
                }
            }
        }
    }
}

TEST(ProbabilitiesSSP, ScoreOrdersSelectEntries)
{
    const struct {
        double h, s, c;
        double p1, p2, p3;
    } cases[] = {
        {0.3, 0.3, 0, 0.443, 0.344, 0.213},   // h = s > c: case 0, x = 0: entry 0
        {3, 1.5, 0, 0.980, 0.010, 0.010},     // entry 15
        {0.3, 2, 0, 0.046, 0.867, 0.087},     // case 2, x = 1.7, y = 0.3: entry 44
        {-1, -3, 1, 0.087, 0.020, 0.893},     // case 4, x = y = 2: entry 79
        {0, 0.1, 0.2, 0.275, 0.330, 0.395},   // case 5: entry 80
        {5, 5, 5, 0.330, 0.270, 0.400},       // equal: case 4, x = y = 0: entry 64
        {0.5, 0, -1, 0.658, 0.257, 0.085},    // x = 0.5 in bin 1, y = 1 in bin 2: entry 6
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.c);
        const Probs p = Calibrate(c.h, c.s, c.c);
        EXPECT_EQ(p.p1, c.p1);
        EXPECT_EQ(p.p2, c.p2);
        EXPECT_EQ(p.p3, c.p3);
        EXPECT_EQ(p.state, 'b');   // the letter is not touched
    }
}

TEST(ProbabilitiesSSP, CalibrationTableSumsAndRisesWithTheLead)
{
    // Leader, second and last state (0 helix, 1 strand, 2 coil) of each case.
    const Int4 order[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (Int4 kase = 0; kase < 6; kase++) {
        for (Int4 by = 0; by < 4; by++) {
            double prev_lead = 0;
            for (Int4 bx = 0; bx < 4; bx++) {
                SCOPED_TRACE(testing::Message() << "entry " << kase * 16 + bx * 4 + by);
                // Scores in the middle of the bins, ordered strictly by the case.
                const double x = 0.25 + 0.5 * bx, y = 0.25 + 0.5 * by;
                double sc[3];
                sc[order[kase][2]] = 0, sc[order[kase][1]] = y, sc[order[kase][0]] = x + y;
                const Probs p = Calibrate(sc[0], sc[1], sc[2]);
                const double v[3] = {p.p1, p.p2, p.p3};
                EXPECT_NEAR(v[0] + v[1] + v[2], 1.0, 0.002);
                const double lead = v[order[kase][0]];
                EXPECT_GE(lead, prev_lead);
                prev_lead = lead;
                if (by > 0) {   // the same bin(x) with bin(y) one lower
                    sc[order[kase][1]] = y - 0.5, sc[order[kase][0]] = x + y - 0.5;
                    const Probs q = Calibrate(sc[0], sc[1], sc[2]);
                    const double w[3] = {q.p1, q.p2, q.p3};
                    EXPECT_GE(lead, w[order[kase][0]]);
                }
                EXPECT_GT(lead, v[order[kase][1]]);
                EXPECT_GT(lead, v[order[kase][2]]);
            }
        }
    }
}

TEST(RuleFilterSSP, HandWorkedStates)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"ccbcc", "ccccc"},                 // lone strand
        {"cacbc", "cccbc"},                 // decisions read the old letters: the helix keeps the strand
        {"aacc", "cccc"},                   // position 0 reads as coil to its neighbours
        {"ccca", "ccca"},                   // nothing past the end reads as coil
        {"ccbbcc", "cccbcc"},               // the first of a strand pair goes
        {"ccbbbcc", "ccbbbcc"},             // three strands stay
        {"cabbc", "cbbbc"},                 // helix before strand turns strand
        {"caaacc", "cccccc"},               // a short helix goes
        {"caaaaaaaaccc", "caaaaaaaaccc"},   // a long one stays
        {"caaaaaaaac", "caaaaaaacc"},       // its end goes when nothing stands three on
        {"cbbcaaaaaccc", "ccbcbaaaaccc"},   // strand, strand, coil, then helix: strand
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        SSPPtr S = States(c.in);
        RuleFilterSSP(S.get());
        EXPECT_EQ(Letters(S.get()), c.out);
    }
}

TEST(EndFilterSSP, HandWorkedStates)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"ababa", "aabba"}, {"aba", "aba"},   {"abac", "aaac"}, {"cbcc", "cccc"},
        {"ccca", "cccc"},   {"acab", "acab"}, {"a", "a"},       {"cb", "cc"},
        {"bacc", "bccc"},   // middle b-a-c
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        SSPPtr S = States(c.in);
        EndFilterSSP(S.get());
        EXPECT_EQ(Letters(S.get()), c.out);
    }
}

TEST(RuleFilterSSP, ChangedPositionsGetFixedProbabilities)
{
    SSPPtr S = States("cacbcc");
    for (Int4 j = 0; j < 6; j++) S->pos[j].p1 = 0.7, S->pos[j].p2 = 0.2, S->pos[j].p3 = 0.1;
    RuleFilterSSP(S.get());   // helix at 1 becomes coil; the strand at 3 stays (helix two back)
    EXPECT_EQ(Letters(S.get()), "cccbcc");
    EXPECT_EQ(S->pos[1].p1, 0.4);   // old state
    EXPECT_EQ(S->pos[1].p2, 0.1);   // third
    EXPECT_EQ(S->pos[1].p3, 0.5);   // new state
    EXPECT_EQ(S->pos[3].p1, 0.7);   // unchanged position keeps its values
    SSPPtr T = States("ababa");
    EndFilterSSP(T.get());          // strand at 1 becomes helix
    EXPECT_EQ(T->pos[1].p1, 0.5);
    EXPECT_EQ(T->pos[1].p2, 0.4);
    EXPECT_EQ(T->pos[1].p3, 0.1);
}

TEST(ConfidenceSSP, MeanLeadAndResidueFractions)
{
    SSPPtr S = Prepared({"vvvv", "vvvv"});
    for (Int4 j = 0; j < 4; j++) S->pos[j].p1 = 0.5, S->pos[j].p2 = 0.3, S->pos[j].p3 = 0.2;
    EXPECT_NEAR(ConfidenceSSP(S.get()), 1.3202, 1e-12);
    SSPPtr T = Prepared({"veaa", "..ea"});   // 6 residues: 1 v, 2 e; gaps do not count
    for (Int4 j = 0; j < 4; j++) T->pos[j].p1 = 0.2, T->pos[j].p2 = 0.7, T->pos[j].p3 = 0.1;
    EXPECT_NEAR(ConfidenceSSP(T.get()), 0.2302 + 0.75 * 0.5 + 0.94 / 6 + 0.72 * 2 / 6, 1e-12);
}

TEST(PredictSSP, EveryPositionGetsAStateAndProbabilities)
{
    // A stretch of myoglobin with two homologs (one shorter, one gapped).
    const std::vector<std::string> rows = {
        "VLSEGEWQLVLHVWAKVEADVAGHGQDILIRLFKSHPETLEKFDRVKHLKTEAEMKASEDLKKHGVTVLTALGAILKK",
        "...EGEWQLVLNVWGKVEADIPGHGQEVLIRLFKGHPETLEKFDKFKHLKSEDEMKASEDLKKHGATVLTALGGILKK",
        "VLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF.DLSHGSAQVKGHGKKVADALTNAVAHV....",
    };
    for (Int4 len : {78, 4, 1}) {
        SCOPED_TRACE(len);
        std::vector<std::string> cut;
        for (const auto &r : rows) cut.push_back(r.substr(0, (size_t)len));
        SSPPtr S = Prepared(cut);
        ASSERT_EQ(S->length, len);
        PredictSSP(S.get());
        for (Int4 j = 0; j < S->length; j++) {
            const ssp_pos_type &P = S->pos[j];
            EXPECT_TRUE(P.state == 'a' || P.state == 'b' || P.state == 'c') << j;
            EXPECT_NEAR(P.p1 + P.p2 + P.p3, 1.0, 0.002) << j;
        }
        for (Int4 j = S->length; j < SSP_NUM_POS; j++) {
            const ssp_pos_type &P = S->pos[j];
            ASSERT_TRUE(P.state == 0 && P.p1 == 0 && P.p2 == 0 && P.p3 == 0 && P.slot[0] == 0 &&
                        P.slot[19] == 0)
                << j;
        }
    }
}
