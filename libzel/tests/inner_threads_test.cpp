// Tests of the thread counts, waits and helper threads used inside one run.
#include "libzel/inner_threads.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libzel/cpu_quota.h"

namespace {

double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

}  // namespace

// The thread count on a machine of eight processors, from two readings of
// their times a second apart: the processors in `others` worked all that
// second for other processes, and this process kept `ours` processors of its
// mask busy (their work shows as busy time there too, and is left out).
TEST(InnerThreads, RuleOfCountAskedMaskQuotaLimitAndBusyProcessors)
{
    char dir[] = "/tmp/inner_threads_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    std::filesystem::create_directories(root + "/proc/self");
    // Writes a reading at second t (100 ticks a second).
    auto machine = [&](int t, unsigned others, unsigned ours_mask) {
        std::ofstream stat(root + "/proc/stat", std::ios::trunc);
        stat << "cpu  0 0 0 0 0 0 0 0 0 0\n";
        for (int c = 0; c < 8; c++) {
            const int busy = (others >> c & 1) || (ours_mask >> c & 1) ? 100 * t : 0;
            stat << "cpu" << c << " " << busy << " 0 0 " << 100 * t - busy << " 0 0 0 0 0 0\n";
        }
        stat << "intr 1 2 3\nprocs_running 1\n";
        int own = 0;
        for (int c = 0; c < 8; c++) own += (ours_mask >> c & 1) ? 100 * t : 0;
        std::ofstream(root + "/proc/self/stat", std::ios::trunc)
            << "77 (tarvo) R 1 77 77 0 -1 0 0 0 0 0 " << own << " 0 0 0 20 0 1 0\n";
    };
    const unsigned kAll = 0xff, kLow = 0x0f, kHigh = 0xf0;
    const int kNone = 0;
    const struct {
        const char *what;
        size_t n, per;
        int asked;
        bool dynamic;
        int limit, quota;
        unsigned mask, others, ours;
        int want;
    } cases[] = {
        {"free machine", 1000, 1, kNone, false, INT_MAX, 0, kAll, 0, 0, 8},
        {"sized to the work", 25, 10, kNone, false, INT_MAX, 0, kAll, 0, 0, 2},
        {"too short to share", 19, 10, kNone, false, INT_MAX, 0, kAll, 0, 0, 1},
        {"nothing to do", 0, 0, kNone, false, INT_MAX, 0, kAll, 0, 0, 1},
        {"busy outside the mask", 1000, 1, kNone, false, INT_MAX, 0, kLow, kHigh, 0, 4},
        {"busy inside the mask", 1000, 1, kNone, false, INT_MAX, 0, kLow, 0x0c, 0, 2},
        {"seven of eight busy", 1000, 1, kNone, false, INT_MAX, 0, kAll, 0x7f, 0, 1},
        {"own work left out", 1000, 1, kNone, false, INT_MAX, 0, kAll, 0, 0x07, 8},
        {"own work beside others", 1000, 1, kNone, false, INT_MAX, 0, kLow, 0x0c, 0x03, 2},
        {"asked: not cut", 1000, 1, 4, false, INT_MAX, 0, kAll, 0x7f, 0, 4},
        {"asked, dynamic: cut", 1000, 1, 4, true, INT_MAX, 0, kAll, 0x7f, 0, 1},
        {"asked, dynamic, busy outside", 1000, 1, 4, true, INT_MAX, 0, kLow, kHigh, 0, 4},
        {"asked more than the mask", 1000, 1, 16, false, INT_MAX, 0, kLow, kHigh, 0, 4},
        {"asked, sized to the work", 30, 10, 8, false, INT_MAX, 0, kAll, 0, 0, 3},
        {"asked one", 1000, 1, 1, false, INT_MAX, 0, kAll, 0, 0, 1},
        {"asked, quota of two", 1000, 1, 4, false, INT_MAX, 2, kAll, 0, 0, 2},
        {"quota of two", 1000, 1, kNone, false, INT_MAX, 2, kAll, 0, 0, 2},
        {"quota of one", 1000, 1, kNone, false, INT_MAX, 1, kAll, 0, 0, 1},
        {"busy tighter than the quota", 1000, 1, kNone, false, INT_MAX, 6, kAll, 0x1f, 0, 3},
        {"quota above the mask", 1000, 1, kNone, false, INT_MAX, 64, kLow, 0, 0, 4},
        {"asked, thread limit", 1000, 1, 4, false, 2, 0, kAll, 0, 0, 2},
        {"thread limit", 1000, 1, kNone, false, 3, 0, kAll, 0, 0, 3},
        {"thread limit of one", 1000, 1, 4, false, 1, 0, kAll, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> mask;
        for (int cpu = 0; cpu < 8; cpu++)
            if (c.mask >> cpu & 1) mask.push_back(cpu);
        ProcessorTimes before, after;
        machine(1, c.others, c.ours);
        ASSERT_TRUE(ReadProcessorTimes(root, mask, &before));
        machine(2, c.others, c.ours);
        ASSERT_TRUE(ReadProcessorTimes(root, mask, &after));
        ThreadLimits limits;
        limits.asked = c.asked;
        limits.dynamic = c.dynamic;
        limits.limit = c.limit;
        limits.quota = c.quota;
        limits.busy = BusyElsewhere(before, after, &limits.procs);
        EXPECT_EQ(InnerThreadsFor(c.n, c.per, limits), c.want);
    }
    std::filesystem::remove_all(root);
}

// With OMP_NUM_THREADS set (as CTest sets it), the count asked for is the
// OpenMP maximum, which the program may change.
TEST(InnerThreads, SerialInsideARegionATeamAndUnderOneThread)
{
    const bool asked = getenv("OMP_NUM_THREADS") != nullptr;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(4);
    const int outside = InnerThreads(1000, 1);
    EXPECT_GE(outside, 1);
    EXPECT_LE(outside, asked ? 4 : omp_get_num_procs());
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
    if (asked) {
        EXPECT_EQ(InnerThreads(1000, 1), 1);
    }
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

// Every helper woken for a team joins it, whether it was spinning or asleep
// when the team was called: the caller's part waits (up to two seconds) until
// all have joined, so a helper that slept through its team shows.
TEST(RunTeam, EveryHelperJoinsItsTeam)
{
    for (int k = 0; k < 600; k++) {
        const int team = 2 + k % 7;
        std::atomic<int> joined(0);
        int got = 0;
        RunTeam(team, [&](int t, int g) {
            if (t > 0) {
                joined++;
                return;
            }
            got = g;
            const auto start = std::chrono::steady_clock::now();
            while (joined.load() < g - 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                std::this_thread::yield();
        });
        ASSERT_EQ(joined.load(), got - 1) << "team " << k << " of " << team;
        std::this_thread::sleep_for(std::chrono::microseconds(k % 6 * 150));
    }
}
