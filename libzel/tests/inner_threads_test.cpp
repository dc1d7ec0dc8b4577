// Tests of the thread counts, waits and helper threads used inside one run.
#include "libzel/inner_threads.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

}  // namespace

TEST(InnerThreads, RuleOfWorkMaximumIdleProcessorsAndQuota)
{
    const struct {
        size_t n, per;
        int max, idle, quota, want;
    } cases[] = {
        {1000, 10, 4, 8, 0, 4},   // the OpenMP maximum
        {25, 10, 4, 8, 0, 2},     // sized to the work
        {19, 10, 4, 8, 0, 1},     // too short to share
        {5, 10, 4, 8, 0, 1},      {0, 0, 4, 8, 0, 1},
        {1000, 1, 8, 3, 0, 3},    // other processes keep five busy
        {1000, 1, 8, 0, 0, 1},    // none idle: serial
        {1000, 1, 8, -4, 0, 1},   // overloaded
        {1000, 1, 0, 8, 0, 1},
        {1000, 1, 8, 8, 2, 2},    // a quota of two processors
        {1000, 1, 8, 8, 1, 1},    // a quota of one: serial
        {1000, 1, 8, 3, 6, 3},    // the load is tighter than the quota
        {1000, 1, 4, 8, 64, 4},   // a quota above the maximum
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.per << " " << c.max << " " << c.idle << " "
                                        << c.quota);
        EXPECT_EQ(InnerThreadsFor(c.n, c.per, c.max, c.idle, c.quota), c.want);
    }
}

TEST(InnerThreads, SerialInsideARegionATeamAndUnderOneThread)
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
    std::vector<int> in_team(3, -1);
    RunTeam(3, [&](int t, int) { in_team[(size_t)t] = InnerThreads(1000, 1); });
    for (int v : in_team) EXPECT_TRUE(v == -1 || v == 1) << v;   // -1: the helper came late
    EXPECT_EQ(in_team[0], 1);
    omp_set_num_threads(1);
    EXPECT_EQ(InnerThreads(1000, 1), 1);
    omp_set_num_threads(saved);
}

// A thread that waits long for a count gives its processor back: a fifth of
// a second of waiting costs it a small part of that in processor time, where
// a spin would cost all of it. Both kinds of wait, and both ways to publish.
TEST(Progress, AWaitBlocksUntilTheCountIsPublished)
{
    for (int kind = 0; kind < 2; kind++) {
        SCOPED_TRACE(kind);
        Progress p(3);
        double cpu = -1.0, wall = -1.0;
        int32_t seen = -1;
        std::thread waiter([&] {
            const double c0 = ThreadCpuSeconds();
            const auto w0 = std::chrono::steady_clock::now();
            if (kind == 0) p.WaitFor(10);
            else p.WaitWhile(3);
            seen = p.Get();
            cpu = ThreadCpuSeconds() - c0;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (kind == 0) p.Publish(7);   // not yet enough: the waiter sleeps on
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (kind == 0) p.Publish(10);
        else p.Add(2);
        waiter.join();
        EXPECT_EQ(seen, kind == 0 ? 10 : 5);
        EXPECT_GE(wall, 0.19);
        EXPECT_LT(cpu, 0.02) << "waited " << wall << " s";
    }
}

// Counts handed from stage to stage as in a pipeline arrive in order and
// complete, whatever the threads' timing.
TEST(Progress, APipelineOfWaitsSeesEveryCount)
{
    const int32_t n = 20000;
    Progress a, b;
    std::vector<int32_t> x((size_t)n, 0), y((size_t)n, 0);
    std::thread second([&] {
        for (int32_t i = 0; i < n; i++) {
            a.WaitFor(i + 1);
            y[(size_t)i] = x[(size_t)i] + 1;
            b.Publish(i + 1);
        }
    });
    int64_t sum = 0;
    std::thread third([&] {
        for (int32_t i = 0; i < n; i++) {
            b.WaitFor(i + 1);
            sum += y[(size_t)i];
            if (i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int32_t i = 0; i < n; i++) {
        x[(size_t)i] = i;
        a.Publish(i + 1);
    }
    second.join();
    third.join();
    EXPECT_EQ(sum, (int64_t)n * (n + 1) / 2);
}

// Every iteration runs once on any team, teams of different sizes follow
// each other on the same helpers, and a team asked for inside a team's task
// runs there, alone.
TEST(RunTeam, EveryIterationOnceOnAnyTeam)
{
    for (int team : {1, 2, 3, 8, 3, 5, 2}) {
        SCOPED_TRACE(team);
        const int32_t n = 5000;
        std::vector<std::atomic<int>> hits((size_t)n);
        for (auto &h : hits) h = 0;
        ParallelFor(n, team, 7, [&](int32_t i) { hits[(size_t)i]++; });
        for (int32_t i = 0; i < n; i++) ASSERT_EQ(hits[(size_t)i].load(), 1) << i;

        std::vector<std::atomic<int>> ran((size_t)team + 1);
        for (auto &r : ran) r = 0;
        std::atomic<int> nested_got(0), bad(0);
        RunTeam(team, [&](int t, int got) {
            if (t < 0 || t >= got || got > team) bad++;
            else ran[(size_t)t]++;
            RunTeam(4, [&](int u, int g) { nested_got += g + u; });
        });
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(ran[0].load(), 1);
        int helpers = 0;
        for (int t = 1; t <= team; t++) {
            EXPECT_LE(ran[(size_t)t].load(), 1);
            helpers += ran[(size_t)t].load();
        }
        EXPECT_EQ(nested_got.load(), 1 + helpers);   // each ran its nested team alone
    }
}
