// afnio.h - opening files by base name and suffix, and parsing command-line
// options and number lists. Every failure ends the run with status 1.
#ifndef AFNIO_H
#define AFNIO_H
#include <memory>

#include "libzel/stdinc.h"

// Opens base (leading blanks skipped) joined with suffix in mode. A failed
// open prints "Could not open file \"<path>\"" and ends the run with
// "File does not exist!" through print_error, whatever the mode.
FILE *OpenFileSuffix(const char *base, const char *suffix, const char *mode);

// Parses "-x=value" or "-xvalue" for the expected letter x and returns the
// value, which must lie in [min, max]. Any failure prints usage and exits 1.
double RealOption(const char *arg, char letter, double min, double max, const char *usage);
Int4 IntOption(const char *arg, char letter, Int4 min, Int4 max, const char *usage);

// Parses comma-separated reals ("0.5,1,-2.25") into values[0..capacity-1];
// returns the number of items. A bad character, or more items than capacity,
// prints usage and exits 1.
Int4 ParseRealList(const char *str, double *values, Int4 capacity, const char *usage);

// Parses comma-separated ranges "a..b" with a <= b and each start at or after
// the previous end. Returns the number of ranges k and hands back two new
// arrays start[1..k], end[1..k] (free both with FreeZ). Failures print usage.
Int4 ParseRangeList(const char *str, Int4 **start, Int4 **end, const char *usage);

// Parses comma-separated numbers and ascending ranges "a-b" (a < b) into
// values[1..capacity], each range stored as a, a+1, .., b; returns the count.
// A bad item, or more values than capacity, prints usage and exits 1.
Int4 ParseIntList(const char *str, Int4 *values, Int4 capacity, const char *usage);

// Opens an anonymous temporary file (removed when closed). A failure ends the
// run with "<who>( ) cannot open a temporary file".
FILE *OpenTmpFile(const char *who);

// An anonymous temporary file from OpenTmpFile, closed when it goes out of scope.
struct TmpFile {
    FILE *fp;
    explicit TmpFile(const char *who) : fp(OpenTmpFile(who)) {}
    ~TmpFile() { fclose(fp); }
    TmpFile(const TmpFile &) = delete;
    TmpFile &operator=(const TmpFile &) = delete;
};

// Owner of an open stream, closed when it goes out of scope (null is a
// no-op): a reader's stream is closed on every way out, also when a fatal
// error returns to a handler set with SetFatalHandler.
struct FileCloser {
    void operator()(FILE *fp) const
    {
        if (fp != nullptr) fclose(fp);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

#endif
