// inner_threads.cpp - thread counts for loops over independent cells.
#include "libzel/inner_threads.h"

#include <math.h>
#include <omp.h>
#include <stdlib.h>
#include <time.h>

namespace {

double Seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Processors not kept busy by other processes: the processors less the
// 1-minute load average, less this process's own part of it (its processor
// time per second, averaged over the same minute the way the load average
// is). Recomputed at most once a second.
int IdleProcessors()
{
    thread_local double last_wall = -1.0, last_cpu = 0.0, own = 0.0;
    thread_local int idle = 0;
    const double wall = Seconds(CLOCK_MONOTONIC);
    if (last_wall >= 0.0 && wall - last_wall < 1.0) return idle;
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    if (last_wall >= 0.0) {
        const double dt = wall - last_wall, keep = exp(-dt / 60.0);
        own = own * keep + (cpu - last_cpu) / dt * (1.0 - keep);
    }
    const int procs = omp_get_num_procs();
    double load[1];
    if (getloadavg(load, 1) != 1) {
        idle = procs;
    } else {
        double others = load[0] - own;
        if (others < 0.0) others = 0.0;
        idle = procs - (int)(others + 0.5);
    }
    last_wall = wall;
    last_cpu = cpu;
    return idle;
}

}  // namespace

int InnerThreadsFor(size_t n, size_t min_per_thread, int max_threads, int idle)
{
    // All the threads or one, never a count in between: the OpenMP runtime
    // ends the threads a smaller team leaves out and starts new ones when a
    // larger team follows, which costs far more than a short share per thread.
    const size_t per = min_per_thread > 0 ? min_per_thread : 1;
    if (n < 2 * per || max_threads <= 1 || idle <= 1) return 1;
    return max_threads < idle ? max_threads : idle;
}

int InnerThreads(size_t n, size_t min_per_thread)
{
    if (omp_get_level() > 0) return 1;
    const int max = omp_get_max_threads();
    if (max <= 1 || n < 2 * (min_per_thread > 0 ? min_per_thread : 1)) return 1;
    return InnerThreadsFor(n, min_per_thread, max, IdleProcessors());
}
