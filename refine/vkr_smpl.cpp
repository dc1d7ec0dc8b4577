// vkr_smpl.cpp - single-sequence moves of the refinement sampler and its
// annealing driver.
//
// Sections: acceptance; one sequence; one sweep; annealing.
#include <math.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libzel/random.h"
#include "refine/vkr_typ.h"

// ================================================================ acceptance

Int4 vkr_typ::SampleTransition(double new_llr, double old_llr, double temperature)
{
    // At zero or below, only a strict improvement is accepted.
    if (temperature <= 0) return new_llr > old_llr ? 1 : 0;
    // Example: 300 K gives temp 1 and 10 K gives 30. The assert confines temperature to at most
    // 600.
    const double temp = 300.0 / temperature;
    assert(temp >= 0.5);
    if (temp < 30) return new_llr > old_llr ? 1 : 0;   // above 10 K: greedy
    const double d = new_llr - old_llr;
    // A difference of 20 or more either way is decided without drawing a number.
    if (d >= 20) return 1;
    if (-d >= 20) return 0;
    // x = e^(|d|·temp). A gain is accepted when r ≥ 1/(x + 1), and a loss only when r ≤ 1/(x + 1).
    // Example: temp 30 and d = 1 make x = e^30, so a gain is almost always taken and a loss almost
    // never.
    const double x = pow(exp(fabs(d)), temp);
    const double r = (double)Random() / 2147483647.0;
    if (d > 0) return r * (x + 1) >= 1 ? 1 : 0;
    return r * (x + 1) <= 1 ? 1 : 0;
}

// ================================================================ one sequence

Int4 vkr_typ::SampleSingle(Int4 sq, double temperature, double &llr)
{
    // Sequence sq is taken out and retraced. Staying in place costs no LLR. Otherwise the new form
    // goes in, and SampleTransition decides whether it stays. A rejected move reinstalls the old
    // form and old positions, and llr keeps its pre-move value.
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    // llr is set before the move, so a rejection reports the starting value.
    llr = CurrentLLR(temperature);
    assert(SeqIsInCMSA(sq,CMA));
    std::unique_ptr<Int4, void (*)(Int4 *)> oldpos(SSX->RemoveFromAlign(sq),
                                                   [](Int4 *p) { FreeZ(p); });
    // The matrices are recomputed without sq, so it is traced against the profile of the others.
    if (SSX->dirty) SSX->CalcSMX(temperature);
    Int4 newpos[4] = {0, 0, 0, 0};
    gss_typ &gss = SitesCMSA(CMA)->gss;
    gsq_typ *g = TraceGsq(gss.TrueSeq(sq), temperature, newpos);
    if (SamePlace(sq, *g, newpos, oldpos.get())) {
        SSX->AddToAlign(sq, oldpos.get());
        delete g;
        return 0;
    }
    gsq_typ *ogsq = SwapGsqCMSA(sq, g, CMA, TRUE);
    SSX->AddToAlign(sq, newpos);
    const double new_llr = CurrentLLR(temperature);
    if (SampleTransition(new_llr, llr, temperature)) {
        delete ogsq;
        llr = new_llr;
        return 1;
    }
    // The new placement comes out before the old form and positions go back.
    SSX->RmFromAlign(sq);
    // A sequence that had no gapped form goes back to its ungapped state.
    ReplaceCMSA(sq, ogsq, CMA);
    SSX->AddToAlign(sq, oldpos.get());
    return 0;
}

// ================================================================ one sweep

double vkr_typ::VolkarSingles(char mode, double temperature)
{
    (void)mode;
    // Each aligned sequence is visited once in random order, from a heap keyed by Random. The best
    // state is saved whenever it improves, and RestoreBest leaves that state in place. mode is not
    // used.
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    // Pseudocounts are set before the first LLR is taken.
    SetPseudoCMSA(CMA);
    double best = CurrentLLR(temperature);
    SaveBestCMSA(CMA);
    const Int4 N = NumSeqsCMSA(CMA);
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 3), Nildheap);
    for (Int4 sq = 1; sq <= N; sq++)
        if (SeqIsInCMSA(sq, CMA)) insrtHeap(sq, (keytyp)Random(), H.get());
    for (Int4 sq; (sq = delminHeap(H.get())) != 0;) {
        double llr;
        if (SampleSingle(sq, temperature, llr) == 1 && llr > best) {
            best = llr;
            SaveBestCMSA(CMA);
        }
    }
    H.reset();
    RestoreBest();
    return best;
}

// ================================================================ annealing

cma_typ vkr_typ::SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp, double end_temp,
                            double step)
{
    // The start time is needed for the elapsed time in the report.
    const time_t time1 = time(nullptr);
    cma_typ CMA = Alignment();
    if (kind != 0) print_error("vkr_typ::SampleSeqs( ): cluster sampling is not available");
    double best = VKR_NO_LLR;
    // A rising schedule runs a single sweep at start_temp.
    if (end_temp > start_temp) {
        const double llr = VolkarSingles(mode, start_temp);
        if (llr > VKR_NO_LLR) {
            best = llr;
            SaveBestCMSA(CMA);
        }
    } else {
        // Each sweep with a gain lowers T by step, never below 0. A sweep without gain stops the
        // loop when T is already at or below end_temp. Otherwise T jumps to end_temp - step,
        // floored at 0. MaxIter caps the sweeps.
        double T = start_temp;
        for (Int4 iter = 0;;) {
            const double llr = VolkarSingles(mode, T);
            iter++;
            if (llr > best) {
                best = llr;
                SaveBestCMSA(CMA);
                T = std::max(0.0, T - step);
            } else if (T <= end_temp) break;
            else T = std::max(0.0, end_temp - step);   // no gain above the end: jump below it
            if (iter >= MaxIter) break;
        }
    }
    RestoreBest();
    if (fp != nullptr) {
        const Int4 secs = (Int4)difftime(time(nullptr), time1);
        fprintf(fp, "   Sample Seqs (%d cols): LLR = %.2f. %d secs (%0.2f mins)(%.1f..%.1f K)\n",
                NumColumnsCMSA(CMA), best, secs, (double)secs / 60.0, start_temp, end_temp);
        fflush(fp);
    }
    return Alignment();
}

cma_typ vkr_typ::SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp)
{
    // The defaults cool to 0 K in steps of 30.
    return SampleSeqs(mode, kind, fp, start_temp, 0.0, 30.0);
}
