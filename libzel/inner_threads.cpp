// inner_threads.cpp - threads inside one run.
//   Sections: thread counts, waits, helper threads.
#include "libzel/inner_threads.h"

#include <math.h>
#include <omp.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "libzel/cpu_quota.h"

namespace {

// Set on the helper threads, and on a thread while it runs its part of a team.
thread_local bool InTeam = false;

double Seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Seconds between readings of the processors' times: the busy time is
// measured over the last of these, so work that starts or ends elsewhere
// shows within one or two of them.
const double kWindow = 1.0;
// The first measurement, or the one after a reading that has grown stale,
// comes sooner: a team needs a count before a whole second has passed.
const double kShortWindow = 0.03, kStale = 2.0;
// Time over which the fallback averages the runnable threads.
const double kRunnableSeconds = 3.0;

// The processors of the affinity mask and the part of them that other
// processes keep busy, as last measured by this thread. Each reading of the
// processors' times is the start of the next measurement's interval.
class ProcessorWatch {
public:
    int procs = 1;
    double busy = 0.0;

    // Brings procs and busy up to date when a reading is due.
    void Update()
    {
        const double now = Seconds(CLOCK_MONOTONIC);
        if (read_at >= 0.0 && now - read_at < gap) return;
        const std::vector<int> mask = AffinityProcessors();
        ProcessorTimes cur;
        const bool read = !mask.empty() && ReadProcessorTimes("", mask, &cur);
        int counted = 0;
        const double measured = read && have_last ? BusyElsewhere(last, cur, &counted) : -1.0;
        if (measured >= 0.0) {
            procs = counted;
            busy = measured;
            gap = now - read_at > kStale ? kShortWindow : kWindow;
        } else {
            // No interval to measure over yet, or no times to read: the threads
            // of other processes runnable now, anywhere on the machine.
            procs = read ? (int)cur.cpus.size() : !mask.empty() ? (int)mask.size() : omp_get_num_procs();
            const int now_runnable = RunnableElsewhere("");
            if (now_runnable >= 0) {
                const double keep = runnable < 0.0 ? 0.0 : exp(-(now - runnable_at) / kRunnableSeconds);
                runnable = runnable * keep + now_runnable * (1.0 - keep);
                runnable_at = now;
            }
            busy = runnable > 0.0 ? runnable : 0.0;
            gap = read ? kShortWindow : kWindow;
        }
        have_last = read;
        if (read) last = std::move(cur);
        read_at = now;
    }

    bool Started() const { return read_at >= 0.0; }

private:
    ProcessorTimes last;
    bool have_last = false;
    double read_at = -1.0, gap = 0.0;
    double runnable = -1.0, runnable_at = 0.0;
};

thread_local ProcessorWatch Watch;

// Whether OMP_NUM_THREADS asks for a count: it starts with a positive number
// (a list gives the count of the outermost level first).
bool CountAsked()
{
    const char *v = getenv("OMP_NUM_THREADS");
    if (v == nullptr) return false;
    char *end = nullptr;
    const long n = strtol(v, &end, 10);
    return end != v && n > 0;
}

}  // namespace

// ================================================================ thread counts

int InnerThreadsFor(size_t n, size_t min_per_thread, const ThreadLimits &limits)
{
    const size_t per = min_per_thread > 0 ? min_per_thread : 1;
    if (n < 2 * per) return 1;
    int cap = limits.procs;
    if (limits.asked > 0 && limits.asked < cap) cap = limits.asked;
    if (limits.quota > 0 && limits.quota < cap) cap = limits.quota;
    if (limits.asked <= 0 || limits.dynamic) {
        const int idle = limits.procs - (int)(limits.busy + 0.5);
        if (idle < cap) cap = idle;
    }
    if (limits.limit < cap) cap = limits.limit;
    const size_t t = n / per;
    if (cap <= 1) return 1;
    return t < (size_t)cap ? (int)t : cap;
}

int InnerThreads(size_t n, size_t min_per_thread)
{
    if (InTeam || omp_get_level() > 0) return 1;
    if (n < 2 * (min_per_thread > 0 ? min_per_thread : 1)) return 1;
    static const bool asked = CountAsked();
    ThreadLimits limits;
    if (asked) {
        limits.asked = omp_get_max_threads();
        if (limits.asked <= 1) return 1;
    }
    limits.dynamic = omp_get_dynamic() != 0;
    limits.limit = omp_get_thread_limit();
    limits.quota = CgroupCpuLimit();
    Watch.Update();
    limits.procs = Watch.procs;
    limits.busy = Watch.busy;
    return InnerThreadsFor(n, min_per_thread, limits);
}

void WatchProcessors()
{
    if (!Watch.Started()) Watch.Update();
}

// ================================================================ waits

namespace {

const std::chrono::nanoseconds kSpin(Progress::kSpinMicros * 1000);
// Helper 1 carries the second stage of the sampled alignments, which follow
// each other closely, and wakes the others: it spins longer between teams.
const std::chrono::nanoseconds kLongSpin(500000);
// The caller of a team waits for helpers that are at work, and its own
// wake-up would add to the run's time: it spins longer before it blocks.
const int kJoinSpinMicros = 1000;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

#if defined(__linux__)
long Futex(std::atomic<int32_t> *word, int op, int32_t value)
{
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex word");
    return syscall(SYS_futex, reinterpret_cast<int32_t *>(word), op | FUTEX_PRIVATE_FLAG, value,
                   nullptr, nullptr, 0);
}
#endif

}  // namespace

void Progress::Add(int32_t d)
{
    int32_t v = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(v, (v & kCount) + d, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
    if (v & kSleeper) Wake();
}

void Progress::Wake()
{
#if defined(__linux__)
    Futex(&word, FUTEX_WAKE, INT_MAX);
#endif
}

namespace {

// Waits until done(word) holds: spins for spin, then blocks. The waiter sets
// mark in the word before it blocks; whoever changes the word clears the mark
// and wakes the blocked threads only when it was set, so a hand-over that
// nobody sleeps on costs no system call. The kernel blocks only while the
// word still holds the marked value, so a change in between is never missed.
template <class Done>
void SpinThenBlock(std::atomic<int32_t> &word, int32_t mark, std::chrono::nanoseconds spin,
                   const Done &done)
{
    const auto start = std::chrono::steady_clock::now();
    for (unsigned k = 1;; k++) {
        if (done(word.load(std::memory_order_acquire))) return;
        CpuRelax();
        if ((k & 63) == 0 && std::chrono::steady_clock::now() - start > spin) break;
    }
#if defined(__linux__)
    for (;;) {
        int32_t v = word.load(std::memory_order_acquire);
        if (done(v)) return;
        if (!(v & mark)) {
            if (!word.compare_exchange_weak(v, v | mark, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
                continue;
            v |= mark;
        }
        Futex(&word, FUTEX_WAIT, v);
    }
#else
    // Without futexes: sleeps of growing length, up to a millisecond.
    for (long ns = 10000; !done(word.load(std::memory_order_acquire)); ns = ns < 1000000 ? 2 * ns : ns) {
        const timespec t = {0, ns};
        nanosleep(&t, nullptr);
    }
#endif
}

// Clears mark in word and wakes the threads blocked on it, if it was set.
void WakeMarked(std::atomic<int32_t> &word, int32_t mark)
{
    if (word.fetch_and(~mark, std::memory_order_acq_rel) & mark) {
#if defined(__linux__)
        Futex(&word, FUTEX_WAKE, INT_MAX);
#endif
    }
}

}  // namespace

void Progress::WaitSlow(int32_t at, bool changed, int spin_us)
{
    SpinThenBlock(word, kSleeper, std::chrono::microseconds(spin_us), [at, changed](int32_t v) {
        v &= kCount;
        return changed ? v != at : v >= at;
    });
}

// ================================================================ helper threads

namespace {

// The helper threads of the run, started as teams need them and never ended:
// they sleep on their own word between teams. One team runs at a time.
//
// A helper joins a team's task only if it gets there before the calling
// thread has finished its own part: the caller then closes the team and
// waits for the helpers that joined, never for one that has not started (it
// may have no processor to start on). Helpers take the numbers 1, 2, ... in
// the order they join.
class HelperPool {
public:
    void Run(int team, const std::function<void(int, int)> &task)
    {
        std::lock_guard<std::mutex> hold(running);
        team = Grow(team);
        job = &task;
        job_team = team;
        job_id = (job_id + 1) & kIdMask;
        done.Publish(0);
        entered.store((uint64_t)job_id << 32, std::memory_order_release);
        // Every helper gets the new id first, so that the ones still
        // spinning start at once; the blocked ones are then woken: this
        // thread wakes helper 1, which wakes all the others. Helper 1 is
        // mostly still spinning, so the system calls of the wake-ups fall on
        // it, not on the calling thread, and no helper waits for a chain of
        // wake-ups. Helper 1 gets its id last: once it sees the id, every
        // helper's word holds it, so none that helper 1 wakes finds its old
        // id and sleeps through the team.
        for (int h = team - 1; h >= 1; h--) {
            std::atomic<int32_t> &go = slots[(size_t)h - 1]->go;
            int32_t v = go.load(std::memory_order_relaxed);
            while (!go.compare_exchange_weak(v, job_id | (v & kAsleep), std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
            }
        }
        WakeChildren(0, team);
        InTeam = true;
        struct Join {
            HelperPool *pool;
            ~Join()
            {
                InTeam = false;
                const uint64_t was = pool->entered.fetch_or(kClosed, std::memory_order_acq_rel);
                pool->done.WaitFor((int32_t)(was & kJoined), kJoinSpinMicros);   // no helper may outlive the task
            }
        } join{this};
        task(0, team);
    }

private:
    static constexpr int kMaxTeam = 256;
    static constexpr int32_t kAsleep = 1 << 30, kIdMask = kAsleep - 1;
    static constexpr uint64_t kClosed = 1u << 31, kJoined = kClosed - 1;

    struct alignas(64) Slot {
        std::atomic<int32_t> go{0};   // id of the last team the helper was called to, kAsleep
    };

    // Starts helpers until team - 1 are there; returns the team they allow
    // (fewer when the system refuses a new thread; at most kMaxTeam). The
    // slot list never moves, as helpers read it while it grows.
    int Grow(int team)
    {
        if (team > kMaxTeam) team = kMaxTeam;
        if (slots.capacity() < (size_t)kMaxTeam) slots.reserve((size_t)kMaxTeam);
        while ((int)slots.size() < team - 1) {
            slots.push_back(std::unique_ptr<Slot>(new Slot));
            try {
                std::thread(&HelperPool::Serve, this, (int)slots.size()).detach();
            } catch (const std::system_error &) {
                slots.pop_back();
                return (int)slots.size() + 1;
            }
        }
        return team;
    }

    // Wakes the helpers that thread h of a team of team threads wakes, if
    // blocked: helper 1 for the caller (h = 0), helpers 2 .. team - 1 for
    // helper 1, none for the others.
    void WakeChildren(int h, int team)
    {
        const int first = h == 0 ? 1 : 2, last = h == 0 ? 1 : h == 1 ? team - 1 : 0;
        for (int c = first; c <= last && c < team; c++) WakeMarked(slots[(size_t)c - 1]->go, kAsleep);
    }

    // Joins team id unless it is closed or over; returns the helper's number
    // in it, or 0.
    int Enter(int32_t id)
    {
        uint64_t e = entered.load(std::memory_order_acquire);
        for (;;) {
            if ((e >> 32) != (uint64_t)id || (e & kClosed)) return 0;
            if (entered.compare_exchange_weak(e, e + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                return (int)(e & kJoined) + 1;
        }
    }

    // Helper h (slot h - 1): waits for a team and joins it.
    void Serve(int h)
    {
        InTeam = true;
        std::atomic<int32_t> &go = slots[(size_t)h - 1]->go;
        int32_t seen = 0;
        const std::chrono::nanoseconds spin = h == 1 ? kLongSpin : kSpin;
        for (;;) {
            SpinThenBlock(go, kAsleep, spin, [seen](int32_t v) { return (v & kIdMask) != seen; });
            go.fetch_and(~kAsleep, std::memory_order_relaxed);   // up: nobody need wake it
            seen = go.load(std::memory_order_acquire) & kIdMask;
            const int t = Enter(seen);
            if (t == 0) continue;
            WakeChildren(h, job_team);
            (*job)(t, job_team);
            done.Add(1);
        }
    }

    std::mutex running;
    std::vector<std::unique_ptr<Slot>> slots;   // helper h at [h - 1]
    const std::function<void(int, int)> *job = nullptr;
    int job_team = 0;
    int32_t job_id = 0;
    alignas(64) std::atomic<uint64_t> entered{0};   // team id, closed flag, helpers joined
    alignas(64) Progress done;                      // helpers finished with the current task
};

}  // namespace

void RunTeam(int team, const std::function<void(int, int)> &task)
{
    if (InTeam) {
        task(0, 1);
        return;
    }
    // The caller and its helpers count against the run's thread limit.
    static const int limit = omp_get_thread_limit();
    if (team > limit) team = limit;
    if (team < 2) {
        struct Mark {
            Mark() { InTeam = true; }
            ~Mark() { InTeam = false; }
        } mark;
        task(0, 1);
        return;
    }
    // Never destroyed: helpers may still be asleep on it when the program exits.
    static HelperPool *pool = new HelperPool;
    pool->Run(team, task);
}
