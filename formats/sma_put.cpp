// sma_put.cpp - the alignment written as block-alignment text: a common
// header, then the ungapped or the gapped form of its blocks; the file
// front-ends that write it beside the .cma text.
//
// Sections:
//   common parts   DE text, header, MAP line, column marks, guide placement
//   ungapped form  PutUngappedAlnCMSA
//   gapped form    PutGappedAlnCMSA
//   front-ends     PutAsSMACMSA, PutAlnCMSA, PutAlnCutoffCMSA, PutAlnModelsCMSA,
//                  PutModelsCMSA
#include "formats/sma_put.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_put_other.h"
#include "formats/cmsa_select.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/seq_put.h"
#include "scoring/align_smx.h"
#include "scoring/smatrix.h"

namespace {

//======================== common parts ========================

// Longest DE text the reader takes: "DE   ", the text and its newline fit
// in 89 characters.
constexpr size_t kMaxDEText = 83;

// The DE text the reader accepts: printable characters only ("_" for any
// other), "_" for an empty name, cut to kMaxDEText.
std::string DEText(const char *name)
{
    std::string de = name != nullptr ? name : "";
    if (de.size() > kMaxDEText) de.resize(kMaxDEText);
    for (char &c : de)
        if (isprint((unsigned char)c) == 0) c = '_';
    if (de.empty() || de.find_first_not_of(' ') == std::string::npos) de = "_";
    return de;
}

void PutHeader(FILE *fp, const std::string &de, Int4 nblks, Int4 ncols, cma_typ cma)
{
    const double lpr = RelMapCMSA(cma);
    ss_type data = DataCMSA(cma);
    fprintf(fp, "//\nID   XXX\nAC   A00000\nDE   %s\n", de.c_str());
    fprintf(fp, "LPR  %.2f.\n", lpr);
    fprintf(fp, "NU   %d blocks; %d columns.\n", nblks, ncols);
    fprintf(fp, "SQ   %d sequences.\n", data->nent);
    for (Int4 s = 1; s <= data->nent; s++) {
        fputs("     ", fp);
        PutSeqDefline(fp, data->seqs[s]);
    }
}

void PutMapLine(FILE *fp, Int4 t, cma_typ cma)
{
    const double field = FieldRelMapCMSA(cma, t);
    const double only = SingleBlkRelMapCMSA(cma, t);
    const double without = RelMapMinusBlkCMSA(t, cma);
    fprintf(fp, "MAP  %.1f (%.1f only; %.1f w/o).\n", field, only, without);
}

// Leaves the marks null[1..L] in the alignment's character work array when
// they fit there (as NullColsWorkCMSA leaves the flags).
void KeepMarks(const std::vector<char> &null, cma_typ cma)
{
    const size_t n = null.size() - 1;
    const size_t room = 2 * (size_t)TrueDataCMSA(cma)->max_len + 2;
    if (cma->scratch_chr != nullptr && n <= room) memcpy(cma->scratch_chr, null.data(), n);
}

// The guide position of every block's first column, at [1..nblks], placing
// the guide on the chain of the blocks' score matrices without gaps; empty
// without a guide or when the chain does not fit on it.
std::vector<Int4> GuideStarts(cma_typ cma, gd_type guide)
{
    std::vector<Int4> starts;
    if (guide == nullptr) return starts;
    const Int4 nblks = nBlksCMSA(cma);
    std::vector<smatrix_type *> M((size_t)nblks + 1, nullptr);
    for (Int4 t = 1; t <= nblks; t++) M[(size_t)t] = GetSMatrixFModel(1000.0, cma->mdl->Model(t));
    std::vector<Int4> sites((size_t)nblks + 1, 0);
    const Int4 score = AlignSMatrices(guide->len, guide->E->S, nblks, M.data(), sites.data());
    for (smatrix_type *m : M) NilSMatrix(m);
    if (score != NO_PLACEMENT_SMX) starts = sites;
    return starts;
}

inline bool MaskedGuidePos(Int4 g, gd_type guide)
{
    return g >= 1 && g <= guide->len && guide->mask[g] != 0;
}

// log10 of the likelihood of the site of block t at p in seq, scored with
// its own residues taken out of the model; 0 stays 0.
double SiteScore(Int4 t, unsigned char *seq, Int4 p, cma_typ cma)
{
    double lr = SegmentLikelihoodCMSA(t, seq, p, true, cma);
    if (lr > 0.0) lr = log10(lr);
    return lr;
}

Int4 LettersAfterFirst(const char *text)
{
    Int4 n = 0;
    if (*text == 0) return 0;
    for (const char *c = text + 1; *c != 0; c++)
        if (isalpha((unsigned char)*c)) n++;
    return n;
}

}  // namespace

//======================== ungapped form ========================

void PutUngappedAlnCMSA(FILE *fp, const char *name, cma_typ cma, gd_type guide)
{
    const Int4 nblks = nBlksCMSA(cma);
    const std::vector<Int4> gstart = GuideStarts(cma, guide);
    PutHeader(fp, DEText(name), nblks, NumColumnsCMSA(cma), cma);
    ss_type data = DataCMSA(cma);
    const a_type A = AlphabetCMSA(cma);
    std::vector<Int4> pos;
    for (Int4 t = 1; t <= nblks; t++) {
        fm_type M = cma->mdl->Model(t);
        const Int4 L = M->length;
        fprintf(fp, "BLK  %d: %d residues (%d columns).\n", t, L, M->ncols);
        PutMapLine(fp, t, cma);
        std::vector<char> null = NullColsWorkCMSA(t, cma);
        if (!gstart.empty()) {
            for (Int4 k = 1; k <= L; k++)
                if (MaskedGuidePos(gstart[(size_t)t] + k - 1, guide)) null[(size_t)k] = 2;
            KeepMarks(null, cma);
        }
        fputs("AL   ", fp);
        for (Int4 k = 1; k <= L; k++) fputc(null[k] == 1 ? '.' : (null[k] == 0 ? '*' : '^'), fp);
        fputc('\n', fp);
        for (Int4 s = 1; s <= data->nent; s++) {
            e_type E = data->seqs[s];
            pos.assign((size_t)SitesCMSA(cma)->nsites[t][s] + 2, 0);
            const Int4 nsites = PosSiteCMSA(t, s, pos.data(), cma);
            for (Int4 j = 1; j <= nsites; j++) {
                const Int4 p = pos[(size_t)j];
                const double score = SiteScore(t, E->S, p, cma);
                fputs("     ", fp);
                for (Int4 i = p; i < p + L; i++)
                    fputc((i < 1 || i > E->n) ? ' ' : A->code_to_letter[E->S[i]], fp);
                fprintf(fp, " %d-%d ", p + (Int4)E->offset, p + L - 1 + (Int4)E->offset);
                PutSeqIDShort(fp, E);
                fprintf(fp, " %.2f\n", score);
            }
        }
    }
}

//======================== gapped form ========================

namespace {

void PutGapped(FILE *fp, cma_typ cma, gd_type guide, Int4 Rpts, const char *who)
{
    const Int4 nblks = nBlksCMSA(cma), N = NumSeqsCMSA(cma);
    st_type S = SitesCMSA(cma);
    for (Int4 s = 1; s <= N; s++)
        for (Int4 t = 1; t <= nblks; t++)
            if (S->nsites[t][s] < 1) {
                char msg[128];
                snprintf(msg, sizeof msg, "%s( ) input error: sequence %d holds no site", who, s);
                print_error(msg);
            }
    const std::vector<Int4> gstart = GuideStarts(cma, guide);
    PutHeader(fp, "testfile", nblks * Rpts, NumColumnsCMSA(cma) * Rpts, cma);
    gss_typ &gss = S->gss;
    ss_type data = DataCMSA(cma);
    std::vector<Int4> site((size_t)N + 1, 0), pos;
    std::vector<char *> texts((size_t)N + 1, nullptr);
    // Block number k written for repeat (k - 1) / nblks + 1 of block t.
    for (Int4 k = 1; k <= nblks * Rpts; k++) {
        const Int4 t = (k - 1) % nblks + 1;
        fm_type M = cma->mdl->Model(t);
        const Int4 L = LengthCMSA(t, cma);
        assert(M->length == L);
        for (Int4 s = 1; s <= N; s++) {
            pos.assign((size_t)S->nsites[t][s] + 2, 0);
            PosSiteCMSA(t, s, pos.data(), cma);
            site[(size_t)s] = pos[1];
            // Room for the L columns and the residues inserted after them.
            size_t room = (size_t)L + 3;
            if (gss.GetGSQ(s) != nullptr)
                for (Int4 c = 0; c < L - 1; c++) room += (size_t)gss.Insertion(s, (UInt4)(site[(size_t)s] + c));
            texts[(size_t)s] = NewZ<char>(room);
            gss.Region(s, texts[(size_t)s], site[(size_t)s], L);
        }
        const std::vector<char> null = NullColsWorkCMSA(t, cma);
        const Int4 W = AlignInsertsCMSA(L, N, texts.data(), null.data());
        if (!gstart.empty()) {
            // Insert positions do not advance the guide; only active columns
            // on a masked guide position are marked.
            Int4 i = gstart[(size_t)t];
            const Int4 end = i + L;
            for (char *m = texts[0]; *m != 0; m++) {
                if (*m == '_') continue;
                assert(i < end);
                if (*m == '*' && MaskedGuidePos(i, guide)) *m = '^';
                i++;
            }
        }
        fprintf(fp, "BLK  %d: %d residues (%d with gaps; %d columns).\n", k, M->length, W, M->ncols);
        PutMapLine(fp, t, cma);
        fprintf(fp, "AL   %s\n", texts[0]);
        for (Int4 s = 1; s <= N; s++) {
            const Int4 start = gss.TrueSite(s, site[(size_t)s]);
            fprintf(fp, "     %s ", texts[(size_t)s]);
            fprintf(fp, " %d-", start);
            fprintf(fp, "%d ", start + LettersAfterFirst(texts[(size_t)s]));
            PutSeqIDShort(fp, data->seqs[s]);
            fprintf(fp, " %.2f\n", GetGappedProbCMSA(t, s, cma));
        }
        fflush(fp);
        for (char *&p : texts) {
            FreeZ(p);
            p = nullptr;
        }
    }
    fputc('\n', fp);
}

}  // namespace

//======================== shared helpers ========================

double SegmentLikelihoodCMSA(Int4 t, unsigned char *seq, Int4 p, bool own_site, cma_typ cma)
{
    mdl_typ *mdl = cma->mdl;
    fm_type M = mdl->Model(t);
    if (own_site) mdl->RmSiteCounts(t, seq, p);
    if (M->changed) UpdateFModel(M);
    const double lr = LikelihoodFModel(seq + p, M->end - M->start, M->likelihood + M->start);
    if (own_site) mdl->AddSiteCounts(t, seq, p);
    return lr;
}

std::vector<char> NullColsWorkCMSA(Int4 t, cma_typ cma)
{
    fm_type M = cma->mdl->Model(t);
    std::vector<char> null((size_t)M->length + 2, 0);
    NullColsFModel(null.data(), M);
    const size_t room = 2 * (size_t)TrueDataCMSA(cma)->max_len + 2;
    if (cma->scratch_chr != nullptr && (size_t)M->length + 1 <= room)
        memcpy(cma->scratch_chr, null.data(), (size_t)M->length + 1);
    return null;
}

void PutGappedAlnCMSA(FILE *fp, cma_typ cma, gd_type guide, Int4 Rpts)
{
    assert(Rpts > 0);
    PutGapped(fp, cma, guide, Rpts, "PutGappedAlnCMSA");
}

//======================== front-ends ========================

void PutAsSMACMSA(FILE *fp, cma_typ cma)
{
    if (SitesCMSA(cma)->gss.Gapped()) PutGapped(fp, cma, nullptr, 1, "PutAsSMACMSA");
    else PutUngappedAlnCMSA(fp, DataCMSA(cma)->name, cma, nullptr);
}

namespace {

// name plus ".msa": the gapped form with Rpts repeats, or the ungapped form.
void WriteMSA(const char *name, cma_typ cma, gd_type guide, Int4 Rpts, const char *who)
{
    const bool gapped = SitesCMSA(cma)->gss.Gapped();
    if (!gapped && Rpts != 1) print_error("Ungapped repeats option not implemented");
    FILE *fp = OpenFileSuffix(name, ".msa", "w");
    if (gapped) PutGapped(fp, cma, guide, Rpts, who);
    else PutUngappedAlnCMSA(fp, name, cma, guide);
    fclose(fp);
}

void WriteCMA(const char *name, cma_typ cma)
{
    FILE *fp = OpenFileSuffix(name, ".cma", "w");
    PutCMSA(fp, cma);
    fclose(fp);
}

}  // namespace

void PutAlnCMSA(const char *name, cma_typ cma, gd_type guide, Int4 Rpts)
{
    assert(Rpts > 0);
    WriteMSA(name, cma, guide, Rpts, "PutAlnCMSA");
    WriteCMA(name, cma);
}

void PutAlnCutoffCMSA(const char *name, cma_typ cma, gd_type guide, double cutoff)
{
    WriteMSA(name, cma, guide, 1, "PutAlnCutoffCMSA");
    WriteGoodSeqsCMSA(name, cma, cutoff);
}

void PutAlnModelsCMSA(const char *name, cma_typ cma, gd_type guide)
{
    FILE *fp = OpenFileSuffix(name, ".mdl", "w");
    PutModelsCMSA(fp, cma);
    fclose(fp);
    WriteMSA(name, cma, guide, 1, "PutAlnModelsCMSA");
    WriteCMA(name, cma);
    PutMaxSeqCMSA(name, cma);
}

void PutModelsCMSA(FILE *fp, cma_typ cma)
{
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        fprintf(fp, "================ Motif %c ================\n", (char)('A' + t - 1));
        PutFModel(fp, cma->mdl->Model(t));
    }
}
