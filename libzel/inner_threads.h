// inner_threads.h - threads inside one run: how many a loop over independent
// cells may use (columns of score matrices, candidate alignments), the run's
// own helper threads that carry such loops, and counts that one thread
// publishes and another waits for.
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
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>

// What the thread count of a loop follows.
struct ThreadLimits {
    int asked = 0;          // threads asked for (OMP_NUM_THREADS), 0: none
    bool dynamic = false;   // OMP_DYNAMIC: a count asked for is cut for other work too
    int limit = INT_MAX;    // threads the whole run may have (OMP_THREAD_LIMIT)
    int quota = 0;          // processors the cgroup's CPU quota allows, 0: no quota
    int procs = 1;          // processors of the affinity mask
    double busy = 0.0;      // processors of the mask that other processes keep busy
};

// Threads for a loop of n iterations: n / min_per_thread, capped by the count
// asked for, else by the processors of the mask less those that other
// processes keep busy there; by the mask, the quota and the thread limit in
// either case. A count asked for is cut for other work only when dynamic.
int InnerThreadsFor(size_t n, size_t min_per_thread, const ThreadLimits &limits);

// InnerThreadsFor with the run's own figures: OMP_NUM_THREADS (as the OpenMP
// maximum, omp_get_max_threads), OMP_DYNAMIC, OMP_THREAD_LIMIT, the cgroup's
// quota, the affinity mask and the busy time of its processors over the last
// second or so, less this process's own (measured at most once a second;
// where the processors' times cannot be read, the threads of other processes
// runnable now, over the whole machine, averaged over a few seconds). 1
// inside an OpenMP region (the jobs of a threaded run already fill the
// processors) or inside a team's task.
int InnerThreads(size_t n, size_t min_per_thread);

// Takes the first reading of the processors' times for the calling thread,
// so that the first team it asks for is already sized by a measurement; the
// program calls it as it starts. Without it the first InnerThreads call takes
// the reading and falls back on the runnable threads until the next one.
void WatchProcessors();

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
// refuses to start a thread or the thread limit (OMP_THREAD_LIMIT) is lower;
// 1 when team < 2 or when called from inside a team's task, so a team never
// waits on another. A helper joins only while the calling thread is still in
// its own task(0, got), so task 0 must be able to finish the work alone: the
// caller never waits for a helper that has not started (it may have no
// processor to start on).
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
