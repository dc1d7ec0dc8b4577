// set_typ.h - bit sets over a fixed universe 0..N-1 of small non-negative
// integers: element operations, whole-set algebra with cardinalities, listing
// and printing, a binary dump, and range-list text such as 1,3-7.
#ifndef SET_TYP_H
#define SET_TYP_H
#include "libzel/stdinc.h"

// Element e lives in word e/32 at bit 31 - (e mod 32), so element 32w is the
// most significant bit of word w. The bits of elements N..32*nint-1 are always
// clear; every operation keeps them so.
typedef struct set_type {
    unsigned char *b;   // the words seen as 4*nint bytes
    UInt4         *i;   // nint words plus two spare words, zero at creation
    Int4           N;   // universe 0..N-1; at most 50,000,000
    Int4           nbyte; // 4*nint
    Int4           nint;  // ceil(N/32)
} *set_typ;

// Every fatal message of this module is written as "Set Error: %s\n" to the
// standard error and ends the run with status 1, unless told otherwise.

// ---- Making, releasing, tables ---------------------------------------------

// The word masks are compile-time constants and counting needs no table, so
// sets are safe to make and use on any thread at any time. InitSetTables is
// the explicit set-up call the entry point makes before its parallel region;
// FreeSetTables the matching release at the end of the run. Both are cheap
// and may be called any number of times.
void InitSetTables();
void FreeSetTables();

// Returns a new empty set over 0..N-1; free it with NilSet. N above
// 50,000,000 fails with "Too many segments."; a negative N with
// "Negative set size.".
set_typ MakeSet(Int4 N);

// Frees B and its words; null is a no-op. Returns null.
set_typ NilSet(set_typ B);

// Returns a new set with B's universe and members; free it with NilSet.
set_typ CopySet(set_typ B);

// Overwrites A's members with B's. Unequal N prints "N1=%d N2=%d\t" and fails
// with "incompatible sets!".
void CopyIntoSet(set_typ A, set_typ B);

// ---- Elements ----------------------------------------------------------------

// Makes element a member. element >= N prints a diagnostic line and aborts on
// the assertion "element < B->N"; a negative element fails with
// "AddSet( ): negative element %d".
void AddSet(Int4 element, set_typ B);

// Removes element if it is a member. The bound is 32*nint, not N: element >=
// 8*nbyte prints two diagnostic lines and aborts on "element < B->nbyte*8"; a
// negative element fails with "DeleteSet( ): negative element %d".
void DeleteSet(Int4 element, set_typ B);

// Returns the element's bit within its word (nonzero) if it is a member, else
// 0. Bounded by 32*nint like DeleteSet, so elements N..32*nint-1 answer 0;
// beyond, two diagnostic lines and the assertion "element < B->nbyte*8"; a
// negative element fails with "MemberSet( ): negative element %d".
UInt4 MemberSet(Int4 element, set_typ B);

// ---- Whole-set algebra (word at a time) ----------------------------------------

void ClearSet(set_typ B);   // no members
void FillSet(set_typ B);    // members 0..N-1

// A = A union B. Unequal N prints "N1=%d, N2=%d\n" and fails with
// "N1!=N2 for Union operation".
void UnionSet(set_typ A, set_typ B);

// C = A union B over A's nint words; N is not compared. B or C holding fewer
// words than A fails with "N1!=N2 for Union operation".
void UnionSet3(set_typ A, set_typ B, set_typ C);

// A = A intersect B; C = A intersect B; A = A minus B. Unequal N (of any of
// the sets given) fails with "N1!=N2 for Intersection operation".
void InterSet1(set_typ A, set_typ B);
void InterSet3(set_typ A, set_typ B, set_typ C);
void InterSetINotJ1(set_typ A, set_typ B);

// C = A minus B. Unequal N writes "N1!=N2 for Intersection operation" and a
// newline to the standard error, without the "Set Error" frame, and exits 1.
void InterSetINotJ3(set_typ A, set_typ B, set_typ C);

// ---- Cardinalities -----------------------------------------------------------
// The two-set counts print "N1=%d; N2=%d\n" on unequal N and fail with
// "N1!=N2 for <Name>() operation", <Name> being the function's name.

Int4 CardSet(set_typ B);                          // |B|
Int4 CardUnionSet(set_typ A, set_typ B);          // |A union B|
Int4 CardInterSet(set_typ A, set_typ B);          // |A intersect B|
Int4 CardInterSetINotJ(set_typ A, set_typ B);     // |A minus B|
Int4 CardInterSetNotIJ(set_typ A, set_typ B);     // |B minus A|
Int4 CardInterSetNotINotJ(set_typ A, set_typ B);  // elements of 0..N-1 in neither

// ---- Listing and text --------------------------------------------------------

// Returns a new array of B's members in increasing order ended by -1
// (CardSet+1 entries); free it with FreeZ.
Int4 *ListSet(set_typ B);

// Writes " {", each member as "%5d," ("%5d" for the last) with "\n  " after
// every tenth member when more follow, then " }\n". Leaves fp open.
void PutSet(FILE *fp, set_typ B);

// Parses a comma-separated list of increasing non-negative numbers and ranges
// a-b (a < b), e.g. "2,5-9,12", into a new set over 0..last+2 (free with
// NilSet). first is set to the first number, last to the final number or
// range end (0 if the text holds one plain number). A malformed or
// non-increasing text, last < 1, or a number too large for the set, writes
// "ParseSet() syntax error" and a newline to the standard error and exits 1.
set_typ ParseSet(const char *str, Int4 *first, Int4 *last);

// Returns a new string of B's members 1..N-1 in range notation, e.g.
// "1-3,5,7-8" (element 0 is never written; an empty set gives ""); free it
// with FreeZ. first is the smallest member >= 1 (-1 if none); last the largest
// member when at least two members are >= 1, else 0.
char *RangeStrSet(set_typ B, Int4 *first, Int4 *last);

// ---- Binary dump (streams opened by the caller in binary mode) ----------------
// Layout: a flag byte (0: no set, nothing follows; 1: a set), a 32-byte record
// whose bytes 16..19, 20..23 and 24..27 hold N, nbyte and nint as
// little-endian Int4 (the rest is zero and ignored by the reader), then the
// nint words as little-endian 32-bit integers.

// Writes B (null allowed). A short write fails with "WriteSet() input error
// 0" (flag of a null set), "... 1" (flag), "... 2" (record), "... 3" (words).
void WriteSet(FILE *fp, set_typ B);

// Reads one set written by WriteSet: a new set (free with NilSet), or null for
// a stored null set. Failures: "ReadSet() input error 0" (no flag byte),
// "... 1a" (short record), "... 1b" (N of 50,000,000 or more, or negative),
// "... 2" (nint does not match N), "... 3" (short word array).
set_typ ReadSet(FILE *fp);

// Writes Number (> 0, asserted) as a little-endian Int4, then sets[1..Number]
// with WriteSet. A short write of the count fails with
// "WriteSets() input error 1".
void WriteSets(FILE *fp, Int4 Number, set_typ *sets);

// Reads a count n and then n sets. Returns a new array holding them at 1..n
// (free each with NilSet and the array with FreeZ), or null when the count
// cannot be read. A negative count fails with "ReadSets() input error 1".
set_typ *ReadSets(FILE *fp, Int4 *n);

#endif
