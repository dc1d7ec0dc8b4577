// rff_typ.h - residue features: one feature code per residue of a sequence,
// read from and written as a FASTA feature line "+S(m)=codes;".
#ifndef RFF_TYP_H
#define RFF_TYP_H
#include <cstdio>
#include "libzel/stdinc.h"

// Feature codes are the characters of "xHhSsCcu"; positions run 1..len_ss.
// Every input error writes its message ("rff_typ() input error",
// "rff_typ() format error" or "rff_typ() file format error") and ends the run
// with status 1. The owner deletes the record; it frees its own codes.
class rff_typ {
public:
    char *ss;       // codes at 1..len_ss (len_ss + 3 bytes, zero-filled), or null
    UInt4 len_ss;   // number of positions covered
    char kind;      // letter after '+' in the feature line; only 'S'

    rff_typ();                     // empty: no codes, len_ss 0, kind 0
    explicit rff_typ(FILE *fp);    // reads a feature line; fp stands at the '+'
    explicit rff_typ(const char *str);   // reads a feature line from str
    // Positions start..end of rff as positions 1..; see copy2.
    rff_typ(const rff_typ *rff, Int4 start, Int4 end);
    rff_typ(const rff_typ &rff);   // whole copy (an empty source gives an empty record)
    rff_typ &operator=(const rff_typ &rff);   // releases own codes, copies everything
    ~rff_typ();

    // Makes this record hold positions start..end of rff as positions
    // 1..end - start + 1 (its own old codes are released). A source without
    // codes leaves this record empty. Asserts 1 <= start <= end <= rff->len_ss.
    void copy2(const rff_typ *rff, Int4 start, Int4 end);

    // Copies kind, len_ss and the codes of a non-empty rff into this record,
    // which must be empty (asserted); an empty rff changes nothing.
    void copy(const rff_typ *rff);

    // Parses a feature line "+S(m)=" with m codes and ';' from str (no white
    // space among the codes; text after ';' is ignored) and returns m. The
    // record must be empty (asserted).
    UInt4 Read(const char *str);

    // Parses a feature line from fp, which stands at the '+': "+S(m)=", m
    // codes (white space among them is skipped), ';' and a newline. The record
    // must be empty (asserted). A bad character after the codes is reported
    // with the rest of its line echoed to the standard error.
    void Read(FILE *fp);

    // Writes positions start..end as "+S(%d)=" codes ";\n", a newline before
    // each position k that is a multiple of 50 and below len_ss. Asserts codes
    // and 1 <= start <= end <= len_ss.
    void Put(FILE *fp, Int4 start, Int4 end) const;
};

// Skips a feature line after its '+': reads up to the next ';', which must be
// followed by a newline; otherwise "rff_typ() format error" (status 1).
void SkipRFF(FILE *fp);

#endif
