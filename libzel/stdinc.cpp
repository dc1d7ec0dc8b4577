// stdinc.cpp - fatal errors, allocation failure, string copies, bit printing
// and the one-time notice.
#include "libzel/stdinc.h"

#include <cctype>
#include <cstring>
#include <new>

// Null until SetFatalHandler installs one; process-wide and not locked.
static FatalHandler TheFatalHandler = nullptr;

FatalHandler SetFatalHandler(FatalHandler handler)
{
    FatalHandler old = TheFatalHandler;
    TheFatalHandler = handler;
    return old;
}

void FatalExit()
{
    // The handler runs first; exit(1) follows in case it returns.
    if (TheFatalHandler != nullptr) TheFatalHandler();
    exit(1);
}

void print_error(const char *message)
{
    fprintf(stderr, "%s\n", message);
    FatalExit();
}

void OutOfMemory()
{
    // No trailing newline is written.
    fprintf(stderr, "Out of Memory.");
    FatalExit();
}

char *AllocString(const char *s)
{
    size_t n = strlen(s);
    // n + 2 zero-filled bytes: the terminator comes from calloc, which is why only n bytes are
    // copied.
    char *c = static_cast<char *>(calloc(n + 2, 1));
    if (c == nullptr) print_error("Out of Memory");
    memcpy(c, s, n);
    return c;
}

char *NewString(const char *s)
{
    size_t n = strlen(s);
    char *c = new (std::nothrow) char[n + 2];
    if (c == nullptr) print_error("Out of Memory");
    // Copies the terminator as well, then zeroes the spare byte that new[] left unset.
    memcpy(c, s, n + 1);
    c[n + 1] = 0;
    return c;
}

Int4 SplitWords(char **words, const char *str)
{
    Int4 n = 0;
    const char *p = str;
    while (true) {
        while (*p && isspace(static_cast<unsigned char>(*p))) p++;
        if (*p == 0) break;
        const char *start = p;
        while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
        size_t len = static_cast<size_t>(p - start);
        // Each word gets its own zero-filled buffer two bytes longer than the word, so it is
        // terminated without an explicit write.
        char *w = static_cast<char *>(calloc(len + 2, 1));
        if (w == nullptr) OutOfMemory();
        memcpy(w, start, len);
        words[n++] = w;
    }
    // A null pointer follows the last word; an empty or all-space str yields 0 words and just the
    // null.
    words[n] = nullptr;
    return n;
}

void print_bits(FILE *fp, char type, UInt4 x)
{
    Int4 nbits;
    switch (type) {
    case 'l': nbits = 32; break;
    case 's': nbits = 16; break;
    case 'b': nbits = 8; break;
    // print_error does not return, so nbits is always set before the loop.
    default: print_error("print_bits( ) type error");
    }
    for (Int4 i = nbits - 1; i >= 0; i--) fputc(((x >> i) & 1u) ? '1' : '0', fp);
    fputc('\n', fp);
}

//============================ Notice ============================
static char NoticeFlag = 'F';

static const char NoticeText[] =
    "  Copyright (C) 2026 the tarvo developers. All rights reserved.\n"
    "\n"
    "   Distributed with the tarvo multiple sequence alignment program;\n"
    "   see the README file that accompanies it for contact details.\n";

void NoticeOff() { NoticeFlag = 'T'; }

void PrintFramedNotice(const char *program)
{
    // 'F' means neither printed nor suppressed; printing sets 'T' so later calls of any printer
    // stay silent.
    if (NoticeFlag != 'F') return;
    char line[60];
    // 59 '=' characters plus the terminator fill the 60-byte buffer, printed above and below the
    // notice.
    memset(line, '=', 59);
    line[59] = 0;
    fprintf(stderr, "%s\n", line);
    fprintf(stderr, "  %s %s", program, NoticeText);
    fprintf(stderr, "%s\n", line);
    NoticeFlag = 'T';
}

void PrintNotice()
{
    if (NoticeFlag == 'F') fprintf(stderr, "%s", NoticeText);
    NoticeFlag = 'T';
}

Int4 PrintNoticeI()
{
    PrintNotice();
    return 0;
}
