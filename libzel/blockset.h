// blockset.h - block bit sets: bit sets over 0..N-1 that may carry a sparse,
// ascending list of the byte positions that can hold members, so that unions,
// intersections and counts of sparse sets skip the empty parts of a large
// universe. Without a list they are plain word-at-a-time bit sets.
#ifndef BLOCKSET_H
#define BLOCKSET_H
#include <cstdio>

#include "libzel/stdinc.h"

// Element e lives in word e/32 at bit 31 - (e mod 32); the bits of elements
// N..32*nint-1 stay clear. The byte view is the words' memory, each word least
// significant byte first, so byte position p holds the elements
// 32*(p/4) + 8*(3 - p%4) + k, k = 0..7, element k at mask 128 >> k.
//
// List invariant: when a set has a byte list, every byte not on the list is
// zero. The list operations rely on it and keep it. The word-level operations
// do not update lists, and several clean their inputs first (zero every byte
// not on the list), so members added with AddBlockSet to a list-carrying set
// are lost at the next clean unless their byte is listed.
typedef struct blockset_type {
    Int4          *list;   // ascending byte positions that may be nonzero, ended by
                           // kBlockSetListEnd; null for a plain set
    Int4          *list2;  // spare buffer of the same size (nbyte+1), or null
    unsigned char *b;      // the words seen as nbyte bytes
    UInt4         *i;      // nint words, zero at creation
    Int4           N;      // universe 0..N-1; at most 31,999,900
    Int4           nbyte;  // 4*nint
    Int4           nint;   // ceil(N/32)
} *blockset_typ;

const Int4 kBlockSetListEnd = 1000000;   // marker that ends a byte list

// Every fatal message of this module is written as "Block Error: %s\n" to the
// standard error and ends the run with status 1. The module's tables are
// compile-time constants: sets may be made and used on any thread without
// set-up. A set belongs to one thread at a time.

// ---- Making and releasing ----------------------------------------------------

// Returns a new empty set over 0..N-1 without lists; free it with
// NilBlockSet. N above 31,999,900 fails with "Too many segments."; a negative
// N with "Negative set size.".
blockset_typ MkBlockSet(Int4 N);

// Frees B's lists, words and record; null is a no-op.
void NilBlockSet(blockset_typ B);

// ---- Elements ------------------------------------------------------------------

// Makes element a member; the byte list is not touched. element >= N fails
// with "input numbers too large"; a negative element with
// "AddBlockSet( ): negative element %d".
void AddBlockSet(Int4 element, blockset_typ B);

// Removes element. The bound is 8*nbyte, not N: element >= 8*nbyte fails with
// "input numbers too large"; a negative element with
// "DeleteBlockSet( ): negative element %d".
void DeleteBlockSet(Int4 element, blockset_typ B);

// Returns the element's bit within its word (nonzero) if it is a member, else
// 0. Bounded by 8*nbyte, so elements N..8*nbyte-1 answer 0; beyond, fails with
// "input numbers too large"; a negative element with
// "MemberBlockSet( ): negative element %d".
UInt4 MemberBlockSet(Int4 element, blockset_typ B);

// ---- Word-level operations (lists are never updated) -----------------------------

void ClearBlockSet(blockset_typ B);   // zeroes all words; lists unchanged
void FillBlockSet(blockset_typ B);    // members 0..N-1

// Cleans B, then overwrites A's words with B's. Unequal N prints
// "N1=%d N2=%d\t" and fails with "incompatible sets!".
void CopyIntoBlockSet(blockset_typ A, blockset_typ B);

// Cleans A and B, then A = A union B. Unequal N prints "N1=%d, N2=%d\n" and
// fails with "N1!=N2 for Union operation".
void UnionBlockSet(blockset_typ A, blockset_typ B);

// C = A union B over A's nint words; N is not compared. B or C holding fewer
// words than A fails with "N1!=N2 for Union operation".
void UnionBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C);

// A = A intersect B; C = A intersect B; A = A minus B. Unequal N (of any of
// the sets given) fails with "N1!=N2 for Intersection operation".
void InterBlockSet1(blockset_typ A, blockset_typ B);
void InterBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C);
void InterBlockSetINotJ1(blockset_typ A, blockset_typ B);

// |A intersect B| over all words (no cleaning). Unequal N prints
// "N1=%d; N2=%d\n" and fails with "N1!=N2 for CardIntersect operation".
Int4 CardInterBlockSet(blockset_typ A, blockset_typ B);

// Cleans B, then returns its number of members.
Int4 CardBlockSet(blockset_typ B);

// Cleans B, then returns a new array of its members in increasing order ended
// by -1; free it with FreeZ.
Int4 *ListBlockSet(blockset_typ B);

// Cleans B, then writes " {", each member as "%5d," ("%5d" for the last) with
// "\n  " after every tenth member when more follow, then " }\n". Leaves fp open.
void PutBlockSet(FILE *fp, blockset_typ B);

// ---- List operations -----------------------------------------------------------
// A set that carries a list has N at most 8,000,000 (positions stay below the
// end marker); giving a larger set a list fails with
// "Too many segments for a byte list.". A list operation on sets of unequal N
// fails with "<Name>( ): incompatible sets!", and one that needs a set's list
// when the set has none with "<Name>( ): set has no byte list", <Name> being
// the function's name. The operations cost time in proportion to the listed
// positions, except where they clean or copy whole sets as told.

// MkBlockSet with an empty byte list.
blockset_typ MkListBlockSet(Int4 N);

// Gives B an empty byte list (an existing list is emptied). The caller keeps
// the list invariant: B should hold no members, or they are lost at the next
// clean.
void AddListBlockSet(blockset_typ B);

// Zeroes every byte of B that is not on its list; a set without a list is
// left as it is.
void CleanBlockSet(blockset_typ B);

// A's list = B's list and A's bytes at those positions = B's bytes; A's bytes
// at its former positions off B's list are zeroed. Both need lists.
void CopyListBlockSet(blockset_typ A, blockset_typ B);

// Cleans B, copies all of B's bytes into A and rebuilds A's list from A's
// nonzero bytes, giving A a list if it has none (time in proportion to the
// universe). Unequal N prints "N1=%d N2=%d\t" and fails with
// "incompatible sets!".
void CopyBytesListBlockSet(blockset_typ A, blockset_typ B);

// A = A union B by merging the two lists; A's list becomes the merged list.
// CardUnionListBlockSet also returns |A union B|. Both need lists.
void UnionListBlockSet(blockset_typ A, blockset_typ B);
Int4 CardUnionListBlockSet(blockset_typ A, blockset_typ B);

// C = A union B over the merged lists; C's list = the merged list. All three
// need lists; C may be A or B.
void UnionListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C);

// Cleans A; B = A intersect B at B's listed positions; B keeps on its list only
// the positions whose byte stays nonzero. B needs a list.
void InterListBlockSet(blockset_typ A, blockset_typ B);

// C = A intersect B at B's listed positions; C's list = the positions whose
// result is nonzero. B and C need lists; C may be A or B.
// CardInterListBlockSet3 also returns |C|.
void InterListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C);
Int4 CardInterListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C);

// As CardInterListBlockSet3, and B's list is compacted to the positions where
// the intersection byte is zero or differs from B's byte (where B still has
// members outside A). B's bytes are not changed, so B's members at dropped
// positions now lie off its list. Returns |C|. C must not be B (asserted).
Int4 InterDiffListBlockSet(blockset_typ A, blockset_typ B, blockset_typ C);

// |A intersect B| summed over B's listed positions. B needs a list.
Int4 CardInterListBlockSet(blockset_typ A, blockset_typ B);

// |B| summed over B's listed positions. B needs a list.
Int4 CardListBlockSet(blockset_typ B);

// Writes the members of A intersect B found at B's listed positions, in
// increasing order, into out, ended by -1, and returns their number. out must
// hold CardInterListBlockSet(A, B) + 1 entries. B needs a list.
Int4 ListInterBlockSet(Int4 *out, blockset_typ A, blockset_typ B);

// Returns a new array of B's members found at its listed positions, in
// increasing order, ended by -1 (a single -1 for an empty list); free it with
// FreeZ. B needs a list.
Int4 *ListListBlockSet(blockset_typ B);

#endif
