// dsets.cpp - disjoint-set forest with class labels.
#include "libzel/dsets.h"

ds_type MakeDSets(Int4 N)
{
    ds_type D = NewZ<dsets_rec>(1);
    D->rank = NewZ<Int4>(N + 1);
    D->parent = NewZ<UInt4>(N + 1);
    D->label = NewZ<Int4>(N + 1);
    D->weight = NewZ<Int4>(N + 1);
    D->N = N;
    // ResetDSets fills parent, rank and label, so nothing else needs setting here.
    ResetDSets(D);
    return D;
}

void ResetDSets(ds_type D)
{
    for (Int4 e = 0; e <= D->N; e++) {
        D->parent[e] = e;
        D->rank[e] = 0;
        D->label[e] = e;
    }
    D->NSets = D->N;
}

Int4 FindDSets(Int4 i, ds_type D)
{
    UInt4 *parent = D->parent;
    UInt4 x = i, p = parent[x];
    // Path halving: each step points x at its grandparent and moves x there, so later finds walk
    // about half as far. A root i returns itself at once.
    while (parent[p] != p) {   // p is not the root: skip x over it
        x = parent[x] = parent[p];
        p = parent[x];
    }
    return p;
}

Int4 LinkDSets(Int4 x, Int4 y, ds_type D)
{
    // A root linked with itself joins no sets, so NSets stays unchanged.
    if (x == y) {
        D->rank[y]++;
        return y;
    }
    D->NSets--;
    Int4 lx = D->label[x], ly = D->label[y], keep;
    // Example: label weights 3 and 1 keep the first label. Equal weights keep the smaller label,
    // so 2 wins over 5.
    if (D->weight[lx] != D->weight[ly]) keep = D->weight[lx] > D->weight[ly] ? lx : ly;
    else keep = lx < ly ? lx : ly;
    // Both roots get the label, so whichever one stays root carries it.
    D->label[x] = D->label[y] = keep;
    // Union by rank hangs the lower-ranked tree under the other. Only equal ranks raise the new
    // root's rank.
    if (D->rank[x] > D->rank[y]) {
        D->parent[y] = x;
        return x;
    }
    if (D->rank[x] == D->rank[y]) D->rank[y]++;
    D->parent[x] = y;
    return y;
}

void NilDSets(ds_type D)
{
    if (D == nullptr) return;
    FreeZ(D->rank);
    FreeZ(D->parent);
    FreeZ(D->label);
    FreeZ(D->weight);
    FreeZ(D);
}

void PutDSets(FILE *fp, ds_type D)
{
    Int4 k = 0;
    for (Int4 i = 1; i <= D->N; i++) {
        if (D->parent[i] != (UInt4) i) continue;
        fprintf(fp, "Set %d:\n", ++k);
        fprintf(fp, "no\trank\tclass\n");
        // A full scan per root makes this quadratic in N.
        for (Int4 j = 1; j <= D->N; j++) {
            if (FindDSets(j, D) == i) fprintf(fp, "%d\t%d\t%d\n", j, D->rank[j], D->label[i]);
        }
        fprintf(fp, "\n");
    }
    fprintf(fp, "  %d sets total\n", D->NSets);
}

void PutElemDSets(FILE *fp, Int4 j, ds_type D)
{
    fprintf(fp, "%d\t%d\t%d\n", j, D->rank[j], D->label[FindDSets(j, D)]);
}

Int4 *AssignDSets(ds_type D, Int4 **sizes, Int4 *nsets)
{
    const Int4 N = D->N, NSets = D->NSets;
    Int4 *set_of = NewZ<Int4>(N + 2);
    Int4 set = 0;
    for (Int4 i = 1; i <= N; i++) {   // roots first, so each element can copy its root's number
        if (D->parent[i] == (UInt4) i) set_of[i] = ++set;
    }
    // This holds only when every LinkDSets call joined two roots.
    assert(set == NSets);
    Int4 *size = NewZ<Int4>(NSets + 2);
    for (Int4 j = 1; j <= N; j++) {
        // FindDSets returns a root, and a root's entry still holds its number from the first pass.
        // Only non-root entries are overwritten.
        set_of[j] = set_of[FindDSets(j, D)];
        size[set_of[j]]++;
    }
    *sizes = size;
    *nsets = NSets;
    return set_of;
}

Int4 *MembersDSets(Int4 i, ds_type D, Int4 *k)
{
    *k = 0;
    if (i < 1 || i > D->N) return nullptr;
    Int4 *members = NewZ<Int4>(D->N + 2);
    Int4 root = FindDSets(i, D);
    for (Int4 j = 1; j <= D->N; j++) {
        // Members fill 1..*k, and index 0 stays unused.
        if (FindDSets(j, D) == root) members[++(*k)] = j;
    }
    return members;
}
