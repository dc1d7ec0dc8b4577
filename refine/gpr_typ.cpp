// gpr_typ.cpp - the stage procedures of the refinement and run_volkar.
//
// Sections: Mode strings; Common steps; Purge, sticky and single sampling;
// Column moves; Column addition and removal; Stage table and run_volkar.
#include "refine/gpr_typ.h"

#include <cassert>
#include <cctype>
#include <cstring>

#include "formats/cmsa_put.h"
#include "libzel/afnio.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "libzel/seqset.h"
#include "refine/cma_cols.h"

//======================== Mode strings ========================
// A mode string starts with a blank; fraction i (1-based) belongs to letter i.
struct gpr_modes {
    // The mode letters, led by a blank so that letter i sits at index i.
    const char *modes;
    // Fraction i goes with mode letter i; f[0] stands for the leading blank and is 0 in every
    // table here. StickyPass copies all 18 entries, so every table has this size.
    double f[18];
};

namespace {
const gpr_modes FirstPurgeModes = {" RX", {0, 0.15, 0.2}};
// Indexed by stage in DoStickySampling, so stage must be 0..4; the rows differ mainly in the
// fractions of R, P and W.
const gpr_modes StickyModes[5] = {
    {" RTNPXDVSW", {0, 0.15, 0.1, 0.1, 0.45, 0.15, 0.08, 0.05, 0.1, 0.15}},
    {" RTNPXDVSW", {0, 0.15, 0.1, 0.1, 0.3, 0.15, 0.08, 0.05, 0.08, 0.15}},
    {" RTNPXDVSW", {0, 0.1, 0.1, 0.1, 0.2, 0.1, 0.08, 0.05, 0.07, 0.15}},
    {" RTNPXDVSW", {0, 0.05, 0.1, 0.1, 0.15, 0.1, 0.08, 0.05, 0.06, 0.15}},
    {" RTNPXDVSW", {0, 0.01, 0.1, 0.1, 0.1, 0.1, 0.08, 0.05, 0.05, 0.05}},
};
const gpr_modes SingleModes = {" RO", {0, 0.01, 0.01}};
const gpr_modes MoveModes = {" RTNXVS", {0, 0.12, 0.1, 0.1, 0.1, 0.1, 0.1}};
// R appears twice, at positions 1 and 6, and each occurrence has its own fraction (0.2 both
// times).
const gpr_modes AddRmModes01 = {" RTNPXRVCDSW",
                                {0, 0.2, 0.1, 0.1, 0.3, 0.15, 0.2, 0.2, 0.2, 0.08, 0.15, 0.2}};
const gpr_modes AddRmModes2 = {" RXTSDNRV", {0, 0.15, 0.1, 0.1, 0.1, 0.08, 0.1, 0.1, 0.15}};
const gpr_modes AddRmModes34 = {" RXVSWT", {0, 0.1, 0.15, 0.15, 0.1, 0.15, 0.05}};
const gpr_modes AddModes = {" RXSTWN", {0, 0.1, 0.1, 0.2, 0.1, 0.08, 0.1}};

// Stages 0 and 1 share one table and stage 2 has its own; any stage above 2 gets the 3/4 table, so
// stage 3 and stage 4 both get AddRmModes34.
const gpr_modes &AddRmModes(Int4 stage)
{
    if (stage <= 1) return AddRmModes01;
    return stage == 2 ? AddRmModes2 : AddRmModes34;
}

// One sticky pass of v with the modes m; the sampler takes writable copies.
cma_typ StickyPass(vkr_typ *v, FILE *log, Int4 count, const gpr_modes &m, double temperature,
                   char order)
{
    // Twenty bytes hold the longest mode string here (12 characters with the blank) plus its
    // terminator; snprintf would truncate a longer one and still terminate it.
    char modes[20];
    double f[18];
    snprintf(modes, sizeof modes, "%s", m.modes);
    memcpy(f, m.f, sizeof f);
    return v->SampleStickyTogether(log, count, modes, f, temperature, order);
}

// The model's LLR with its matrices up to date.
double ScoreLLR(vkr_typ *v)
{
    if (v->SSX->dirty) v->SSX->CalcSMX();
    return v->SSX->MapLLR('M', nullptr);
}

// Puts back the saved best configuration and recounts the model.
void RestoreGPR(vkr_typ *v)
{
    // Order matters: the alignment is put back first, then the counts are recounted from it, then
    // the indel model is set up again from the weights.
    RestoreBestCMSA(v->SSX->CMA);
    v->SSX->RecountCnts();
    v->SSX->NDL->InitIndels(v->SSX->Wt);
}

// Whole seconds, narrowed to Int4; only differences of two calls are printed.
Int4 Now() { return static_cast<Int4>(::time(nullptr)); }
}   // namespace

//======================== Common steps ========================
void NilSamplerGPR(vkr_typ *v)
{
    // A null sampler is accepted, so callers can drop a sampler that may not exist.
    if (v == nullptr) return;
    v->Free();
    delete v;
}

// Built with this record's stage settings (gap values io, do_, ie, de, mixture letter dmp, prior
// weight); the prior weight is also set on the indel model after init. twin may be null.
vkr_typ *gpr_typ::NewSampler(cma_typ cma, ssx_typ *twin)
{
    vkr_typ *v = new vkr_typ;
    v->init(io, do_, ie, de, cma, dmp, prior_wt, twin);
    v->SSX->NDL->SetPriorWt(prior_wt);
    return v;
}

// The old sampler is freed first, so the record holds at most one sampler of its own.
void gpr_typ::MkSampler(cma_typ cma, ssx_typ *twin)
{
    NilSamplerGPR(sampler);
    sampler = nullptr;
    sampler = NewSampler(cma, twin);
}

// TryProposal renames each proposal's sequence set to this buffer.
void gpr_typ::ResetNameBuf() { name_buf = std::string(name) + "_vkr_tmp"; }

void gpr_typ::DumpCurrent(cma_typ cma)
{
    // For example, name "abc", id 3, code 'm', round 2 and stage 1 give "abc3m2_vkr1", written as
    // "abc3m2_vkr1.cma"; the buffer is then set back to the temporary name.
    name_buf = std::string(name) + std::to_string(id) + code + std::to_string(round) + "_vkr" +
               std::to_string(stage);
    ReNameSeqSet(name_buf.c_str(), TrueDataCMSA(cma));
    FILE *fp = OpenFileSuffix(name_buf.c_str(), ".cma", "w");
    PutCMSA(fp, cma);
    fclose(fp);
    ResetNameBuf();
}

void gpr_typ::Dump(cma_typ cma)
{
    if (dump) DumpCurrent(cma);
}

void gpr_typ::TimingLine(FILE *log)
{
    // Minutes since the procedure stored its start in time.
    fprintf(log, " (%0.2f mins)\n", static_cast<double>(Now() - time) / 60.0);
    fflush(log);
}

//======================== Purge, sticky and single sampling ========================
Int4 gpr_typ::DoPurgeSampling(FILE *log, cma_typ &cma)
{
    time = Now();
    MkSampler(cma, nullptr);
    sampler->MaxIter = 3;
    Int4 count = 0, passes = 1;
    double T = 0.0;
    // Stage 0 first runs one sticky pass with FirstPurgeModes; the assertion requires it to return
    // the same alignment object, so cma stays valid. Only a rise in LLR counts as a change.
    if (stage == 0) {
        double old_llr = ScoreLLR(sampler);
        cma_typ r = StickyPass(sampler, log, sticky, FirstPurgeModes, temperature, order);
        assert(r == cma);
        double new_llr = ScoreLLR(sampler);
        if (new_llr > old_llr) {
            code = 's';
            count = 1;
            Dump(cma);
        }
        T = 150.0;
    } else if (stage == 1) {
        passes = 2;
        T = 75.0;
    }
    double diff = 1.0;
    // T drops to 0 after the first pass. A pass that SampleByLayers declines leaves diff alone and
    // moves on to the next pass; a pass that fails to raise the LLR ends the loop. Stage 1
    // example: pass 1 runs at 75 and, if it gains, pass 2 runs at 0.
    for (Int4 pass = 1; pass <= passes && diff > 0.0; pass++, T = 0.0) {
        Int4 start = Now();
        double old_llr = 0.0, new_llr = 0.0;
        if (!sampler->SampleByLayers(50, T, old_llr, new_llr, stage)) continue;
        cma = sampler->SSX->CMA;
        Int4 secs = Now() - start;
        if (log) {
            fprintf(log, "   SamplePurged (%d)(%d cols): LLR = %.2f (%.2f);", 50, NumColumnsCMSA(cma),
                    new_llr, new_llr - old_llr);
            // TotalWt is in hundredths of a sequence; 250 prints as 2.5.
            double wt = static_cast<double>(sampler->SSX->TotalWt) / 100.0;
            if (secs > 59) fprintf(log, " %.2f WtSq (%0.2f mins)(%.1f K)\n", wt, secs / 60.0, T);
            else fprintf(log, " %.1f wt.sq. (%d secs)(%.1f K)\n", wt, secs, T);
        }
        diff = new_llr - old_llr;
        // Written as a negation so that a NaN LLR also stops the loop.
        if (!(new_llr > old_llr)) break;
        count++;
        code = 'p';
        Dump(cma);
    }
    NilSamplerGPR(sampler);
    sampler = nullptr;
    if (log) {
        fprintf(log, "   time (DoPurgeSampling): %d secs", Now() - time);
        TimingLine(log);
    }
    return count;
}

// round is set to 1 so the dump name shows round 1. The result is dumped with code 's' after every
// pass, whether or not the LLR changed.
cma_typ gpr_typ::OnePass(FILE *log, cma_typ &cma, const gpr_modes *modes, Int4 max_iter,
                         const char *label)
{
    time = Now();
    round = 1;
    MkSampler(cma, nullptr);
    sampler->MaxIter = max_iter;
    cma = StickyPass(sampler, log, sticky, *modes, temperature, order);
    NilSamplerGPR(sampler);
    sampler = nullptr;
    code = 's';
    Dump(cma);
    if (log) {
        fprintf(log, "   %s: %d secs", label, Now() - time);
        TimingLine(log);
    }
    return cma;
}

cma_typ gpr_typ::DoStickySampling(FILE *log, cma_typ &cma)
{
    return OnePass(log, cma, &StickyModes[stage], 3, "StickySample");
}

cma_typ gpr_typ::DoSingleSampling(FILE *log, cma_typ &cma)
{
    return OnePass(log, cma, &SingleModes, 1, "SingleSample");
}

// The proposal in the reference is dropped with the record's sampler.
void gpr_typ::DropProposal(cma_typ &cma)
{
    // Both go together: the record's sampler is built on the proposal in cma.
    NilSamplerGPR(sampler);
    sampler = nullptr;
    if (cma != nullptr) NilCMSA(cma);
    cma = nullptr;
}

// The proposal in the reference becomes the base, with a new base sampler
// whose twin is twin; the reference is left empty.
void gpr_typ::KeepProposal(cma_typ &cma, cma_typ &base, vkr_typ *&baseS, ssx_typ *twin)
{
    // The old base sampler and base alignment are released before base takes the proposal; the new
    // sampler is built on the new base.
    NilSamplerGPR(baseS);
    NilCMSA(base);
    base = cma;
    cma = nullptr;
    baseS = NewSampler(base, twin);
}

// End of a procedure: the samplers and any proposal go, the base is put
// into the reference.
void gpr_typ::Finish(cma_typ &cma, cma_typ base, vkr_typ *baseS)
{
    // The proposal is dropped before base is handed over, so the reference ends up holding only
    // the base.
    NilSamplerGPR(baseS);
    DropProposal(cma);
    cma = base;
}

// A record sampler on the proposal (twin: the base model), named after the
// name buffer, saved as best and sampled with modes, then restored; the
// reference takes its alignment. old_llr is its LLR before sampling and the
// LLR after is returned; sampled receives what the pass returned.
double gpr_typ::TryProposal(FILE *log, cma_typ &cma, ssx_typ *base_model, const gpr_modes *modes,
                            double &old_llr, cma_typ &sampled)
{
    // The sampler is twinned with the base model. SaveBestCMSA runs before scoring, so old_llr is
    // measured on the saved configuration that RestoreGPR later puts back after the pass.
    MkSampler(cma, base_model);
    ReNameSeqSet(name_buf.c_str(), TrueDataCMSA(cma));
    sampler->MaxIter = 2;
    SaveBestCMSA(cma);
    old_llr = ScoreLLR(sampler);
    sampled = StickyPass(sampler, log, sticky, *modes, temperature,
                         order);
    RestoreGPR(sampler);
    // After restoring, the reference must take the sampler's current alignment.
    cma = sampler->SSX->CMA;
    return ScoreLLR(sampler);
}

//======================== Column moves ========================
char gpr_typ::DoMvColumns(FILE *log, cma_typ &cma, Int4 rnd)
{
    // base takes over the reference and cma is cleared, so the first DropProposal in the loop
    // cannot free the base.
    time = Now();
    round = 0;
    ResetNameBuf();
    cma_typ base = cma;
    cma = nullptr;
    SaveBestCMSA(base);
    vkr_typ *baseS = NewSampler(base, nullptr);
    // Moves are made only on a single-block alignment.
    assert(nBlksCMSA(base) == 1);
    double best = ScoreLLR(baseS);
    char kept = 0;
    const Int4 N = NumSeqsCMSA(base);
    while (true) {
        set_typ S = nullptr;
        // A null proposal means no move is left; S is still released.
        cma_typ prop = MvColumnsCMSA(baseS->SSX, S);
        if (prop == nullptr) {
            NilSet(S);
            break;
        }
        round++;
        assert(prop != cma);
        DropProposal(cma);
        cma = prop;
        MkSampler(cma, baseS->SSX);
        sampler->MaxIter = 3;
        double fraction = static_cast<double>(CardSet(S)) / static_cast<double>(N);
        double trial = ScoreLLR(sampler);
        if (trial > best) SaveBestCMSA(cma);
        // A small set is sampled on its own: for example, 4 of 50 sequences (0.08) are sampled
        // together in an order given by random heap keys. A larger set gets a full sticky pass
        // with MoveModes.
        if (fraction < 0.1) {
            dh_type H = mkdheap(N + 5, 4);
            for (Int4 sq = 1; sq <= N; sq++)
                if (MemberSet(sq, S)) insrtHeap(sq, static_cast<keytyp>(Random()), H);
            double llr = trial;
            sampler->SampleTogether(S, temperature, llr, H);
            Nildheap(H);
            if (llr > trial) SaveBestCMSA(cma);
        } else {
            cma = StickyPass(sampler, log, sticky, MoveModes, temperature, order);
        }
        RestoreGPR(sampler);
        cma = sampler->SSX->CMA;
        double new_llr = ScoreLLR(sampler);
        NilSet(S);
        // Proposals are kept only while each one beats the best LLR so far; the first one that
        // does not ends the loop, so cycles counts every proposal tried.
        if (new_llr > best) {
            SaveBestCMSA(cma);
            KeepProposal(cma, base, baseS, nullptr);
            kept = 1;
            best = new_llr;
        } else {
            DropProposal(cma);
            break;
        }
    }
    // round held the cycle count; it is set back to rnd so the dump name uses the caller's round.
    const Int4 cycles = round;
    round = rnd;
    if (kept) {
        code = 'm';
        Dump(base);
    }
    if (log) {
        fprintf(log, " %c MvColumns: %d cycles %d secs", kept ? 'o' : ' ', cycles, Now() - time);
        TimingLine(log);
    }
    Finish(cma, base, baseS);
    return kept;
}

//======================== Column addition and removal ========================
Int4 gpr_typ::DoAddRmColumns(FILE *log, cma_typ &cma, Int4 passes)
{
    // Each round runs an adding phase and then a removing phase; the rounds stop after passes
    // rounds, or earlier once a round keeps nothing.
    round = 0;
    ResetNameBuf();
    cma_typ base = cma;
    cma = nullptr;
    SaveBestCMSA(base);
    vkr_typ *baseS = NewSampler(base, nullptr);
    round = 1;
    Int4 count = 0;
    const gpr_modes &modes = AddRmModes(stage);
    while (round <= passes) {
        bool changed = false;
        for (Int4 phase = 0; phase < 2; phase++) {
            const bool adding = phase == 0;
            time = Now();
            const Int4 before = NumColumnsCMSA(base);
            Int4 kept = 0;
            while (true) {
                cma_typ prop = adding ? baseS->AddColumns(bild_add, 1, nullptr, frq_add, 0)
                                      : baseS->RmColumns(bild_rm, 1, frq_rm);
                // AddOp is released after every call, whether or not a proposal came back.
                FreeZ(baseS->AddOp);
                baseS->AddOp = nullptr;
                if (prop == nullptr) break;
                if (cma != nullptr) NilCMSA(cma);
                cma = prop;
                // After three kept additions, the next proposal stays in cma unexamined, and
                // Finish drops it.
                if (adding && kept >= 3) break;   // left in the reference unexamined
                double old_llr;
                cma_typ r;
                // The comparison is the proposal's LLR after sampling against its own LLR before
                // sampling, not against the base.
                const double new_llr = TryProposal(log, cma, baseS->SSX, &modes, old_llr, r);
                if (log) {
                    fflush(log);
                    if (new_llr > old_llr)
                        fprintf(log, "    columns: %d --> %d; LLR: %.2f --> %.2f\n",
                                NumColumnsCMSA(base), NumColumnsCMSA(cma), old_llr, new_llr);
                }
                if (new_llr > old_llr) {
                    count++;
                    kept++;
                    KeepProposal(cma, base, baseS, sampler->SSX);
                    // A null result from the pass ends this phase even after a kept proposal.
                    if (r == nullptr) break;
                } else {
                    DropProposal(cma);
                    break;
                }
            }
            if (log) {
                if (adding)
                    fprintf(log, " %c AddColumns(%d->%d): bild add %.1f frq %.2f. %d secs",
                            kept ? '+' : ' ', before, NumColumnsCMSA(base), bild_add, frq_add,
                            Now() - time);
                else
                    fprintf(log, " %c RmColumns(%d->%d): bild rm %.1f frq %.2f. %d secs",
                            kept ? '-' : ' ', before, NumColumnsCMSA(base), bild_rm, frq_rm,
                            Now() - time);
                TimingLine(log);
            }
            if (kept) {
                code = adding ? 'a' : 'r';
                Dump(base);
                changed = true;
            }
        }
        round++;
        if (!changed) break;
    }
    Finish(cma, base, baseS);
    return count;
}

// Unlike DoAddRmColumns, each proposal is compared against the base's LLR taken just before the
// proposal was made. At most 5 proposals are tried. The count returned includes a rejected
// proposal, so a first rejection returns 1.
Int4 gpr_typ::DoAddColumns(FILE *log, cma_typ &cma)
{
    round = 0;
    ResetNameBuf();
    cma_typ base = cma;
    cma = nullptr;
    SaveBestCMSA(base);
    vkr_typ *baseS = NewSampler(base, nullptr);
    time = Now();
    const Int4 before = NumColumnsCMSA(base);
    Int4 tried = 0;
    bool added = false;
    while (true) {
        double old_llr = ScoreLLR(baseS);
        cma_typ prop = baseS->AddColumns(bild_add, 1, nullptr, frq_add, 0);
        FreeZ(baseS->AddOp);
        baseS->AddOp = nullptr;
        if (prop == nullptr) break;
        tried++;
        DropProposal(cma);
        cma = prop;
        double own_llr;   // the proposal's own: not the comparison here
        cma_typ r;
        const double new_llr = TryProposal(log, cma, baseS->SSX, &AddModes, own_llr, r);
        if (log) fflush(log);
        if (new_llr > old_llr) {
            KeepProposal(cma, base, baseS, sampler->SSX);
            added = true;
            if (r == nullptr || tried >= 5) break;
        } else {
            DropProposal(cma);
            break;
        }
    }
    if (log) {
        fprintf(log, " %c AddColumns(%d->%d): bild add %.1f frq %.2f. %d secs", added ? '+' : ' ',
                before, NumColumnsCMSA(base), bild_add, frq_add, Now() - time);
        TimingLine(log);
    }
    // The code is set even when nothing is dumped.
    code = 'A';
    if (added) Dump(base);
    Finish(cma, base, baseS);
    return tried;
}

//======================== Stage table and run_volkar ========================
void GetStageParams(Int4 stage, double &bild_rm, double &bild_add, double &temperature,
                    double &frq_add, double &frq_rm, Int4 &io, Int4 &do_, Int4 &ie, Int4 &de,
                    double &prior, char &dmp)
{
    // One row per stage, 0..4; io, ie and de are the same (20, 1, 1) for every stage.
    static const struct {
        char dmp;
        Int4 do_;
        double prior, temp, bild_add, frq_add, bild_rm, frq_rm;
    } rows[5] = {
        {'T', 120, 0.9, 200, -4.5, 0.25, -4.7, 0.35},
        {'T', 120, 1.0, 100, -4.0, 0.30, -4.2, 0.40},
        {'f', 130, 1.0, 0, -2.5, 0.50, -2.7, 0.52},
        {'F', 150, 1.0, 0, -1.0, 0.50, -1.2, 0.52},
        {'F', 150, 1.0, 0, 0.0, 0.50, -0.2, 0.52},
    };
    // Guards the row index.
    if (stage < 0 || stage > 4) print_error("run_volkar() this should not happen");
    const auto &r = rows[stage];
    dmp = r.dmp;
    io = 20;
    do_ = r.do_;
    ie = 1;
    de = 1;
    prior = r.prior;
    temperature = r.temp;
    bild_add = r.bild_add;
    frq_add = r.frq_add;
    bild_rm = r.bild_rm;
    frq_rm = r.frq_rm;
}

// Works on a copy of the model's alignment and runs stages start..end, each with a fresh gpr_typ.
// The model's own parameters are only checked by the assertions. When end is below start, the copy
// is returned unchanged.
cma_typ run_volkar(FILE *log, char *name, Int4 id, ssx_typ *model, Int4 start, Int4 end,
                   Int4 iters)
{
    Int4 mio, mdo, mie, mde;
    double pn;
    char mdm;
    model->GetParameters(mio, mdo, mie, mde, pn, mdm);
    assert(isalpha(static_cast<unsigned char>(mdm)));
    assert(mde > 0);
    cma_typ cma = CopyCMSA(model->CMA);
    if (end > 4) print_error("run_volkar() Stages input error");
    if (end < start) return cma;
    for (Int4 s = start; s <= end; s++) {
        const Int4 t0 = Now();
        gpr_typ g;
        GetStageParams(s, g.bild_rm, g.bild_add, g.temperature, g.frq_add, g.frq_rm, g.io, g.do_,
                       g.ie, g.de, g.prior_wt, g.dmp);
        if (log) {
            fprintf(log, "   ----- stage %d ----- (dmp: '%c').\n", s, g.dmp);
            // The values printed are fixed numbers, not the model's own.
            fprintf(log,
                    "   VOLKAR: expected io=%d, do=%d, ie=%d, de=%d; prior_wt=%.2f; floor I2I=%d; "
                    "D2D=%d.\n",
                    20, g.do_, 1, 1, g.prior_wt, 50, 50);
        }
        g.dump = 0;
        g.name = AllocString(name);
        g.code = 'x';
        g.order = ' ';
        g.time = Now();
        g.id = id;
        g.stage = s;
        g.round = 0;
        g.sticky = 2;
        g.sampler = nullptr;
        g.ResetNameBuf();
        Int4 changes = 0;
        // start = end = 0 runs only DoAddColumns; the loop then breaks before any timing line.
        bool only_add = start == 0 && end == 0;
        if (only_add) {
            g.DoAddColumns(log, cma);
        } else if (s == 0) {
            changes = g.DoAddColumns(log, cma);
            g.DoPurgeSampling(log, cma);
        } else if (s == 1) {
            char moved = g.DoMvColumns(log, cma, 0);
            Int4 a = g.DoAddRmColumns(log, cma, 1);
            if (a != 0) {
                changes = a + (moved ? 1 : 0);
            } else {
                g.DoStickySampling(log, cma);
                Int4 b = g.DoAddRmColumns(log, cma, 1);
                if (b > 0) changes = b;
                if (moved) changes++;
            }
            g.DoPurgeSampling(log, cma);
        } else {
            // Stages 2 to 4: after the moves, up to iters add/remove calls, the first allowing 3
            // rounds. A call that keeps columns is followed by a move attempt, and a failed move
            // ends the loop; a call that keeps nothing just goes on to the next one.
            if (s == 3) g.DoStickySampling(log, cma);
            changes = g.DoMvColumns(log, cma, 0) ? 1 : 0;
            for (Int4 r = 1; r <= iters; r++) {
                Int4 c = g.DoAddRmColumns(log, cma, r == 1 ? 3 : 1);
                if (c > 0) {
                    changes += c;
                    if (g.DoMvColumns(log, cma, 0)) changes++;
                    else break;
                }
            }
            if (s == 4) g.DoSingleSampling(log, cma);
            else g.DoPurgeSampling(log, cma);
        }
        // A stage that changed nothing ends with an extra sticky pass.
        if (!only_add && changes == 0) g.DoStickySampling(log, cma);
        FreeZ(g.name);
        // Every procedure clears g.sampler when it finishes, so this normally receives null.
        NilSamplerGPR(g.sampler);
        if (only_add) break;
        if (s > 0 && log) {
            Int4 secs = Now() - t0;
            fprintf(log, " time: %d secs (%0.2f mins)\n\n", secs, secs / 60.0);
        }
        if (log) fflush(log);
    }
    return cma;
}
