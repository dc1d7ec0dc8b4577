// vkr_sticky.cpp - moving sets of sequences together: the set move of the
// refinement sampler and the leave-one-out placement scores that rank
// sequences by how well they fit their block.
//
// Sections: the set move; leave-one-out placement scores.
#include <math.h>

#include <cmath>
#include <memory>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "refine/vkr_typ.h"

// ================================================================ the set move

Int4 vkr_typ::SampleTogether(set_typ Set, double temperature, double &llr, dh_type dH)
{
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    const Int4 NN = NumSeqsCMSA(CMA);
    const Int4 nblks = nBlksCMSA(CMA);
    llr = CurrentLLR(temperature);

    // Former block starts of the members, kept until each is put back.
    using Starts = std::unique_ptr<Int4, void (*)(Int4 *)>;
    std::vector<Starts> oldpos;
    oldpos.reserve((size_t)NN + 1);
    for (Int4 sq = 0; sq <= NN; sq++) oldpos.emplace_back(nullptr, [](Int4 *p) { FreeZ(p); });
    const Int4 last = Set->N - 1 < NN ? Set->N - 1 : NN;
    for (Int4 sq = 1; sq <= last; sq++) {
        if (!MemberSet(sq, Set)) continue;
        oldpos[(size_t)sq].reset(SSX->RemoveFromAlign(sq));
        assert(oldpos[sq] != 0);
    }
    if (SSX->dirty) SSX->CalcSMX();

    gss_typ &gss = SitesCMSA(CMA)->gss;
    std::vector<Int4> newpos((size_t)nblks + 3, 0);
    for (Int4 sq; (sq = delminHeap(dH)) != 0;) {
        assert(sq <= NN);
        assert(MemberSet(sq,Set));
        DeleteSet(sq, Set);
        Int4 *old = oldpos[(size_t)sq].get();
        gsq_typ *g = TraceGsq(gss.TrueSeq(sq), temperature, newpos.data());
        if (SamePlace(sq, *g, newpos.data(), old)) {
            SSX->AddToAlign(sq, old);
            delete g;
        } else {
            delete SwapGsqCMSA(sq, g, CMA, TRUE);
            SSX->AddToAlign(sq, newpos.data());
        }
        oldpos[(size_t)sq].reset();
    }
    assert(CardSet(Set) == 0);
    if (SSX->dirty) SSX->CalcSMX();
    llr = CurrentLLR(temperature);
    return 1;
}

// ================================================================ leave-one-out placement scores

double log_likelihood_fmodel(unsigned char *seq, Int4 len, double **P)
{
    double L = 0.0;
    for (Int4 i = len; i >= 0; i--)
        if (P[i] != nullptr) L += log10(P[i][seq[i]]);
    assert(std::isfinite(L));
    return L;
}

double GetProbCMSA_X(Int4 t, Int4 n, cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    if (t < 1 || t > S->ntyp || n < 1 || n > S->gss.NumSeq()) print_error("GetProbCMSA( ) input error");
    // A sequence without a site of t has no residues to score.
    if (S->nsites[t][n] < 1) print_error("GetProbCMSA( ) input error");
    if (S->nsites[t][n] > 1) SortPosListSites(S->site_list[t][n]);
    const Int4 s = (Int4)S->site_list[t][n][1];
    unsigned char *seq = DataCMSA(cma)->seqs[n]->S;
    mdl_typ *mdl = cma->mdl;
    mdl->RmSiteCounts(t, seq, s);
    fm_type M = mdl->fmodel[t];
    if (M->changed) UpdateFModel(M);
    const double prob = log_likelihood_fmodel(seq + s, M->end - M->start, M->likelihood + M->start);
    mdl->AddSiteCounts(t, seq, s);
    assert(std::isfinite(prob));
    return prob;
}

double GetTotalProbCMSA_X(Int4 n, cma_typ cma)
{
    assert(n > 0 && n <= ((((((cma))->sites)->gss.TrueSqSet()))->nent));
    assert(SeqIsInCMSA(n,cma));
    double prob = 0.0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) prob += GetProbCMSA_X(t, n, cma);
    return prob;
}
