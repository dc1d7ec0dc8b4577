// heap_order.h - emptying a d-heap into a deterministic order, for the report
// statistics whose results depend on the order of equal keys.
#ifndef HEAP_ORDER_H
#define HEAP_ORDER_H
#include <algorithm>

#include "libzel/dheap.h"

// Empties H into order[1..n] and returns n: increasing keys, items of equal
// key in increasing item order whatever the heap's internal layout. order
// must hold n + 1 entries.
inline Int4 EmptyInOrderHeap(dh_type H, Int4 *order)
{
    Int4 n = 0;
    for (Int4 item; (item = delminHeap(H)) != 0;) order[++n] = item;
    for (Int4 a = 1; a <= n;) {
        Int4 b = a + 1;
        while (b <= n && KeyOfHeap(order[b], H) == KeyOfHeap(order[a], H)) b++;
        if (b - a > 1) std::sort(order + a, order + b);
        a = b;
    }
    return n;
}

#endif
