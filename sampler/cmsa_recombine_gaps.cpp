// cmsa_recombine_gaps.cpp - recombination of gapped alignments with working
// sets of their own.
//
// Sections: Crossover points; Recombination; Building a configuration.
#include "sampler/cmsa_recombine_gaps.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "alignment/cmsa_map_variants.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "libgsq/gsq_typ.h"
#include "sampler/cmsa_recombine.h"
#include "scoring/align_smx.h"
#include "scoring/smatrix.h"

//======================== Crossover points ========================

// Site ends of sequence n on true positions (see CountConflictsCMSA);
// nsites the number of its sites.
static void TrueSeqEnds(Int4 n, cma_typ cma, Int4 *nsites, std::vector<Int4> &st, std::vector<Int4> &en)
{
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    const Int4 B = S->ntyp;
    // The vector gets two more slots than the sequence has sites, so pos[1..nsites] from PosSites
    // fit.
    std::vector<Int4> pos(static_cast<size_t>(S->site_order[n]->n) + 2, 0);
    *nsites = PosSites(n, pos.data(), S);
    // When the site count is not the block count, st and en are left as they were, possibly from
    // the previous sequence; the caller's assertion stops on this case.
    if (*nsites != B) return;
    st.assign(static_cast<size_t>(B) + 2, 0);
    en.assign(static_cast<size_t>(B) + 2, 0);
    for (Int4 b = 1; b <= B; b++) {
        // en is shifted up one, so en[b] is the true end of block b - 1. For example, a block at
        // gapped position 20 of length 3 gives st[b] = TruePos(20) and en[b+1] = TruePos(22).
        st[b] = gss.TruePos(n, pos[b]);
        en[b + 1] = gss.TruePos(n, pos[b] + S->len_elem[b] - 1);
    }
    // The sentinels give st[B+1] as one past the last gapped position and en[1] as one before
    // gapped position 1. This lets conflicts before the first block and after the last block be
    // counted like inner ones.
    st[B + 1] = gss.TruePos(n, S->len_seq[n]) + 1;
    en[1] = gss.TruePos(n, 1) - 1;
}

Int4 GCrossPtsCMSA(cma_typ cma1, cma_typ cma2, Int4 *start1, Int4 *start2)
{
    const Int4 ntyp1 = nBlksCMSA(cma1), ntyp2 = nBlksCMSA(cma2);
    const Int4 N = SitesCMSA(cma1)->nseq;
    // Conflict tallies for each (block of cma1, block of cma2) pair, with border rows and columns,
    // summed over every sequence.
    std::vector<Int4> conflicts(static_cast<size_t>(ntyp1 + 2) * (ntyp2 + 2), 0);
    std::vector<Int4> st1, en1, st2, en2;
    for (Int4 n = 1; n <= N; n++) {
        Int4 n1, n2;
        TrueSeqEnds(n, cma1, &n1, st1, en1);
        assert(n1 == ntyp1);
        TrueSeqEnds(n, cma2, &n2, st2, en2);
        assert(n2 == ntyp2);
        CountConflictsCMSA(st1, en1, st2, en2, ntyp1, ntyp2, conflicts);
    }
    std::vector<Int4> m, g;
    // With N = 50 sequences, a pair with 5 conflicts (0.10) is a point and one with 6 (0.12) is
    // not. m and g are read from index 1.
    const Int4 np = ListPointsCMSA(
        conflicts, ntyp1, ntyp2, [N](Int4 c) { return static_cast<double>(c) / N <= 0.1; }, m, g);
    fprintf(stderr, "%d crossover points...\n", np);
    fprintf(stderr, "cross1: ");
    for (Int4 i = 1; i <= np; i++) fprintf(stderr, "%2d ", m[i]);
    fprintf(stderr, "\ncross2: ");
    for (Int4 i = 1; i <= np; i++) fprintf(stderr, "%2d ", g[i]);
    fprintf(stderr, "\n\n");
    return gaps_blks4cross_cmsa(np, start1, start2, m.data(), g.data());
}

Int4 gaps_blks4cross_cmsa(Int4 npoints, Int4 *start1, Int4 *start2, Int4 *m, Int4 *g)
{
    const Int4 K = blks4cross_cmsa(npoints, start1, start2, m, g, "gaps_blks4cross_cmsa");
    printf("ncross = %d\n\naln1: ", K);
    for (Int4 k = 1; k <= K; k++) printf("%2d ", start1[k]);
    printf("\naln2: ");
    for (Int4 k = 1; k <= K; k++) printf("%2d ", start2[k]);
    printf("\n\n");
    return K;
}

//======================== Recombination ========================

// TRUE when config differs from the first alignment's own configuration and,
// after that, from the second's; each entry compared is written to the
// standard error up to and including the first difference.
static bool TrueMixture(const std::vector<Int4> &config)
{
    // config[0] is the block count. A positive entry names a block of cma1 and a negative one a
    // block of cma2. For example, {2, 1, -2} differs from the first parent at i = 2 and from the
    // second at i = 1, so it is a mixture.
    const Int4 k = config[0];
    bool differs = false;
    for (Int4 i = 1; i <= k && !differs; i++) {
        fprintf(stderr, "A: bconfig[%d] = %d\n", i, config[i]);
        differs = config[i] != i;
    }
    if (!differs) return false;
    differs = false;
    for (Int4 i = 1; i <= k && !differs; i++) {
        fprintf(stderr, "B: bconfig[%d] = %d\n", i, -config[i]);
        differs = -config[i] != i;
    }
    return differs;
}

cma_typ GRecombineCMSA(cma_typ cma1, cma_typ cma2)
{
    const Int4 B1 = nBlksCMSA(cma1), B2 = nBlksCMSA(cma2);
    // start1 and start2 must hold K + 1 entries. K cannot exceed B1 + B2, so the extra slots cover
    // the sentinel written below.
    std::vector<Int4> start1(static_cast<size_t>(B1 + B2) + 5, 0), start2(start1.size(), 0);
    const Int4 K = GCrossPtsCMSA(cma1, cma2, start1.data(), start2.data());
    if (!SegmentsFitCMSA("GRecombineCMSA", K)) return nullptr;
    // The +0.1 keeps rounding in pow from truncating 2^K to one less.
    fprintf(stderr, "%d recombinants: \n", static_cast<Int4>(pow(2.0, K) + 0.1));
    if (K < 1) return nullptr;   // the one configuration is empty
    // These sentinels make segment K end at each parent's last block.
    start1[K + 1] = B1 + 1;
    start2[K + 1] = B2 + 1;
    double best;
    std::vector<Int4> bconfig = BestRecombinantCMSA(
        K, start1.data(), start2.data(),
        [cma1, cma2](Int4 *c) { return TrueRelMapOtherModelsCMSA(cma1, cma2, c); }, &best);
    // Only a configuration with a positive score, at least one block, and a mix of both parents is
    // built.
    if (best > 0.0 && bconfig[0] >= 1 && TrueMixture(bconfig))
        return RecombineGapsCMSA(cma1, cma2, bconfig.data());
    return nullptr;
}

//======================== Building a configuration ========================
cma_typ RecombineGapsCMSA(cma_typ cma1, cma_typ cma2, Int4 *config)
{
    // Both parents must be over true sequence sets of the same size.
    assert(((((((cma1))->sites)->gss.TrueSqSet()))->nent)==((((((cma2))->sites)->gss.TrueSqSet()))->nent));
    gss_typ &gss = SitesCMSA(cma1)->gss;
    ss_type data = TrueDataCMSA(cma1);
    const Int4 k = config[0];
    std::vector<Int4> len(static_cast<size_t>(k) + 2, 0);
    std::vector<smatrix_type *> smx(static_cast<size_t>(k) + 2, nullptr);
    for (Int4 i = 1; i <= k; i++) {
        // The sign of the entry picks the parent, and its absolute value picks the block model.
        fm_type M = config[i] > 0 ? cma1->mdl->Model(config[i]) : cma2->mdl->Model(-config[i]);
        len[i] = M->length;
        smx[i] = GetSMatrixFModel(gss.PerNats(), M);
    }
    // The new alignment has k blocks of the chosen widths. It is built over cma1's true data with
    // cma1's gap penalties, scale and flanks.
    cma_typ cma = MakeCMSAFromSeqSet(k, len.data(), data, gss.GapOpen(), gss.GapExtend(), gss.PerNats(),
                                     gss.LeftFlank(), gss.RightFlank());
    std::vector<Int4> pos(static_cast<size_t>(k) + 2, 0);
    for (Int4 n = 1; n <= data->nent; n++) {
        e_type E = data->seqs[n];
        Int4 start = 0;
        // Aligns sequence n with gaps against the chain of block matrices. It yields an operation
        // string and, in start, where the alignment begins.
        char *op = TrimmedGapAlnSMatrix(gss.GapOpen(), gss.GapExtend(), E->n, E->S, k, smx.data(), nullptr,
                                        &start);
        gsq_typ *g = new gsq_typ;
        // Builds the gapped form from the operation string. pos[1..k] receives the start of each
        // block in that gapped form, and these starts become the sites below.
        g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, static_cast<Int4>(strlen(op)), start, E,
                             pos.data());
        FreeZ(op);
        // The gapped sequence must replace sequence n before the sites are added, because the
        // sites refer to its positions.
        ReplaceCMSA(n, g, cma);
        for (Int4 t = 1; t <= k; t++) AddSiteCMSA(t, n, pos[t], cma);
    }
    // The matrices are freed only after every sequence has been aligned with them.
    for (Int4 i = 1; i <= k; i++) NilSMatrix(smx[i]);
    return cma;
}
