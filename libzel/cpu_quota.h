// cpu_quota.h - the CPU limit that the cgroup of this process puts on it: the
// processors its quota allows, for sizing thread teams inside a container or
// a limited slice, where the processor count overstates what the process gets;
// and the threads of other processes that compete for the processors now.
//
// Both cgroup versions are read (cpu.max under cgroup2, cpu.cfs_quota_us and
// cpu.cfs_period_us under the v1 "cpu" controller), at the process's own
// cgroup and at each ancestor up to the mount point; the tightest limit wins.
#ifndef CPU_QUOTA_H
#define CPU_QUOTA_H
#include <string>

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

#endif
