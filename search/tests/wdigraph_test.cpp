// Tests of the weighted digraphs: the two shortest-path methods against each
// other and against path enumeration on random DAGs with negative weights,
// negative cycles, edge orders, the tree of shortest paths and the writers,
// and every fatal message.
#include "search/wdigraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;

using GraphPtr = std::unique_ptr<wdigraph, void (*)(wdg_typ)>;

// The graph starts with all N vertices and room for M edges, and NilWdgraph releases it when the
// pointer goes.
GraphPtr Graph(Int4 N, Int4 M) { return GraphPtr(MkWdgraph(N, M), NilWdgraph); }

// A DAG on 1..n whose edges run from lower to higher numbers: vertex 1 has
// no in-edge, so it leads the topological order.
GraphPtr RandomDag(std::mt19937 &rng, Int4 n, double density)
{
    // Edges only run from lower to higher numbers, so there is never a cycle. There can be at most
    // n(n-1)/2 edges, which fits in n*n. The weights lie in -25..15, so most paths mix negative
    // and positive edges.
    GraphPtr G = Graph(n, n * n);
    for (Int4 i = 1; i <= n; i++)
        for (Int4 j = i + 1; j <= n; j++)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < density)
                JoinWdgraph(i, j, (Int4)(rng() % 41) - 25, G.get());
    return G;
}

// Shortest distances from vertex 1 by trying every path.
std::vector<Int4> EnumeratePaths(wdg_typ G)
{
    // INT32_MAX marks an unreached vertex, matching what both shortest-path methods leave there,
    // so the results compare directly. The recursion ends because the graph has no cycle. It tries
    // every path, which grows exponentially, so callers use it only on small graphs.
    std::vector<Int4> best(G->n + 1, INT32_MAX);
    std::function<void(Int4, Int4)> walk = [&](Int4 v, Int4 d) {
        best[v] = std::min(best[v], d);
        for (Int4 e = G->first_out[v]; e != 0; e = G->E[e].next_out) walk(G->E[e].J, d + G->E[e].W);
    };
    walk(1, 0);
    return best;
}

// The heads come back in out-list order, which shows the order JoinWdgraph, RelinkWdgraph and
// SortEdgesWdgraph leave behind.
std::vector<Int4> OutHeads(wdg_typ G, Int4 v)
{
    std::vector<Int4> h;
    for (Int4 e = G->first_out[v]; e != 0; e = G->E[e].next_out) h.push_back(G->E[e].J);
    return h;
}

TEST(Wdigraph, ShortestPathsAgreeOnRandomDags)
{
    // A fixed seed makes every run see the same 200 graphs.
    std::mt19937 rng(26);
    for (Int4 trial = 0; trial < 200; trial++) {
        // rng()%7 gives 2..8 vertices for the first 100 trials. Later trials get 2..41, so the
        // brute-force check still covers small cases and the path methods also see larger graphs.
        const Int4 n = 2 + rng() % (trial < 100 ? 7 : 40);
        // Every third graph is sparse, which leaves some vertices unreached from vertex 1.
        GraphPtr G = RandomDag(rng, n, trial % 3 == 0 ? 0.15 : 0.5);
        std::vector<Int4> p1(n + 1), d1(n + 1), p2(n + 1), d2(n + 1);
        TopoScanWdigraph(G.get(), 1, p1.data(), d1.data());
        EXPECT_EQ(ShortestPathsWdgraph(G.get(), 1, p2.data(), d2.data()), 0);
        for (Int4 v = 1; v <= n; v++) {
            EXPECT_EQ(d1[v], d2[v]) << "vertex " << v;
            // An unreached vertex must keep predecessor 0 in both methods, not just distance
            // INT32_MAX.
            if (d1[v] == INT32_MAX) {
                EXPECT_EQ(p1[v], 0);
                EXPECT_EQ(p2[v], 0);
            } else if (v != 1) {  // an edge from the predecessor gives the distance
                bool found = false;
                for (Int4 e = G->first_out[p1[v]]; e != 0; e = G->E[e].next_out)
                    if (G->E[e].J == v && d1[p1[v]] + G->E[e].W == d1[v]) found = true;
                EXPECT_TRUE(found) << "vertex " << v;
            }
        }
        // The brute-force walk is exponential, so it runs only on graphs of at most 8 vertices.
        if (n <= 8) {
            const std::vector<Int4> brute = EnumeratePaths(G.get());
            for (Int4 v = 1; v <= n; v++) EXPECT_EQ(d1[v], brute[v]) << "vertex " << v;
        }
        // With no negative cycle, following the predecessors from any vertex ends at 0, so no
        // cycle is found.
        EXPECT_EQ(PredCycleWdgraph(n, p2.data()), INT32_MAX);
    }
}

TEST(Wdigraph, NegativeCycleIsReported)
{
    GraphPtr G = Graph(5, 10);
    JoinWdgraph(1, 2, 1, G.get());
    JoinWdgraph(2, 3, -2, G.get());
    JoinWdgraph(3, 4, 1, G.get());
    // The cycle is reachable from vertex 1, so the queue never empties and the pass limit trips.
    JoinWdgraph(4, 2, -1, G.get());  // 2 -> 3 -> 4 -> 2 weighs -2
    JoinWdgraph(1, 5, 3, G.get());
    std::vector<Int4> pred(6), dist(6);
    const Int4 r = ShortestPathsWdgraph(G.get(), 1, pred.data(), dist.data());
    EXPECT_NE(r, 0);
    const Int4 v = PredCycleWdgraph(5, pred.data());
    EXPECT_TRUE(v == 2 || v == 3 || v == 4) << v;
    // On a negative cycle, ShortestPathsWdgraph returns PredCycleWdgraph's answer, so both agree
    // on the vertex.
    EXPECT_EQ(r, v);
}

TEST(Wdigraph, PredCycleCases)
{
    const struct {
        std::vector<Int4> pred;  // pred[1..n]
        Int4 want;
    } cases[] = {
        {{0, 0, 1, 2, 3}, INT32_MAX},  // a path
        {{0, 3, 1, 2}, 1},             // 1 -> 3 -> 2 -> 1: found from vertex 1
        {{0, 0, 3, 4, 3}, 3},          // 2 leads into the cycle 3 <-> 4
        {{0, 0, 1, 1, 0}, INT32_MAX},  // two walks meet: not a cycle
        {{0, 1}, 1},                   // a self-loop
    };
    for (const auto &c : cases) {
        std::vector<Int4> p = c.pred;
        // Entry 0 is a placeholder, so n is one less than the vector's size.
        EXPECT_EQ(PredCycleWdgraph((Int4)p.size() - 1, p.data()), c.want);
    }
}

TEST(Wdigraph, EditingAndEdgeOrder)
{
    GraphPtr G = Graph(4, 8);
    JoinWdgraph(1, 2, 5, G.get());
    JoinWdgraph(1, 3, -1, G.get());
    JoinWdgraph(2, 3, 5, G.get());
    // The edge number comes back: this is the fourth edge stored.
    EXPECT_EQ(JoinWdgraph(1, 4, 0, G.get()), 4);
    // JoinWdgraph pushes each edge onto the head of its list, so the out-list runs from newest to
    // oldest.
    EXPECT_EQ(OutHeads(G.get(), 1), (std::vector<Int4>{4, 3, 2}));  // newest first
    EXPECT_EQ(NumOutWdgraph(1, G.get()), 3);
    EXPECT_EQ(NumInWdgraph(3, G.get()), 2);
    EXPECT_EQ(NumInWdgraph(1, G.get()), 0);
    EXPECT_EQ(IsJoinedWdgraph(2, 3, G.get()), 1);
    EXPECT_EQ(IsJoinedWdgraph(3, 2, G.get()), 0);
    // Relinking rebuilds the lists in increasing edge-number order.
    RelinkWdgraph(G.get());
    EXPECT_EQ(OutHeads(G.get(), 1), (std::vector<Int4>{2, 3, 4}));
    // The sort renumbers the edges, so after it edge 3 is (1,2,5) and edge 4 is (2,3,5).
    SortEdgesWdgraph(G.get());  // weights -1, 0, 5, 5: equal weights keep their order
    EXPECT_EQ(Capture([&](FILE *fp) { PutWdgraph(fp, G.get()); }),
              "4\n( 1, 3,-1)  ( 1, 4, 0)  ( 1, 2, 5)  ( 2, 3, 5)  \n\n");
    // Vertex 1's out-list now follows the new numbering: edge 1 goes to 3, edge 2 to 4 and edge 3
    // to 2.
    EXPECT_EQ(OutHeads(G.get(), 1), (std::vector<Int4>{3, 4, 2}));
    // Clearing drops all vertices and edges but keeps the capacity, so AddVerticesWdgraph can
    // bring vertices back with empty lists.
    ClearWdgraph(G.get());
    EXPECT_EQ(G->n, 0);
    EXPECT_EQ(G->m, 0);
    AddVerticesWdgraph(4, G.get());
    EXPECT_EQ(NumOutWdgraph(1, G.get()), 0);

    // This graph has room for 3 vertices but starts with none. Adding 2 and then 1 fills it
    // exactly.
    GraphPtr E(MkEmptyWdgraph(3, 2), NilWdgraph);
    EXPECT_EQ(E->n, 0);
    AddVerticesWdgraph(2, E.get());
    AddVerticesWdgraph(1, E.get());
    EXPECT_EQ(E->n, 3);
    EXPECT_TRUE(IsNodeOkay(3, E.get()));
}

TEST(Wdigraph, Writers)
{
    GraphPtr G = Graph(6, 12);
    for (Int4 k = 1; k <= 5; k++) JoinWdgraph(k, k + 1, -k, G.get());
    // The writer ends a line after every fifth edge and after the last edge.
    EXPECT_EQ(Capture([&](FILE *fp) { PutWdgraph(fp, G.get()); }),
              "6\n( 1, 2,-1)  ( 2, 3,-2)  ( 3, 4,-3)  ( 4, 5,-4)  ( 5, 6,-5)  \n\n");
    JoinWdgraph(6, 1, 12, G.get());
    // A sixth edge starts a new line. Its weight 12 fills the two-character field.
    EXPECT_EQ(Capture([&](FILE *fp) { PutWdgraph(fp, G.get()); }),
              "6\n( 1, 2,-1)  ( 2, 3,-2)  ( 3, 4,-3)  ( 4, 5,-4)  ( 5, 6,-5)  \n( 6, 1,12)  \n\n");

    GraphPtr T = Graph(3, 2);
    JoinWdgraph(1, 2, 0, T.get());
    JoinWdgraph(1, 3, 0, T.get());
    // Children are written in out-list order, newest first, so 3 comes before 2. Each vertex is
    // labelled n_Setn.
    EXPECT_EQ(Capture([&](FILE *fp) { PutTreeWdgraph(fp, 1, T.get()); }), "(3_Set3,2_Set2)1_Set1;\n");
    // A vertex with no out-edges is written without parentheses.
    EXPECT_EQ(Capture([&](FILE *fp) { PutTreeWdgraph(fp, 3, T.get()); }), "3_Set3;\n");

    // The chain is 20000 vertices deep. The writer walks it with its own stack, so the depth does
    // not depend on the call stack.
    GraphPtr chain = Graph(20000, 20000);  // a long chain is written without deep recursion
    for (Int4 k = 1; k < 20000; k++) JoinWdgraph(k, k + 1, 0, chain.get());
    const std::string s = Capture([&](FILE *fp) { PutTreeWdgraph(fp, 1, chain.get()); });
    EXPECT_EQ(s.substr(0, 3), "(((");
    EXPECT_EQ(s.substr(s.size() - 9), ")1_Set1;\n");
}

TEST(Wdigraph, MinSpanningTreeKeepsUnreachedVerticesIsolated)
{
    GraphPtr G = Graph(5, 10);
    JoinWdgraph(1, 2, 4, G.get());
    JoinWdgraph(1, 3, 1, G.get());
    JoinWdgraph(3, 2, 2, G.get());
    JoinWdgraph(2, 4, 1, G.get());
    JoinWdgraph(5, 4, 1, G.get());  // 5 is not reached from 1
    std::string out;
    GraphPtr T(nullptr, NilWdgraph);
    out = Capture([&](FILE *fp) { T.reset(RtnMinSpanningTree(fp, 1, G.get())); });
    // Each line walks back from the vertex to the root. Vertex 2 goes through 3 because 1->3->2
    // weighs 1+2=3, which beats the direct edge of 4. Vertex 4 costs 3+1=4.
    EXPECT_EQ(out,
              " node 1:  1 (dist = 0)\n"
              " node 2: 2 ->3 -> 1 (dist = 3)\n"
              " node 3: 3 -> 1 (dist = 1)\n"
              " node 4: 4 ->2 ->3 -> 1 (dist = 4)\n"
              "\n\n");
    // The tree has as many vertices as the graph's capacity. It holds 3 edges, one for each vertex
    // reached other than the root.
    EXPECT_EQ(T->n, 5);
    EXPECT_EQ(T->m, 3);
    // The edges are stored in the order the walks add them. Vertex 2's walk adds 3->2 and then
    // 1->3, and the weights are distance differences, e.g. 3-1=2.
    EXPECT_EQ(Capture([&](FILE *fp) { PutWdgraph(fp, T.get()); }),
              "5\n( 3, 2, 2)  ( 1, 3, 1)  ( 2, 4, 1)  \n\n");
    EXPECT_EQ(NumInWdgraph(5, T.get()) + NumOutWdgraph(5, T.get()), 0);
    // Passing a null stream writes nothing but builds the same tree.
    GraphPtr quiet(RtnMinSpanningTree(nullptr, 1, G.get()), NilWdgraph);
    EXPECT_EQ(quiet->m, 3);
}

TEST(WdigraphDeathTest, Failures)
{
    // Assertion failures print the condition, so the patterns match the asserted expressions.
    EXPECT_DEATH(MkWdgraph(0, 5), "N > 0 && N < \\(2147483647\\)");
    EXPECT_DEATH(MkEmptyWdgraph(5, 0), "M > 0 && M < \\(2147483647\\)");
    // There is room for one edge only, so the second join fails the capacity assertion.
    EXPECT_DEATH(
        {
            GraphPtr G = Graph(3, 1);
            JoinWdgraph(1, 2, 0, G.get());
            JoinWdgraph(2, 3, 0, G.get());
        },
        "G->m < G->M");
    EXPECT_DEATH(
        {
            GraphPtr G = Graph(3, 1);
            IsNodeOkay(4, G.get());
        },
        "i > 0 && i <= \\(\\(G\\)->n\\)");
    // 4 vertices cannot fit in a capacity of 3, so the call exits with code 1 and the prefixed
    // message.
    EXPECT_EXIT(
        {
            GraphPtr G(MkEmptyWdgraph(3, 1), NilWdgraph);
            AddVerticesWdgraph(4, G.get());
        },
        ::testing::ExitedWithCode(1), "^wdigraph: maximum # vertices exceeded\n$");
    // 2->3->2 weighs -4, so this graph has both a cycle for the topological sort and a negative
    // cycle for the path search.
    auto cycle = [] {
        GraphPtr G = Graph(3, 3);
        JoinWdgraph(1, 2, 1, G.get());
        JoinWdgraph(2, 3, -5, G.get());
        JoinWdgraph(3, 2, 1, G.get());
        return G;
    };
    EXPECT_EXIT(
        {
            std::vector<Int4> order(4);
            TopoSortWdgraph(order.data(), cycle().get());
        },
        ::testing::ExitedWithCode(1), "^wdigraph: toposort... graph has cycle\n$");
    // Vertex 1 leads the topological order, so a scan from vertex 2 is refused. pred and dist
    // share one 8-entry buffer, 4 entries each for n=3.
    EXPECT_EXIT(
        {
            GraphPtr G = Graph(3, 3);
            JoinWdgraph(1, 2, 1, G.get());
            std::vector<Int4> pd(8);
            TopoScanWdigraph(G.get(), 2, pd.data(), pd.data() + 4);
        },
        ::testing::ExitedWithCode(1), "^wdigraph: TopoScanWdigraph\\(\\): input error\n$");
    EXPECT_EXIT(RtnMinSpanningTree(nullptr, 1, cycle().get()), ::testing::ExitedWithCode(1),
                "^cycle in graph\n$");
    // Vertex 3 is reached from both 1 and 2, so the tree writer visits it twice and exits.
    EXPECT_EXIT(
        {
            GraphPtr G = Graph(3, 3);
            JoinWdgraph(1, 2, 0, G.get());
            JoinWdgraph(1, 3, 0, G.get());
            JoinWdgraph(2, 3, 0, G.get());
            Capture([&](FILE *fp) { PutTreeWdgraph(fp, 1, G.get()); });
        },
        ::testing::ExitedWithCode(1), "TreeDFS_WDG\\( \\): input graph not a tree \\(cycle found\\)\\.\n$");
    EXPECT_DEATH(RtnMinSpanningTree(nullptr, 0, cycle().get()), "Root > 0");
}

}  // namespace
