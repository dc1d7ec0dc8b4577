// Tests of the log-gamma table: values inside the table and beyond it, the
// defined value at 0, and the weight-scale check.
#include "refine/lgm_typ.h"

#include <gtest/gtest.h>
#include <math.h>

#include "refine/tests/refine_test_support.h"

namespace {

using refinetest::LnG;

TEST(LgmTyp, LookupInsideAndBeyondTheTableAgreeWithLnGamma)
{
    lgm_typ G(1000, 100);
    const UInt4 ks[] = {1, 2, 50, 99, 100, 101, 150, 200, 201, 999, 1000, 1001, 1002, 50000};
    for (UInt4 k : ks) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(G.lookup(k), LnG(k / 100.0), 1e-12);
        EXPECT_EQ(G.lookup(k), lgm_typ::direct(k));
        EXPECT_EQ(G.lookup(k), G.lookup(k));   // a second lookup reads the kept entry
    }
}

TEST(LgmTyp, CountZeroIsDefinedAsZero)
{
    lgm_typ G(10, 100);
    EXPECT_EQ(G.lookup(0), 0.0);
    EXPECT_EQ(lgm_typ::direct(0), 0.0);
}

TEST(LgmTypDeathTest, WeightScaleOtherThanHundredFails)
{
    EXPECT_DEATH(lgm_typ(10, 10), "WtFactor==wt_factor");
}

}  // namespace
