// dom_typ.h - domain annotations of an alignment's full sequences: per
// sequence a singly linked list of domain hits (pdl_typ), read from and
// written to the "<Domains(%u)=" section of a .cma file, with a pair of
// colour letters per distinct domain name for display.
//
// Section text (as written and read):
//   <Domains(N)=
//   ->(1)name={[sqst-sqend->dom:mst-mend(left);score][...]...};
//   ...
//   >.
// where left = model length - model end and score has one decimal.
//
// Indices: sequences 1..N, hits 1..count (a hit's id is its place in its
// list). Threads: a table belongs to one alignment and so to one thread.
#ifndef DOM_TYP_H
#define DOM_TYP_H
#include <cstdint>
#include <cstdio>

#include "libzel/stdinc.h"

typedef uint16_t UInt2;

// Largest number of sequences a section may announce; larger headers end the
// run before anything is allocated.
constexpr UInt4 kMaxDomSeqs = 50000000;
// Longest sequence or domain name a section may hold (characters).
constexpr Int4 kMaxDomName = 999;

// One domain hit, a node of a singly linked list. A node owns its name and
// every node after it: deleting the head deletes the whole list.
class pdl_typ {
public:
    // An empty hit: every field 0, no name, no next.
    pdl_typ();
    // A hit with id 1 and no next; name (not null) is copied.
    pdl_typ(UInt4 sq_st, UInt4 sq_end, UInt2 dm_st, UInt2 dm_end, UInt2 dm_len, float score,
            const char *name);
    // Releases the name and, iteratively, every node after this one.
    ~pdl_typ();

    pdl_typ(const pdl_typ &) = delete;   // copy a list with Copy
    // Not to be used: fails the assertion !"don't use this routine".
    pdl_typ &operator=(const pdl_typ &other);

    // Appends a hit made from the values at the end of the list that starts
    // here; its id is the last id plus one (more than 65535 hits in one list
    // fail an assertion). Returns the new last node, owned by the list.
    pdl_typ *Append(UInt4 sq_st, UInt4 sq_end, UInt2 dm_st, UInt2 dm_end, UInt2 dm_len,
                    float score, const char *name);

    // Returns a new deep copy of the list from here on (names, ids and colour
    // letters included); the caller deletes its head.
    pdl_typ *Copy() const;

    // The hit of the given id in the list from here on, or null (not owned).
    const pdl_typ *Find(UInt4 id) const;
    // Sequence start, end, name and score of the hit of the given id: 0, 0,
    // null and -9999.0 when no hit of the list has that id. The name is not
    // owned by the caller.
    UInt4 FindSqStart(UInt4 id) const;
    UInt4 FindSqEnd(UInt4 id) const;
    const char *FindName(UInt4 id) const;
    float FindScore(UInt4 id) const;

    // Sequence start and end of hit h; 0 when h is null.
    static UInt4 SqStart(const pdl_typ *h) { return h != nullptr ? h->sq_st : 0; }
    static UInt4 SqEnd(const pdl_typ *h) { return h != nullptr ? h->sq_end : 0; }

    // Writes the list from here on as "[%d-%d->%s:%d-%d(%d);%.1f]" per hit with
    // nothing between hits, leaving out hits named exactly skip_name when
    // skip_name is not null. Leaves fp open.
    void Put(FILE *fp, const char *skip_name) const;

    UInt4 sq_st;     // first position of the hit in the sequence
    UInt4 sq_end;    // last position of the hit in the sequence
    UInt2 dm_st;     // first matched position of the domain model
    UInt2 dm_end;    // last matched position of the domain model
    UInt2 dm_len;    // length of the whole domain model
    char *name;      // the domain's name (owned; FreeZ), or null
    UInt2 id;        // 1 for the head, 2 for the next, ...
    float score;     // the hit's score
    pdl_typ *next;   // next hit of the same sequence (owned), or null
    char color1;     // colour letters given by dom_typ::Color (0 until then)
    char color2;
};

// The domain table: for each sequence 1..N its name and hit list. Made with
// new and released with Free before delete (the destructor also frees).
class dom_typ {
public:
    // An empty table: every field none or 0.
    dom_typ();
    // A table read from fp with the default colour strings "REHODtTPI" and
    // "YGVMYC" (see Init for the failures).
    explicit dom_typ(FILE *fp);
    // A table read from fp with the given colour strings (see Init).
    dom_typ(FILE *fp, const char *color1, const char *color2);
    // Deep copy (see operator=).
    dom_typ(const dom_typ &other);
    ~dom_typ();

    // Frees this table, then takes deep copies of other's N, sequence names,
    // hit lists (ids, colour letters and names included), hit counts and
    // colours-assigned flag. The colour strings and set tables are not
    // copied. Self-assignment does nothing.
    dom_typ &operator=(const dom_typ &other);

    // Empties the table, copies the two colour strings (null takes the
    // default) and reads a domain section at fp's position, leaving fp after
    // the white space that follows ">.". Fatal errors (exit status 1):
    // a missing header or one announcing more than kMaxDomSeqs sequences,
    // a sequence number outside 1..N or out of order, more than 65535 hits
    // in one sequence, and (after writing the rest of the offending line and
    // a newline to the standard error) "dom_typ input error" for a malformed
    // entry or hit, a name longer than kMaxDomName, a model position above
    // 65535, a missing "};" or ">." and an early end of input.
    void Init(FILE *fp, const char *color1, const char *color2);

    // Writes the section: the sequences s with skip[s] == 0 (skip 1-based,
    // null keeps all), numbered offset + 1, offset + 2, ...; hits named
    // exactly name (null: none) are left out. A negative offset ends the run
    // with status 1. Leaves fp open.
    void Put(FILE *fp, const char *skip, const char *name, Int4 offset) const;
    void PutZeroOffset(FILE *fp, const char *skip, const char *name) const
    {
        Put(fp, skip, name, 0);
    }

    UInt4 NumSeq() const { return N; }
    // Hit count of sequence s; 0 when s is 0 or above N.
    UInt4 NumDomains(UInt4 s) const;
    // Sequence start, end, name and score of hit d of sequence s: 0 (null
    // name) when s is 0 or above N, d is 0 or above the sequence's hit count
    // or the sequence has no list; DomScore gives -9999.0 when d is within
    // the count but no hit has id d. The name is owned by the table.
    UInt4 SqStart(UInt4 s, UInt4 d) const;
    UInt4 SqEnd(UInt4 s, UInt4 d) const;
    const char *DomName(UInt4 s, UInt4 d) const;
    float DomScore(UInt4 s, UInt4 d) const;

    // First and second colour letters of hit d of sequence s; the first call
    // on a table whose colours are unassigned runs Color. s and d must be
    // valid (assertion).
    char DomColor1(UInt4 s, UInt4 d);
    char DomColor2(UInt4 s, UInt4 d);

    // Groups the hits by name and gives each name a pair of colour letters,
    // stored in every hit and in the set tables; returns the number of
    // distinct names. A table without colour strings (a copy) uses the
    // defaults.
    Int4 Color();

    // Set tables filled by Color, sets 1..NumSets() (0 before Color). The
    // name is borrowed from a hit of the set.
    Int4 NumSets() const { return nsets; }
    const char *SetName(Int4 t) const;
    char SetColor1(Int4 t) const;
    char SetColor2(Int4 t) const;
    UInt4 SetCount(Int4 t) const;
    UInt4 SetMeanLength(Int4 t) const;   // mean model length, truncated

    // Releases every list, the sequence names, both colour strings, the hit
    // counts and the set tables, and leaves the table empty.
    void Free();

private:
    void Clear();
    void FreeSets();
    const pdl_typ *Hit(UInt4 s, UInt4 d) const;

    UInt4 N;              // number of sequences, 1..N
    char **seq_name;      // [1..N]: entry names (owned), or null
    pdl_typ **domains;    // [1..N]: head of each hit list (owned), or null
    char colored;         // 1 once Color has run
    char *color1_str;     // letters handed out as second colour of ordinary names
    Int4 color1_len;
    char *color2_str;     // letters handed out as first colour
    Int4 color2_len;
    UInt2 *num_doms;      // [1..N]: hits in each list
    Int4 nsets;           // number of distinct domain names
    const char **set_name;   // [1..nsets]: borrowed from a hit
    char *set_color1;        // [1..nsets]
    char *set_color2;        // [1..nsets]
    UInt4 *set_count;        // [1..nsets]: hits with that name
    UInt4 *set_mean_len;     // [1..nsets]: mean model length, truncated
};

#endif
