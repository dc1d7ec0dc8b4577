// Tests of the predictor's per-position attributes (propensities, ends,
// deletions, insertion marks, hydrophobic and entropy moments) and of the
// 4253H-twice smoother.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/ssp_typ.h"
#include "report/tests/ssp_test_support.h"

using ssptest::Prepared;
using ssptest::SSPPtr;

// Slot k of positions 0..length-1 after AttributesSSP.
static std::vector<double> Slot(const std::vector<std::string> &rows, Int4 k)
{
    SSPPtr S = Prepared(rows);
    AttributesSSP(S.get());
    std::vector<double> v;
    for (Int4 j = 0; j < S->length; j++) v.push_back(S->pos[j].slot[k]);
    return v;
}

TEST(AttributesSSP, DistanceToTheEnds)
{
    EXPECT_EQ(Slot({"acdefghi"}, 3), (std::vector<double>{1, 2, 3, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Slot({"acd"}, 3), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(Slot({"acdefghiklmn"}, 3), (std::vector<double>{1, 2, 3, 4, 5, 5, 5, 5, 4, 3, 2, 1}));
}

TEST(AttributesSSP, DeletionsAndInsertionMarks)
{
    const std::vector<std::string> example = {"..MKV.LA", ".SMKVQLA", "...KVWL."};   // "mkvla", "mkVla", ":kVl:"
    EXPECT_EQ(Slot(example, 5), (std::vector<double>{0, 0.5, 1, 0.5, 0}));
    EXPECT_EQ(Slot(example, 4), (std::vector<double>{0, 0, 0, 0, 0}));   // ':' is no deletion
    EXPECT_EQ(Slot({"acdef", "ac.ef"}, 4), (std::vector<double>{0, 0, 1, 0, 0}));
    // At an end a mark counts only where it stands ("acdef" / "aCdeF").
    EXPECT_EQ(Slot({"AC.DEF.", "ACGDEFG"}, 5), (std::vector<double>{0, 1, 0.5, 0.5, 1}));
    // Inside, the first row with a mark nearby decides: at position 2 row 1's
    // neighbouring mark gives 0.5 before row 2's own ("acdef", "acdEf", "acDef").
    EXPECT_EQ(Slot({"ACD.E.F", "ACD.EGF", "ACDGE.F"}, 5), (std::vector<double>{0, 0.5, 0.5, 1, 0}));
}

TEST(AttributesSSP, OnePositionPropensitiesAndConservation)
{
    const struct {
        std::string a, b;
        double helix, strand, coil, cons;
    } cases[] = {
        {"a", "g", -0.20, -0.25, 0.53, 1},   // (60-101)/2 truncates toward zero
        {"a", "j", 0.30, 0.0, 0.0, 0},       // 'j' has no class but counts as a row
        {"a", "b", 0.30, 0.0, 0.0, 0},       // b, x, z add 0
        {"a", "x", 0.30, 0.0, 0.0, 0},
        {"a", "z", 0.30, 0.0, 0.0, 0},
        {"a", "c", 0.30, 0.0, 0.0, 1},       // two conservation letters: entropy 1
        {"p", "p", -0.87, -1.08, 1.26, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + c.b);
        SSPPtr S = Prepared({c.a, c.b});
        AttributesSSP(S.get());
        const double *slot = S->pos[0].slot;
        EXPECT_DOUBLE_EQ(slot[0], c.helix);
        EXPECT_DOUBLE_EQ(slot[1], c.strand);
        EXPECT_DOUBLE_EQ(slot[2], c.coil);
        EXPECT_NEAR(slot[8], c.cons, 1e-12);
        EXPECT_NEAR(slot[9], c.cons, 1e-12);
    }
}

TEST(AttributesSSP, PropensityWindowReachesEightColumns)
{
    // Only the position itself has values here, so a residue 8 columns away
    // adds nothing, and one column with a query residue alone divides by 1.
    EXPECT_EQ(Slot({"aaaaaaaaa"}, 0)[0], 0.60);
    EXPECT_EQ(Slot({"ae", "a."}, 0), (std::vector<double>{0.60, 0.62}));
}

TEST(AttributesSSP, HydrophobicMoments)
{
    SSPPtr S = Prepared({"ff"});
    AttributesSSP(S.get());
    const double want = 2.4 * cos(50.0 * 3.14159265358979323846 / 180.0);
    for (Int4 j = 0; j < 2; j++) {
        EXPECT_NEAR(S->pos[j].slot[6], want, 1e-12);
        EXPECT_NEAR(S->pos[j].slot[6], 1.5427, 1e-4);
        EXPECT_NEAR(S->pos[j].slot[7], 0.0, 1e-12);
    }
    // The mean runs over the residue rows at j; a gap reads as hydrophobicity 0.
    SSPPtr T = Prepared({"ff", "f."});   // rows "ff", "f:"
    AttributesSSP(T.get());
    EXPECT_NEAR(T->pos[0].slot[6], (want + 1.2) / 2, 1e-12);
    EXPECT_NEAR(T->pos[1].slot[6], want, 1e-12);
}

TEST(AttributesSSP, SingleRowHasNoConservationMoment)
{
    for (Int4 k : {8, 9}) EXPECT_EQ(Slot({"acdefghiklmnpq"}, k), std::vector<double>(14, 0.0));
}

// Slots 10+k after smoothing the values x in slot k.
static std::vector<double> Smoothed(const std::vector<double> &x, Int4 k = 0)
{
    SSPPtr S(NewSSP(0, 0, FALSE));
    S->length = (Int4)x.size();
    for (size_t j = 0; j < x.size(); j++) S->pos[j].slot[k] = x[j];
    SmoothAttributesSSP(S.get());
    std::vector<double> v;
    for (size_t j = 0; j < x.size(); j++) v.push_back(S->pos[j].slot[10 + k]);
    return v;
}

TEST(SmoothAttributesSSP, HandWorkedSequences)
{
    const struct {
        std::vector<double> x, want;
    } cases[] = {
        {std::vector<double>(9, 2.5), std::vector<double>(9, 2.5)},                        // constant
        {{0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}, std::vector<double>(11, 0.0)},                 // spike
        {{1, 5, 2, 8, 3, 9, 4}, {3.03125, 3.1875, 3.875, 4.78125, 5.15625, 5.15625, 5.15625}},
        {{0, 0, 0, 0, 10}, {0, 0, 0.9375, 2.8125, 3.75}},                                   // shortest smoothed
        {{3, 1, 4, 1, 5, 9, 2, 6},
         {3, 3, 3.1484375, 3.59375, 4.1640625, 4.62890625, 4.88671875, 4.953125}},
        {{7, -1, 4, 2}, {7, -1, 4, 2}},                                                     // too short: copied
        {{0.5}, {0.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x.size());
        const auto got = Smoothed(c.x, 3);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t j = 0; j < got.size(); j++) EXPECT_DOUBLE_EQ(got[j], c.want[j]) << "position " << j;
    }
}
