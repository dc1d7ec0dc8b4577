// afnio.cpp - file opening by suffix, option parsing and number lists.
#include "libzel/afnio.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

// The folder where tmpfile makes its files.
#ifdef P_tmpdir
static const char TMP_DIR[] = P_tmpdir;
#else
static const char TMP_DIR[] = "/tmp";
#endif

bool PutOpenError(const char *path, const char *mode, int err)
{
    fprintf(stderr, "Could not open file \"%s\": %s\n", path, strerror(err));
    return err == ENOENT && mode[0] == 'r';
}

[[noreturn]] static void OpenFailed(const char *path, const char *mode, int err)
{
    if (PutOpenError(path, mode, err)) print_error("File does not exist!\n");
    FatalExit();
}

FILE *OpenFileSuffix(const char *base, const char *suffix, const char *mode)
{
    while (*base == ' ') base++;
    std::string path(base);
    path += suffix;
    FILE *fp = fopen(path.c_str(), mode);
    if (fp == nullptr) OpenFailed(path.c_str(), mode, errno);
    return fp;
}

void CheckInputFile(const char *path)
{
    // stat first: opening a pipe for reading would wait for a writer.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(stderr, "Could not open file \"%s\": %s\n", path,
                S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file");
        FatalExit();
    }
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) OpenFailed(path, "r", errno);
    fclose(fp);
}

// The error number of the first failed write, flush or (with close) close
// of fp, or 0. A write that failed before the last flush leaves only the
// stream's error flag; its number is then the last one recorded.
static int WriteError(FILE *fp, bool close)
{
    int err = fflush(fp) != 0 ? errno : 0;
    if (err == 0 && ferror(fp)) err = errno != 0 ? errno : EIO;
    if (close && fclose(fp) != 0 && err == 0) err = errno;
    return err;
}

void CloseFileSuffix(FILE *fp, const char *base, const char *suffix)
{
    const int err = WriteError(fp, true);
    if (err == 0) return;
    while (*base == ' ') base++;
    const std::string msg = "Could not write file \"" + std::string(base) + suffix + "\": " + strerror(err);
    print_error(msg.c_str());
}

FILE *OpenTmpFile(const char *who)
{
    FILE *fp = tmpfile();
    if (fp == nullptr) {
        const std::string msg = std::string(who) + "( ) cannot open a temporary file in " + TMP_DIR + ": " +
                                strerror(errno);
        print_error(msg.c_str());
    }
    return fp;
}

void RewindTmpFile(FILE *fp, const char *who)
{
    const int err = WriteError(fp, false);
    if (err != 0) {
        const std::string msg = std::string(who) + "( ) cannot write a temporary file in " + TMP_DIR + ": " +
                                strerror(err);
        print_error(msg.c_str());
    }
    rewind(fp);
}

// Builds the scan format for "-x=..." or "-x..." with the expected letter and
// the conversion conv; returns false when arg is not shaped like an option.
static bool OptionFormat(const char *arg, char letter, const char *conv, char *fmt, size_t size)
{
    if (arg[0] != '-' || !isalpha(static_cast<unsigned char>(arg[1]))) return false;
    if (arg[2] == '=') snprintf(fmt, size, "-%c=%s", letter, conv);
    else snprintf(fmt, size, "-%c%s", letter, conv);
    return true;
}

double RealOption(const char *arg, char letter, double min, double max, const char *usage)
{
    char fmt[32];
    double v;
    if (!OptionFormat(arg, letter, "%lf", fmt, sizeof fmt)) print_error(usage);
    if (sscanf(arg, fmt, &v) != 1) print_error(usage);
    if (!(v >= min && v <= max)) print_error(usage);
    return v;
}

// Reads an integer at p as "%d" does (white space, a sign, digits) and
// advances past it; false when there is none or it lies outside Int4, which
// "%d" would not report.
static bool ScanInt(const char *&p, Int4 *v)
{
    const char *q = p;
    while (isspace(static_cast<unsigned char>(*q))) q++;
    const bool neg = (*q == '-');
    if (*q == '-' || *q == '+') q++;
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    long long x = 0;
    for (; isdigit(static_cast<unsigned char>(*q)); q++) {
        x = 10 * x + (*q - '0');
        if (x > static_cast<long long>(INT32_MAX) + 1) return false;
    }
    if (neg) x = -x;
    if (x > INT32_MAX || x < INT32_MIN) return false;
    *v = static_cast<Int4>(x);
    p = q;
    return true;
}

Int4 IntOption(const char *arg, char letter, Int4 min, Int4 max, const char *usage)
{
    if (arg[0] != '-' || !isalpha(static_cast<unsigned char>(arg[1]))) print_error(usage);
    if (arg[1] != letter) print_error(usage);
    const char *p = arg + (arg[2] == '=' ? 3 : 2);
    Int4 v;
    if (!ScanInt(p, &v)) print_error(usage);
    if (v < min || v > max) print_error(usage);
    return v;
}

Int4 ParseRealList(const char *str, double *values, Int4 capacity, const char *usage)
{
    const char *p = str;
    Int4 n = 0;
    if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '-')) print_error(usage);
    while (*p) {
        if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) print_error(usage);
        if (n >= capacity) print_error(usage);
        if (sscanf(p, "%lf", &values[n]) != 1) print_error(usage);
        n++;
        if (*p == '-') p++;
        while (isdigit(static_cast<unsigned char>(*p)) || *p == '.') p++;
        if (*p == ',') {
            p++;
            if (*p == 0) print_error(usage);   // a trailing comma names no value
        } else if (*p != 0) {
            print_error(usage);
        }
    }
    return n;
}

Int4 ParseRangeList(const char *str, Int4 **start, Int4 **end, const char *usage)
{
    const char *p = str;
    if (!isdigit(static_cast<unsigned char>(*p))) print_error(usage);
    size_t size = strlen(str) / 2 + 4;
    Int4 *s = NewZ<Int4>(size), *e = NewZ<Int4>(size);
    Int4 n = 0;
    while (*p) {
        Int4 a, b;
        const char *q = p;
        if (!ScanInt(q, &a) || q[0] != '.' || q[1] != '.') print_error(usage);
        q += 2;
        if (!ScanInt(q, &b)) print_error(usage);
        n++;
        // each range takes at least four characters, so n stays below size
        if (a > b || a < e[n - 1]) print_error(usage);
        s[n] = a;
        e[n] = b;
        while (*p && *p != ',') p++;
        if (*p == ',') p++;
    }
    *start = s;
    *end = e;
    return n;
}

// Reads a non-negative decimal number at p, failing on overflow.
static Int4 ScanNumber(const char *&p, const char *usage)
{
    long long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) print_error(usage);
        p++;
    }
    return static_cast<Int4>(v);
}

Int4 ParseIntList(const char *str, Int4 *values, Int4 capacity, const char *usage)
{
    const char *p = str;
    if (!isdigit(static_cast<unsigned char>(*p))) print_error(usage);
    Int4 n = 1;
    while (*p) {
        if (*p == ',') {
            n++;
            p++;
            if (!isdigit(static_cast<unsigned char>(*p))) print_error(usage);
        } else if (isdigit(static_cast<unsigned char>(*p))) {
            if (n > capacity) print_error(usage);
            Int4 a = ScanNumber(p, usage);
            values[n] = a;
            if (*p == '-') {
                p++;
                if (!isdigit(static_cast<unsigned char>(*p))) print_error(usage);
                Int4 b = ScanNumber(p, usage);
                if (b <= a) print_error(usage);
                if (static_cast<long long>(n) + (b - a) > capacity) print_error(usage);
                for (Int4 v = a; v < b;) values[++n] = ++v;   // never steps past b
            }
            if (*p != ',' && *p != 0) print_error(usage);
        } else {
            print_error(usage);
        }
    }
    return n;
}
