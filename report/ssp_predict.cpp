// ssp_predict.cpp - classification of the positions of a prepared predictor
// record into helix, strand and coil by two levels of linear discriminants,
// calibrated probabilities, rule filters and the confidence of a prediction.
//   Tables
//   Discriminants
//   Probabilities
//   Filters
//   Confidence and the whole prediction
#include <cctype>
#include <utility>
#include <vector>

#include "report/ssp_typ.h"

//======================== Tables ========================
namespace {

// First level: constant, then slots 0..19; rows helix, strand, coil.
const double kFirstLevel[3][21] = {
    {-50.904, -8.429, -11.077, -15.417, 10.529, -1.717, -0.961, -1.278, -0.445, -0.277, -0.132,
     -12.523, -5.847, -10.187, 3.96, 3.35, -2.787, 4.334, 1.986, 2.098, 0.635},
    {-49.951, -9.294, -11.094, -15.898, 11.469, -1.522, -1.302, -1.219, -0.518, -0.285, -0.112,
     -12.733, -5.073, -10.309, 2.942, 2.709, -1.957, 3.495, 2.532, 1.633, 0.936},
    {-46.43, -8.927, -10.945, -14.721, 10.679, -0.349, 0.502, -1.101, -0.474, -0.227, -0.129,
     -12.909, -6.137, -10.401, 3.109, 2.557, -1.765, 3.697, 2.272, 1.762, 0.691},
};

// Second level: constant, slots 0..19, then the seven whole-record inputs:
// first-level helix and strand fractions, fractions of h, e, q, d and r.
const double kSecondLevel[3][28] = {
    {-86.08, -8.92, -12.56, -17.3, 19.18, -2.09, -1.69, -1.31, -0.3, -0.42, -0.14,
     -14.64, -3.98, -8.69, -6.0, 8.45, 0.37, 4.22, 1.42, 3.4, 0.96,
     27.16, 105.98, 146.37, 162.7, 339.57, 322.84, 98.78},
    {-88.92, -10.1, -12.66, -18.11, 20.4, -1.96, -1.94, -1.26, -0.36, -0.45, -0.11,
     -14.9, -3.5, -9.0, -7.36, 8.08, 0.94, 3.39, 1.93, 3.02, 1.19,
     24.97, 117.07, 141.5, 181.76, 349.61, 333.41, 110.87},
    {-84.23, -9.54, -12.47, -16.75, 19.63, -0.76, -0.2, -1.14, -0.32, -0.38, -0.13,
     -15.06, -4.36, -8.94, -7.2, 7.87, 1.35, 3.58, 1.68, 3.12, 0.99,
     26.67, 112.69, 147.84, 175.7, 346.37, 329.59, 106.72},
};

// Calibration: (helix, strand, coil) probabilities at case * 16 + bin(x) * 4
// + bin(y), the case being the order of the three scores and x, y the score
// differences leader - second and second - last (ProbabilitiesSSP).
// Five entries are fixed values: 0, 15, 44, 79 and 80. The other 91 are our
// own calibration, not fitted to data, by this monotone rule:
//   leader = lo + (hi - lo) * (0.8 * bin(x) + 0.2 * bin(y)) / 3
//   second = (1 - leader) * (0.55 + 0.1 * bin(y))
//   last   = 1 - leader - second
// each rounded to 3 decimals, with (lo, hi) per case anchored on the fixed
// entries: case 0 (0.443, 0.980), 1 (0.420, 0.950), 2 (0.400, 0.984, so that
// the rule passes entry 44), 3 (0.400, 0.950), 4 (0.400, 0.893), 5 (0.395,
// 0.900). So the leader's share rises with bin(x) and bin(y), from about 0.4
// to about 0.9, and every entry sums to 1 within 0.002.
const double kCalibration[96][3] = {
    // case 0: h >= s > c
    {0.443, 0.344, 0.213}, {0.479, 0.339, 0.182}, {0.515, 0.364, 0.121}, {0.550, 0.383, 0.067},
    {0.586, 0.228, 0.186}, {0.622, 0.246, 0.132}, {0.658, 0.257, 0.085}, {0.694, 0.260, 0.046},
    {0.729, 0.149, 0.122}, {0.765, 0.153, 0.082}, {0.801, 0.149, 0.050}, {0.837, 0.139, 0.024},
    {0.873, 0.070, 0.057}, {0.908, 0.060, 0.032}, {0.944, 0.042, 0.014}, {0.980, 0.010, 0.010},
    // case 1: h > c >= s
    {0.420, 0.261, 0.319}, {0.455, 0.191, 0.354}, {0.491, 0.127, 0.382}, {0.526, 0.071, 0.403},
    {0.561, 0.198, 0.241}, {0.597, 0.141, 0.262}, {0.632, 0.092, 0.276}, {0.667, 0.050, 0.283},
    {0.703, 0.134, 0.163}, {0.738, 0.092, 0.170}, {0.773, 0.057, 0.170}, {0.809, 0.029, 0.162},
    {0.844, 0.070, 0.086}, {0.879, 0.042, 0.079}, {0.915, 0.021, 0.064}, {0.950, 0.007, 0.043},
    // case 2: s > h > c
    {0.330, 0.400, 0.270}, {0.365, 0.439, 0.196}, {0.392, 0.478, 0.130}, {0.411, 0.517, 0.072},
    {0.244, 0.556, 0.200}, {0.263, 0.595, 0.142}, {0.275, 0.634, 0.091}, {0.278, 0.673, 0.049},
    {0.159, 0.711, 0.130}, {0.163, 0.750, 0.087}, {0.158, 0.789, 0.053}, {0.146, 0.828, 0.026},
    {0.046, 0.867, 0.087}, {0.061, 0.906, 0.033}, {0.041, 0.945, 0.014}, {0.014, 0.984, 0.002},
    // case 3: s > c >= h
    {0.270, 0.400, 0.330}, {0.197, 0.437, 0.366}, {0.132, 0.473, 0.395}, {0.073, 0.510, 0.417},
    {0.204, 0.547, 0.249}, {0.146, 0.583, 0.271}, {0.095, 0.620, 0.285}, {0.051, 0.657, 0.292},
    {0.138, 0.693, 0.169}, {0.094, 0.730, 0.176}, {0.058, 0.767, 0.175}, {0.030, 0.803, 0.167},
    {0.072, 0.840, 0.088}, {0.043, 0.877, 0.080}, {0.022, 0.913, 0.065}, {0.007, 0.950, 0.043},
    // case 4: c >= h >= s
    {0.330, 0.270, 0.400}, {0.369, 0.198, 0.433}, {0.401, 0.133, 0.466}, {0.426, 0.075, 0.499},
    {0.258, 0.211, 0.531}, {0.283, 0.153, 0.564}, {0.302, 0.101, 0.597}, {0.315, 0.055, 0.630},
    {0.185, 0.152, 0.663}, {0.198, 0.106, 0.696}, {0.203, 0.068, 0.729}, {0.202, 0.036, 0.762},
    {0.113, 0.093, 0.794}, {0.112, 0.061, 0.827}, {0.105, 0.035, 0.860}, {0.087, 0.020, 0.893},
    // case 5: c >= s > h
    {0.275, 0.330, 0.395}, {0.200, 0.371, 0.429}, {0.134, 0.404, 0.462}, {0.076, 0.428, 0.496},
    {0.211, 0.259, 0.530}, {0.153, 0.284, 0.563}, {0.101, 0.302, 0.597}, {0.055, 0.314, 0.631},
    {0.151, 0.185, 0.664}, {0.106, 0.196, 0.698}, {0.067, 0.201, 0.732}, {0.035, 0.200, 0.765},
    {0.090, 0.111, 0.799}, {0.058, 0.109, 0.833}, {0.033, 0.101, 0.866}, {0.015, 0.085, 0.900},
};

// Strand when s leads strictly, else helix when h beats c and ties s, else coil.
inline char ChooseState(double h, double s, double c)
{
    if (s > h && s > c) return 'b';
    if (h > c && h >= s) return 'a';
    return 'c';
}

// Fractions of the given letters (compared in lower case) among the
// characters of rows 0..nseq-1 over columns 0..length-1 that are neither '.'
// nor ':'; all 0 when there are none.
void ResidueFractions(ssp_typ S, const char *letters, double *frac)
{
    Int4 counts[26] = {0}, total = 0;
    for (Int4 r = 0; r < S->nseq; r++) {
        const char *row = S->rows[r];
        for (Int4 c = 0; c < S->length; c++) {
            const char ch = row[c];
            if (ch == '.' || ch == ':') continue;
            total++;
            const int lc = tolower((unsigned char)ch);
            if (lc >= 'a' && lc <= 'z') counts[lc - 'a']++;
        }
    }
    for (Int4 i = 0; letters[i] != 0; i++) {
        frac[i] = total > 0 ? (double)counts[letters[i] - 'a'] / total : 0.0;
    }
}

}  // namespace

//======================== Discriminants ========================
void ClassFractionsSSP(double *helix, double *strand, ssp_typ S)
{
    const Int4 L = S->length;
    Int4 nh = 0, ns = 0;
    for (Int4 j = 0; j < L; j++) {
        const double *slot = S->pos[j].slot;
        double score[3];
        for (Int4 st = 0; st < 3; st++) {
            const double *w = kFirstLevel[st];
            double v = w[0];
            for (Int4 k = 0; k < SSP_NUM_SLOTS; k++) v += w[k + 1] * slot[k];
            score[st] = v;
        }
        const char state = ChooseState(score[0], score[1], score[2]);
        if (state == 'a') nh++;
        else if (state == 'b') ns++;
    }
    *helix = L > 0 ? (double)nh / L : 0.0;
    *strand = L > 0 ? (double)ns / L : 0.0;
}

void DiscriminantsSSP(ssp_typ S, double fh, double fs, double fH, double fE, double fQ, double fD,
                      double fR)
{
    const double whole[7] = {fh, fs, fH, fE, fQ, fD, fR};
    double base[3];   // the part of each score that is the same at every position
    for (Int4 st = 0; st < 3; st++) {
        base[st] = kSecondLevel[st][0];
        for (Int4 i = 0; i < 7; i++) base[st] += kSecondLevel[st][21 + i] * whole[i];
    }
    for (Int4 j = 0; j < S->length; j++) {
        ssp_pos_type &P = S->pos[j];
        double score[3];
        for (Int4 st = 0; st < 3; st++) {
            const double *w = kSecondLevel[st];
            double v = base[st];
            for (Int4 k = 0; k < SSP_NUM_SLOTS; k++) v += w[k + 1] * P.slot[k];
            score[st] = v;
        }
        P.p1 = score[0];
        P.p2 = score[1];
        P.p3 = score[2];
        P.state = ChooseState(score[0], score[1], score[2]);
    }
}

//======================== Probabilities ========================
static Int4 DifferenceBin(double d)
{
    if (d < 0.5) return 0;
    if (d < 1.0) return 1;
    if (d < 1.5) return 2;
    return 3;
}

void ProbabilitiesSSP(ssp_typ S)
{
    for (Int4 j = 0; j < S->length; j++) {
        ssp_pos_type &P = S->pos[j];
        const double h = P.p1, s = P.p2, c = P.p3;
        Int4 kase;
        double x, y;
        if (h >= s && s > c) {
            kase = 0, x = h - s, y = s - c;
        } else if (h > c && c >= s) {
            kase = 1, x = h - c, y = c - s;
        } else if (s > h && h > c) {
            kase = 2, x = s - h, y = h - c;
        } else if (s > c && c >= h) {
            kase = 3, x = s - c, y = c - h;
        } else if (c >= h && h >= s) {
            kase = 4, x = c - h, y = h - s;
        } else {   // c >= s > h
            kase = 5, x = c - s, y = s - h;
        }
        const double *p = kCalibration[kase * 16 + DifferenceBin(x) * 4 + DifferenceBin(y)];
        P.p1 = p[0];
        P.p2 = p[1];
        P.p3 = p[2];
    }
}

//======================== Filters ========================
namespace {

// Probabilities of a position whose state a filter changed from old to now.
void SetChangedProbs(ssp_pos_type &P, char old, char now)
{
    double *p[3] = {&P.p1, &P.p2, &P.p3};
    for (Int4 st = 0; st < 3; st++) {
        const char letter = (char)('a' + st);
        *p[st] = (letter == now) ? 0.5 : (letter == old) ? 0.4 : 0.1;
    }
}

// Writes the decided letters back and sets the probabilities of every
// position whose letter changed.
void ApplyDecisions(ssp_typ S, const std::vector<char> &now)
{
    for (Int4 j = 0; j < S->length; j++) {
        ssp_pos_type &P = S->pos[j];
        if (now[j] == P.state) continue;
        SetChangedProbs(P, P.state, now[j]);
        P.state = now[j];
    }
}

}  // namespace

void RuleFilterSSP(ssp_typ S)
{
    const Int4 L = S->length;
    if (L < 1) return;
    std::vector<char> old((size_t)L), now((size_t)L);
    for (Int4 j = 0; j < L; j++) old[j] = now[j] = S->pos[j].state;
    // Neighbour state: coil at or before position 0, none at or past L.
    auto st = [&](Int4 j) -> char { return j <= 0 ? 'c' : (j >= L ? 0 : old[j]); };
    for (Int4 i = 0; i < L; i++) {
        const char m3 = st(i - 3), m2 = st(i - 2), m1 = st(i - 1);
        const char p1 = st(i + 1), p2 = st(i + 2), p3 = st(i + 3);
        if (old[i] == 'b') {
            if (!(m1 != 'c' || m2 == 'a' || p2 == 'b')) now[i] = 'c';
        } else if (old[i] == 'a') {
            if (m1 != 'a' && p1 == 'b') {
                now[i] = 'b';
            } else if (m3 == 'b' && m2 == 'b' && m1 == 'c' && p1 == 'a' && p3 == 'a') {
                now[i] = 'b';
            } else if ((m1 != 'a' && p1 == 'c') ||
                       (m1 == 'a' && p1 == 'c' && p3 != 'c') ||
                       (m3 != 'a' && m2 != 'a' && p1 == 'a' && p2 == 'c' && p3 != 'a') ||
                       (m1 != 'a' && m2 == 'c' && m3 != 'c' && p1 == 'a' && p2 == 'c' && p3 != 'a') ||
                       (m1 != 'a' && m2 == 'c' && m3 == 'c' && p1 == 'a' && p2 != 'b' && p3 != 'a') ||
                       (m1 == 'a' && m2 == 'c' && p1 == 'a' && p2 == 'a' && p3 != 'a') ||
                       (m2 == 'c' && p1 == 'a' && p2 == 'b' && p3 != 'a') ||
                       (m1 == 'c' && p1 == 'a' && p2 != 'a' && p3 == 'a')) {
                now[i] = 'c';
            }
        }
    }
    ApplyDecisions(S, now);
}

void EndFilterSSP(ssp_typ S)
{
    const Int4 L = S->length;
    if (L < 1) return;
    std::vector<char> old((size_t)L), now((size_t)L);
    for (Int4 j = 0; j < L; j++) old[j] = now[j] = S->pos[j].state;
    // The record's own letter; a position outside 0..L-1 has none.
    auto st = [&](Int4 j) -> char { return (j < 0 || j >= L) ? 0 : old[j]; };
    auto structured = [](char x) { return x == 'a' || x == 'b'; };
    if (structured(st(1)) && st(2) == 'c') now[1] = 'c';
    if (st(L - 2) == 'c' && structured(st(L - 1))) now[L - 1] = 'c';
    if (L > 3) {
        for (Int4 k = 1; k <= L - 3; k++) {
            const char a = old[k - 1], b = old[k], c = old[k + 1];
            if (b == 'a') {
                if (a == 'c' && (c == 'c' || c == 'b')) now[k] = 'c';
                else if (a == 'b' && c == 'b') now[k] = 'b';
                else if (a == 'b' && c == 'c') now[k] = 'c';
            } else if (b == 'b') {
                if (a == 'c' && (c == 'c' || c == 'a')) now[k] = 'c';
                else if (a == 'a' && c == 'a') now[k] = 'a';
                else if (a == 'a' && c == 'c') now[k] = 'c';
            }
        }
    }
    ApplyDecisions(S, now);
}

//======================== Confidence and the whole prediction ========================
double ConfidenceSSP(ssp_typ S)
{
    const Int4 L = S->length;
    double lead = 0.0;
    for (Int4 j = 0; j < L; j++) {
        const ssp_pos_type &P = S->pos[j];
        double a = P.p1, b = P.p2, c = P.p3;   // sort so that a >= b >= c
        if (a < b) std::swap(a, b);
        if (b < c) std::swap(b, c);
        if (a < b) std::swap(a, b);
        lead += a - b;
    }
    const double M = L > 0 ? lead / L : 0.0;
    double f[2];
    ResidueFractions(S, "ve", f);
    return 0.2302 + 0.75 * M + 0.94 * f[0] + 0.72 * f[1];
}

void PredictSSP(ssp_typ S)
{
    AttributesSSP(S);
    SmoothAttributesSSP(S);
    double fh, fs;
    ClassFractionsSSP(&fh, &fs, S);
    double f[5];
    ResidueFractions(S, "heqdr", f);
    DiscriminantsSSP(S, fh, fs, f[0], f[1], f[2], f[3], f[4]);
    ProbabilitiesSSP(S);
    for (Int4 i = 0; i < S->filter_passes; i++) RuleFilterSSP(S);
    EndFilterSSP(S);
}
