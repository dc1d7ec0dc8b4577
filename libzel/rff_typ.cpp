// rff_typ.cpp - residue-feature records: reading, copying and writing
// FASTA feature lines.
#include "libzel/rff_typ.h"
#include <cctype>
#include <cstring>

static bool IsFeatureCode(int c)
{
    switch (c) {
    case 'x': case 'H': case 'h': case 'S': case 's': case 'C': case 'c': case 'u': return true;
    default: return false;
    }
}

// Parses "(m)=" where next() yields the characters in turn and returns m.
// Leading blanks before the digits are allowed, as with "%u"; a missing or
// malformed count, one of 0 or one above INT32_MAX ends the run:
// "rff_typ() file format error" for the frame, "rff_typ() format error" for 0.
template <class Next> static UInt4 ParseCount(Next next)
{
    if (next() != '(') print_error("rff_typ() file format error");
    int c = next();
    while (c == ' ' || c == '\t') c = next();
    if (!isdigit(c)) print_error("rff_typ() file format error");
    uint64_t m = 0;
    for (; isdigit(c); c = next()) {
        m = m * 10 + (UInt4) (c - '0');
        if (m > INT32_MAX) print_error("rff_typ() file format error");
    }
    if (c != ')' || next() != '=') print_error("rff_typ() file format error");
    if (m == 0) print_error("rff_typ() format error");
    return (UInt4) m;
}

rff_typ::rff_typ() : ss(nullptr), len_ss(0), kind(0) {}

rff_typ::rff_typ(FILE *fp) : rff_typ() { Read(fp); }

rff_typ::rff_typ(const char *str) : rff_typ() { Read(str); }

rff_typ::rff_typ(const rff_typ *rff, Int4 start, Int4 end) : rff_typ() { copy2(rff, start, end); }

rff_typ::rff_typ(const rff_typ &rff) : rff_typ() { copy2(&rff, 1, (Int4) rff.len_ss); }

rff_typ &rff_typ::operator=(const rff_typ &rff)
{
    if (this == &rff) return *this;
    FreeZ(ss);
    ss = nullptr;
    len_ss = 0;
    kind = 0;
    copy(&rff);
    return *this;
}

rff_typ::~rff_typ() { FreeZ(ss); }

void rff_typ::copy2(const rff_typ *rff, Int4 start, Int4 end)
{
    char *codes = nullptr;
    UInt4 len = 0;
    char k = 0;
    if (rff->ss != nullptr) {
        assert(start >= 1 && start <= end && (Int4) rff->len_ss >= end);
        len = (UInt4) (end - start + 1);
        k = rff->kind;
        codes = NewZ<char>((size_t) len + 3);
        memcpy(codes + 1, rff->ss + start, len);
    }
    FreeZ(ss);   // after the copy, so rff may be this record
    ss = codes;
    len_ss = len;
    kind = k;
}

void rff_typ::copy(const rff_typ *rff)
{
    if (rff->ss == nullptr) return;
    assert(ss == nullptr);
    kind = rff->kind;
    len_ss = rff->len_ss;
    ss = NewZ<char>((size_t) len_ss + 3);
    memcpy(ss + 1, rff->ss + 1, len_ss);
}

UInt4 rff_typ::Read(const char *str)
{
    assert(ss == nullptr);
    if (str[0] != '+') print_error("rff_typ() input error");
    kind = str[1];
    if (kind != 'S') print_error("rff_typ() format error");
    const char *p = str + 2;
    UInt4 m = ParseCount([&p]() -> int { return *p ? (unsigned char) *p++ : EOF; });
    // Check the codes before allocating, so a wrong count costs no memory;
    // the terminating zero is not a code, so the scan stops at the string's end.
    for (UInt4 k = 0; k < m; k++) {
        if (!IsFeatureCode((unsigned char) p[k])) print_error("rff_typ() format error");
    }
    if (p[m] != ';') print_error("rff_typ() format error");
    len_ss = m;
    ss = NewZ<char>((size_t) m + 3);
    memcpy(ss + 1, p, m);
    return m;
}

void rff_typ::Read(FILE *fp)
{
    assert(ss == nullptr);
    if (fgetc(fp) != '+') print_error("rff_typ() input error");
    int c = fgetc(fp);
    kind = (char) c;
    if (c != 'S') print_error("rff_typ() format error");
    UInt4 m = ParseCount([fp]() { return fgetc(fp); });
    // The buffer grows with the codes actually read, so a count far beyond
    // the line's length fails on the codes, not on memory.
    size_t room = m < 4096 ? m : 4096;
    ss = NewZ<char>(room + 3);
    len_ss = m;
    for (UInt4 k = 1; k <= m; k++) {
        do c = fgetc(fp);
        while (c != EOF && isspace(c));
        if (!IsFeatureCode(c)) print_error("rff_typ() format error");
        if (k > room) {
            size_t grown = 2 * room < m ? 2 * room : m;
            ss = ReNewZ<char>(ss, room + 3, grown + 3);
            room = grown;
        }
        ss[k] = (char) c;
    }
    c = fgetc(fp);
    if (c != ';') {
        // Echo the offending character and the rest of its line, one
        // character at a time, so no line length is assumed.
        while (c != EOF && c != '\n') {
            fputc(c, stderr);
            c = fgetc(fp);
        }
        fputc('\n', stderr);
        print_error("rff_typ() format error");
    }
    if (fgetc(fp) != '\n') print_error("rff_typ() format error");
}

void rff_typ::Put(FILE *fp, Int4 start, Int4 end) const
{
    assert(ss);
    assert(start >= 1 && start <= end && (Int4) len_ss >= end);
    fprintf(fp, "+S(%d)=", end - start + 1);
    for (Int4 k = start; k <= end; k++) {
        if (k % 50 == 0 && k < (Int4) len_ss) fputc('\n', fp);
        fputc(ss[k], fp);
    }
    fprintf(fp, ";\n");
}

void SkipRFF(FILE *fp)
{
    int c;
    do {
        c = fgetc(fp);
        if (c == EOF) print_error("rff_typ() format error");
    } while (c != ';');
    if (fgetc(fp) != '\n') print_error("rff_typ() format error");
}
