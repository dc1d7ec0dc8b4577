// inner_threads.h - threads inside one run: how many a loop over independent
// cells may use (columns of score matrices, pairs of sequences, candidate
// alignments), the run's own helper threads that carry such loops, and counts
// that one thread publishes and another waits for.
//
// A loop whose iterations write separate cells and share nothing else runs as
//
//     ParallelFor(n, InnerThreads(n, 64), 1, [&](int32_t i) { ... });
//
// Such a loop never draws random numbers (the per-thread generators are
// indexed by the OpenMP thread number) and never sums across iterations, so
// its results do not depend on the number of threads.
//
// The helper threads are started on first use and kept for the whole run,
// so that a team of any size costs no thread start; between loops they sleep.
// Every wait here spins only briefly, then blocks until the count it waits
// for is published, so a waiting thread never keeps the thread it waits for
// from running (under a CPU quota, or with more threads than processors).
#ifndef INNER_THREADS_H
#define INNER_THREADS_H
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Threads for a loop of n iterations: n / min_per_thread, capped by the
// OpenMP maximum (OMP_NUM_THREADS, else the processors of the affinity mask),
// by the CPU quota of the process's cgroup and by the processors that other
// processes leave idle (from the load average, checked at most once a
// second); 1 inside an OpenMP region (the jobs of a threaded run already fill
// the cores) or inside a loop of the helper threads.
int InnerThreads(size_t n, size_t min_per_thread);

// The rule of InnerThreads for given figures: max_threads the OpenMP maximum,
// idle the processors free of other work, quota the processors the cgroup's
// CPU quota allows (0: no quota).
int InnerThreadsFor(size_t n, size_t min_per_thread, int max_threads, int idle, int quota);

// A count that one thread publishes and others wait for: the hand-over
// between the stages of a pipeline. Counts are 0 .. 2^30 - 1.
class Progress {
public:
    explicit Progress(int32_t start = 0) : word(start) {}
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    int32_t Get() const { return word.load(std::memory_order_acquire) & kCount; }
    // Stores n (release) and wakes the threads blocked on the count.
    void Publish(int32_t n)
    {
        if (word.exchange(n, std::memory_order_acq_rel) & kSleeper) Wake();
    }
    // Adds d (release) and wakes the threads blocked on the count.
    void Add(int32_t d);
    // Returns once the count is at least at (acquire): spins for up to
    // spin_us microseconds, then blocks until a Publish or Add brings it
    // there.
    void WaitFor(int32_t at, int spin_us = kSpinMicros)
    {
        if (Get() < at) WaitSlow(at, false, spin_us);
    }
    // Returns once the count differs from was (acquire), waiting as WaitFor.
    void WaitWhile(int32_t was, int spin_us = kSpinMicros)
    {
        if (Get() == was) WaitSlow(was, true, spin_us);
    }

    // How long a wait spins by default: long enough to catch a hand-over
    // between pipeline stages that run side by side, short enough that a
    // thread whose partner has no processor gives its own back at once.
    static constexpr int kSpinMicros = 50;

private:
    static constexpr int32_t kSleeper = 1 << 30;   // a thread is blocked, or about to
    static constexpr int32_t kCount = kSleeper - 1;
    void WaitSlow(int32_t at, bool changed, int spin_us);
    void Wake();
    std::atomic<int32_t> word;
};

// Runs task(t, got) on a team of up to team threads and returns when all
// are done: t = 0 on the calling thread, 1, 2, ... on the run's helper
// threads in the order they join. got is team, or fewer when the system
// refuses to start a thread; 1 when team < 2 or when called from inside a
// team's task, so a team never waits on another. A helper joins only while
// the calling thread is still in its own task(0, got), so task 0 must be
// able to finish the work alone: the caller never waits for a helper that
// has not started (it may have no processor to start on).
void RunTeam(int team, const std::function<void(int, int)> &task);

// Runs body(i) for i = 0 .. n - 1 on a team of team threads, each taking
// chunk iterations at a time from a shared count, so a slow iteration does
// not hold the others up.
template <class Body>
void ParallelFor(int32_t n, int team, int32_t chunk, const Body &body)
{
    if (team < 2 || n < 2) {
        for (int32_t i = 0; i < n; i++) body(i);
        return;
    }
    if (chunk < 1) chunk = 1;
    std::atomic<int32_t> next(0);
    RunTeam(team < n ? team : (int)n, [&](int, int) {
        for (int32_t i = next.fetch_add(chunk, std::memory_order_relaxed); i < n;
             i = next.fetch_add(chunk, std::memory_order_relaxed)) {
            const int32_t end = n - i < chunk ? n : i + chunk;
            for (int32_t k = i; k < end; k++) body(k);
        }
    });
}

#endif
