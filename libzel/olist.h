// olist.h - ordered lists: a set of distinct items 1..N kept in ascending
// order as a singly linked list threaded through one array.
#ifndef OLIST_H
#define OLIST_H
#include <cstdio>
#include "libzel/stdinc.h"

typedef struct orderlist_rec {
    Int4  N;      // largest item allowed
    Int4  n;      // number of items in the list
    Int4 *next;   // next[0..N]: next[0] first item, next[i] item after i, 0 ends
} *orderlist_type;

// Returns an empty list for items 1..N; asserts N > 0. Free with NilOlist.
orderlist_type Olist(Int4 N);

// Frees the array and the record; null is a no-op.
void NilOlist(orderlist_type L);

// Inserts i in order and returns i; returns 0 when i is already listed.
// An item above N or below 1 ends the run with "olist: ..." (status 1).
Int4 InsertOlist(Int4 i, orderlist_type L);

// Removes i when it is listed; otherwise does nothing.
void RmOlist(Int4 i, orderlist_type L);

// Copies the items in ascending order to out[1..n] and sets out[n+1] = 0;
// out must hold n + 2 entries.
void OlistToArray(Int4 *out, orderlist_type L);

// Writes "%d " for each item in order, with no line end.
void PutOlist(FILE *fp, orderlist_type L);

#endif
