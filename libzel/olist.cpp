// olist.cpp - ordered lists threaded through an array.
#include "libzel/olist.h"

[[noreturn]] static void olist_error(const char *s)
{
    char msg[128];
    snprintf(msg, sizeof msg, "olist: %s", s);
    print_error(msg);
}

orderlist_type Olist(Int4 N)
{
    assert(N > 0);
    orderlist_type L = NewZ<orderlist_rec>(1);
    L->N = N;
    L->n = 0;
    // Index 0 acts as the list head, so N + 1 entries are needed for items 1..N.
    L->next = NewZ<Int4>(N + 1);   // next[0] = 0: empty
    return L;
}

void NilOlist(orderlist_type L)
{
    if (L == nullptr) return;
    FreeZ(L->next);
    FreeZ(L);
}

Int4 InsertOlist(Int4 i, orderlist_type L)
{
    if (i > L->N) olist_error("item larger than N");
    if (i < 1) olist_error("item less than 1");   // 0 would tie the list into a loop
    Int4 *next = L->next;
    // The walk stops at the first item not below i, and prev is the item before it, or 0 for the
    // head. Inserting 3 into 2, 5 gives prev = 2 and a = 5, then next[3] = 5 and next[2] = 3.
    Int4 prev = 0, a = next[0];
    while (a != 0 && a < i) {
        prev = a;
        a = next[a];
    }
    if (a == i) return 0;
    next[i] = a;
    next[prev] = i;
    L->n++;
    return i;
}

void RmOlist(Int4 i, orderlist_type L)
{
    Int4 *next = L->next;
    Int4 prev = 0, a = next[0];
    while (a != 0 && a < i) {
        prev = a;
        a = next[a];
    }
    // The a == 0 test keeps an i of 0 or less on an empty list from unlinking the head.
    if (a != i || a == 0) return;
    next[prev] = next[i];
    L->n--;
}

void OlistToArray(Int4 *out, orderlist_type L)
{
    Int4 k = 0;
    for (Int4 a = L->next[0]; a != 0; a = L->next[a]) out[++k] = a;
    // The 0 ends the output, so an empty list writes only out[1] = 0.
    out[k + 1] = 0;
}

void PutOlist(FILE *fp, orderlist_type L)
{
    for (Int4 a = L->next[0]; a != 0; a = L->next[a]) fprintf(fp, "%d ", a);
}
