// cma_cols.cpp - column clean-up and column moves of one-block alignments.
//
// Sections: Removal of marked columns; Gappy and weak columns; Quality
// report; Column moves across insertions.
#include "refine/cma_cols.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_operations.h"
#include "libgsq/gsq_typ.h"
#include "libzel/dheap.h"
#include "refine/cma_edit.h"

//======================== Removal of marked columns ========================
namespace {

bool Marked(char c) { return tolower((unsigned char)c) == 'd'; }

// The least number of columns a block keeps: a block model of fewer cannot be
// made again (CopyCMSA and every recount would fail its assertion).
const Int4 kMinCols = 3;

// One removal: columns s..e of the block as it stands then, of length len.
// A run at the right end is trimmed off, else one at the left end, else it
// becomes insertions.
struct Removal {
    Int4 s, e, len;
    bool Right() const { return e == len; }
    bool Left() const { return !Right() && s == 1; }
};

// The removals of the runs of marked columns of a block of len columns, from
// its last column down (columns left of a removed run keep their numbers).
// A run whose removal would leave fewer than kMinCols columns is refused:
// with skip_refused it stays and the walk goes on, else the walk stops and
// refused is set. Depends on the lengths only, so it holds for every sequence.
std::vector<Removal> PlanRemovals(Int4 len, const char *op, bool skip_refused, bool &refused)
{
    std::vector<Removal> plan;
    refused = false;
    for (Int4 e = len; e >= 1; e--) {
        if (!Marked(op[e])) continue;
        Int4 s = e;
        while (s > 1 && Marked(op[s - 1])) s--;
        if (len - (e - s + 1) < kMinCols) {
            refused = true;
            if (!skip_refused) return plan;
        } else {
            plan.push_back({s, e, len});
            len -= e - s + 1;
        }
        e = s;
    }
    return plan;
}

// Operation string op of a one-block form with the removals applied in
// order, each followed by the cancelling of insertions against deletions.
// op is consumed; the result is new (FreeZ).
char *RemoveFromOperation(char *op, const std::vector<Removal> &plan, gsq_typ &ops)
{
    for (const Removal &r : plan) {
        char *edited;
        if (r.Right()) edited = ops.TrimBlkInOperation(1, 1, r.s - 1, op);
        else if (r.Left()) edited = ops.TrimBlkInOperation(1, r.e + 1, r.len, op);
        else edited = ops.AddInsertToOperation(1, r.s, r.e, op);
        FreeZ(op);
        while (ops.RmInsertByDeleteOperation(edited) > 0) {
        }
        op = edited;
    }
    return op;
}

// New alignment of cma after the removals of plan (not empty), built in one
// pass: every aligned sequence's operation string goes through every
// removal, as removing one run after the other would take it (trims through
// TrimBlkCMSA, inner runs through ConvertColsToInsertsCMSA), and is built
// once. Flanks 0, cma's gap penalties and pernats. An unaligned sequence
// ends as those steps leave it: a trim keeps what it holds; each conversion
// drops a form it holds and gives it its ungapped form when it holds none.
cma_typ ApplyRemovals(cma_typ cma, const std::vector<Removal> &plan)
{
    st_type sites = SitesCMSA(cma);
    gss_typ &gss = sites->gss;
    Int4 len[3] = {0, LengthCMSA(1, cma), 0};
    Int4 out_len[3] = {0, len[1], 0};
    Int4 converts = 0;
    for (const Removal &r : plan) {
        out_len[1] -= r.e - r.s + 1;
        converts += !r.Right() && !r.Left();
    }
    cma_typ out = MakeCMSAFromSeqSet(1, out_len, TrueDataCMSA(cma), gss.GapOpen(), gss.GapExtend(),
                                     gss.PerNats(), 0, 0);
    // An odd number of conversions flips whether an unaligned sequence holds
    // a form; after any conversion a form held is an ungapped one.
    const bool flip = converts % 2 == 1;
    gsq_typ plain;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        gsq_typ *form = gss.GetGSQ(n);
        if (!SeqIsInCMSA(n, cma)) {
            if (converts == 0) {
                if (form != nullptr) ReplaceCMSA(n, new gsq_typ(*form), out);
            } else if ((form == nullptr) == flip) {
                gsq_typ *g = new gsq_typ;
                g->initialize(gss.TrueSeq(n));
                ReplaceCMSA(n, g, out);
            }
            continue;
        }
        if (form == nullptr) {   // an ungapped sequence goes through its ungapped form
            plain.Free();
            plain.initialize(gss.TrueSeq(n));
            form = &plain;
        }
        Int4 start[3] = {0, MinStartSites(1, n, sites), 0};
        char *op = RemoveFromOperation(form->Operation(1, start, len), plan, *form);
        gsq_typ *g = new gsq_typ;
        g->initialize(op, form->realE, start);
        FreeZ(op);
        ReplaceCMSA(n, g, out);
        AddSiteCMSA(1, n, start[1], out);
    }
    return out;
}

// The column string of len columns with the columns of marked[1..len] set 'd'.
std::vector<char> ColumnString(Int4 len, const std::vector<char> &marked)
{
    std::vector<char> op((size_t)len + 3, 'm');
    op[0] = op[(size_t)len + 1] = 'E';
    op[(size_t)len + 2] = 0;
    for (Int4 i = 1; i <= len; i++)
        if (marked[(size_t)i]) op[(size_t)i] = 'd';
    return op;
}

}  // namespace

cma_typ RemoveTheseColumnsCMSA(char *op, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    const Int4 len = LengthCMSA(1, cma);
    assert((Int4)strlen(op) == len + 2);
    bool refused;
    const std::vector<Removal> plan = PlanRemovals(len, op, false, refused);
    if (refused || plan.empty()) return nullptr;
    return ApplyRemovals(cma, plan);
}

//======================== Gappy and weak columns ========================

Int4 NumberDeletionsCMSA(Int4 col, cma_typ cma)
{
    if (nBlksCMSA(cma) != 1) print_error("NumberDeletionsCMSA() requires a single block");
    if (col < 1 || col > LengthCMSA(1, cma)) print_error("NumberDeletionsCMSA() column out of range!");
    return NumDeletionsCMSA(1, col, cma);
}

Int4 RmGappyColumnsCMSA(double frac, cma_typ &cma)
{
    MaxFlanksCMSA(cma);
    assert(nBlksCMSA(cma) == 1);
    const Int4 len = LengthCMSA(1, cma);
    const double N = NumSeqsCMSA(cma);
    std::vector<char> marked((size_t)len + 2, 0);
    Int4 nmarked = 0;
    for (Int4 i = 1; i <= len; i++)
        if (NumberDeletionsCMSA(i, cma) / N >= frac) {
            marked[(size_t)i] = 1;
            nmarked++;
        }
    const std::vector<char> op = ColumnString(len, marked);
    bool refused;   // a refused run stays
    const std::vector<Removal> plan = PlanRemovals(len, op.data(), true, refused);
    if (!plan.empty()) {
        cma_typ out = ApplyRemovals(cma, plan);
        NilCMSA(cma);
        cma = out;
    }
    return nmarked;
}

cma_typ RmWorstColsCMSA(Int4 MinCols, ssx_typ *ssx)
{
    cma_typ cma = ssx->CMA;
    assert(nBlksCMSA(cma) == 1);
    const Int4 len = LengthCMSA(1, cma);
    if (len <= MinCols) return nullptr;
    // Each column's own score once; ContextBILD then reads the five it needs
    // from this table, with the values it would compute itself.
    std::vector<double> bild((size_t)len + 2, 0.0);
    double *table = nullptr;
    if (ssx->DMS != nullptr) {
        for (Int4 i = 1; i <= len; i++) bild[(size_t)i] = ssx->DMS->ColumnLLR(ssx->WtCnts[1][i]);
        table = bild.data();
    }
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(len, 4), Nildheap);
    for (Int4 i = 1; i <= len; i++) {
        const double key = ssx->ContextBILD(1, i, table, 0.2) * 1e-6 - NumberDeletionsCMSA(i, cma);
        insrtHeap(i, key, H.get());
    }
    std::vector<char> marked((size_t)len + 2, 0);
    for (Int4 k = len - MinCols; k > 0; k--) {
        const Int4 i = delminHeap(H.get());
        assert(i > 0);
        marked[(size_t)i] = 1;
    }
    std::vector<char> op = ColumnString(len, marked);
    return RemoveTheseColumnsCMSA(op.data(), cma);
}

//======================== Quality report ========================

void ColumnQualityCMSA(ssx_typ *ssx)
{
    cma_typ cma = ssx->CMA;
    assert(ssx->DMS != nullptr);
    if (ssx->dirty) ssx->CalcSMX();
    fprintf(stderr, "PerNatsCMSA = %g\n", SitesCMSA(cma)->gss.PerNats());
    const double nseq = ssx->TotalWt / 100.0;
    const bool first_aligned = SeqIsInCMSA(1, cma);
    const Int4 offset = (Int4)TrueDataCMSA(cma)->seqs[1]->offset;
    std::vector<std::pair<double, Int4>> conserved;   // (ColEntropy, position)
    double total = 0.0;
    Int4 ncols = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const Int4 len = LengthCMSA(t, cma);
        for (Int4 i = 1; i <= len; i++) {
            const double b = ssx->DMS->ColumnLLR(ssx->WtCnts[t][i]);
            Int4 inserted = 0;
            const Int4 nins = NumInsertsAtColCMSA(t, i, cma, &inserted);
            const Int4 ndel = NumDeletionsCMSA(t, i, cma);
            fprintf(stderr, "%d.%d: bild=%.1f nats (%.2f npws); RE=%.3f; ins=%d (%d) del=%d (%.1f%c).\n", t, i,
                    b, b / nseq, ssx->ColRelEntropy(t, i), nins, inserted, ndel,
                    100.0 * FractDeletionsCMSA(t, i, cma), '%');
            if (inserted > 0 || ndel > 10 || i == len) ssx->NDL->PutTransitions(stderr, t, i);
            if (first_aligned) {
                const Int4 pos = TruePosCMSA(1, t, i, cma) + offset;
                if (pos >= 1) conserved.emplace_back(ssx->ColEntropy(t, i), pos);
            }
            total += b;
            ncols++;
        }
        fprintf(stderr, "\n");
    }
    fprintf(stderr, "Total BILD score = %.2f (%.2f nats/column)\n", total, ncols > 0 ? total / ncols : 0.0);
    std::stable_sort(conserved.begin(), conserved.end(),
                     [](const std::pair<double, Int4> &a, const std::pair<double, Int4> &b) {
                         return a.first > b.first;
                     });
    printf("B=");
    for (size_t k = 0; k < conserved.size() && k < 50; k++) printf("%d,", conserved[k].second);
    printf("\n\n");
    print_error("To see more, remove exit from cma_vkr");
}

cma_typ ModifyColumnsCMSA(cma_typ, char, double, double, BooLean)
{
    print_error("ModifyColumnsCMSA() routine has problems! Exiting...");
}

cma_typ ExtendColumnsCMSA(cma_typ cma, char mode, double cutoff, double minFrq2Del)
{
    assert(minFrq2Del > 0.0 && minFrq2Del < 1.0);
    ModifyColumnsCMSA(cma, mode, cutoff, minFrq2Del, TRUE);
}

cma_typ ContractColumnsCMSA(cma_typ cma, char mode, double cutoff, double minFrq2Del)
{
    assert(minFrq2Del > 0.0 && minFrq2Del < 1.0);
    ModifyColumnsCMSA(cma, mode, cutoff, minFrq2Del, FALSE);
}

//======================== Column moves across insertions ========================
namespace {

// Weighted residue counts of every column as it stands (C), of the residue
// before it (Lf) and of the residue after it (Rt), codes 0..nA per column.
struct ShiftCounts {
    Int4 L, width;
    std::vector<UInt4> cnt;
    ShiftCounts(Int4 len, Int4 nA) : L(len), width(nA + 1), cnt((size_t)3 * (len + 2) * (nA + 1), 0) {}
    UInt4 *At(Int4 kind, Int4 i) { return &cnt[((size_t)kind * (L + 2) + i) * width]; }
};
enum { kCol = 0, kLeft = 1, kRight = 2 };

}  // namespace

cma_typ MvColumnsCMSA(ssx_typ *ssx, set_typ &S)
{
    cma_typ cma = ssx->CMA;
    assert(nBlksCMSA(cma) == 1);
    const Int4 lenX = LengthCMSA(1, cma);
    assert(lenX > 2);
    assert(ssx->DMS != nullptr);
    const Int4 L = lenX, N = NumSeqsCMSA(cma), nA = ssx->nAB;
    const double wf = ssx->TotalWt / 100.0;
    const double t = 0.002;
    st_type sites = SitesCMSA(cma);
    gss_typ &gss = sites->gss;

    ShiftCounts counts(L, nA);
    std::vector<Int4> nins((size_t)L + 2, 0);
    std::vector<set_typ> insset((size_t)L + 2, nullptr);
    struct SetsDeleter {
        std::vector<set_typ> *v;
        ~SetsDeleter()
        {
            for (set_typ s : *v)
                if (s != nullptr) NilSet(s);
        }
    } free_sets{&insset};
    std::vector<Int4> pos((size_t)L + 2, 0);   // true positions in one sequence
    std::vector<char> del((size_t)L + 2, 0);    // its deleted columns
    for (Int4 s = 1; s <= N; s++) {
        if (!SeqIsInCMSA(s, cma)) continue;   // a set-aside sequence takes no part
        const UInt4 w = (UInt4)ssx->Wt[s];
        const Int4 start = MinStartSites(1, s, sites);
        const unsigned char *fake = gss.FakeSeq(s)->S;
        e_type real = gss.TrueSeq(s);
        const Int4 n = real->n;
        for (Int4 i = 1; i <= L; i++) {
            const Int4 f = start + i - 1;
            del[(size_t)i] = gss.IsDeleted(s, (UInt4)f);
            pos[(size_t)i] = gss.TruePos(s, f);
            if (i < L && gss.Insertion(s, (UInt4)f) > 0) {
                if (insset[(size_t)i] == nullptr) {
                    insset[(size_t)i] = MakeSet(N + 5);
                    ClearSet(insset[(size_t)i]);
                }
                AddSet(s, insset[(size_t)i]);
                nins[(size_t)i]++;
            }
        }
        for (Int4 i = 1; i <= L; i++) {
            const Int4 p = pos[(size_t)i];
            const bool d = del[(size_t)i];
            Int4 R = 0;
            if (!d) {
                R = fake[start + i - 1];
                const Int4 RR = real->S[p];
                assert(R == RR);
            }
            counts.At(kCol, i)[R] += w;
            Int4 left = 0, right = 0;   // code 0 (X) at an end or next to a deletion
            if (!(p == 1 || (i > 1 && del[(size_t)i - 1]))) {
                const Int4 q = d ? p : p - 1;
                if (q >= 1) left = real->S[q];
            }
            if (!(p == n || (i < L && del[(size_t)i + 1]))) right = real->S[p + 1];
            counts.At(kLeft, i)[left] += w;
            counts.At(kRight, i)[right] += w;
        }
    }
    std::vector<double> C((size_t)L + 2), Lf((size_t)L + 2), Rt((size_t)L + 2);
    for (Int4 i = 1; i <= L; i++) {
        C[(size_t)i] = ssx->DMS->ColumnLLR(counts.At(kCol, i)) / wf;
        Lf[(size_t)i] = ssx->DMS->ColumnLLR(counts.At(kLeft, i)) / wf;
        Rt[(size_t)i] = ssx->DMS->ColumnLLR(counts.At(kRight, i)) / wf;
    }

    std::vector<char> moves((size_t)L + 3, '.');
    moves[0] = moves[(size_t)L + 1] = 'E';
    moves[(size_t)L + 2] = 0;
    S = MakeSet(N + 5);
    ClearSet(S);
    bool moved = false;
    double prev = 0.0;
    for (Int4 j = 1; j < L; j++) {
        const size_t J = (size_t)j;
        if (nins[J] == 0) {
            prev = 0.0;
            continue;
        }
        assert(insset[J] != nullptr);
        const double gR = Lf[J + 1] - C[J];
        const double vR = gR > t ? Lf[J + 1] : 0.0;
        const double gL = Rt[J] - C[J + 1];
        if (gL > t && Rt[J] - vR > t && Rt[J] > 0) {
            moves[J + 1] = 'L';
            UnionSet(S, insset[J]);
            prev = Rt[J];
            moved = true;
        } else if (vR > 0) {
            if (moves[J] == '.' || (moves[J] == 'L' && vR > prev)) {
                moves[J] = 'R';
                UnionSet(S, insset[J]);
                moved = true;
            }
        } else prev = 0.0;
    }
    return moved ? MoveColumnsCMSA(cma, moves.data()) : nullptr;
}

cma_typ MoveColumnsCMSA(cma_typ cma, char *moves)
{
    assert(nBlksCMSA(cma) == 1);
    st_type sites = SitesCMSA(cma);
    gss_typ &gss = sites->gss;
    Int4 len[3] = {0, LengthCMSA(1, cma), 0};
    cma_typ out = MakeCMSAFromSeqSet(1, len, TrueDataCMSA(cma), gss.GapOpen(), gss.GapExtend(),
                                     gss.PerNats(), 0, 0);
    gsq_typ plain;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        gsq_typ *form = gss.GetGSQ(n);
        if (!SeqIsInCMSA(n, cma)) {
            // A set-aside sequence stays unaligned and ungapped.
            if (form == nullptr) {
                gsq_typ *g = new gsq_typ;
                g->initialize(gss.TrueSeq(n));
                ReplaceCMSA(n, g, out);
            }
            continue;
        }
        if (form == nullptr) {   // an ungapped sequence moves through its ungapped form
            plain.Free();
            plain.initialize(gss.TrueSeq(n));
            form = &plain;
        }
        Int4 start[3] = {0, MinStartSites(1, n, sites), 0};
        gsq_typ *g = form->MvCols(moves, 1, len, start);
        ReplaceCMSA(n, g, out);
        AddSiteCMSA(1, n, start[1], out);
    }
    return out;
}
