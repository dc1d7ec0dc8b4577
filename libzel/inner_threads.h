// inner_threads.h - thread counts for loops over independent cells inside one
// run (columns of score matrices, pairs of sequences, candidate alignments).
//
// A loop whose iterations write separate cells and share nothing else may run
// on an OpenMP team of InnerThreads(...) threads:
//
//     const int nt = InnerThreads(n, 64);
//     #pragma omp parallel for num_threads(nt) if (nt > 1) schedule(static)
//     for (Int4 i = 1; i <= n; i++) ...
//
// Such a loop never draws random numbers (the per-thread generators are
// indexed by the thread number) and never sums across iterations, so its
// results do not depend on the number of threads.
#ifndef INNER_THREADS_H
#define INNER_THREADS_H
#include <atomic>
#include <cstddef>
#include <cstdint>

// Threads for a loop of n iterations: 1 when n is less than twice
// min_per_thread, inside any parallel region (the jobs of a threaded run
// already fill the cores) or when one thread is all there is; else, in a
// serial run, the OpenMP maximum (OMP_NUM_THREADS, else the processors) less
// the processors that other processes keep busy (from the load average,
// checked at most once a second), so that several runs on one machine do not
// crowd each other out. Every parallel loop thus gets the same team, which
// keeps the runtime's threads alive from one loop to the next.
int InnerThreads(size_t n, size_t min_per_thread);

// The rule of InnerThreads for given figures: max_threads the OpenMP maximum,
// idle the processors free of other work (at least 1 is used).
int InnerThreadsFor(size_t n, size_t min_per_thread, int max_threads, int idle);

// Waits, spinning, until *progress (published with release order by another
// thread of the team) is at least at: the hand-over of a pipeline whose
// stages run on different threads of one team.
inline void WaitForProgress(const std::atomic<int32_t> *progress, int32_t at)
{
    while (progress->load(std::memory_order_acquire) < at) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

#endif
