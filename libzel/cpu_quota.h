// cpu_quota.h - what the processors given to this process can give it: the
// CPU limit that its cgroup puts on it (the processors its quota allows, for
// sizing thread teams inside a container or a limited slice, where the
// processor count overstates what the process gets), the processors of its
// affinity mask, how busy they are and how much of that is its own work; and,
// where the processors' times cannot be read, the threads of other processes
// that compete for the processors now.
//
// Both cgroup versions are read (cpu.max under cgroup2, cpu.cfs_quota_us and
// cpu.cfs_period_us under the v1 "cpu" controller), at the process's own
// cgroup and at each ancestor up to the mount point; the tightest limit wins.
#ifndef CPU_QUOTA_H
#define CPU_QUOTA_H
#include <string>
#include <vector>

// Processors that the CPU quota of this process's cgroup allows, read under
// root ("" for the real system; a test passes a folder holding
// proc/self/cgroup, proc/self/mountinfo and the cgroup files): quota / period
// rounded down, at least 1. Returns 0 when no quota applies or nothing can be
// read; a limit file that is missing or malformed counts as no limit there.
int CgroupCpuLimit(const std::string &root);

// CgroupCpuLimit("") read on the first call and kept; safe from any thread.
int CgroupCpuLimit();

// Threads of other processes that are runnable at this instant, read under
// root as CgroupCpuLimit is: "procs_running" of proc/stat less the threads of
// this process (proc/self/task/*/stat) in state R. Returns -1 when either
// cannot be read, and 0 rather than less.
int RunnableElsewhere(const std::string &root);

// The processors the calling thread may run on (its affinity mask), in
// ascending order; empty when the mask cannot be read.
std::vector<int> AffinityProcessors();

// One reading of the processors' times and of this process's own, in clock
// ticks since boot.
struct ProcessorTimes {
    std::vector<int> cpus;          // processors of the mask that have a line, ascending
    std::vector<long long> busy;    // their time at work: user, nice, system, irq, softirq, steal
    std::vector<long long> total;   // their time in all: busy, idle and iowait
    long long own = 0;              // this process's user and system time
};

// Reads the lines "cpuN" of proc/stat under root ("" for the real system;
// a test passes a fixture folder) for the processors N in mask, and this
// process's time from proc/self/stat. A processor of the mask without a line
// (offline) or with a malformed one is left out. Returns false when no
// processor of the mask has a usable line or this process's time cannot be
// read.
bool ReadProcessorTimes(const std::string &root, const std::vector<int> &mask, ProcessorTimes *out);

// Processors that other processes kept busy between readings a and b (b the
// later): over the processors found in both, the sum of each one's busy share
// of its elapsed time, less this process's own time over the same interval,
// at least 0. *procs gets the number of those processors. Returns -1 when no
// processor has time elapsed between the readings.
double BusyElsewhere(const ProcessorTimes &a, const ProcessorTimes &b, int *procs);

#endif
