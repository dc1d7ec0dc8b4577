// wdigraph.h - weighted directed graphs of the search: vertices 1..n, edges
// 1..m kept in flat arrays with per-vertex in- and out-lists, topological
// order, shortest paths (acyclic scan and queue-based), predecessor cycles,
// the tree of shortest paths and its printing in nested-bracket form.
//
// An edge I -> J is put at the front of I's out-list and of J's in-list, so
// both lists run from the newest edge to the oldest until RelinkWdgraph.
// Distances of vertices a source does not reach stay 2147483647 (INT32_MAX)
// with predecessor 0.
//
// Fatal messages are "wdigraph: %s" unless stated; broken invariants
// (room, vertex numbers) are assertions.
#ifndef WDIGRAPH_H
#define WDIGRAPH_H
#include <cstdio>

#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// One edge.
typedef struct wdg_edge {
    Int4 J;         // head
    Int4 I;         // tail
    Int4 W;         // weight
    Int4 next_in;   // next edge into the same head, 0 = none
    Int4 next_out;  // next edge out of the same tail, 0 = none
} wdg_edge;

typedef struct wdigraph {
    Int4 N;          // room for vertices
    Int4 M;          // room for edges
    Int4 n;          // vertices 1..n
    Int4 m;          // edges 1..m
    Int4 *first_out; // [0..N]: first edge out of each vertex, 0 = none
    Int4 *first_in;  // [0..N]: first edge into each vertex, 0 = none
    wdg_edge *E;     // [0..M]: the edges; record 0 is free scratch space
} wdigraph, *wdg_typ;

//======================== Makers and release ========================

// A graph with vertices 1..N present (MkWdgraph) or none yet
// (MkEmptyWdgraph), room for N vertices and M edges, and no edges.
// Asserts "N > 0 && N < (2147483647)" and "M > 0 && M < (2147483647)".
// Free with NilWdgraph.
wdg_typ MkWdgraph(Int4 N, Int4 M);
wdg_typ MkEmptyWdgraph(Int4 N, Int4 M);

// n += k; beyond the room N ends the run with
// "wdigraph: maximum # vertices exceeded".
void AddVerticesWdgraph(Int4 k, wdg_typ G);

// Frees the graph; null is a no-op.
void NilWdgraph(wdg_typ G);

//======================== Editing ========================

// Adds the edge I -> J (both in 1..n) with weight W and returns its number
// m. With M edges already joined the assertion "G->m < G->M" fails.
Int4 JoinWdgraph(Int4 I, Int4 J, Int4 W, wdg_typ G);

// Empties the lists of vertices 1..n and sets n and m to 0.
void ClearWdgraph(wdg_typ G);

// Rebuilds every vertex's lists from the edge array so that each runs in
// increasing edge number.
void RelinkWdgraph(wdg_typ G);

// Orders the edges by increasing weight (equal weights keep their order;
// edge numbers change), then relinks.
void SortEdgesWdgraph(wdg_typ G);

//======================== Queries ========================

// TRUE; asserts "i > 0 && i <= ((G)->n)".
BooLean IsNodeOkay(Int4 i, wdg_typ G);

// Number of edges into, or out of, vertex (1..n).
Int4 NumInWdgraph(Int4 vertex, wdg_typ G);
Int4 NumOutWdgraph(Int4 vertex, wdg_typ G);

// 1 when an edge I -> J exists, else 0.
Int4 IsJoinedWdgraph(Int4 I, Int4 J, wdg_typ G);

//======================== Orders and paths ========================
// order, pred and dist hold n + 1 entries (index 0 unused).

// order[1..n] = the vertices in topological order: in-degree-0 vertices in
// increasing number, then each vertex as its last in-edge is removed, out
// edges taken front first. A cycle ends the run with
// "wdigraph: toposort... graph has cycle".
void TopoSortWdgraph(Int4 *order, wdg_typ G);

// Shortest paths from source in an acyclic graph, relaxing edges in
// topological order; the source must come first in that order, else
// "wdigraph: TopoScanWdigraph(): input error". Unreached vertices relax no
// edges. With negated scores as weights this gives the best-scoring chain
// ending at each vertex.
void TopoScanWdigraph(wdg_typ G, Int4 source, Int4 *pred, Int4 *dist);

// Shortest paths from source by a first-in first-out queue (negative
// weights allowed). Returns 0 on success; when n passes do not settle the
// distances (a negative cycle) returns PredCycleWdgraph of the
// predecessors, which is nonzero.
Int4 ShortestPathsWdgraph(wdg_typ G, Int4 source, Int4 *pred, Int4 *dist);

// A vertex on a cycle of the predecessor links pred[1..n] (0 = none), or
// 2147483647 when they form no cycle.
Int4 PredCycleWdgraph(Int4 n, Int4 *pred);

// A new graph (room and vertices as G's room) holding the predecessor edges
// of the shortest paths from root, weighted by the distance gained. Only
// vertices that the root reaches, at a distance not below 0, take part;
// unreached ones stay isolated. With fp, each such vertex's path is written
// as " node %d: " then "%d ->" per vertex up to the root and
// " %d (dist = %d)\n", and "\n\n" after all. Asserts "Grph != 0" and
// "Root > 0"; a negative cycle ends the run with "cycle in graph". Free the
// result with NilWdgraph.
wdg_typ RtnMinSpanningTree(FILE *fp, Int4 Root, wdg_typ Grph);

// Writes the subtree under vertex: "(" and the subtrees of its out-edges'
// heads in out-list order separated by ",", then ")" when it has
// out-edges; then "%d_Set%d" with the vertex. visited collects the vertices
// written (its N must exceed the vertex numbers); meeting one again ends
// the run with "TreeDFS_WDG( ): input graph not a tree (cycle found).".
void TreeDFS_WDG(FILE *fp, Int4 vertex, set_typ visited, wdg_typ G);

// The tree under root (TreeDFS_WDG with a fresh visited set) followed by
// ";\n".
void PutTreeWdgraph(FILE *fp, Int4 root, wdg_typ G);

//======================== Writers ========================

// "%d\n" with n, then each edge as "(%2d,%2d,%2d)  " (tail, head, weight)
// with a line end after every fifth edge and after the last, then "\n".
void PutWdgraph(FILE *fp, wdg_typ G);

#endif
