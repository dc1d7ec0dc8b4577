// gpsi_typ.cpp - the iterated profile search object: construction with or
// without a checkpoint, release, the passes a caller drives and the
// profiles built between them.
//
// Sections:
//   construction and release  constructors, Init, ReadCheckpoint, Free
//   passes                    RunPass, Search, TweakedSearch, TweakAlignment
//   profiles                  MakeProfile (both forms), MakeProfileWithFreqs, BuildProfile,
//                             NotConverged
//   settings and sampling     SetMarginalGapTrigger, SampleAlign, SampleAlignProfile,
//                             SearchWithPrior
#include "search/gpsi_typ.h"

#include <vector>

#include "libzel/afnio.h"
#include "scoring/smatrix.h"
#include "scoring/smx_sample.h"
#include "search/marg_prob.h"

namespace {

// Scale of the posterior trimming: two score units per bit.
constexpr double kTrimScale = 2.8853900817779268;
// Passed to MarginalProbTrimSAP for each trimmed alignment.
constexpr Int4 kTrimWindow = 30;
// Becomes the search block's pseudocount constant.
constexpr Int4 kPseudoCountWt = 10;

}  // namespace

//======================== construction and release ========================

gpsi_type::gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
                     double inclusion_evalue, double gapped_evalue, double gap_x_drop_final_bits)
{
    // db_length 0 lets Init take the set's total length.
    Init(query, data, hitlist_size, maxNumPasses, inclusion_evalue, gapped_evalue,
         gap_x_drop_final_bits, 0);
}

gpsi_type::gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
                     const char *checkpoint, double inclusion_evalue, double gapped_evalue,
                     double gap_x_drop_final_bits)
{
    Init(query, data, hitlist_size, maxNumPasses, inclusion_evalue, gapped_evalue,
         gap_x_drop_final_bits, 0);
    // Init must come first: reading the checkpoint needs the search block and the sequence set.
    if (checkpoint != nullptr) {
        FILE *fp = OpenFileSuffix(checkpoint, "", "r");
        ReadCheckpoint(fp);
        fclose(fp);
    }
}

gpsi_type::gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
                     FILE *checkpoint, double inclusion_evalue, double gapped_evalue,
                     double gap_x_drop_final_bits)
{
    Init(query, data, hitlist_size, maxNumPasses, inclusion_evalue, gapped_evalue,
         gap_x_drop_final_bits, 0);
    // The caller's stream is read here but not closed.
    if (checkpoint != nullptr) ReadCheckpoint(checkpoint);
}

gpsi_type::gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
                     FILE *checkpoint, double inclusion_evalue, double gapped_evalue,
                     double gap_x_drop_final_bits, Int4 db_length)
{
    // A db_length below 1 also falls back to the set's total length.
    Init(query, data, hitlist_size, maxNumPasses, inclusion_evalue, gapped_evalue,
         gap_x_drop_final_bits, db_length);
    if (checkpoint != nullptr) ReadCheckpoint(checkpoint);
}

void gpsi_type::Init(e_type qE, ss_type data, Int4 hitlist, Int4 passes, double inclusion,
                     double gapped, double final_bits, Int4 dblen)
{
    assert(qE != nullptr && data != nullptr);
    const Int4 N = data->nent;
    posMatrix = nullptr;
    alphabet = data->A;
    // extended always exists; detected, word_hits and marginal stay null, so passes skip them
    // until a caller makes them.
    extended = MakeSet(N + 2);
    detected = word_hits = marginal = nullptr;
    MarginalGapTrigger = 0.9;
    gap_trigger_bits = 22.0;
    subset = nullptr;
    seqset = data;
    db_length = dblen < 1 ? data->total : dblen;
    query = qE;
    alignments = nullptr;
    posItems = nullptr;
    compactSearch = nullptr;
    checkpoint_read = 0;
    checkpoint_in_use = 0;
    verbose = 1;
    thisPassNum = 0;
    hitlist_size = hitlist;
    maxNumPasses = passes;
    gap_open = 11;
    gap_extend = 1;
    gap_x_drop = gap_x_drop_final = gap_trigger = 0;
    gapped_evalue = gapped;
    // A single-pass search uses an inclusion threshold of 0.
    inclusion_evalue = passes == 1 ? 0.0 : inclusion;
    word_extend_dropoff_bits = 7.0;
    gap_x_drop_bits = 15.0;
    gap_x_drop_final_bits = final_bits;

    // Built last, since the score block reads the gap costs, db_length and query set above.
    search = MkBSB(hitlist_size);
    search->positionBased = 0;
    search->posConverged = 0;
    search->query_length = query->n;
    search->query = query->X + 1;
    search->ethresh = inclusion_evalue;
    search->pseudoCountConst = kPseudoCountWt;
    search->maxNumPasses = maxNumPasses;
    search->sbp = GBLAST_ScoreBlkNew(alphabet, query->X + 1, query->n, gap_open, gap_extend,
                                     db_length, N);
}

void gpsi_type::ReadCheckpoint(FILE *fp)
{
    // Sets checkpoint_read, which tells RunPass's first pass to keep these profile records instead
    // of making new ones.
    checkpoint_read = 1;
    search->positionBased = 1;
    posItems = MkPosSearchItems(seqset->nent, alphabet);
    compactSearch = MkCompactSearchItems(search);
    InitPosSearchItems(posItems, search);
    if (!posReadCheckpoint(posItems, compactSearch, fp))
        print_error("gpsi_typ: Error recovering from checkpoint");
    // The checkpoint's profile becomes the one used by the first pass.
    posMatrix = posItems->posMatrix;
}

void gpsi_type::Free()
{
    // The profile is cleared while compactSearch still exists, since the clear call takes it.
    if (posItems != nullptr && posItems->posMatrix != nullptr)
        ClearPosSearchItems(posItems, compactSearch);
    NilPosSearchItems(posItems);
    posItems = nullptr;
    posMatrix = nullptr;
    NilCompactSearchItems(compactSearch);
    compactSearch = nullptr;
    if (search != nullptr) {
        // The score block is released before the search block that holds it.
        NilScoreBlkSBP(search->sbp);
        NilBSB(search);
        search = nullptr;
    }
    NilGSeqAlignList(alignments);
    alignments = nullptr;
    // NilSet's return value replaces each set pointer.
    extended = NilSet(extended);
    detected = NilSet(detected);
    word_hits = NilSet(word_hits);
    marginal = NilSet(marginal);
}

//======================== passes ========================

// The bookkeeping around one pass: profile records made on the first pass,
// the compact copy remade, the convergence test.
sap_typ gpsi_type::RunPass(char second_pass, const std::function<sap_typ()> &engine)
{
    // The pass number rises before the engine runs, so the first pass is pass 1 and clears no
    // earlier hits.
    thisPassNum++;
    assert(!(second_pass && thisPassNum == 1));
    assert(!search->posConverged);
    // Profile records are made once, on pass 1, unless a checkpoint already made them.
    if (!checkpoint_read && thisPassNum == 1) posItems = MkPosSearchItems(seqset->nent, alphabet);
    if (compactSearch != nullptr) {
        NilCompactSearchItems(compactSearch);
        compactSearch = nullptr;
    }
    // A read checkpoint becomes "in use", so the next BuildProfile frees its matrices instead of
    // clearing them.
    if (checkpoint_read) {
        checkpoint_read = 0;
        checkpoint_in_use = 1;
    }
    alignments = engine();
    // The compact copy is remade after the engine, so it reflects this pass's search block.
    compactSearch = MkCompactSearchItems(search);
    // Single-pass searches skip the profile records and the convergence test.
    if (search->maxNumPasses != 1) {
        if (!checkpoint_in_use && thisPassNum == 1) InitPosSearchItems(posItems, search);
        PosConvergenceCheck(posItems, search, alignments);
    }
    // Undoing the count and convergence lets a following pass run with the same number.
    if (second_pass) {  // repeats the pass it follows and never ends the search
        thisPassNum--;
        search->posConverged = 0;
    }
    return alignments;
}

sap_typ gpsi_type::Search(Int4 T, char second_pass, char mode)
{
    // prior is null, so from pass 2 on each search replaces the hits of the one before.
    return RunPass(second_pass, [&]() { return GBlastEngineCore(T, second_pass, mode, nullptr); });
}

sap_typ gpsi_type::TweakedSearch(Int4 T, char mode, double weight)
{
    Search(T, 0, mode);
    // Trimming needs a profile, so the first pass without a checkpoint is left untrimmed.
    if (posMatrix != nullptr) TweakAlignment(weight);
    return alignments;
}

void gpsi_type::TweakAlignment(double weight)
{
    assert(posMatrix != nullptr);
    // The trimming reads the profile from row 1.
    std::vector<Int4 *> rows((size_t)query->n + 1, nullptr);
    for (Int4 q = 0; q < query->n; q++) rows[(size_t)q + 1] = posMatrix[q];
    // The loop starts at the second alignment, so the head stays untouched and alignments needs no
    // new head.
    sap_typ prev = alignments;
    for (sap_typ cur = prev != nullptr ? prev->next : nullptr; cur != nullptr;
         prev = cur, cur = cur->next) {
        sap_typ trimmed = MarginalProbTrimSAP(cur, rows.data(), kTrimScale, weight, gap_open,
                                              gap_extend, kTrimWindow, alphabet);
        if (trimmed == nullptr) continue;
        // The trimmed alignment takes cur's place in the list; cur is detached from the rest
        // before release, so only it is freed.
        trimmed->next = cur->next;
        prev->next = trimmed;
        cur->next = nullptr;
        NilGSeqAlign(cur);
        cur = trimmed;
    }
    assert(search);
    // The hit count is reset from the trimmed list.
    search->hitlist_count = NumSubjectsGSAPList(alignments);
}

//======================== profiles ========================

// True while a pass may follow: not converged and passes left.
char gpsi_type::NotConverged()
{
    // maxNumPasses 0 sets no limit; with 3, pass 2 gives 1 and pass 3 gives 0.
    return ((maxNumPasses == 0 || thisPassNum < maxNumPasses) && !search->posConverged) ? 1 : 0;
}

char gpsi_type::MakeProfile(const char *checkpoint)
{
    FILE *fp = nullptr;
    // No file is opened when no profile will follow.
    if (checkpoint != nullptr && NotConverged()) {
        fprintf(stderr, "creating profile...(%s)\n", checkpoint);
        fp = OpenFileSuffix(checkpoint, "", "w");
    }
    const char built = BuildProfile(fp, checkpoint, nullptr, false);
    // A failed close of the checkpoint stops with an error.
    if (fp != nullptr && fclose(fp) != 0) print_error("FileWrite error");
    return built;
}

char gpsi_type::MakeProfile(FILE *fp, const char *name)
{
    return BuildProfile(fp, name, nullptr, false);
}

char gpsi_type::MakeProfileWithFreqs(const char *checkpoint, double ***rowProbs)
{
    // Returns 1 whatever BuildProfile answers.
    BuildProfile(nullptr, checkpoint, rowProbs, true);
    return 1;
}

// Releases the old profile and, while passes remain, computes the next one
// (with the checkpoint on fp, or to the file name for the frequency form).
char gpsi_type::BuildProfile(FILE *fp, const char *name, double ***rowProbs, bool freqs)
{
    assert(posItems != nullptr);  // a profile needs a pass or a checkpoint
    // Set even when no new profile follows; the engine then uses matrix rows, since posMatrix is
    // null.
    search->positionBased = 1;
    // A checkpoint's matrices are freed directly; a computed profile is cleared through the search
    // records.
    if (checkpoint_in_use) {
        FreePosMatrices(posItems, query->n);
        posMatrix = nullptr;
        checkpoint_in_use = 0;
    } else if (posMatrix != nullptr) {
        ClearPosSearchItems(posItems, compactSearch);
        posMatrix = nullptr;
    }
    if (verbose && search->maxNumPasses > 2)
        fprintf(stderr, "thisPassNum = %d; posConverged=%d; maxNumPasses = %d\n", thisPassNum,
                search->posConverged, maxNumPasses);
    // After convergence or the last pass, the old profile is gone and none is made.
    if (!NotConverged()) return 0;
    if (freqs) {
        posMatrix = CposComputationFreqs(posItems, search, compactSearch, alignments, name, rowProbs);
    } else {
        if (fp != nullptr && verbose)
            fprintf(stderr, "taking checkpoint...(%s)\n", name != nullptr ? name : "");
        posMatrix = CposComputation(posItems, search, compactSearch, alignments, fp);
    }
    return 1;
}

//======================== settings and sampling ========================

void gpsi_type::SetMarginalGapTrigger(double fraction)
{
    // Each call replaces the set with an empty one sized for every subject.
    NilSet(marginal);
    marginal = MakeSet(seqset->nent + 2);
    MarginalGapTrigger = fraction;
    // The range, 0.01 to 1.0, is checked after the fraction is stored.
    if (fraction > 1.0 || fraction < 0.01) print_error("MarginalGapTrigger out of range");
}

sap_typ gpsi_type::SampleAlign(Int4 **posMtrx, sap_typ list)
{
    assert(posMtrx);
    smatrix_type *smx = GPSI2SMatrix(query->n, posMtrx, alphabet);
    // Index 0 is unused, since the sampler numbers blocks from 1.
    smatrix_type *blocks[2] = {nullptr, smx};  // one block, numbered from 1
    sap_typ head = nullptr, tail = nullptr;
    for (sap_typ sap = list; sap != nullptr; sap = sap->next) {
        e_type sE = sap->segs->sE, qE = sap->segs->qE;
        Int4 oplen = 0, score = 0;
        // Draws one alignment per listed subject against the profile; op is freed once converted.
        char *op = SampleAlnSMatrix(10, 1, sE->n, sE->X, 0, 1, blocks, nullptr, &oplen, &score);
        sap_typ drawn = OperationToGSAP(oplen, op, qE, sE, 0, 0);
        FreeZ(op);
        if (head == nullptr) head = drawn;
        else tail->next = drawn;
        tail = drawn;
    }
    NilSMatrix(smx);
    return head;
}

sap_typ gpsi_type::SampleAlignProfile(const char *checkpoint)
{
    // The sampled list replaces the current alignments, and the new profile is built from it.
    sap_typ drawn = SampleAlign(posMatrix, alignments);
    NilGSeqAlignList(alignments);
    alignments = drawn;
    MakeProfile(checkpoint);
    return alignments;
}

void gpsi_type::SearchWithPrior()
{
    print_error("SearchWithPrior( ) not yet working....");
}
