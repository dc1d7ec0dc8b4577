// cmsa_repset.cpp - sequence identity over the block columns, representative
// sets, Henikoff weights, pseudo-alignment scores and the placement of a
// sequence on the blocks of an alignment.
// Sections: block rows; identity and representatives; weights;
// pseudo-alignment scores; placement.
#include "alignment/cmsa_repset.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "libzel/blockset.h"
#include "libzel/dheap.h"
#include "libzel/dsets.h"
#include "libzel/seq_put.h"
#include "scoring/align_smx.h"
#include "scoring/smatrix.h"

// ================================================================ block rows

// Working (gapped) sequence of n: the sequence DataCMSA holds, found without
// rebuilding or scanning the working set.
static inline e_type WorkSeqRepSet(Int4 n, cma_typ cma) { return SitesCMSA(cma)->gss.FakeSeq(n); }

// Residue code of n's working sequence at position p; 0 outside 1..length.
static inline unsigned char WorkResRepSet(e_type E, Int4 p)
{
    return (p >= 1 && p <= E->n) ? E->S[p] : 0;
}

// The block-column residues of every sequence, one contiguous row per
// sequence packed eight codes to a 64-bit word and zero-padded, so that two
// rows are compared a word at a time (padding never differs).
struct BlockRowsRepSet {
    Int4 L = 0;                    // block columns (TotalLenCMSA)
    Int4 W = 0;                    // words per row, ceil(L / 8)
    std::vector<uint64_t> words;   // rows 1..N, W words each (row 0 unused)

    const uint64_t *Row(Int4 n) const { return words.data() + (size_t)n * W; }

    void Build(cma_typ cma)
    {
        const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
        L = TotalLenCMSA(cma);
        W = (L + 7) / 8;
        words.assign((size_t)(N + 1) * W, 0);
        for (Int4 n = 1; n <= N; n++) {
            unsigned char *row = reinterpret_cast<unsigned char *>(words.data() + (size_t)n * W);
            e_type E = WorkSeqRepSet(n, cma);
            Int4 k = 0;
            for (Int4 t = 1; t <= ntyp; t++) {
                const Int4 s = MinStartSites(t, n, SitesCMSA(cma)), len = LengthCMSA(t, cma);
                for (Int4 c = 1; c <= len; c++) row[k++] = WorkResRepSet(E, s + c - 1);
            }
        }
    }
};

// Number of nonzero bytes of x.
static inline Int4 NonZeroBytesRepSet(uint64_t x)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t y = ((((x & low7) + low7) | x) & ~low7) >> 7;   // 1 per nonzero byte
    return (Int4)((y * 0x0101010101010101ULL) >> 56);                // sum of the bytes
}

// Number of differing codes of rows a and b over W words; stops as soon as
// the count exceeds maxdiff and then returns a value above maxdiff.
static inline Int4 DiffRowsRepSet(const uint64_t *a, const uint64_t *b, Int4 W, Int4 maxdiff)
{
    Int4 diff = 0;
    for (Int4 w = 0; w < W; w++) {
        const uint64_t x = a[w] ^ b[w];
        if (x == 0) continue;
        diff += NonZeroBytesRepSet(x);
        if (diff > maxdiff) break;
    }
    return diff;
}

// The largest number of differing columns that still passes a test that is
// monotone in the number of matches m (0..L); -1 when no m passes. Lets the
// pair loops stop early while keeping the caller's exact test.
template <class Pass> static Int4 MaxDiffRepSet(Int4 L, Pass pass)
{
    for (Int4 m = 0; m <= L; m++)
        if (pass(m)) return L - m;
    return -1;
}

// ================================================================ identity and representatives

// One neighbour set per sequence, null while it has no neighbour; all freed
// on every return.
struct NeighboursRepSet {
    std::vector<blockset_typ> set;
    explicit NeighboursRepSet(size_t n) : set(n, nullptr) {}
    ~NeighboursRepSet()
    {
        for (blockset_typ B : set) NilBlockSet(B);
    }
    blockset_typ &operator[](Int4 i) { return set[(size_t)i]; }
};

char *FindCloseCMA(double cutoff, e_type E, Int4 *pos, cma_typ cma)
{
    assert(cutoff > 0.0);
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
    char *flag = NewZ<char>((size_t)N + 3);
    if (cutoff > 100.0) return flag;
    const double total = (double)TotalLenCMSA(cma);
    Int4 removed = 0;
    for (Int4 n = 1; n <= N; n++) {
        e_type Sn = WorkSeqRepSet(n, cma);
        Int4 matches = 0;
        for (Int4 t = 1; t <= ntyp; t++) {
            if (SitesCMSA(cma)->nsites[t][n] == 0) continue;
            const Int4 s = MinStartSites(t, n, SitesCMSA(cma)), len = LengthCMSA(t, cma);
            // The query is read only inside 1..length: a block placed past
            // its end compares with X there.
            for (Int4 c = 1; c <= len; c++)
                if (Sn->S[s + c - 1] == WorkResRepSet(E, pos[t] + c - 1)) matches++;
        }
        if (100.0 * matches / total >= cutoff) {
            flag[n] = 1;
            removed++;
        }
    }
    fprintf(stderr, "%d sequences removed\n", removed);
    return flag;
}

char *RepSetCMA(double cutoff, cma_typ cma)
{
    assert(cutoff > 0.0 && cutoff <= 100);
    const Int4 N = NumSeqsCMSA(cma);
    BlockRowsRepSet rows;
    rows.Build(cma);
    const double total = (double)rows.L;
    const Int4 maxdiff =
        MaxDiffRepSet(rows.L, [&](Int4 m) { return 100.0 * m / total >= cutoff; });

    // Neighbour sets over 0..N, made only for sequences that have a neighbour.
    NeighboursRepSet nbr((size_t)N + 1);
    std::vector<Int4> degree((size_t)N + 1, 0);
    if (maxdiff >= 0) {
        for (Int4 i = 1; i < N; i++) {
            const uint64_t *ri = rows.Row(i);
            for (Int4 j = i + 1; j <= N; j++) {
                if (DiffRowsRepSet(ri, rows.Row(j), rows.W, maxdiff) > maxdiff) continue;
                if (nbr[i] == nullptr) nbr[i] = MkBlockSet(N + 1);
                if (nbr[j] == nullptr) nbr[j] = MkBlockSet(N + 1);
                AddBlockSet(j, nbr[i]);
                AddBlockSet(i, nbr[j]);
                degree[i]++;
                degree[j]++;
            }
        }
    }
    fprintf(stderr, "\n%d items compared; cutoff %.2f\n", N, cutoff);

    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 3), Nildheap);
    for (Int4 i = 1; i <= N; i++) insrtHeap(i, -(keytyp)degree[i], H.get());
    while (true) {
        if (IsEmptyHeap(H.get())) print_error("error in RepSetCMA( )");
        if (TopKeyHeap(H.get()) >= 0.0) break;
        const Int4 i = delminHeap(H.get());
        const blockset_typ B = nbr[i];
        for (Int4 w = 0; w < B->nint; w++) {
            for (UInt4 x = B->i[w]; x != 0;) {
                const Int4 b = __builtin_clz(x);
                x &= ~(0x80000000U >> b);
                const Int4 j = 32 * w + b;
                if (!InHeap(j, H.get())) continue;
                degree[j]--;
                chkeyHeap(j, -(keytyp)degree[j], H.get());
            }
        }
    }

    char *keep = NewZ<char>((size_t)N + 3);
    Int4 kept = 0;
    for (Int4 i = 1; i <= N; i++)
        if (InHeap(i, H.get())) {
            keep[i] = 1;
            kept++;
        }
    fprintf(stderr, "%d sequences left after purging\n", kept);
    return keep;
}

e_type **GetRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *num_groups, cma_typ cma)
{
    assert(percent_ident > 0 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma);
    BlockRowsRepSet rows;
    rows.Build(cma);
    const double total = (double)rows.L;
    const Int4 maxdiff = MaxDiffRepSet(
        rows.L, [&](Int4 m) { return (Int4)floor(100.0 * m / total + 0.5) >= percent_ident; });

    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    for (Int4 i = 1; i < N; i++) {
        Int4 r = FindDSets(i, D.get());
        const uint64_t *ri = rows.Row(i);
        for (Int4 j = i + 1; j <= N; j++) {
            const Int4 rj = FindDSets(j, D.get());
            if (rj == r) continue;
            if (maxdiff < 0 || DiffRowsRepSet(ri, rows.Row(j), rows.W, maxdiff) > maxdiff) continue;
            r = LinkDSets(r, rj, D.get());
        }
    }

    // Roots once per sequence, then one array per group sized to its members.
    std::vector<Int4> root((size_t)N + 1), size((size_t)N + 1, 0), group((size_t)N + 1, 0);
    for (Int4 i = 1; i <= N; i++) size[root[i] = FindDSets(i, D.get())]++;
    e_type **groups = NewZ<e_type *>((size_t)N + 2);
    ss_type data = TrueDataCMSA(cma);
    Int4 ngroups = 0;
    for (Int4 i = 1; i <= N; i++) {
        if (root[i] != i) continue;
        group[i] = ++ngroups;
        groups[ngroups] = NewZ<e_type>((size_t)size[i] + 2);
        groups[ngroups][0] = data->seqs[i];
        size[i] = 0;   // from here: members placed after slot 0
    }
    for (Int4 i = 1; i <= N; i++) {
        const Int4 r = root[i];
        if (r == i) continue;
        groups[group[r]][++size[r]] = data->seqs[i];
    }
    *num_groups = ngroups;
    return groups;
}

// ================================================================ weights

double *HenikoffWeightsCMSA(cma_typ cma, Int4 ***counts)
{
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma), total = TotalLenCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    const st_type S = SitesCMSA(cma);

    // Start of every block in every sequence, checked once.
    std::vector<Int4> start((size_t)(N + 1) * (ntyp + 1), 0), posbuf;
    for (Int4 n = 1; n <= N; n++)
        for (Int4 t = 1; t <= ntyp; t++) {
            posbuf.resize((size_t)S->nsites[t][n] + 2);
            Int4 *pos = posbuf.data();
            assert(PosSiteCMSA(t,n,pos,cma)==1);
            start[(size_t)n * (ntyp + 1) + t] = pos[1];
        }

    Int4 **cnt = NewZ<Int4 *>((size_t)total + 2);
    for (Int4 col = 1; col <= total; col++) cnt[col] = NewZ<Int4>((size_t)nA + 2);
    for (Int4 n = 1; n <= N; n++) {
        const unsigned char *R = WorkSeqRepSet(n, cma)->S;
        for (Int4 t = 1, col = 1; t <= ntyp; t++) {
            const Int4 s = start[(size_t)n * (ntyp + 1) + t];
            for (Int4 c = 1; c <= LengthCMSA(t, cma); c++, col++) cnt[col][R[s + c - 1]]++;
        }
    }
    std::vector<double> types((size_t)total + 1, 0.0);   // r of each column
    for (Int4 col = 1; col <= total; col++) {
        Int4 r = 0;
        for (Int4 a = 1; a <= nA; a++)
            if (cnt[col][a] > 0) r++;
        types[col] = (double)r;
    }

    double *w = NewZ<double>((size_t)N + 2);
    double maxw = 0.0;
    for (Int4 n = 1; n <= N; n++) {
        const unsigned char *R = WorkSeqRepSet(n, cma)->S;
        Int4 ncols = 0;
        for (Int4 t = 1, col = 1; t <= ntyp; t++) {
            const Int4 s = start[(size_t)n * (ntyp + 1) + t];
            for (Int4 c = 1; c <= LengthCMSA(t, cma); c++, col++) {
                const Int4 a = R[s + c - 1];
                if (a == 0) continue;
                w[n] += types[col] / (double)cnt[col][a];
                ncols++;
            }
        }
        // A sequence that is X in every block column carries no information.
        w[n] = ncols > 0 ? w[n] / (double)ncols : 0.0;
        if (w[n] > maxw) maxw = w[n];
    }
    if (maxw > 0.0)
        for (Int4 n = 1; n <= N; n++) w[n] /= maxw;

    if (counts != nullptr) {
        *counts = cnt;
    } else {
        for (Int4 col = 1; col <= total; col++) FreeZ(cnt[col]);
        FreeZ(cnt);
    }
    return w;
}

double *HenikoffWeightsCMSA(cma_typ cma) { return HenikoffWeightsCMSA(cma, nullptr); }

// ================================================================ pseudo-alignment scores

// Working sequence and block start of sq in a one-block alignment (start 0
// when sq holds no site).
struct BlockOfRepSet {
    e_type E;
    Int4 s;
    BlockOfRepSet(Int4 sq, cma_typ cma)
        : E(WorkSeqRepSet(sq, cma)), s(MinStartSites(1, sq, SitesCMSA(cma))) {}
    unsigned char Res(Int4 c) const { return WorkResRepSet(E, s + c - 1); }   // column c
};

// Sum of the scores of x's against y's columns 1..len, skipping columns with an X.
template <class X>
static Int4 ScoreColumnsRepSet(const X &x, const BlockOfRepSet &y, Int4 len, a_type A)
{
    Int4 score = 0;
    for (Int4 c = 1; c <= len; c++) {
        const Int4 a = x.Res(c), b = y.Res(c);
        if (a != 0 && b != 0) score += A->score[a][b];
    }
    return score;
}

Int4 PseudoAlnScoreCMSA(Int4 sq1, Int4 sq2, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    assert(nBlksCMSA(cma) == 1);
    assert(sq1 > 0 && sq1 <= N && sq2 > 0 && sq2 <= N);
    return ScoreColumnsRepSet(BlockOfRepSet(sq1, cma), BlockOfRepSet(sq2, cma), LengthCMSA(1, cma),
                              AlphabetCMSA(cma));
}

Int4 PseudoAlnScoreTwoCMSA(Int4 sq1, cma_typ cma1, Int4 sq2, cma_typ cma2)
{
    assert(nBlksCMSA(cma1) == 1 && nBlksCMSA(cma2) == 1);
    assert(LengthCMSA(1, cma1) == LengthCMSA(1, cma2));
    assert(sq1 > 0 && sq1 <= NumSeqsCMSA(cma1));
    assert(sq2 > 0 && sq2 <= NumSeqsCMSA(cma2));
    return ScoreColumnsRepSet(BlockOfRepSet(sq1, cma1), BlockOfRepSet(sq2, cma2),
                              LengthCMSA(1, cma1), AlphabetCMSA(cma1));
}

Int4 PseudoAlnScoreSqToCMSA(e_type E, Int4 sq2, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    assert(E->n == LengthCMSA(1, cma));
    assert(sq2 > 0 && sq2 <= NumSeqsCMSA(cma));
    struct {
        e_type E;
        unsigned char Res(Int4 c) const { return E->S[c]; }
    } x{E};
    return ScoreColumnsRepSet(x, BlockOfRepSet(sq2, cma), E->n, AlphabetCMSA(cma));
}

double PseudoAlnScoreCMSA(unsigned char *seq, Int4 sq, Int4 *w, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    assert(sq > 0 && sq <= NumSeqsCMSA(cma));
    const a_type A = AlphabetCMSA(cma);
    const BlockOfRepSet y(sq, cma);
    double score = 0.0;
    for (Int4 c = 0; c < LengthCMSA(1, cma); c++) {
        const Int4 s = A->score[seq[c]][y.Res(c + 1)];
        if (s > 0) score += 10.0 * (double)s * (1.0 / (double)w[c]);
    }
    return score;
}

// ================================================================ placement

Int4 *AlignSeqToBlksCMSA(FILE *fp, Int4 *score, e_type E, cma_typ cma)
{
    const Int4 ntyp = nBlksCMSA(cma);
    assert(cma->mdl != nullptr);
    std::vector<smatrix_type *> M((size_t)ntyp + 1, nullptr);
    for (Int4 t = 1; t <= ntyp; t++) M[t] = GetSMatrixFModel(1000.0, cma->mdl->Model(t));
    Int4 *start = NewZ<Int4>((size_t)ntyp + 2);
    *score = AlignSMatrices(E->n, E->S, ntyp, M.data(), start);
    // A sequence too short for the blocks has no placement: its starts are
    // meaningless, so no segments are shown (the caller tests *score).
    const bool placed = (*score != NO_PLACEMENT_SMX);
    if (fp != nullptr) {
        PutSeqDefline(fp, E);
        for (Int4 t = 1; placed && t <= ntyp; t++) {
            PutSeqAlnSeg(fp, start[t], LengthCMSA(t, cma), E, AlphabetCMSA(cma));
            fprintf(fp, "\n");
        }
        fprintf(fp, "score = %d\n", *score);
    }
    for (Int4 t = 1; t <= ntyp; t++) NilSMatrix(M[t]);
    return start;
}
