// lists.h - two small integer containers of the search: a pool of many
// short lists (mlist_type; the word tables of the word-hit finders) and a
// first-in first-out list of distinct items 1..N (list_type; the work queue
// of the graph algorithms in wdigraph.h).
//
// Both keep their numbers in flat Int4 arrays, items 1-based, 0 as the
// empty link. Misuse that the caller can cause with outside data ends the
// run with status 1 through "mlist: %s" or "list: %s"; broken invariants
// (an item number outside 1..N) are assertions.
#ifndef LISTS_H
#define LISTS_H
#include <cstdio>

#include "libzel/stdinc.h"

//======================== Pool of short lists ========================

// M lists over a pool of N cells. Cells are taken from the free chain and
// never given back; a list reads from its newest value to its oldest.
typedef struct mlist_rec {
    Int4 N;       // cells in the pool
    Int4 M;       // lists 1..M
    Int4 *first;  // [0..M+1]: first cell of each list, 0 = empty
    Int4 *item;   // [0..N+1]: value of each cell
    Int4 *next;   // [0..N+1]: next cell of the same list, 0 ends it
    Int4 free_cell;  // first free cell, 0 = none
} *mlist_type;

// Returns M (>= 1) empty lists over N (>= 0) cells, the free chain running
// 1, 2, ..., N. Free with NilMList.
mlist_type MkMList(Int4 N, Int4 M);

// Frees the arrays and the record; null is a no-op.
void NilMList(mlist_type L);

// Stores value in the first free cell and links it at the front of list
// (1..M). A list outside 1..M ends the run with
// "mlist: list number out of range"; no free cell left with
// "mlist: out of memory".
void AddMList(Int4 value, Int4 list, mlist_type L);

// Copies the values of list (1..M, asserted), newest first, to out[0..k-1]
// and returns k; 0 for a list never added to (out is not written). out
// must hold as many entries as the list has values.
Int4 GetListMList(Int4 *out, Int4 list, mlist_type L);

//======================== Queue of distinct items ========================

// Distinct items 1..N in insertion order.
typedef struct list_rec {
    Int4 N;       // items 1..N
    Int4 first;   // first item, 0 = empty
    Int4 last;    // last item, 0 = empty
    Int4 num;     // number of items
    Int4 *next;   // [0..N+1]: -1 = not listed, 0 = last item, else the item after; next[0] = 0
} *list_type;

// Returns an empty list for items 1..N (N >= 1); free with NilList.
list_type MkList(Int4 N);

// Frees the array and the record; null is a no-op.
void NilList(list_type L);

// Appends item (1..N) at the end. An item already listed ends the run with
// "list: AppendList: item already in list".
void AppendList(Int4 item, list_type L);

// The k-th item from the front (k = 1 the first, k = num the last, both
// without a walk); 0 when there is no k-th item.
Int4 ItemList(Int4 k, list_type L);

// Removes up to k items from the front; an emptied list has last = 0.
void RmFirstList(Int4 k, list_type L);

// Removes item wherever it stands; returns 1, or 0 when it was not listed
// (or lies outside 1..N).
Int4 RmList(Int4 item, list_type L);

// Removes every item.
void ClearList(list_type L);

// Makes L an empty list for items 1..N (N >= 1), replacing its array.
void ReNewList(Int4 N, list_type L);

// Empties target (grown to source's N when that is larger) and appends the
// source's items in order. A source item whose next entry reads -1 ends the
// run with "list: item not on list".
void CopyList(list_type target, list_type source);

// Writes "%d " for each item, front first; no line end. fp stays open.
void PutList(FILE *fp, list_type L);

#endif
