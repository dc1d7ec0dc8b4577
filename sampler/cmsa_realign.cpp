// cmsa_realign.cpp - gapped realignment of sequences of a block alignment.
//
// Sections: Block matrices; Sampled realignment; Operation strings;
// Partition-model alignment; Ungapped placement and gap lengths.
#include "sampler/cmsa_realign.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "formats/prtn_model.h"
#include "formats/sma_put.h"
#include "libzel/afnio.h"
#include "libzel/seq_put.h"
#include "sampler/cmsa_sample.h"
#include "scoring/align_smx.h"
#include "scoring/align_smx_put.h"
#include "scoring/smatrix.h"
#include "scoring/wmodel.h"

//======================== Block matrices ========================
Int4 TemperatureClassCMSA(double T)
{
    if (T >= 300.0) return 1;
    const double upper[] = {275.0, 250.0, 225.0, 200.0, 175.0, 150.0, 125.0, 100.0, 75.0};
    for (Int4 c = 0; c < 9; c++)
        if (T > upper[c]) return c + 2;
    return 0;
}

namespace {

// One score matrix per block of cma, scaled by its pernats: log-odds in
// class 0, else sampled with the class as weight. Freed with the object.
class BlockMatrices {
public:
    // The vector has B + 2 null slots so that blocks index it directly as 1..B, matching the
    // smatrix_type** layout the aligners take; slots 0 and B+1 stay null.
    BlockMatrices(cma_typ cma, Int4 tclass) : smx_(static_cast<size_t>(nBlksCMSA(cma)) + 2, nullptr)
    {
        const double scale = SitesCMSA(cma)->gss.PerNats();
        for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
            fm_type M = cma->mdl->Model(t);
            // Class 0 gives the block's log-odds matrix. Any other class draws a sampled matrix
            // with the class as its weight, so two objects built at the same sampling class may
            // hold different matrices.
            smx_[t] = tclass == 0 ? GetSMatrixFModel(scale, M) : SampleSmatrixFModel(scale, tclass, M);
        }
    }
    ~BlockMatrices()
    {
        // Every slot goes through NilSMatrix, including the null ones at 0 and B+1; copying is
        // deleted so that each matrix is released by one owner only.
        for (smatrix_type *M : smx_) NilSMatrix(M);
    }
    BlockMatrices(const BlockMatrices &) = delete;
    BlockMatrices &operator=(const BlockMatrices &) = delete;
    // The array is valid only while this object lives, so the callers below use it inside a scope
    // that closes before the acceptance step.
    smatrix_type **get() { return smx_.data(); }
private:
    std::vector<smatrix_type *> smx_;
};

// A new gapped form of sequence n from its gapped alignment to the matrices
// smx of cma's blocks; pos[1..B] receives the block starts.
gsq_typ *AlignedForm(Int4 n, cma_typ cma, smatrix_type **smx, Int4 *pos)
{
    gss_typ &gss = SitesCMSA(cma)->gss;
    e_type E = gss.TrueSeq(n);
    Int4 start = 0;
    // Trimmed alignment of n's true residues to the block chain; start receives where the aligned
    // region begins, and InitFromOperation uses it both to build the form and to fill pos[1..B].
    char *op = TrimmedGapAlnSMatrix(gss.GapOpen(), gss.GapExtend(), E->n, E->S, nBlksCMSA(cma), smx,
                                    nullptr, &start);
    gsq_typ *g = new gsq_typ;
    g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, static_cast<Int4>(strlen(op)), start, E,
                         pos);
    FreeZ(op);
    return g;
}

// The starts of every block of sequence n ([t] lists block t's starts).
std::vector<std::vector<Int4>> BlockStarts(Int4 n, cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    std::vector<std::vector<Int4>> starts(static_cast<size_t>(S->ntyp) + 1);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        // The nsites + 2 entries give PosSiteCMSA room for its 1-based list. Only the k starts it
        // reports are kept, so starts[t] is 0-based and is empty when n holds no site of block t.
        std::vector<Int4> pos(static_cast<size_t>(S->nsites[t][n]) + 2, 0);
        const Int4 k = PosSiteCMSA(t, n, pos.data(), cma);
        starts[t].assign(pos.begin() + 1, pos.begin() + 1 + k);
    }
    return starts;
}

// TRUE when g is the gapped form that n has in cma and pos[1..B] its one
// start of every block there (starts: n's starts by block).
bool SamePlace(Int4 n, const gsq_typ &g, const Int4 *pos, const std::vector<std::vector<Int4>> &starts,
               cma_typ cma)
{
    if (!SitesCMSA(cma)->gss.Identical(n, g)) return false;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++)
        if (starts[t].size() != 1 || starts[t][0] != pos[t]) return false;
    return true;
}

// Installs g as the form of n in cma and adds its block sites at pos[1..B].
void PutForm(Int4 n, gsq_typ *g, const Int4 *pos, cma_typ cma)
{
    // pos comes from g, so g is installed first and the sites are added against it afterwards.
    ReplaceCMSA(n, g, cma);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) AddSiteCMSA(t, n, pos[t], cma);
}

// Keeps copy in place of *ma by the heat-bath rule at beta = 300/T from the
// map old of *ma; frees whichever is dropped.
bool AcceptCopy(cma_typ copy, double old, cma_typ *ma, double T)
{
    // The map of the changed copy is weighed against old at beta = 300/T, so T = 150 gives beta =
    // 2 and T = 600 gives 0.5. On acceptance the old alignment is freed and the copy is stored in
    // *ma; on refusal the copy is freed.
    if (SampleTransitionCMSA(RelMapCMSA(copy), old, 300.0 / T)) {
        NilCMSA(*ma);
        *ma = copy;
        return true;
    }
    NilCMSA(copy);
    return false;
}

}  // namespace

//======================== Sampled realignment ========================
bool RealignGapSeqCMSA(Int4 n, cma_typ *ma, double T)
{
    assert(T > 0);
    cma_typ copy = CopyCMSA(*ma);
    // The map is taken from the untouched alignment before any change, since AcceptCopy compares
    // against it.
    const double old = RelMapCMSA(*ma);
    // n's starts are recorded before vacating, because SamePlace needs them and the copy loses
    // them next.
    const std::vector<std::vector<Int4>> starts = BlockStarts(n, copy);
    // With n's sites removed, the block matrices are built from the other sequences' counts only.
    VacateSitesCMSA(n, copy);
    std::vector<Int4> pos(static_cast<size_t>(nBlksCMSA(copy)) + 2, 0);
    gsq_typ *g;
    {
        // The scope frees the matrices before the acceptance step, on both the unchanged path and
        // the changed path.
        BlockMatrices smx(copy, TemperatureClassCMSA(T));
        g = AlignedForm(n, copy, smx.get(), pos.data());
    }
    // An identical result frees the copy and returns without drawing an acceptance number.
    if (SamePlace(n, *g, pos.data(), starts, copy)) {
        NilCMSA(copy);
        delete g;
        return false;
    }
    PutForm(n, g, pos.data(), copy);
    return AcceptCopy(copy, old, ma, T);
}

bool RealignGapSeqsCMSA(Int4 *seqs, cma_typ *ma, double T)
{
    assert(T > 0);
    cma_typ copy = CopyCMSA(*ma);
    const double old = RelMapCMSA(*ma);
    std::vector<std::vector<std::vector<Int4>>> starts;
    // The list ends at the first 0, and starts[i] lines up with seqs[i]. All listed sequences
    // leave the copy before the matrices are made, so none of them contributes to any of the
    // matrices.
    for (Int4 i = 0; seqs[i] != 0; i++) {
        starts.push_back(BlockStarts(seqs[i], copy));
        VacateSitesCMSA(seqs[i], copy);
    }
    const Int4 B = nBlksCMSA(copy);
    std::vector<Int4> pos(static_cast<size_t>(B) + 2, 0);
    bool changed = false;
    {
        BlockMatrices smx(copy, TemperatureClassCMSA(T));
        for (Int4 i = 0; seqs[i] != 0; i++) {
            const Int4 n = seqs[i];
            gsq_typ *g = AlignedForm(n, copy, smx.get(), pos.data());
            // Each AlignedForm call overwrites pos[1..B], so a single buffer serves the whole
            // list.
            if (SamePlace(n, *g, pos.data(), starts[i], copy)) {
                delete g;
                for (Int4 t = 1; t <= B; t++)
                    for (Int4 s : starts[i][t]) AddSiteCMSA(t, n, s, copy);
                continue;
            }
            PutForm(n, g, pos.data(), copy);
            changed = true;
        }
    }
    // When every sequence reproduced its place, the copy is dropped without a draw.
    if (!changed) {
        NilCMSA(copy);
        return false;
    }
    return AcceptCopy(copy, old, ma, T);
}

bool ReplaceGapSeqCMSA(Int4 n, char *operation, Int4 start, cma_typ *ma)
{
    const Int4 B = nBlksCMSA(*ma);
    Int4 nstarts = 0;
    // Each 'M' or 'D' marks one block start, so a string for an alignment of B blocks must contain
    // exactly B of them.
    for (const char *c = operation; *c != 0; c++)
        if (*c == 'M' || *c == 'D') nstarts++;
    if (nstarts != B) print_error("ReplaceGapSeqCMSA( ) input error");
    cma_typ copy = CopyCMSA(*ma);
    const std::vector<std::vector<Int4>> starts = BlockStarts(n, copy);
    VacateSitesCMSA(n, copy);
    gss_typ &gss = SitesCMSA(copy)->gss;
    gsq_typ *g = new gsq_typ;
    // The form is built without pos; its block sites come separately from
    // sites_from_operations_cmsa reading the same string.
    g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), operation, static_cast<Int4>(strlen(operation)),
                         start, gss.TrueSeq(n));
    std::vector<Int4> pos(static_cast<size_t>(B) + 2, 0);
    Int4 gaps = 0;
    sites_from_operations_cmsa(operation, start, pos.data(), &gaps, *g);
    if (SamePlace(n, *g, pos.data(), starts, copy)) {
        NilCMSA(copy);
        delete g;
        return false;
    }
    PutForm(n, g, pos.data(), copy);
    // Unlike the sampled realignments, the replacement is kept without any acceptance test.
    NilCMSA(*ma);
    *ma = copy;
    return true;
}

//======================== Operation strings ========================
Int4 sites_from_operations_cmsa(char *operation, Int4 start, Int4 *sites, Int4 *gaps,
                                const gsq_typ &gsq)
{
    const Int4 first = gsq.FakeToReal(1);
    // offset shifts positions counted along the string into gsq's gapped positions.
    const Int4 offset = first != 0 ? start - first : 0;
    Int4 p = 0, nsites = 0, ngaps = 0;
    for (Int4 i = 1;; i++) {
        switch (operation[i]) {
        case 'M': sites[++nsites] = ++p + offset; break;
        case 'D':
            sites[++nsites] = ++p + offset;
            ngaps++;
            break;
        case 'd':
            p++;
            ngaps++;
            break;
        case 'm':
        case 'i': p++; break;
        case 'I': ngaps++; break;
        case 'E': *gaps = ngaps; return nsites;
        default:
            fprintf(stderr, "operations = %s\n", operation);
            print_error("sites_from_operations_cmsa( ): input error");
        }
    }
}

//======================== Partition-model alignment ========================
char *GapAlignSeqCMSA(FILE *fp, Int4 open, Int4 extend, Int4 *score, e_type E, Int4 **table,
                      cma_typ cma)
{
    a_type A = AlphabetCMSA(cma);
    // The deleter NilPrtnModel frees the partition model on every return path.
    std::unique_ptr<prtn_model_type, void (*)(ptm_typ)> PM(nullptr, NilPrtnModel);
    {
        TmpFile tmp("GapAlignSeqCMSA");
        PutUngappedAlnCMSA(tmp.fp, "tempfile", cma, nullptr);
        // The ungapped alignment text is rewound and read back into the model before the temporary
        // file goes out of scope.
        tmp.Rewind();
        PM.reset(MkPrtnModel(tmp.fp, A, 1, 'H', 'O', E->n + 10, -99999992.0f, 0.5, 1.0, TRUE,
                             TrueDataCMSA(cma)->freq));
    }
    const Int4 B = nBlksCMSA(cma);
    std::vector<smatrix_type *> smx(static_cast<size_t>(B) + 2, nullptr);
    for (Int4 t = 1; t <= B; t++) {
        // A block is left null when the model was not made or holds fewer models than the
        // alignment has blocks, or when SMatrixWModel gives null; either way the run stops below.
        if (PM != nullptr && t <= PM->nmod) smx[t] = SMatrixWModel(PM->model[t]);
        if (smx[t] == nullptr) {
            fprintf(stderr, "block %d\n", t);
            print_error("Fatal: negative map block in cma file");
        }
    }
    char *operation = GapAlnSMatrix(open, extend, E->n, E->S, B, smx.data(), table);
    if (fp != nullptr) {
        PutSeqDefline(fp, E);
        AlnPutSMatrix(fp, open, extend, E->n, E->S, B, smx.data(), table);
    }
    fprintf(stderr, "length operation = %d; length seq = %d\n", static_cast<Int4>(strlen(operation)), E->n);
    // For each residue i, the line shows its letter, its position shifted by E->offset, and the
    // operation letter at index i - 1.
    for (Int4 i = 1; i <= E->n; i++)
        fprintf(stderr, "%c%d: %c\n", A->code_to_letter[E->S[i]], static_cast<Int4>(E->offset) + i,
                operation[i - 1]);
    *score = 0;
    return operation;
}

//======================== Ungapped placement and gap lengths ========================
double RealignUngappedCMSA(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    const double scale = SitesCMSA(cma)->gss.PerNats();
    std::vector<Int4> sites(static_cast<size_t>(B) + 2, 0);
    std::vector<smatrix_type *> smx(static_cast<size_t>(B) + 2, nullptr);
    // Sequences are taken from last to first. Each one is placed against matrices built from the
    // current counts, which already include the new sites of the sequences placed before it.
    for (Int4 n = NumSeqsCMSA(cma); n >= 1; n--) {
        const std::vector<std::vector<Int4>> starts = BlockStarts(n, cma);
        VacateSitesCMSA(n, cma);
        // The matrices are rebuilt for every sequence because the counts change after each
        // placement; they are freed at the end of each pass.
        for (Int4 t = 1; t <= B; t++) smx[t] = GetSMatrixFModel(scale, cma->mdl->Model(t));
        e_type E = DataCMSA(cma)->seqs[n];
        // When no colinear placement exists, the starts recorded before vacating are restored, so
        // the sequence is not left without its sites.
        if (AlignSMatrices(E->n, E->S, B, smx.data(), sites.data()) != NO_PLACEMENT_SMX) {
            for (Int4 t = 1; t <= B; t++) AddSiteCMSA(t, n, sites[t], cma);
        } else {
            for (Int4 t = 1; t <= B; t++)
                for (Int4 s : starts[t]) AddSiteCMSA(t, n, s, cma);
        }
        for (Int4 t = 1; t <= B; t++) {
            NilSMatrix(smx[t]);
            smx[t] = nullptr;
        }
    }
    return RelMapCMSA(cma);
}

Int4 **GapLengthHistsCMSA(cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    const Int4 B = S->ntyp;
    Int4 longest = 0;
    // longest is the greatest of the len_seq lengths and sizes every histogram.
    for (Int4 n = 1; n <= S->nseq; n++) longest = std::max(longest, S->len_seq[n]);
    Int4 **hist = NewZ<Int4 *>(static_cast<size_t>(B) + 2);
    // longest + 3 entries make indices 0..longest + 2 valid, which the range test below relies on.
    for (Int4 i = 0; i <= B + 1; i++) hist[i] = NewZ<Int4>(static_cast<size_t>(longest) + 3);
    // Only adjacent block pairs 1..B-1 are counted, so arrays 0, B and B+1 stay zero.
    for (Int4 i = 1; i < B; i++)
        for (Int4 n = 1; n <= S->nseq; n++) {
            if (S->nsites[i][n] < 1 || S->nsites[i + 1][n] < 1) continue;
            const Int4 d = GapBetweenSites(n, i, S);
            // Gap lengths below 0 or above longest + 2 are dropped rather than counted.
            if (d >= 0 && d <= longest + 2) hist[i][d]++;
        }
    return hist;
}
