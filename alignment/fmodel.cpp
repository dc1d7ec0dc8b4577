// fmodel.cpp - the residue-count model of one gapless block.
// Sections: substitution table; making and release; sites and pseudocounts;
// columns and centring; probabilities; queries.
#include "alignment/fmodel.h"

#include <cmath>
#include <cstring>

// ================================================================ substitution table

const float SubstProbFModel[21][21] = {
    // X      C      G      A      S      T      N      D      E      Q      K      R      H      W      Y      F      V      I      L      M      P
    {0, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500, .0500},  // X
    {0, .6733, .0145, .0299, .0254, .0255, .0137, .0104, .0098, .0126, .0120, .0106, .0122, .0155, .0149, .0151, .0260, .0225, .0221, .0210, .0131},  // C
    {0, .0251, .4101, .0630, .0539, .0346, .0515, .0378, .0287, .0321, .0351, .0268, .0294, .0252, .0208, .0203, .0201, .0164, .0170, .0236, .0285},  // G
    {0, .0484, .0589, .2175, .0820, .0549, .0328, .0303, .0413, .0422, .0432, .0341, .0317, .0232, .0302, .0259, .0522, .0352, .0335, .0403, .0420},  // A
    {0, .0384, .0470, .0765, .1997, .0839, .0640, .0475, .0494, .0502, .0484, .0399, .0383, .0200, .0290, .0229, .0294, .0230, .0223, .0311, .0393},  // S
    {0, .0382, .0299, .0508, .0833, .2493, .0508, .0359, .0383, .0408, .0409, .0350, .0288, .0222, .0296, .0249, .0506, .0402, .0341, .0410, .0355},  // T
    {0, .0192, .0416, .0284, .0594, .0474, .3420, .0749, .0439, .0482, .0453, .0414, .0589, .0134, .0234, .0171, .0178, .0158, .0149, .0229, .0241},  // N
    {0, .0155, .0326, .0280, .0470, .0357, .0799, .3804, .0868, .0461, .0403, .0295, .0349, .0119, .0178, .0154, .0173, .0174, .0147, .0178, .0308},  // D
    {0, .0144, .0242, .0372, .0477, .0372, .0458, .0848, .2747, .0955, .0657, .0482, .0482, .0188, .0249, .0166, .0215, .0166, .0187, .0251, .0341},  // E
    {0, .0167, .0246, .0346, .0441, .0362, .0457, .0410, .0869, .2854, .0710, .0643, .0534, .0233, .0279, .0153, .0213, .0175, .0218, .0395, .0293},  // Q
    {0, .0179, .0302, .0398, .0478, .0407, .0482, .0402, .0671, .0797, .2444, .1066, .0400, .0184, .0273, .0177, .0234, .0203, .0220, .0321, .0361},  // K
    {0, .0155, .0225, .0307, .0384, .0340, .0430, .0287, .0481, .0704, .1041, .3340, .0459, .0198, .0279, .0191, .0210, .0178, .0237, .0312, .0241},  // R
    {0, .0132, .0183, .0211, .0273, .0207, .0454, .0252, .0356, .0434, .0289, .0340, .5013, .0165, .0667, .0242, .0126, .0121, .0141, .0217, .0176},  // H
    {0, .0093, .0087, .0086, .0079, .0089, .0057, .0048, .0077, .0105, .0074, .0081, .0092, .7852, .0435, .0283, .0077, .0084, .0117, .0126, .0058},  // W
    {0, .0173, .0139, .0217, .0223, .0229, .0194, .0138, .0198, .0244, .0212, .0222, .0718, .0842, .3926, .1106, .0263, .0252, .0276, .0283, .0145},  // Y
    {0, .0206, .0160, .0219, .0207, .0226, .0167, .0141, .0155, .0157, .0162, .0179, .0307, .0646, .1302, .3821, .0350, .0445, .0543, .0472, .0135},  // F
    {0, .0437, .0195, .0541, .0327, .0567, .0213, .0194, .0248, .0270, .0264, .0243, .0196, .0216, .0380, .0431, .2133, .1397, .0759, .0733, .0256},  // V
    {0, .0380, .0160, .0368, .0258, .0453, .0191, .0197, .0192, .0223, .0230, .0206, .0190, .0238, .0367, .0550, .1406, .2325, .0985, .0859, .0224},  // I
    {0, .0379, .0168, .0355, .0253, .0390, .0183, .0169, .0220, .0282, .0253, .0280, .0225, .0335, .0409, .0682, .0776, .1001, .2242, .1178, .0219},  // L
    {0, .0290, .0187, .0343, .0284, .0376, .0225, .0164, .0237, .0409, .0296, .0295, .0277, .0289, .0336, .0476, .0601, .0700, .0945, .3070, .0201},  // M
    {0, .0169, .0212, .0335, .0335, .0306, .0222, .0266, .0302, .0285, .0312, .0214, .0210, .0125, .0161, .0128, .0197, .0171, .0165, .0188, .5699},  // P
};

// ================================================================ making and release

void fmodel_error(const char *msg)
{
    // Prefixes the message with "fmodel: " and hands it to print_error; snprintf cuts the combined
    // text at 511 characters.
    char buf[512];
    snprintf(buf, sizeof buf, "fmodel: %s", msg);
    print_error(buf);
}

// A new probability row: zeroed, with the fixed 0.05 of residue X.
static double *NewLikelihoodRow(Int4 nA)
{
    // The row has nA + 2 entries: index 0 belongs to residue X, and 1..nA to the alphabet's
    // residues.
    double *row = NewZ<double>(nA + 2);
    row[0] = 0.05;
    return row;
}

// Start index that centres a span of n positions in 1..maxlen.
static inline Int4 CentredStart(Int4 maxlen, Int4 n)
{
    // Example: maxlen 30 and n 10 give start 10, so the span covers 10..19 and leaves about as
    // much room on each side. When fewer than two spare positions remain, the span starts at 1.
    return (maxlen - n >= 2) ? (maxlen - n) / 2 : 1;
}

fm_type MkFModel(char *null, Int4 length, Int4 maxlen, double npseudo, UInt4 *observedNS,
                 UInt4 *counts, double *freq, a_type A)
{
    // NewZ gives zeroed memory, so nsites, ncols and every column pointer start at 0 or null.
    fm_type M = NewZ<fmodel_type>(1);
    M->A = A;
    // Enforces room for three times the model's length. Example: length 10 with maxlen 20 becomes
    // maxlen 30, so the columns sit at 10..19.
    if (maxlen < 3 * length) maxlen = 3 * length;
    if (maxlen < length) maxlen = length;
    M->maxlen = maxlen;
    // null[k] nonzero marks position k (1..length) as a gap column, which gets no count or
    // probability rows.
    if (null != nullptr) {
        if (length <= 0) {
            fprintf(stderr, "length = %d; ncols = %d\n", length, length);
        } else {
            Int4 n = length;
            for (Int4 k = 1; k <= length; k++)
                if (null[k]) n--;
            M->ncols = n;
            if (n <= 2) {
                fprintf(stderr, "length = %d; ncols = %d\n", length, n);
                for (Int4 k = 1; k <= length; k++) fputc(null[k] ? '.' : '*', stderr);
            }
        }
        if (length <= 0 || M->ncols <= 2) {
            fprintf(stderr, "\nmodel must have at least 3 columns\n");
            assert(M->ncols > 2);
        }
        // The count above was only for the check; each real column adds one below.
        M->ncols = 0;   // counted again as the columns are made
    }
    // Keeps the pseudocount total above zero, since it is a divisor in the probability updates.
    M->npseudo = npseudo < 0.0001 ? 0.0001 : npseudo;
    M->length = length;
    M->start = CentredStart(maxlen, length);
    M->end = M->start + length - 1;
    const Int4 nA = A->n;
    M->observed = NewZ<UInt4 *>(maxlen + 1);
    M->likelihood = NewZ<double *>(maxlen + 1);
    M->ratio = NewZ<double>(maxlen + 1);
    M->weights = NewZ<double>(maxlen + 1);
    // A gap column keeps null observed and likelihood entries; the rest of the code treats a null
    // row as "no column here".
    for (Int4 k = 1; k <= length; k++) {
        if (null != nullptr && null[k]) continue;
        Int4 idx = M->start + k - 1;
        M->observed[idx] = NewZ<UInt4>(nA + 2);
        M->likelihood[idx] = NewLikelihoodRow(nA);
        M->ncols++;
    }
    // These three arrays are borrowed: the model reads them, and NilFModel never frees them.
    M->observedNS = observedNS;
    M->counts = counts;
    M->freq = freq;
    M->pseudo = NewZ<double>(nA + 2);
    M->background = NewZ<double>(nA + 2);
    // Each residue's pseudocount is its share of npseudo, weighted by freq.
    for (Int4 r = 1; r <= nA; r++) M->pseudo[r] = M->npseudo * freq[r];
    M->nsites = 0;
    M->changed = TRUE;
    M->ratios_stale = TRUE;
    return M;
}

fm_type CopyFModel(fm_type M)
{
    // Rebuilds the same column pattern on a fresh model. Counts, nsites and probabilities start
    // from zero. The start is recentred, so it may differ from M's start.
    char *null = NewZ<char>(M->length + 2);
    NullColsFModel(null, M);
    fm_type C = MkFModel(null, M->length, M->maxlen, M->npseudo, M->observedNS, M->counts,
                         M->freq, M->A);
    FreeZ(null);
    return C;
}

fm_type DupFModel(fm_type M, UInt4 *observedNS, UInt4 *counts, double *freq)
{
    const Int4 nA = M->A->n, maxlen = M->maxlen;
    // DupFModel, in contrast, copies the counts, probabilities, background, pseudocounts, ratios,
    // weights and position scalars. Only the three borrowed arrays come from the arguments.
    fm_type C = NewZ<fmodel_type>(1);
    *C = *M;   // scalars; every owned array is replaced below
    C->observedNS = observedNS;
    C->counts = counts;
    C->freq = freq;
    C->observed = NewZ<UInt4 *>(maxlen + 1);
    C->likelihood = NewZ<double *>(maxlen + 1);
    for (Int4 k = 0; k <= maxlen; k++) {
        if (M->observed[k] != nullptr) {
            C->observed[k] = NewZ<UInt4>(nA + 2);
            memcpy(C->observed[k], M->observed[k], (nA + 2) * sizeof(UInt4));
        }
        if (M->likelihood[k] != nullptr) {
            C->likelihood[k] = NewZ<double>(nA + 2);
            memcpy(C->likelihood[k], M->likelihood[k], (nA + 2) * sizeof(double));
        }
    }
    C->background = NewZ<double>(nA + 2);
    memcpy(C->background, M->background, (nA + 2) * sizeof(double));
    C->pseudo = NewZ<double>(nA + 2);
    memcpy(C->pseudo, M->pseudo, (nA + 2) * sizeof(double));
    C->ratio = NewZ<double>(maxlen + 1);
    memcpy(C->ratio, M->ratio, (maxlen + 1) * sizeof(double));
    C->weights = NewZ<double>(maxlen + 1);
    memcpy(C->weights, M->weights, (maxlen + 1) * sizeof(double));
    return C;
}

fm_type NilFModel(fm_type M)
{
    // Releases only what the model owns and returns null, so a caller can write M = NilFModel(M).
    if (M == nullptr) return nullptr;
    for (Int4 k = 0; k <= M->maxlen; k++) {
        if (M->observed != nullptr) FreeZ(M->observed[k]);
        if (M->likelihood != nullptr) FreeZ(M->likelihood[k]);
    }
    FreeZ(M->observed);
    FreeZ(M->likelihood);
    FreeZ(M->background);
    FreeZ(M->pseudo);
    FreeZ(M->ratio);
    FreeZ(M->weights);
    FreeZ(M);
    return nullptr;
}

BooLean GrowMaxLenFModel(Int4 maxlen, fm_type M)
{
    // The model never shrinks. Existing columns keep their indices, so the new room lies to the
    // right of end.
    if (maxlen <= M->maxlen) return FALSE;
    M->observed = ReNewZ<UInt4 *>(M->observed, M->maxlen + 1, maxlen + 1);
    M->likelihood = ReNewZ<double *>(M->likelihood, M->maxlen + 1, maxlen + 1);
    M->ratio = ReNewZ<double>(M->ratio, M->maxlen + 1, maxlen + 1);
    // Weights are not carried over; the new array is zeroed.
    FreeZ(M->weights);
    M->weights = NewZ<double>(maxlen + 1);
    M->maxlen = maxlen;
    return TRUE;
}

// ================================================================ sites and pseudocounts

void AddSiteFModel(unsigned char *seq, Int4 site, fm_type M)
{
    // off maps model index k to sequence position k + off, so column start reads seq[site].
    // Example: start 10 and site 25 give off 15, and index 12 reads seq[27].
    const Int4 off = site - M->start;
    UInt4 **obs = M->observed;
    for (Int4 k = M->start; k <= M->end; k++)
        if (obs[k] != nullptr) obs[k][seq[k + off]]++;
    // ratios_stale is set as well as changed, because any cached ratio sums depend on the counts.
    M->nsites++;
    M->changed = TRUE;
    M->ratios_stale = TRUE;
}

void RmSiteFModel(unsigned char *seq, Int4 site, fm_type M)
{
    // The caller must pass the same seq and site as the matching AddSiteFModel, so each decrement
    // undoes an earlier increment.
    const Int4 off = site - M->start;
    UInt4 **obs = M->observed;
    for (Int4 k = M->start; k <= M->end; k++)
        if (obs[k] != nullptr) obs[k][seq[k + off]]--;
    M->nsites--;
    M->changed = TRUE;
    M->ratios_stale = TRUE;
}

void SetPseudoFModel(double npseudo, fm_type M)
{
    // The value is stored as given, without the 0.0001 floor that MkFModel applies.
    M->npseudo = npseudo;
    for (Int4 r = 1; r <= M->A->n; r++) M->pseudo[r] = npseudo * M->freq[r];
    M->changed = TRUE;
}

// ================================================================ columns and centring

void CenterFModel(Int4 i, fm_type M)
{
    // i is a model-relative position: 1 is the current start, and 0 or less lies left of it. This
    // method only acts when that position falls outside 1..maxlen.
    Int4 site = M->start + i - 1;
    Int4 n, s;
    if (site > 0) {
        if (site <= M->maxlen) return;
        // Right overflow. Example: start 21, end 30, maxlen 30, i 12 gives site 32, new span n 12
        // and s 9. The block then moves to 9..18, and the new column lands at 20.
        n = site - M->start + 1;
        s = CentredStart(M->maxlen, n);
        fprintf(stderr, "(R) start: %d->%d; leng: %d->%d (max=%d); site: %d->%d\n", M->start, s,
                M->length, n, M->maxlen, site, s + i - 1);
    } else {
        // Left overflow. Example: start 2, end 11, maxlen 30, i -3 gives site -2, n 14 and s 8.
        // The block moves to 8..17, and the new column lands at 4.
        n = M->end - site + 1;
        s = CentredStart(M->maxlen, n);
        if (s + i <= 1) s = 2 - i;   // the new column lands at index 1 or later
        fprintf(stderr, "(L) start: %d->%d; leng: %d->%d (max=%d); site: %d->%d\n", M->start, s,
                M->length, n, M->maxlen, site, s + i - 1);
    }
    // The ratio and weight arrays are not moved with the columns, so their entries no longer match
    // positions.
    M->ratios_stale = TRUE;
    if (n > M->maxlen) {
        fprintf(stderr, "site=%d;len=%d;maxlen=%d;ncols=%d\n", site, M->length, M->maxlen, M->ncols);
        fmodel_error("added site creates model > maxleng.");
    }
    // e keeps the current length; PlaceColumnFModel then stretches start or end to reach the new
    // column.
    Int4 e = s + M->length - 1;
    if (e > M->maxlen) fmodel_error("centering error; end > maxlen");
    const Int4 d = s - M->start;
    if (d < 0) {   // moving left: ascending, so no entry is overwritten before it moves
        for (Int4 k = M->start; k <= M->end; k++) {
            M->observed[k + d] = M->observed[k];
            M->likelihood[k + d] = M->likelihood[k];
            M->observed[k] = nullptr;
            M->likelihood[k] = nullptr;
        }
    } else if (d > 0) {   // moving right: descending
        for (Int4 k = M->end; k >= M->start; k--) {
            M->observed[k + d] = M->observed[k];
            M->likelihood[k + d] = M->likelihood[k];
            M->observed[k] = nullptr;
            M->likelihood[k] = nullptr;
        }
    }
    M->start = s;
    M->end = e;
}

// Places cnts at position i; returns the start in force before placing
// (after any centring) through *old_start, and AddColumnFModel's result.
static Int4 PlaceColumnFModel(UInt4 *cnts, Int4 i, fm_type M, Int4 *old_start)
{
    // Centring happens only when the index would leave the arrays. Otherwise the column extends
    // the block in place or fills a gap column.
    Int4 idx = M->start + i - 1;
    if (idx <= 0 || idx > M->maxlen) {
        fprintf(stderr, "\ncentering model\n");
        CenterFModel(i, M);
        idx = M->start + i - 1;
    }
    *old_start = M->start;
    Int4 result = 0;
    if (idx < M->start) {
        // For i <= 0 the block grows to the left, and i - 1 is how far start moved. Example: i 0
        // gives -1.
        result = i - 1;
        M->start = idx;
        M->length = M->end - idx + 1;
    } else if (idx > M->end) {
        M->end = idx;
        M->length = idx - M->start + 1;
    } else if (M->observed[idx] != nullptr) {
        fmodel_error("attempt to add column where one exists!?");
    }
    // The model takes ownership of cnts; it is freed later by RmColumnFModel or NilFModel.
    M->likelihood[idx] = NewLikelihoodRow(M->A->n);
    M->observed[idx] = cnts;
    M->ratio[idx] = -9999.0;   // a removed column's cached ratio sum may linger here
    M->ncols++;
    M->changed = TRUE;
    return result;
}

Int4 AddColumnFModel(UInt4 *cnts, Int4 i, fm_type M)
{
    Int4 old_start;
    // Returns how far start moved left (0 or negative); extending right or filling a gap returns
    // 0.
    return PlaceColumnFModel(cnts, i, M, &old_start);
}

Int4 InsertColumnFModel(UInt4 *cnts, Int4 i, fm_type M)
{
    Int4 old_start;
    // Returns the start before the block stretched, but after any centring.
    PlaceColumnFModel(cnts, i, M, &old_start);
    return old_start;
}

Int4 RmColumnFModel(Int4 i, fm_type M)
{
    // Removing an interior column leaves a gap and keeps the length. Removing the first or last
    // column shrinks the block.
    if (M->length == 1) fmodel_error("zero length model not allowed.");
    if (i < 1 || i > M->length) fmodel_error("can't remove column!?");
    Int4 idx = M->start + i - 1;
    if (M->observed[idx] == nullptr) fmodel_error("can't remove column!?");
    FreeZ(M->observed[idx]);
    FreeZ(M->likelihood[idx]);
    M->observed[idx] = nullptr;
    M->likelihood[idx] = nullptr;
    const Int4 old_start = M->start;
    if (idx == M->start) {
        // start walks inward past gap columns to the next column that has counts. Example: start
        // 10 with index 11 a gap moves to 12, and the method returns 2.
        do M->start++;
        while (M->observed[M->start] == nullptr);
    } else if (idx == M->end) {
        do M->end--;
        while (M->observed[M->end] == nullptr);
    }
    M->length = M->end - M->start + 1;
    M->ncols--;
    M->changed = TRUE;
    return M->start - old_start;
}

// Unlike RmColumnFModel, an out-of-range position or a gap column gives FALSE instead of an error.
BooLean DropColumnFModel(Int4 i, fm_type M)
{
    if (i < 1 || i > M->length) return FALSE;
    if (M->observed[M->start + i - 1] == nullptr) return FALSE;
    RmColumnFModel(i, M);
    return TRUE;
}

Int4 MvColumnFModel(UInt4 *cnts, Int4 i, Int4 j, fm_type M)
{
    // Removing the column can move start right by d1. j is shifted to match, because positions
    // count from start. Example: d1 2 turns j 8 into 6.
    Int4 d1 = RmColumnFModel(i, M);
    Int4 d2 = AddColumnFModel(cnts, j - d1, M);
    return d1 + d2;
}

void ShiftFModel(UInt4 *cnts, BooLean right, fm_type M)
{
    if (right) {
        // Drops the first column if it holds counts, then appends cnts just past end.
        DropColumnFModel(1, M);
        InsertColumnFModel(cnts, M->length + 1, M);
    } else {
        if (M->length == 1) fmodel_error("zero length model not allowed.");
        if (M->observed[M->end] != nullptr) RmColumnFModel(M->length, M);
        // Position 0 is one left of start, so the block regains its length on the left.
        AddColumnFModel(cnts, 0, M);
    }
    M->changed = TRUE;
}

// ================================================================ probabilities

// Sum of the background counts over the residues 1..nA.
static double BackgroundTotal(const fmodel_type *M)
{
    // The background counts come from the borrowed observedNS array.
    double BG = 0.0;
    for (Int4 r = 1; r <= M->A->n; r++) BG += M->observedNS[r];
    return BG;
}

void UpdateFModel(fm_type M)
{
    const Int4 nA = M->A->n;
    const double BG = BackgroundTotal(M);
    const double *pseudo = M->pseudo;
    double *bg = M->background;
    for (Int4 r = 1; r <= nA; r++)
        bg[r] = pseudo[r] > 0.0 ? (M->observedNS[r] + pseudo[r]) / (M->npseudo + BG) : 1.0;
    // Each likelihood is the column frequency (count + pseudocount) / (nsites + npseudo), divided
    // by the background frequency. Example: count 5, pseudo 0.05, nsites 9, npseudo 1 and bg 0.05
    // give 0.505 / 0.05 = 10.1.
    const double D = M->nsites + M->npseudo;
    // Two residues at a time: the same additions and divisions, lane by lane.
    // Counts stay below 2^31 (at most one per sequence), so reading them as
    // signed gives the same doubles.
    typedef double Pair __attribute__((vector_size(16)));
    typedef Int4 CountPair __attribute__((vector_size(8)));
    for (Int4 k = M->start; k <= M->end; k++) {
        const UInt4 *obs = M->observed[k];
        if (obs == nullptr) continue;
        double *lk = M->likelihood[k];
        Int4 r = 1;
        // Pairs cover residues 1..2m, and the loop below finishes an odd nA. Example: nA 21 pairs
        // up 1..20 and leaves 21.
        for (; r + 1 <= nA; r += 2) {
            CountPair c;
            Pair p, g;
            memcpy(&c, obs + r, sizeof c);
            memcpy(&p, pseudo + r, sizeof p);
            memcpy(&g, bg + r, sizeof g);
            const Pair v = ((__builtin_convertvector(c, Pair) + p) / D) / g;
            memcpy(lk + r, &v, sizeof v);
        }
        for (; r <= nA; r++) lk[r] = ((obs[r] + pseudo[r]) / D) / bg[r];
    }
    // ratios_stale is not cleared here; only changed is.
    M->changed = FALSE;
}

void UpdateColBgFModel(fm_type M)
{
    const Int4 nA = M->A->n;
    double S = 0.0;
    for (Int4 r = 1; r <= nA; r++) S += M->counts[r];
    for (Int4 r = 1; r <= nA; r++)
        if (M->pseudo[r] > 0.0) M->background[r] = M->counts[r] + M->pseudo[r];
    const double D = M->nsites + M->npseudo;
    const double rest = S + M->npseudo - M->nsites;
    for (Int4 k = M->start; k <= M->end; k++) {
        const UInt4 *obs = M->observed[k];
        if (obs == nullptr) continue;
        double *lk = M->likelihood[k];
        for (Int4 r = 1; r <= nA; r++)
            lk[r] = ((obs[r] + M->pseudo[r]) / D) / ((M->background[r] - obs[r]) / rest);
    }
    M->changed = FALSE;
}

static inline double LnGamma(double x)
{
    int sign;
    // lgamma_r returns log|Γ(x)| without writing the global signgam; the sign is dropped.
    return lgamma_r(x, &sign);
}

void UpdateLogFModel(fm_type M)
{
    const Int4 nA = M->A->n;
    const double BG = BackgroundTotal(M);
    const double np = M->npseudo;
    for (Int4 r = 1; r <= nA; r++) {
        if (M->pseudo[r] > 0.0) {
            double x = M->observedNS[r] + M->pseudo[r];
            // By Γ(y + 1) = yΓ(y), this equals log((BG + np - 1) / (x - 1)) for positive
            // arguments: the inverse background frequency with one count removed.
            M->background[r] = LnGamma(x - 1) - LnGamma(x) - LnGamma(BG + np - 1) + LnGamma(BG + np);
        } else {
            M->background[r] = 0.0;
        }
    }
    const double ns = M->nsites + np;
    for (Int4 k = M->start; k <= M->end; k++) {
        const UInt4 *obs = M->observed[k];
        if (obs == nullptr) continue;
        double *lk = M->likelihood[k];
        for (Int4 r = 1; r <= nA; r++) {
            double c = obs[r];
            // The gamma differences reduce to (c + pseudo) / ns times exp(background[r]). This has
            // the same form as UpdateFModel, but with the background shifted by one count.
            lk[r] = exp(LnGamma(c + 1 + M->pseudo[r]) - LnGamma(c + M->pseudo[r]) - LnGamma(ns + 1) +
                        LnGamma(ns) + M->background[r]);
        }
    }
    M->changed = FALSE;
}

double LikelihoodFModel(unsigned char *seq, Int4 len, double **P)
{
    double L = 1.0;
    // Index 0 through len are read. A gap column (null row) contributes a factor of 1, so with no
    // real columns the result is 1.0.
    for (Int4 k = 0; k <= len; k++)
        if (P[k] != nullptr) L *= P[k][seq[k]];
    return L;
}

double LogProbResFModel(unsigned char r, Int4 i, double **P)
{
    // 0.0 is log 1, so gap columns leave a summed log score unchanged.
    if (P[i] == nullptr) return 0.0;
    return log(P[i][r]);
}

double PostProbSiteFModel(unsigned char *seq, Int4 site, double prior, fm_type M)
{
    // Probabilities are refreshed only after counts or pseudocounts change.
    if (M->changed) UpdateFModel(M);
    double L = 1.0;
    const Int4 off = site - M->start;
    for (Int4 k = M->start; k <= M->end; k++)
        if (M->likelihood[k] != nullptr) L *= M->likelihood[k][seq[k + off]];
    // Bayes' rule with likelihood ratio L against the background. Example: prior 0.01 and L 99
    // give 0.99 / (0.99 + 0.99) = 0.5.
    return L * prior / (1.0 - prior + L * prior);
}

// ================================================================ queries

UInt4 *ObservedFModel(Int4 i, fm_type M)
{
    if (i < 1 || i > M->length) return nullptr;
    // Returns the model's own row, not a copy, or null for a gap column.
    return M->observed[M->start + i - 1];
}

UInt4 *ColCountsFModel(Int4 i, fm_type M) { return ObservedFModel(i, M); }

BooLean NullColFModel(Int4 i, fm_type M)
{
    // Positions outside 1..length count as gaps.
    if (i < 1 || i > M->length) return TRUE;
    return M->observed[M->start + i - 1] == nullptr ? TRUE : FALSE;
}

Int4 NullColsFModel(char *null, fm_type M)
{
    // null needs at least length + 1 entries; index 0 is not written.
    for (Int4 k = 1; k <= M->length; k++) null[k] = M->observed[M->start + k - 1] == nullptr ? 1 : 0;
    return M->length;
}

Int4 GetObservedFModel(UInt4 **observed, fm_type M)
{
    // Probabilities are brought up to date as a side effect, although only count rows are
    // returned.
    if (M->changed) UpdateFModel(M);
    observed[0] = nullptr;
    // observed needs length + 1 slots. Gap columns come back as null entries.
    for (Int4 k = 1; k <= M->length; k++) observed[k] = M->observed[M->start + k - 1];
    return M->length > 0 ? M->length : 0;
}
