// Tests of the cgroup CPU limit reader on fixture trees that stand in for
// /proc/self and the cgroup file systems.
#include "libzel/cpu_quota.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Mount lines of a v2-only system, a v1 cpu controller, and a hybrid system
// with cgroup2 beside the v1 controllers (as on most older distributions).
const char *const MOUNT_V2 = "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char *const MOUNT_V1 = "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
const char *const MOUNT_HYBRID =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "34 32 0:31 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// A fresh folder under /tmp, removed with everything in it at the end.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/cpu_quota_testXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Writes text to root/rel, making the folders on the way.
    void Put(const std::string &rel, const std::string &text)
    {
        const std::filesystem::path p = root + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    void Proc(const std::string &cgroup, const std::string &mountinfo)
    {
        Put("proc/self/cgroup", cgroup);
        Put("proc/self/mountinfo", mountinfo);
    }

    std::string root;
};

TEST_F(CgroupTree, V2CpuMaxGivesQuotaOverPeriodRoundedDown)
{
    Proc("0::/job\n", MOUNT_V2);
    const struct { const char *cpu_max; int want; } cases[] = {
        {"max 100000\n", 0},
        {"150000 100000\n", 1},
        {"250000 100000\n", 2},
        {"50000 100000\n", 1},          // under one processor still gets one
        {"1600000 100000", 16},         // no final newline
        {"", 0},                        // unusable contents count as no limit
        {"abc 100000\n", 0},
        {"100000 0\n", 0},
        {"0 100000\n", 0},
        {"-200000 100000\n", 0},
        {"100000\n", 0},
        {"200000 100000 junk\n", 0},
        {"200000x 100000\n", 0},
        {"200000 100000\n7\n", 0},
        {"99999999999999999999 100000\n", 0},   // overflows
        {"9999999999999999 1\n", 2147483647},  // capped at INT_MAX
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("cpu.max ") + c.cpu_max);
        Put("sys/fs/cgroup/job/cpu.max", c.cpu_max);
        EXPECT_EQ(CgroupCpuLimit(root), c.want);
    }
}

TEST_F(CgroupTree, V2TightestLevelFromOwnCgroupUpToTheMountPoint)
{
    Proc("0::/slice/job\n", MOUNT_V2);
    Put("sys/fs/cgroup/slice/job/cpu.max", "400000 100000\n");
    Put("sys/fs/cgroup/slice/cpu.max", "max 100000\n");
    Put("sys/fs/cgroup/cpu.max", "300000 100000\n");
    Put("sys/fs/cpu.max", "100000 100000\n");   // above the mount: never read
    EXPECT_EQ(CgroupCpuLimit(root), 3);
    Put("sys/fs/cgroup/slice/cpu.max", "200000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 2);
    Put("sys/fs/cgroup/slice/job/cpu.max", "100000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 1);
}

TEST_F(CgroupTree, CgroupPathIsTakenRelativeToTheMountRoot)
{
    const struct { const char *mount_root, *path, *limit_dir; int want; } cases[] = {
        {"/ctr", "/ctr/job", "job", 3},    // mount shows /ctr at the mount point
        {"/ctr", "/ctr", "", 3},
        {"/ctr/", "/ctr/job", "job", 3},
        {"/ctr", "/", "", 3},              // a namespace hides the root: at the mount point
        {"/ctr", "/", "job", 0},
        {"/ctr", "/ctrx/job", "", 3},      // not under /ctr although it shares the letters
        {"/ctr", "/ctrx/job", "x/job", 0}, // where a bare prefix match would look
        {"/", "/ctr/../job", "", 3},       // a path that climbs stays at the mount point
        {"/", "/ctr/../job", "job", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mount_root) + " " + c.path + " -> " + c.limit_dir);
        std::filesystem::remove_all(root + "/sys");
        std::filesystem::create_directories(root + "/sys/fs/cgroup/ctr");   // lets "ctr/.." resolve
        Proc(std::string("0::") + c.path + "\n",
             std::string("30 23 0:26 ") + c.mount_root + " /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
        Put(std::string("sys/fs/cgroup/") + c.limit_dir + "/cpu.max", "300000 100000\n");
        EXPECT_EQ(CgroupCpuLimit(root), c.want);
    }
}

TEST_F(CgroupTree, V1QuotaAndPeriod)
{
    Proc("5:memory:/job\n4:cpu,cpuacct:/job\n", MOUNT_V1);
    const struct { const char *quota, *period; int want; } cases[] = {
        {"-1\n", "100000\n", 0},
        {"200000\n", "100000\n", 2},
        {"350000\n", "100000\n", 3},
        {"200000\n", "0\n", 0},
        {"200000\n", "", 0},
        {"-5\n", "100000\n", 0},
        {"abc\n", "100000\n", 0},
        {"200000 1\n", "100000\n", 0},
        {nullptr, "100000\n", 0},
        {"200000\n", nullptr, 0},
    };
    const std::string dir = "sys/fs/cgroup/cpu,cpuacct/job/";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.quota ? c.quota : "(none)") + " / " + (c.period ? c.period : "(none)"));
        std::filesystem::remove_all(root + "/" + dir);
        if (c.quota != nullptr) Put(dir + "cpu.cfs_quota_us", c.quota);
        if (c.period != nullptr) Put(dir + "cpu.cfs_period_us", c.period);
        EXPECT_EQ(CgroupCpuLimit(root), c.want);
    }
}

TEST_F(CgroupTree, V1NeedsTheCpuControllerItselfInLineAndMount)
{
    const struct { const char *cgroup_line, *super_options; int want; } cases[] = {
        {"4:cpu,cpuacct:/job", "rw,cpu,cpuacct", 2},
        {"4:cpuacct,cpu:/job", "rw,cpuacct,cpu", 2},
        {"4:cpu:/job", "rw,cpu", 2},
        {"4:cpuacct:/job", "rw,cpu", 0},
        {"4:cpuset:/job", "rw,cpu", 0},
        {"4:cpu:/job", "rw,cpuacct", 0},
        {"4:cpu:/job", "rw,cpuset", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cgroup_line) + " mounted " + c.super_options);
        Proc(std::string(c.cgroup_line) + "\n",
             std::string("33 32 0:30 / /sys/fs/cgroup/x rw - cgroup cgroup ") + c.super_options + "\n");
        Put("sys/fs/cgroup/x/job/cpu.cfs_quota_us", "200000\n");
        Put("sys/fs/cgroup/x/job/cpu.cfs_period_us", "100000\n");
        EXPECT_EQ(CgroupCpuLimit(root), c.want);
    }
}

TEST_F(CgroupTree, HybridTakesTheTighterOfBothVersions)
{
    Proc("4:cpuacct:/\n1:cpu:/job\n0::/job\n", MOUNT_HYBRID);
    Put("sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "300000\n");
    Put("sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n");
    Put("sys/fs/cgroup/unified/job/cgroup.procs", "1\n");   // no cpu.max under v2
    EXPECT_EQ(CgroupCpuLimit(root), 3);
    Put("sys/fs/cgroup/unified/job/cpu.max", "200000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 2);
    Put("sys/fs/cgroup/unified/job/cpu.max", "500000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 3);
}

TEST_F(CgroupTree, MissingOrOddProcFilesGiveNoLimit)
{
    Put("sys/fs/cgroup/job/cpu.max", "200000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 0);                 // no proc files at all
    EXPECT_EQ(CgroupCpuLimit(root + "/none"), 0);
    Put("proc/self/cgroup", "0::/job\n");
    EXPECT_EQ(CgroupCpuLimit(root), 0);                 // no mountinfo
    const struct { const char *what; std::string cgroup, mountinfo; int want; } cases[] = {
        {"empty files", "", "", 0},
        {"empty cgroup", "", MOUNT_V2, 0},
        {"empty mountinfo", "0::/job\n", "", 0},
        {"no colons", "0/job\n", MOUNT_V2, 0},
        {"one colon", "0:/job\n", MOUNT_V2, 0},
        {"relative path", "0::job\n", MOUNT_V2, 0},
        {"no separator", "0::/job\n", "30 23 0:26 / /sys/fs/cgroup rw cgroup2 cgroup2 rw\n", 0},
        {"too few fields", "0::/job\n", "30 23 - cgroup2 cgroup2 rw\n", 0},
        {"no fstype", "0::/job\n", "30 23 0:26 / /sys/fs/cgroup rw -\n", 0},
        {"other fstype", "0::/job\n", "30 23 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n", 0},
        {"v1 mount without options", "4:cpu:/job\n", "33 32 0:30 / /sys/fs/cgroup rw - cgroup cgroup\n", 0},
        {"junk around a good line", "garbage\n::\n0::/job\n",
         std::string(100000, 'x') + "\n- - -\n\n" + MOUNT_V2, 2},
        {"overlong cgroup line", "0::/" + std::string(100000, 'a') + "\n0::/job\n", MOUNT_V2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Proc(c.cgroup, c.mountinfo);
        EXPECT_EQ(CgroupCpuLimit(root), c.want);
    }
}

TEST_F(CgroupTree, OverlongLimitFileIsIgnored)
{
    Proc("0::/job\n", MOUNT_V2);
    Put("sys/fs/cgroup/job/cpu.max", "200000 100000" + std::string(100000, ' ') + "\n");
    EXPECT_EQ(CgroupCpuLimit(root), 0);
}

TEST_F(CgroupTree, EscapedMountPointIsDecoded)
{
    Proc("0::/my job\n",
         "30 23 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n");
    Put("sys/fs/my cgroup/my job/cpu.max", "200000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 2);
    Proc("0::/a b/job\n",
         "30 23 0:26 /a\\040b /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n");
    Put("sys/fs/my cgroup/job/cpu.max", "300000 100000\n");
    EXPECT_EQ(CgroupCpuLimit(root), 3);
}

TEST(CgroupCpuLimit, RealSystemGivesACountOrNone)
{
    const int n = CgroupCpuLimit();
    EXPECT_GE(n, 0);
    EXPECT_EQ(CgroupCpuLimit(), n);
}

// The system's runnable count less this process's runnable threads; the
// state is read after the last ')', as a thread's name may hold one.
TEST_F(CgroupTree, RunnableElsewhereLeavesOutThisProcessesRunningThreads)
{
    const char *const kStat = "cpu  1 2 3\nintr 5 0 1\nctxt 9\nprocs_running 9\nprocs_blocked 0\n";
    EXPECT_EQ(RunnableElsewhere(root), -1);   // nothing to read
    Put("proc/stat", kStat);
    EXPECT_EQ(RunnableElsewhere(root), -1);   // no task folder
    Put("proc/self/task/101/stat", "101 (tarvo) R 1 101 0\n");
    Put("proc/self/task/102/stat", "102 (tarvo) S 1 101 0\n");
    Put("proc/self/task/103/stat", "103 (a) R (b) S 1 101 0\n");   // sleeping, despite ") R" in its name
    Put("proc/self/task/104/stat", "104 (x) R 1 101 0\n");
    EXPECT_EQ(RunnableElsewhere(root), 7);
    Put("proc/stat", "procs_running 1\n");
    EXPECT_EQ(RunnableElsewhere(root), 0);    // never below 0
    for (const char *bad : {"procs_running\n", "procs_running x\n", "procs_running 3 4\n", "cpu 1\n"}) {
        Put("proc/stat", bad);
        EXPECT_EQ(RunnableElsewhere(root), -1) << bad;
    }
}

// The processor lines of the mask's processors, busy time being user, nice,
// system, irq, softirq and steal; this process's time after a name that holds
// spaces and parentheses. Lines of other processors, of the whole machine and
// of older kernels' four fields; a repeated line (the first holds).
TEST_F(CgroupTree, ProcessorTimesOfTheMaskAndThisProcess)
{
    Put("proc/stat",
        "cpu  900 900 900 900 900 900 900 900 0 0\n"
        "cpu0 1 1 1 1 1 1 1 1 0 0\n"
        "cpu1 10 2 3 100 7 1 1 4 5 0\n"   // guest 5 is already in user
        "cpu3 1 2 3 4\n"
        "cpu3 50 50 50 50\n"
        "cpu9 7 0 0 3 0 0 0 0 0 0\n"
        "intr 1 2 3 4\nctxt 5\nprocs_running 3\n");
    Put("proc/self/stat", "77 (my (odd) name) R 1 77 77 0 -1 0 0 0 0 0 250 31 0 0 20 0 3 0\n");
    ProcessorTimes t;
    ASSERT_TRUE(ReadProcessorTimes(root, {9, 3, 1, 12}, &t));
    EXPECT_EQ(t.cpus, (std::vector<int>{1, 3, 9}));
    EXPECT_EQ(t.busy, (std::vector<long long>{21, 6, 7}));
    EXPECT_EQ(t.total, (std::vector<long long>{128, 10, 10}));
    EXPECT_EQ(t.own, 281);
    EXPECT_FALSE(ReadProcessorTimes(root, {2, 12}, &t));   // no line for the mask
    EXPECT_FALSE(ReadProcessorTimes(root, {}, &t));
}

TEST_F(CgroupTree, ProcessorTimesMissingOrMalformed)
{
    const std::string kSelf = "77 (tarvo) R 1 77 77 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0\n";
    ProcessorTimes t;
    EXPECT_FALSE(ReadProcessorTimes(root, {0}, &t));   // nothing to read
    Put("proc/stat", "cpu0 1 2 3 4 0 0 0 0 0 0\n");
    EXPECT_FALSE(ReadProcessorTimes(root, {0}, &t));   // no proc/self/stat
    for (const char *self : {"", "77 (tarvo R 1\n", "77 (tarvo) R 1 77 77 0 -1 0 0 0 0 0 5\n",
                             "77 (tarvo) R 1 77 77 0 -1 0 0 0 0 0 x 6 0\n"}) {
        Put("proc/self/stat", self);
        EXPECT_FALSE(ReadProcessorTimes(root, {0}, &t)) << self;
    }
    Put("proc/self/stat", kSelf);
    ASSERT_TRUE(ReadProcessorTimes(root, {0}, &t));
    EXPECT_EQ(t.own, 11);
    // Each malformed line of processor 0 leaves it out; processor 1 stays.
    for (const char *bad : {"cpu0 1 2 3\n", "cpu0 1 x 3 4\n", "cpu0 1 2 3 -4\n", "cpu0 1 2 3 99999999999999999999\n",
                            "cpu0 1 2 3 999999999999999999\n", "cpux 1 2 3 4\n", "cpu-0 1 2 3 4\n", "cpu0\n"}) {
        Put("proc/stat", std::string(bad) + "cpu1 1 1 1 1\n");
        ASSERT_TRUE(ReadProcessorTimes(root, {0, 1}, &t)) << bad;
        EXPECT_EQ(t.cpus, std::vector<int>{1}) << bad;
    }
    // Processor lines end at the first other line.
    Put("proc/stat", "intr 1\ncpu0 1 2 3 4\n");
    EXPECT_FALSE(ReadProcessorTimes(root, {0}, &t));
}

// Busy time elsewhere: each processor's busy share of its elapsed ticks,
// summed over the processors in both readings, less this process's time.
TEST(BusyElsewhere, MaskProcessorsLessOwnTime)
{
    auto reading = [](std::vector<int> cpus, std::vector<long long> busy, std::vector<long long> total,
                      long long own) {
        ProcessorTimes t;
        t.cpus = cpus;
        t.busy = busy;
        t.total = total;
        t.own = own;
        return t;
    };
    const ProcessorTimes a = reading({0, 1, 2, 3}, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 40);
    int procs = -1;
    // Processor 1 worked for others, 0 for this process, half of 2 for both.
    EXPECT_NEAR(BusyElsewhere(a, reading({0, 1, 2, 3}, {100, 100, 50, 0}, {1100, 1100, 1100, 1100}, 190), &procs),
                1.0, 1e-9);
    EXPECT_EQ(procs, 4);
    // Processor 2 went offline: left out of both counts.
    EXPECT_NEAR(BusyElsewhere(a, reading({0, 1, 3}, {100, 100, 0}, {1100, 1100, 1100}, 140), &procs), 1.0, 1e-9);
    EXPECT_EQ(procs, 3);
    // A processor that came online has no interval yet; one whose counts
    // went back is left out; busy time beyond the elapsed time is cut.
    EXPECT_NEAR(BusyElsewhere(reading({1, 3}, {0, 500}, {1000, 1000}, 0),
                              reading({1, 3, 5}, {300, 0, 100}, {1100, 900, 1100}, 0), &procs),
                1.0, 1e-9);
    EXPECT_EQ(procs, 1);
    // More own time than busy time (counted on other ticks): never below 0.
    EXPECT_EQ(BusyElsewhere(a, reading({0, 1, 2, 3}, {50, 0, 0, 0}, {1100, 1100, 1100, 1100}, 240), &procs), 0.0);
    // No time elapsed: no measurement.
    EXPECT_EQ(BusyElsewhere(a, a, &procs), -1.0);
    EXPECT_EQ(procs, 0);
}

TEST(ProcessorTimes, RealSystemReadsTheMask)
{
    const std::vector<int> mask = AffinityProcessors();
#if defined(__linux__)
    ASSERT_FALSE(mask.empty());
    ProcessorTimes t;
    ASSERT_TRUE(ReadProcessorTimes("", mask, &t));
    for (int c : t.cpus) EXPECT_TRUE(std::find(mask.begin(), mask.end(), c) != mask.end()) << c;
    EXPECT_GE(t.own, 0);
#endif
}

}  // namespace
