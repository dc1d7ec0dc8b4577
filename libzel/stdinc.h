// stdinc.h - basic types, fatal errors, allocation and string helpers shared
// by every module of the library.
#ifndef STDINC_H
#define STDINC_H
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

typedef int32_t Int4;
typedef uint32_t UInt4;
typedef unsigned char BooLean;   // 1 for true, 0 for false
#ifndef TRUE
#define TRUE ((BooLean)1)
#endif
#ifndef FALSE
#define FALSE ((BooLean)0)
#endif

// Writes message and one newline to the standard error and exits with status 1.
[[noreturn]] void print_error(const char *message);

// Writes "Out of Memory." (no newline) to the standard error and exits with
// status 1: the library's reaction to every failed allocation.
[[noreturn]] void OutOfMemory();

// Ends the run with status 1 after a fatal message has been written: calls
// the fatal handler when one is set, else exit(1). print_error and
// OutOfMemory end this way.
[[noreturn]] void FatalExit();

// Sets the function FatalExit calls in place of exit(1) and returns the one
// it replaces; null restores exit(1), the program's behaviour. The handler
// must not return (a harness that feeds a reader many inputs in one process
// throws from it); if it does, the run exits with status 1 anyway. Set it
// before any worker thread starts.
typedef void (*FatalHandler)();
FatalHandler SetFatalHandler(FatalHandler handler);

// Returns n zero-filled items of T (at least one slot is allocated, so a
// request for 0 items still yields a valid pointer). Free with FreeZ.
// T must be a plain type: no constructor runs.
template <class T> inline T *NewZ(size_t n)
{
    void *p = calloc(n > 0 ? n : 1, sizeof(T));
    if (p == nullptr) OutOfMemory();
    return static_cast<T *>(p);
}

// Resizes an array made by NewZ from old_n to new_n items; new items are zero.
template <class T> inline T *ReNewZ(T *p, size_t old_n, size_t new_n)
{
    void *q = realloc(p, (new_n > 0 ? new_n : 1) * sizeof(T));
    if (q == nullptr) OutOfMemory();
    T *t = static_cast<T *>(q);
    for (size_t i = old_n; i < new_n; i++) {
        unsigned char *b = reinterpret_cast<unsigned char *>(t + i);
        for (size_t k = 0; k < sizeof(T); k++) b[k] = 0;
    }
    return t;
}

// Releases an array or record made by NewZ or ReNewZ; null is a no-op.
inline void FreeZ(void *p) { free(p); }

// Returns a new zero-filled copy of s (length + 2 bytes); free with FreeZ.
// A failed allocation ends the run with "Out of Memory" through print_error.
char *AllocString(const char *s);

// Returns a copy of s made with new[] (length + 2 bytes); free with delete[].
// A failed allocation ends the run with "Out of Memory" through print_error.
char *NewString(const char *s);

// Splits str at white space into new copies stored in words[0..], followed
// by a null pointer; returns the number of words. words must hold that many
// plus one; each copy is freed with FreeZ.
Int4 SplitWords(char **words, const char *str);

// Prints the low 32 ('l'), 16 ('s') or 8 ('b') bits of x, highest first, and a
// newline. Any other type letter ends the run with "print_bits( ) type error".
void print_bits(FILE *fp, char type, UInt4 x);

// One-time notice. NoticeOff suppresses it for the rest of the run; the
// printers write it only while it has been neither printed nor suppressed.
// The flag is process-wide and written only before worker threads start.
void NoticeOff();
void PrintFramedNotice(const char *program);
void PrintNotice();
Int4 PrintNoticeI();   // as PrintNotice, returning 0

#endif
