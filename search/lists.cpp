// lists.cpp - the pool of short lists and the queue of distinct items.
//
// Sections:
//   pool of short lists       MkMList, NilMList, AddMList, GetListMList
//   queue of distinct items   MkList .. PutList
#include "search/lists.h"

#include <string>

namespace {

[[noreturn]] void MListError(const char *msg)
{
    print_error((std::string("mlist: ") + msg).c_str());
}

[[noreturn]] void ListError(const char *msg)
{
    print_error((std::string("list: ") + msg).c_str());
}

// Every entry of next[1..N+1] marks "not listed"; next[0] reads 0.
void ResetNext(list_type L)
{
    L->next[0] = 0;
    for (Int4 i = 1; i <= L->N + 1; i++) L->next[i] = -1;
    L->first = L->last = L->num = 0;
}

}  // namespace

//======================== pool of short lists ========================

mlist_type MkMList(Int4 N, Int4 M)
{
    assert(N >= 0 && M >= 1);
    mlist_type L = NewZ<mlist_rec>(1);
    L->N = N;
    L->M = M;
    L->first = NewZ<Int4>((size_t)M + 2);
    L->item = NewZ<Int4>((size_t)N + 2);
    L->next = NewZ<Int4>((size_t)N + 2);
    // Chains cells 1..N-1 each to the next, so AddMList hands out cells in ascending order: with N
    // = 3 the first three adds take cells 1, 2 and 3.
    for (Int4 c = 1; c < N; c++) L->next[c] = c + 1;
    // With N = 0 there is no cell at all, so the first AddMList ends the run with "out of memory".
    L->free_cell = N > 0 ? 1 : 0;
    return L;
}

void NilMList(mlist_type L)
{
    if (L == nullptr) return;
    FreeZ(L->first);
    FreeZ(L->item);
    FreeZ(L->next);
    FreeZ(L);
}

void AddMList(Int4 value, Int4 list, mlist_type L)
{
    if (list < 1 || list > L->M) MListError("list number out of range");
    const Int4 c = L->free_cell;
    if (c == 0) MListError("out of memory");
    // The cell leaves the free chain before it is linked in, and it is pushed at the front: adding
    // 7, then 9, to list 2 makes GetListMList read 9, 7.
    L->free_cell = L->next[c];
    L->item[c] = value;
    L->next[c] = L->first[list];
    L->first[list] = c;
}

Int4 GetListMList(Int4 *out, Int4 list, mlist_type L)
{
    assert(list >= 1 && list <= L->M);
    Int4 k = 0;
    // Follows links until the 0 that ends every list.
    for (Int4 c = L->first[list]; c != 0; c = L->next[c]) out[k++] = L->item[c];
    return k;
}

//======================== queue of distinct items ========================

list_type MkList(Int4 N)
{
    assert(N >= 1);
    list_type L = NewZ<list_rec>(1);
    L->N = N;
    L->next = NewZ<Int4>((size_t)N + 2);
    ResetNext(L);
    return L;
}

void NilList(list_type L)
{
    if (L == nullptr) return;
    FreeZ(L->next);
    FreeZ(L);
}

void AppendList(Int4 item, list_type L)
{
    assert(item >= 1 && item <= L->N);
    // Any value but -1, including 0 for the last item, means the item is already listed.
    if (L->next[item] != -1) ListError("AppendList: item already in list");
    if (L->first == 0) L->first = item;
    else L->next[L->last] = item;
    // A 0 link marks the new tail and also marks the item as listed.
    L->next[item] = 0;
    L->last = item;
    L->num++;
}

Int4 ItemList(Int4 k, list_type L)
{
    if (k < 1 || k > L->num) return 0;
    if (k == 1) return L->first;
    if (k == L->num) return L->last;
    Int4 i = L->first;
    // Follows k-1 links from the front: k = 3 takes two steps.
    for (Int4 t = 1; t < k; t++) i = L->next[i];
    return i;
}

void RmFirstList(Int4 k, list_type L)
{
    // Stops early once the list is empty, so a k larger than num is harmless.
    for (; k > 0 && L->first != 0; k--) {
        const Int4 i = L->first;
        L->first = L->next[i];
        // Resetting to -1 lets the item be appended again later.
        L->next[i] = -1;
        L->num--;
    }
    if (L->first == 0) L->last = 0;
}

Int4 RmList(Int4 item, list_type L)
{
    if (item < 1 || item > L->N || L->next[item] == -1) return 0;
    if (L->first == item) {
        RmFirstList(1, L);
        return 1;
    }
    Int4 prev = L->first;
    while (L->next[prev] != item) prev = L->next[prev];
    L->next[prev] = L->next[item];
    if (L->last == item) L->last = prev;
    L->next[item] = -1;
    L->num--;
    return 1;
}

void ClearList(list_type L)
{
    // Only listed items go back to -1, so this costs num steps, not N.
    RmFirstList(L->num, L);
}

void ReNewList(Int4 N, list_type L)
{
    assert(N >= 1);
    FreeZ(L->next);
    L->N = N;
    L->next = NewZ<Int4>((size_t)N + 2);
    ResetNext(L);
}

void CopyList(list_type target, list_type source)
{
    // A new array is made only when the source has more items than the target can hold; otherwise
    // the target's array is reused after clearing.
    if (source->N > target->N) ReNewList(source->N, target);
    else ClearList(target);
    for (Int4 i = source->first; i != 0; i = source->next[i]) {
        if (source->next[i] == -1) ListError("item not on list");
        AppendList(i, target);
    }
}

void PutList(FILE *fp, list_type L)
{
    for (Int4 i = L->first; i != 0; i = L->next[i]) fprintf(fp, "%d ", i);
}
