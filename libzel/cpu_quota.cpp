// cpu_quota.cpp - the CPU quota of this process's cgroup, from /proc/self and
// the cgroup file systems; the processors of the affinity mask and their
// times, and the runnable threads of other processes, from /proc.
//
// Sections: Text helpers; Mount table; Limit files; Walk up the hierarchy;
// Runnable threads; Processor times.
#include "libzel/cpu_quota.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Longest limit file taken as a value; anything longer is junk.
static const size_t kMaxLimitFile = 4096;

//============================ Text helpers ============================
// Lines of the file at path; empty when it cannot be opened.
static std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (in && std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Whitespace-separated words of s.
static std::vector<std::string> SplitWords(const std::string &s)
{
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Pieces of s between the separators sep, empty pieces included.
static std::vector<std::string> SplitOn(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

static bool HasItem(const std::string &list, const std::string &item)
{
    const std::vector<std::string> items = SplitOn(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// s with the kernel's octal escapes (\040 for a space, \011, \012, \134)
// turned back into their bytes; a backslash not followed by three octal
// digits stays as it is.
static std::string DecodeOctal(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && s.size() - i > 3 &&
            s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
            s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Parses a whole word of decimal digits into *v; false when the word is
// empty, holds anything else or overflows.
static bool ParseCount(const std::string &w, long long *v)
{
    if (w.empty()) return false;
    long long x = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        if (x > (LLONG_MAX - (c - '0')) / 10) return false;
        x = x * 10 + (c - '0');
    }
    *v = x;
    return true;
}

//============================ Mount table ============================
// One cgroup mount: where it is (decoded, without the test root) and which
// folder of the hierarchy appears there.
struct CgroupMount {
    std::string root, point;
};

// Cgroup mounts of fstype from the lines of mountinfo; with controller, only
// mounts whose super options name it. The fields before the " - " separator
// are ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS and optional tags; after it
// come FSTYPE SOURCE SUPEROPTS. Lines short of these fields are skipped.
static std::vector<CgroupMount> FindMounts(const std::vector<std::string> &mountinfo,
                                            const std::string &fstype, const char *controller)
{
    std::vector<CgroupMount> mounts;
    for (const std::string &line : mountinfo) {
        const std::vector<std::string> f = SplitWords(line);
        const auto dash = std::find(f.begin() + std::min<size_t>(6, f.size()), f.end(), "-");
        if (dash == f.end() || f.end() - dash < 2 || dash[1] != fstype) continue;
        if (controller != nullptr && (f.end() - dash < 4 || !HasItem(dash[3], controller))) continue;
        mounts.push_back({DecodeOctal(f[3]), DecodeOctal(f[4])});
    }
    return mounts;
}

// Folders from the mount's root down to the cgroup path, as components below
// the mount point. *under is false, and the list empty, when the path is not
// under the root (a cgroup namespace shows "/" while the mount root is deeper)
// or climbs with "..".
static std::vector<std::string> RelativeParts(const std::string &path, const std::string &root, bool *under)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    std::string rest;
    *under = true;
    if (r == "/") rest = path;
    else if (path.compare(0, r.size() + 1, r + "/") == 0) rest = path.substr(r.size());
    else if (path != r) *under = false;
    std::vector<std::string> parts;
    if (!*under) return parts;
    for (const std::string &p : SplitOn(rest, '/')) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            *under = false;
            return {};
        }
        parts.push_back(p);
    }
    return parts;
}

// The mount that shows the cgroup path: the one with the longest root above
// the path, else the first (the process sits at its mount point). Null when
// there is none.
static const CgroupMount *PickMount(const std::vector<CgroupMount> &mounts, const std::string &path)
{
    const CgroupMount *best = nullptr;
    size_t best_len = 0;
    for (const CgroupMount &m : mounts) {
        bool under = false;
        RelativeParts(path, m.root, &under);
        if (under && (best == nullptr || m.root.size() > best_len)) {
            best = &m;
            best_len = m.root.size();
        }
    }
    if (best == nullptr && !mounts.empty()) best = &mounts.front();
    return best;
}

//============================ Limit files ============================
// Words of a small file; false when it cannot be read or is too long to be a
// limit.
static bool ReadWords(const std::string &path, std::vector<std::string> *words)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text(kMaxLimitFile + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got > kMaxLimitFile) return false;
    text.resize(got);
    *words = SplitWords(text);
    return true;
}

// Processors that quota over period allows, at least 1 and at most INT_MAX.
static int Processors(long long quota, long long period)
{
    const long long n = quota / period;
    return n < 1 ? 1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The limit of a cgroup2 folder from its cpu.max ("max PERIOD" or
// "QUOTA PERIOD"); 0 for no limit or an unusable file.
static int LimitV2(const std::string &dir)
{
    std::vector<std::string> w;
    long long quota, period;
    if (!ReadWords(dir + "/cpu.max", &w) || w.size() != 2) return 0;
    if (!ParseCount(w[0], &quota) || !ParseCount(w[1], &period)) return 0;   // "max" fails here too
    if (quota <= 0 || period <= 0) return 0;
    return Processors(quota, period);
}

// The limit of a v1 cpu folder from cpu.cfs_quota_us (-1 for none) and
// cpu.cfs_period_us; 0 for no limit or an unusable file.
static int LimitV1(const std::string &dir)
{
    std::vector<std::string> q, p;
    long long quota, period;
    if (!ReadWords(dir + "/cpu.cfs_quota_us", &q) || q.size() != 1 || !ParseCount(q[0], &quota)) return 0;
    if (!ReadWords(dir + "/cpu.cfs_period_us", &p) || p.size() != 1 || !ParseCount(p[0], &period)) return 0;
    if (quota <= 0 || period <= 0) return 0;
    return Processors(quota, period);
}

//============================ Walk up the hierarchy ============================
// The smaller of two limits, where 0 is no limit.
static int Tighter(int a, int b)
{
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

// The tightest limit from the process's folder under mount m up to the mount
// point itself, never above it.
static int WalkUp(const std::string &root, const CgroupMount &m, const std::string &path,
                   int (*limit_at)(const std::string &))
{
    bool under = false;
    const std::vector<std::string> parts = RelativeParts(path, m.root, &under);
    std::string dir = root + m.point;
    std::vector<std::string> dirs = {dir};
    for (const std::string &p : parts) {
        dir += "/" + p;
        dirs.push_back(dir);
    }
    int best = 0;
    for (const std::string &d : dirs) best = Tighter(best, limit_at(d));
    return best;
}

int CgroupCpuLimit(const std::string &root)
{
    const std::vector<std::string> cgroups = ReadLines(root + "/proc/self/cgroup");
    if (cgroups.empty()) return 0;
    const std::vector<std::string> mountinfo = ReadLines(root + "/proc/self/mountinfo");
    if (mountinfo.empty()) return 0;

    // Each line is ID:CONTROLLERS:PATH; the path may itself hold colons.
    bool have_v1 = false, have_v2 = false;
    std::string path_v1, path_v2;
    for (const std::string &line : cgroups) {
        const size_t c1 = line.find(':');
        const size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(':', c1 + 1);
        if (c2 == std::string::npos) continue;
        const std::string id = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
        const std::string path = line.substr(c2 + 1);
        if (path.empty() || path[0] != '/') continue;
        if (id == "0" && controllers.empty()) {
            if (!have_v2) path_v2 = path;
            have_v2 = true;
        } else if (HasItem(controllers, "cpu")) {
            if (!have_v1) path_v1 = path;
            have_v1 = true;
        }
    }

    int limit = 0;
    if (have_v2) {
        const std::vector<CgroupMount> mounts = FindMounts(mountinfo, "cgroup2", nullptr);
        if (const CgroupMount *m = PickMount(mounts, path_v2)) limit = Tighter(limit, WalkUp(root, *m, path_v2, LimitV2));
    }
    if (have_v1) {
        const std::vector<CgroupMount> mounts = FindMounts(mountinfo, "cgroup", "cpu");
        if (const CgroupMount *m = PickMount(mounts, path_v1)) limit = Tighter(limit, WalkUp(root, *m, path_v1, LimitV1));
    }
    return limit;
}

int CgroupCpuLimit()
{
    static const int limit = CgroupCpuLimit("");
    return limit;
}

//============================ Runnable threads ============================
int RunnableElsewhere(const std::string &root)
{
    long long running = -1;
    for (const std::string &line : ReadLines(root + "/proc/stat")) {
        if (line.compare(0, 14, "procs_running ") != 0) continue;
        const std::vector<std::string> w = SplitWords(line);
        if (w.size() != 2 || !ParseCount(w[1], &running)) return -1;
        break;
    }
    if (running < 0) return -1;
    const std::string tasks = root + "/proc/self/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long long own = 0;
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/stat");   // gone when the thread has ended
        std::string stat;
        std::getline(in, stat);
        const size_t name_end = stat.rfind(')');   // the state follows the name, which may hold ')'
        if (name_end != std::string::npos && stat.compare(name_end, 3, ") R") == 0) own++;
    }
    closedir(dir);
    return running > own ? (int)(running - own) : 0;
}

//============================ Processor times ============================
std::vector<int> AffinityProcessors()
{
    std::vector<int> cpus;
#if defined(__linux__)
    // The kernel refuses a set smaller than its own processor count: grow it.
    for (int n = 1024; n <= (1 << 20); n *= 2) {
        cpu_set_t *set = CPU_ALLOC(n);
        if (set == nullptr) return cpus;
        const size_t size = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            for (int c = 0; c < n; c++)
                if (CPU_ISSET_S(c, size, set)) cpus.push_back(c);
            CPU_FREE(set);
            return cpus;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
#endif
    return cpus;
}

// The processor number of a word "cpuN", or -1 for any other word ("cpu",
// the machine's sum, among them).
static long long CpuNumber(const std::string &w)
{
    long long n;
    if (w.size() < 4 || w.compare(0, 3, "cpu") != 0 || !ParseCount(w.substr(3), &n) || n > INT_MAX) return -1;
    return n;
}

// This process's user and system time, fields 14 and 15 of proc/self/stat,
// counted after the name, which may hold spaces and parentheses.
static bool ReadOwnTime(const std::string &root, long long *own)
{
    std::ifstream in(root + "/proc/self/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    const std::vector<std::string> w = SplitWords(stat.substr(name_end + 1));   // w[0] is field 3
    long long user, system;
    if (w.size() < 13 || !ParseCount(w[11], &user) || !ParseCount(w[12], &system)) return false;
    if (user > LLONG_MAX - system) return false;
    *own = user + system;
    return true;
}

bool ReadProcessorTimes(const std::string &root, const std::vector<int> &mask, ProcessorTimes *out)
{
    std::vector<int> want(mask);
    std::sort(want.begin(), want.end());
    struct Row {
        int cpu;
        long long busy, total;
    };
    std::vector<Row> rows;
    std::ifstream in(root + "/proc/stat");
    std::string line;
    // The processor lines come first; the long lines after them are not read.
    while (std::getline(in, line) && line.compare(0, 3, "cpu") == 0) {
        const std::vector<std::string> w = SplitWords(line);
        const long long n = w.empty() ? -1 : CpuNumber(w[0]);
        if (n < 0 || !std::binary_search(want.begin(), want.end(), (int)n)) continue;
        // user nice system idle iowait irq softirq steal guest guest_nice: older
        // kernels stop after idle; guest time is already in user and nice.
        long long f[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        bool good = w.size() >= 5;
        for (size_t i = 1; good && i < w.size() && i <= 8; i++)
            good = ParseCount(w[i], &f[i - 1]) && f[i - 1] <= LLONG_MAX / 16;   // the sums cannot overflow
        if (!good) continue;
        Row r = {(int)n, 0, 0};
        for (int i = 0; i < 8; i++) {
            r.total += f[i];
            if (i != 3 && i != 4) r.busy += f[i];   // idle and iowait are not work
        }
        rows.push_back(r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &x, const Row &y) { return x.cpu < y.cpu; });
    out->cpus.clear();
    out->busy.clear();
    out->total.clear();
    for (const Row &r : rows) {
        if (!out->cpus.empty() && out->cpus.back() == r.cpu) continue;   // a repeated line: the first holds
        out->cpus.push_back(r.cpu);
        out->busy.push_back(r.busy);
        out->total.push_back(r.total);
    }
    return !out->cpus.empty() && ReadOwnTime(root, &out->own);
}

double BusyElsewhere(const ProcessorTimes &a, const ProcessorTimes &b, int *procs)
{
    double busy = 0.0, ticks = 0.0;
    int n = 0;
    for (size_t i = 0, j = 0; i < a.cpus.size() && j < b.cpus.size();) {
        if (a.cpus[i] < b.cpus[j]) {
            i++;
        } else if (b.cpus[j] < a.cpus[i]) {
            j++;
        } else {
            const long long dt = b.total[j] - a.total[i];
            long long db = b.busy[j] - a.busy[i];
            if (dt > 0) {   // a processor whose counts went back is left out
                db = std::max(0LL, std::min(db, dt));
                busy += (double)db / (double)dt;
                ticks += (double)dt;
                n++;
            }
            i++;
            j++;
        }
    }
    *procs = n;
    if (n == 0) return -1.0;
    const double own = (double)std::max(0LL, b.own - a.own) / (ticks / n);
    return std::max(0.0, busy - own);
}
