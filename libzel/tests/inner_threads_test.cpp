// Tests of the thread counts for loops over independent cells.
#include "libzel/inner_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

TEST(InnerThreads, RuleOfWorkMaximumAndIdleProcessors)
{
    const struct {
        size_t n, per;
        int max, idle, want;
    } cases[] = {
        {1000, 10, 4, 8, 4},   // the OpenMP maximum
        {25, 10, 4, 8, 4},     // enough to share: the whole team, never a part
        {19, 10, 4, 8, 1},     // too short to share
        {5, 10, 4, 8, 1},      {0, 0, 4, 8, 1},
        {1000, 1, 8, 3, 3},    // other processes keep five busy
        {1000, 1, 8, 0, 1},    // none idle: serial
        {1000, 1, 8, -4, 1},   // overloaded
        {1000, 1, 0, 8, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.per << " " << c.max << " " << c.idle);
        EXPECT_EQ(InnerThreadsFor(c.n, c.per, c.max, c.idle), c.want);
    }
}

TEST(InnerThreads, SerialInsideARegionAndUnderOneThread)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(4);
    const int outside = InnerThreads(1000, 1);
    EXPECT_GE(outside, 1);
    EXPECT_LE(outside, 4);
    int inside = 0;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        inside = InnerThreads(1000, 1);   // the jobs already fill the cores
    }
    EXPECT_EQ(inside, 1);
    omp_set_num_threads(1);
    EXPECT_EQ(InnerThreads(1000, 1), 1);
    omp_set_num_threads(saved);
}
