// Tests of the thread counts for loops over independent cells.
#include "libzel/inner_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

TEST(InnerThreads, FollowsTheOpenMPMaximumOutsideRegionsOnly)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(4);
    EXPECT_EQ(InnerThreads(1000, 10), 4);
    EXPECT_EQ(InnerThreads(25, 10), 2);   // too short for four
    EXPECT_EQ(InnerThreads(5, 10), 1);
    EXPECT_EQ(InnerThreads(0, 0), 1);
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
