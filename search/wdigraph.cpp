// wdigraph.cpp - weighted directed graphs.
//
// Sections:
//   makers and release   MkWdgraph, MkEmptyWdgraph, AddVerticesWdgraph, NilWdgraph
//   editing              JoinWdgraph, ClearWdgraph, RelinkWdgraph, SortEdgesWdgraph
//   queries              IsNodeOkay, NumInWdgraph, NumOutWdgraph, IsJoinedWdgraph
//   orders and paths     TopoSortWdgraph, TopoScanWdigraph, ShortestPathsWdgraph,
//                        PredCycleWdgraph, RtnMinSpanningTree
//   trees                TreeDFS_WDG, PutTreeWdgraph
//   writers              PutWdgraph
#include "search/wdigraph.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "search/lists.h"

namespace {

// The distance given to a vertex the source does not reach. It is also the largest Int4, so a real
// distance never equals it.
constexpr Int4 kUnreached = INT32_MAX;

// Exiting is left to print_error; the tests expect exit code 1 and the message after the
// "wdigraph: " prefix.
[[noreturn]] void GraphError(const char *msg)
{
    print_error((std::string("wdigraph: ") + msg).c_str());
}

using ListPtr = std::unique_ptr<list_rec, void (*)(list_type)>;

// Vertices and edges are numbered from 1. Edge number 0 ends a list, so the list heads start at 0
// (empty) and E has M+1 slots.
wdg_typ NewGraph(Int4 N, Int4 M, Int4 n)
{
    assert(N > 0 && N < (2147483647));
    assert(M > 0 && M < (2147483647));
    wdg_typ G = NewZ<wdigraph>(1);
    G->N = N;
    G->M = M;
    G->n = n;
    G->m = 0;
    G->first_out = NewZ<Int4>((size_t)N + 1);
    G->first_in = NewZ<Int4>((size_t)N + 1);
    G->E = NewZ<wdg_edge>((size_t)M + 1);
    return G;
}

}  // namespace

//======================== makers and release ========================

wdg_typ MkWdgraph(Int4 N, Int4 M)
{
    // All N vertices exist from the start.
    return NewGraph(N, M, N);
}

wdg_typ MkEmptyWdgraph(Int4 N, Int4 M)
{
    // The graph starts with no vertices, and AddVerticesWdgraph brings them in up to N.
    return NewGraph(N, M, 0);
}

void AddVerticesWdgraph(Int4 k, wdg_typ G)
{
    // The check compares against the room left, so n+k is never formed beyond N. For example, with
    // N=3, n=0 and k=4, the call exits.
    if (k > G->N - G->n) GraphError("maximum # vertices exceeded");
    G->n += k;
}

void NilWdgraph(wdg_typ G)
{
    // A null graph is accepted and nothing is freed.
    if (G == nullptr) return;
    FreeZ(G->first_out);
    FreeZ(G->first_in);
    FreeZ(G->E);
    FreeZ(G);
}

//======================== editing ========================

Int4 JoinWdgraph(Int4 I, Int4 J, Int4 W, wdg_typ G)
{
    assert(G->m < G->M);
    assert(I > 0 && I <= G->n && J > 0 && J <= G->n);
    // Each edge is threaded onto I's out-list and J's in-list by pushing it at the head, so both
    // lists run newest first. The returned number indexes E.
    const Int4 e = ++G->m;
    wdg_edge &x = G->E[e];
    x.I = I;
    x.J = J;
    x.W = W;
    x.next_out = G->first_out[I];
    G->first_out[I] = e;
    x.next_in = G->first_in[J];
    G->first_in[J] = e;
    return e;
}

void ClearWdgraph(wdg_typ G)
{
    // Only the list heads are reset. The old edges stay in E but cannot be reached, and m=0 lets
    // new joins overwrite them.
    for (Int4 v = 1; v <= G->n; v++) G->first_out[v] = G->first_in[v] = 0;
    G->n = 0;
    G->m = 0;
}

void RelinkWdgraph(wdg_typ G)
{
    // The lists are rebuilt from E alone, so this must follow any step that reorders or renumbers
    // the edges.
    for (Int4 v = 1; v <= G->n; v++) G->first_out[v] = G->first_in[v] = 0;
    for (Int4 e = G->m; e >= 1; e--) {  // pushing from the back leaves lists in increasing order
        wdg_edge &x = G->E[e];
        x.next_out = G->first_out[x.I];
        G->first_out[x.I] = e;
        x.next_in = G->first_in[x.J];
        G->first_in[x.J] = e;
    }
}

void SortEdgesWdgraph(wdg_typ G)
{
    // The sort is stable, so edges of equal weight keep their relative order. It moves edges to
    // new numbers, so the next_out and next_in links are stale until the relink below.
    std::stable_sort(G->E + 1, G->E + G->m + 1,
                     [](const wdg_edge &a, const wdg_edge &b) { return a.W < b.W; });
    RelinkWdgraph(G);
}

//======================== queries ========================

BooLean IsNodeOkay(Int4 i, wdg_typ G)
{
    // The range check is an assert, so it is skipped when NDEBUG is defined. The function itself
    // always returns TRUE.
    assert(i > 0 && i <= ((G)->n));
    return TRUE;
}

Int4 NumInWdgraph(Int4 vertex, wdg_typ G)
{
    IsNodeOkay(vertex, G);
    Int4 k = 0;
    // The count walks the in-list, so it costs one step for each incoming edge.
    for (Int4 e = G->first_in[vertex]; e != 0; e = G->E[e].next_in) k++;
    return k;
}

Int4 NumOutWdgraph(Int4 vertex, wdg_typ G)
{
    IsNodeOkay(vertex, G);
    Int4 k = 0;
    for (Int4 e = G->first_out[vertex]; e != 0; e = G->E[e].next_out) k++;
    return k;
}

Int4 IsJoinedWdgraph(Int4 I, Int4 J, wdg_typ G)
{
    IsNodeOkay(I, G);
    for (Int4 e = G->first_out[I]; e != 0; e = G->E[e].next_out)
        if (G->E[e].J == J) return 1;
    return 0;
}

//======================== orders and paths ========================

void TopoSortWdgraph(Int4 *order, wdg_typ G)
{
    // This is Kahn's method. Vertices with no in-edges are queued in increasing number, and a
    // vertex is queued when its last in-edge is used up. Each vertex enters the queue at most
    // once, so n+1 slots are enough.
    const Int4 n = G->n;
    std::vector<Int4> indeg((size_t)n + 1, 0);
    ListPtr Q(MkList(n + 1), NilList);
    for (Int4 v = 1; v <= n; v++) {
        for (Int4 e = G->first_in[v]; e != 0; e = G->E[e].next_in) indeg[v]++;
        if (indeg[v] == 0) AppendList(v, Q.get());
    }
    Int4 k = 0;
    while (Q->num > 0) {
        const Int4 v = ItemList(1, Q.get());
        RmFirstList(1, Q.get());
        order[++k] = v;
        for (Int4 e = G->first_out[v]; e != 0; e = G->E[e].next_out) {
            const Int4 w = G->E[e].J;
            if (--indeg[w] == 0) AppendList(w, Q.get());
        }
    }
    // If fewer than n vertices were output, some in-degree never reached 0, which means a cycle.
    if (k < n) GraphError("toposort... graph has cycle");
}

void TopoScanWdigraph(wdg_typ G, Int4 source, Int4 *pred, Int4 *dist)
{
    const Int4 n = G->n;
    std::vector<Int4> order((size_t)n + 1, 0);
    TopoSortWdgraph(order.data(), G);
    // The source must come first in the order, with no in-edges and the lowest such number. Each
    // edge is then relaxed once, in topological order, which gives exact distances even with
    // negative weights.
    if (n < 1 || order[1] != source) GraphError("TopoScanWdigraph(): input error");
    for (Int4 v = 1; v <= n; v++) {
        dist[v] = kUnreached;
        pred[v] = 0;
    }
    dist[source] = 0;
    for (Int4 k = 1; k <= n; k++) {
        const Int4 v = order[k];
        if (dist[v] == kUnreached) continue;  // nothing to relax; the sum would overflow
        for (Int4 e = G->first_out[v]; e != 0; e = G->E[e].next_out) {
            const Int4 w = G->E[e].J, d = dist[v] + G->E[e].W;
            if (d < dist[w]) {
                dist[w] = d;
                pred[w] = v;
            }
        }
    }
}

Int4 ShortestPathsWdgraph(wdg_typ G, Int4 source, Int4 *pred, Int4 *dist)
{
    const Int4 n = G->n;
    IsNodeOkay(source, G);
    for (Int4 v = 1; v <= n; v++) {
        dist[v] = kUnreached;
        pred[v] = 0;
    }
    dist[source] = 0;
    ListPtr Q(MkList(n + 1), NilList);
    AppendList(source, Q.get());
    Int4 pass = 0, marker = source;
    while (Q->num > 0) {
        const Int4 v = ItemList(1, Q.get());
        RmFirstList(1, Q.get());
        for (Int4 e = G->first_out[v]; e != 0; e = G->E[e].next_out) {
            const Int4 w = G->E[e].J, d = dist[v] + G->E[e].W;
            if (d < dist[w]) {
                dist[w] = d;
                pred[w] = v;
                // A next entry of -1 is what this code takes to mean w is not on the queue.
                if (Q->next[w] == -1) AppendList(w, Q.get());
            }
        }
        if (v == marker && Q->num > 0) {
            marker = Q->last;
            // With no negative cycle the queue empties within n-1 passes. Reaching n passes means
            // a reachable negative cycle, and the vertex found on the predecessor cycle is
            // returned.
            if (++pass >= n) return PredCycleWdgraph(n, pred);
        }
    }
    return 0;
}

Int4 PredCycleWdgraph(Int4 n, Int4 *pred)
{
    // Each chain of predecessors is walked once and marked with its start i. Reaching i's own mark
    // closes a cycle. Reaching an earlier start's mark joins a chain already checked, so the walk
    // stops. Every vertex is marked once.
    std::vector<Int4> mark((size_t)n + 1, 0);
    for (Int4 i = 1; i <= n; i++) {
        if (mark[i] != 0) continue;
        for (Int4 v = i; v != 0; v = pred[v]) {
            if (mark[v] == i) return v;
            if (mark[v] != 0) break;
            mark[v] = i;
        }
    }
    return INT32_MAX;
}

wdg_typ RtnMinSpanningTree(FILE *fp, Int4 Root, wdg_typ Grph)
{
    assert(Grph != 0);
    assert(Root > 0);
    const Int4 n = Grph->n;
    std::vector<Int4> pred((size_t)n + 1, 0), dist((size_t)n + 1, kUnreached);
    // A negative cycle leaves no shortest-path tree, so the process exits.
    if (ShortestPathsWdgraph(Grph, Root, pred.data(), dist.data()) != 0) print_error("cycle in graph");
    // The tree gets the graph's full vertex and edge capacity, so every vertex number stays valid
    // in it.
    wdg_typ T = MkWdgraph(Grph->N, Grph->M);
    for (Int4 i = 1; i <= n; i++) {
        // Vertices with a negative distance are left out, as are the unreached ones below.
        if (dist[i] < 0) continue;
        if (i != Root && pred[i] == 0) continue;  // unreached: stays isolated
        if (fp != nullptr) fprintf(fp, " node %d: ", i);
        for (Int4 v = i; v != Root && pred[v] != 0; v = pred[v]) {
            if (fp != nullptr) fprintf(fp, "%d ->", v);
            // Paths share their prefixes near the root, so an edge is added only the first time.
            // Its weight is the distance difference along the path.
            if (!IsJoinedWdgraph(pred[v], v, T)) JoinWdgraph(pred[v], v, dist[v] - dist[pred[v]], T);
        }
        if (fp != nullptr) fprintf(fp, " %d (dist = %d)\n", Root, dist[i]);
    }
    if (fp != nullptr) fprintf(fp, "\n\n");
    return T;
}

//======================== trees ========================

void TreeDFS_WDG(FILE *fp, Int4 vertex, set_typ visited, wdg_typ G)
{
    struct Frame {
        // The frames stand in for recursion. A frame stays on the stack until all its out-edges
        // are written, and then its label is written after them.
        Int4 v;       // vertex being written
        Int4 e;       // next out-edge to descend, 0 = done
        bool first;   // no subtree written yet
    };
    std::vector<Frame> stack;  // explicit, so a long chain cannot exhaust the call stack
    auto enter = [&](Int4 v) {
        // A vertex seen twice means the graph is not a tree, and the process exits.
        if (MemberSet(v, visited)) print_error("TreeDFS_WDG( ): input graph not a tree (cycle found).");
        AddSet(v, visited);
        if (G->first_out[v] != 0) fputc('(', fp);
        stack.push_back({v, G->first_out[v], true});
    };
    enter(vertex);
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.e != 0) {
            const Int4 e = f.e;
            // The frame is advanced before enter, because push_back can move the stack and leave f
            // dangling.
            f.e = G->E[e].next_out;
            if (!f.first) fputc(',', fp);
            f.first = false;
            enter(G->E[e].J);
        } else {
            // The label is written after the children: "(child,child)v_Setv".
            if (G->first_out[f.v] != 0) fputc(')', fp);
            fprintf(fp, "%d_Set%d", f.v, f.v);
            stack.pop_back();
        }
    }
}

void PutTreeWdgraph(FILE *fp, Int4 root, wdg_typ G)
{
    // The set takes any vertex number up to the graph's capacity N.
    std::unique_ptr<set_type, set_typ (*)(set_typ)> visited(MakeSet(G->N + 1), NilSet);
    TreeDFS_WDG(fp, root, visited.get(), G);
    fprintf(fp, ";\n");
}

//======================== writers ========================

void PutWdgraph(FILE *fp, wdg_typ G)
{
    // The output is the vertex count, then the edges in number order, five per line, then a blank
    // line.
    fprintf(fp, "%d\n", G->n);
    for (Int4 e = 1; e <= G->m; e++) {
        fprintf(fp, "(%2d,%2d,%2d)  ", G->E[e].I, G->E[e].J, G->E[e].W);
        if (e % 5 == 0 || e == G->m) fprintf(fp, "\n");
    }
    fprintf(fp, "\n");
}
