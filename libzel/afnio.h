// afnio.h - opening files by base name and suffix, and parsing command-line
// options and number lists. Every failure ends the run with status 1.
#ifndef AFNIO_H
#define AFNIO_H
#include <memory>

#include "libzel/stdinc.h"

// Opens base (leading blanks skipped) joined with suffix in mode. A failed
// open prints "Could not open file \"<path>\": <reason>" (strerror) and ends
// the run; an open for reading of a file that does not exist adds
// "File does not exist!" through print_error.
FILE *OpenFileSuffix(const char *base, const char *suffix, const char *mode);

// Closes fp, a stream that OpenFileSuffix(base, suffix, ...) opened for
// writing. A write, flush or close that failed ends the run with
// "Could not write file \"<path>\": <reason>" (the file is left as it is).
void CloseFileSuffix(FILE *fp, const char *base, const char *suffix);

// Writes "Could not open file \"<path>\": <reason>" for an open of path in
// mode that failed with the error number err. Returns true when the open was
// for reading and the file does not exist, the case that callers report with
// their own "does not exist" words.
bool PutOpenError(const char *path, const char *mode, int err);

// Ends the run unless path names a regular file that can be opened for
// reading: a failed open as in OpenFileSuffix (no suffix), a folder or any
// other kind of file with "Could not open file \"<path>\": <reason>".
void CheckInputFile(const char *path);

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
// run with "<who>( ) cannot open a temporary file in <dir>: <reason>".
FILE *OpenTmpFile(const char *who);

// Rewinds a temporary file of who's after its text was written, so that it
// can be read back. A write that failed (a full disk, a file-size limit) ends
// the run with "<who>( ) cannot write a temporary file in <dir>: <reason>".
void RewindTmpFile(FILE *fp, const char *who);

// An anonymous temporary file from OpenTmpFile, closed when it goes out of scope.
struct TmpFile {
    FILE *fp;
    const char *who;   // the owner named in messages; not copied
    explicit TmpFile(const char *who) : fp(OpenTmpFile(who)), who(who) {}
    ~TmpFile() { fclose(fp); }
    // RewindTmpFile: checks what was written and rewinds for reading.
    void Rewind() { RewindTmpFile(fp, who); }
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
