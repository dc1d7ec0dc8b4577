// gpr_typ.h - the staged refinement of a one-block alignment: the stage
// record with its six procedures (purge, sticky and single sampling, column
// moves, column addition and removal), the table of stage parameters and
// run_volkar, which runs a range of stages on a copy of a model's alignment.
//
// Every procedure takes the current alignment by reference and leaves there
// the alignment it ends with, releasing what it replaced. While it runs it
// owns a base alignment with its base sampler; the reference holds nothing
// or the current proposal with the record's sampler made on it. Proposals
// are scored by the sampler model's MapLLR (mode 'M').
//
// Logging: with no log stream nothing is printed. Dumps of changed
// alignments are written only when the record's dump flag is set.
//
// Threads: a record, its samplers and alignments belong to one run; random
// draws come from the calling thread's Random().
#ifndef GPR_TYP_H
#define GPR_TYP_H
#include <cstdio>
#include <ctime>
#include <string>

#include "alignment/cmsa.h"
#include "libzel/stdinc.h"
#include "refine/ssx_typ.h"
#include "refine/vkr_typ.h"

struct gpr_modes;

// The stage record: filled field by field by run_volkar for one stage.
struct gpr_typ {
    char dump;              // write changed alignments to files; off in every use
    Int4 io, do_, ie, de;   // expected indel lengths of every sampler made
    double prior_wt;        // indel prior weight of every sampler (0.01..100)
    char dmp;               // Dirichlet-mixture letter of every sampler
    std::string name_buf;   // working name: "<base>_vkr_tmp" or a dump name
    char *name;             // base name; owned (free with FreeZ)
    char code;              // last procedure that changed the alignment: x s p m a r A
    char order;             // order of sticky sampling: ' ' = order of the mode string
    double bild_rm, bild_add, temperature, frq_add, frq_rm;   // the stage's values
    Int4 time;              // wall-clock start of the current procedure or phase (s)
    Int4 id;                // run identifier
    Int4 stage;             // 0..4
    Int4 round;             // round counter of the current procedure
    Int4 sticky;            // count argument of sticky sampling (2)
    vkr_typ *sampler;       // sampler of the current proposal; owned, or null

    // Each procedure replaces cma and releases the alignment it replaces.
    // Number of layer passes that improved the LLR (plus 1 for an improving
    // first pass in stage 0).
    Int4 DoPurgeSampling(FILE *log, cma_typ &cma);
    // One sticky pass with the stage's modes; returns the new alignment.
    cma_typ DoStickySampling(FILE *log, cma_typ &cma);
    // One pass of modes R and O; returns the new alignment.
    cma_typ DoSingleSampling(FILE *log, cma_typ &cma);
    // Column moves across insertions while each raises the LLR; nonzero when
    // a move was kept. round becomes the record's round afterwards.
    char DoMvColumns(FILE *log, cma_typ &cma, Int4 round);
    // passes rounds of an add phase (at most three kept) and a remove phase;
    // a proposal is kept when sampling raises its own LLR. Returns the number
    // of kept additions and removals.
    Int4 DoAddRmColumns(FILE *log, cma_typ &cma, Int4 passes);
    // Column additions kept while sampling beats the base's LLR, at most five
    // tried. Returns the number tried, a final rejected one included.
    Int4 DoAddColumns(FILE *log, cma_typ &cma);
    // Dump of cma under the record's current values (called by nothing).
    void DumpCurrent(cma_typ cma);
    // name_buf becomes "<name>_vkr_tmp".
    void ResetNameBuf();

private:
    void MkSampler(cma_typ cma, ssx_typ *twin);
    vkr_typ *NewSampler(cma_typ cma, ssx_typ *twin);
    void Dump(cma_typ cma);
    void TimingLine(FILE *log);
    // Steps the procedures share (see gpr_typ.cpp); modes is a mode string
    // with its fractions.
    cma_typ OnePass(FILE *log, cma_typ &cma, const gpr_modes *modes, Int4 max_iter, const char *label);
    void DropProposal(cma_typ &cma);
    void KeepProposal(cma_typ &cma, cma_typ &base, vkr_typ *&baseS, ssx_typ *twin);
    void Finish(cma_typ &cma, cma_typ base, vkr_typ *baseS);
    double TryProposal(FILE *log, cma_typ &cma, ssx_typ *base_model, const gpr_modes *modes,
                       double &old_llr, cma_typ &sampled);
};

// Releases a sampler (Free, then delete); null is a no-op.
void NilSamplerGPR(vkr_typ *v);

// One row of the stage table. A stage outside 0..4 ends the run with
// "run_volkar() this should not happen".
void GetStageParams(Int4 stage, double &bild_rm, double &bild_add, double &temperature,
                    double &frq_add, double &frq_rm, Int4 &io, Int4 &do_, Int4 &ie, Int4 &de,
                    double &prior, char &dmp);

// Runs stages start..end on a copy of model's alignment and returns the
// refined copy (the caller frees it with NilCMSA); the model and its
// alignment are not changed. end above 4 ends the run with "run_volkar()
// Stages input error"; end below start returns the copy unchanged. iters is
// the number of add/remove iterations of stages 2 to 4.
cma_typ run_volkar(FILE *log, char *name, Int4 id, ssx_typ *model, Int4 start, Int4 end,
                   Int4 iters);

#endif
