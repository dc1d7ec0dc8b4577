// Tests of the action memories: the chance formula on the worked values,
// the circular positions, Full/Empty, the printout and the set-up checks.
#include "sampler/mem_typ.h"

#include <gtest/gtest.h>

#include <string>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;

TEST(MemTyp, WorkedChances)
{
    const double p = 0.33;
    mem_typ M(3, 'C', 3, 15, p);
    for (unsigned short a = 1; a <= 3; a++) EXPECT_DOUBLE_EQ(M.Chance(a), 1.0);
    EXPECT_TRUE(M.Full(1));

    M.Clear(1);
    EXPECT_NEAR(M.Chance(1), 0.66 / 2.66, 1e-12);
    EXPECT_TRUE(M.Empty(1));
    M.Success(1);
    EXPECT_NEAR(M.Chance(1), (1.0 / 3 + 1.0 / 15 + 0.66) / 2.66, 1e-12);
    EXPECT_FALSE(M.Empty(1));

    // Three failures after a full start clear the whole short memory.
    for (int k = 0; k < 3; k++) M.Failure(2);
    EXPECT_NEAR(M.Chance(2), (0.0 + 12.0 / 15 + 0.66) / 2.66, 1e-12);
    EXPECT_FALSE(M.Full(2));
    // The next success lands on a short element that held a failure, but on a
    // long one that still held its first success.
    M.Success(2);
    EXPECT_NEAR(M.Chance(2), (1.0 / 3 + 12.0 / 15 + 0.66) / 2.66, 1e-12);
    EXPECT_DOUBLE_EQ(M.Chance(3), 1.0);   // untouched

    mem_typ D(2, 'B');   // defaults 5, 25, 0.25
    D.Clear(2);
    EXPECT_NEAR(D.Chance(2), 0.5 / 2.5, 1e-12);
    for (int k = 0; k < 25; k++) D.Success(2);
    EXPECT_TRUE(D.Full(2));
    EXPECT_DOUBLE_EQ(D.Chance(2), 1.0);
}

TEST(MemTyp, PrintsFromTheCurrentPositionBackwards)
{
    mem_typ M(2, 'C', 3, 5, 0.0);
    M.Clear(1);
    M.Success(1);   // element 1
    M.Failure(1);   // element 2
    M.Success(1);   // long: element 3; short: wraps to element 0
    EXPECT_EQ(Capture([&](FILE *fp) { M.Put(fp, 1); }), "move column 1 (p=0.533):\nS: *.*\nL: *.*..\n");

    const struct {
        char id;
        const char *label;
    } labels[] = {{'B', "move block "}, {'G', "realign gapped sequence "}, {'S', "realign sequence "},
                  {'x', "action "}};
    for (const auto &l : labels) {
        mem_typ L(1, l.id, 1, 2, 0.5);
        EXPECT_EQ(Capture([&](FILE *fp) { L.Put(fp, 1); }), std::string(l.label) + "1 (p=1.000):\nS: *\nL: **\n");
    }

    mem_typ W(1, 'S', 5, 100, 0.1);
    W.Failure(1);   // element 1 of 100
    const std::string want = "realign sequence 1 (p=0.905):\nS: .****\nL: ." + std::string(59, '*') + "\n   " +
                             std::string(40, '*') + "\n";
    EXPECT_EQ(Capture([&](FILE *fp) { W.Put(fp, 1); }), want);
}

TEST(MemTypDeathTest, SetUpAndActionsAreChecked)
{
    EXPECT_DEATH(mem_typ(2, 'C', 5, 5, 0.3), "LenShort < LenLong");
    EXPECT_DEATH(mem_typ(2, 'C', 3, 5, 101.0), "percentPs >= 0.0 && percentPs <= 100.0");
    mem_typ M(2, 'C');
    EXPECT_DEATH(M.Success(3), "action > 0 && action <= N");
    EXPECT_DEATH(M.Chance(0), "action > 0 && action <= N");
}

}  // namespace
