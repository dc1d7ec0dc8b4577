// ssp_attributes.cpp - the ten attributes of every position of a prepared
// predictor record and their smoothing along the positions.
//   Tables
//   Attributes
//   Smoothing
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "report/ssp_typ.h"

//======================== Tables ========================
namespace {

const Int4 kNoClass = -1;
const Int4 kNumClasses = 21;   // residue classes 0..19 and the class 20 of b, x, z and gaps
const Int4 kWindow = 17;       // propensity offsets -8..8

// Residue class of a character: a 0, c 1, d 2, e 3, f 4, g 5, h 6, i 7, k 8,
// l 9, m 10, n 11, p 12, q 13, r 14, s 15, t 16, v 17, w 18, y 19; b, x, z,
// '.' and ':' 20; every other character none. Upper case reads as lower.
Int4 ResidueClass(char ch)
{
    static const signed char kClass[26] = {
        0,  20, 1,  2,  3,  4,  5,  6,  7,  -1, 8,  9,  10,   // a..m
        11, -1, 12, 13, 14, 15, 16, -1, 17, 18, 20, 19, 20,   // n..z
    };
    const int c = tolower((unsigned char)ch);
    if (c >= 'a' && c <= 'z') return kClass[c - 'a'];
    if (c == '.' || c == ':') return 20;
    return kNoClass;
}

// Directional propensities in hundredths of nats, [class][offset], offset 0
// eight positions to the left of the predicted one, 8 the position itself.
// Only the telling values at the position itself are filled in; every other
// entry is 0, meaning no information. Class 20 is all zeros.
const Int4 kHelixInfo[kNumClasses][kWindow] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0, 0},     // a
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // c
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // d
    {0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 0, 0, 0, 0, 0},     // e
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // f
    {0, 0, 0, 0, 0, 0, 0, 0, -101, 0, 0, 0, 0, 0, 0, 0, 0},   // g
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // h
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // i
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // k
    {0, 0, 0, 0, 0, 0, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 0},     // l
    {0, 0, 0, 0, 0, 0, 0, 0, 39, 0, 0, 0, 0, 0, 0, 0, 0},     // m
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // n
    {0, 0, 0, 0, 0, 0, 0, 0, -87, 0, 0, 0, 0, 0, 0, 0, 0},    // p
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // q
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // r
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // s
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // t
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // v
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // w
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // y
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // b, x, z, gaps
};
const Int4 kStrandInfo[kNumClasses][kWindow] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // a
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // c
    {0, 0, 0, 0, 0, 0, 0, 0, -77, 0, 0, 0, 0, 0, 0, 0, 0},    // d
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // e
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // f
    {0, 0, 0, 0, 0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, 0, 0},    // g
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // h
    {0, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0},     // i
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // k
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // l
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // m
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // n
    {0, 0, 0, 0, 0, 0, 0, 0, -108, 0, 0, 0, 0, 0, 0, 0, 0},   // p
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // q
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // r
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // s
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // t
    {0, 0, 0, 0, 0, 0, 0, 0, 92, 0, 0, 0, 0, 0, 0, 0, 0},     // v
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // w
    {0, 0, 0, 0, 0, 0, 0, 0, 43, 0, 0, 0, 0, 0, 0, 0, 0},     // y
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // b, x, z, gaps
};
const Int4 kCoilInfo[kNumClasses][kWindow] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // a
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // c
    {0, 0, 0, 0, 0, 0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0, 0},     // d
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // e
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // f
    {0, 0, 0, 0, 0, 0, 0, 0, 107, 0, 0, 0, 0, 0, 0, 0, 0},    // g
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // h
    {0, 0, 0, 0, 0, 0, 0, 0, -70, 0, 0, 0, 0, 0, 0, 0, 0},    // i
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // k
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // l
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // m
    {0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0},     // n
    {0, 0, 0, 0, 0, 0, 0, 0, 126, 0, 0, 0, 0, 0, 0, 0, 0},    // p
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // q
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // r
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // s
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // t
    {0, 0, 0, 0, 0, 0, 0, 0, -65, 0, 0, 0, 0, 0, 0, 0, 0},    // v
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // w
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // y
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // b, x, z, gaps
};
const Int4 (*const kInfo[3])[kWindow] = {kHelixInfo, kStrandInfo, kCoilInfo};

// Hydrophobicity of a letter (either case); 0 for letters not listed and
// every other character.
double Hydrophobicity(char ch)
{
    static const double kHydro[26] = {
        0.62, 0, 0.29, -0.9, -0.74, 1.2, 0.48, -0.4, 1.4, 0, -1.5, 1.1, 0.64,   // a..m
        -0.78, 0, 0.12, -0.85, -2.5, -0.18, -0.05, 0, 1.1, 0.81, 0, 0.26, 0,  // n..z
    };
    const int c = tolower((unsigned char)ch);
    return (c >= 'a' && c <= 'z') ? kHydro[c - 'a'] : 0.0;
}

// Index 0..19 of a conservation letter (the twenty residues, either case),
// -1 for any other character.
Int4 ConservationIndex(char ch)
{
    static const signed char kIndex[26] = {
        0,  -1, 1,  2,  3,  4,  5,  6,  7,  -1, 8,  9,  10,   // a..m
        11, -1, 12, 13, 14, 15, 16, -1, 17, 18, -1, 19, -1,   // n..z
    };
    const int c = tolower((unsigned char)ch);
    return (c >= 'a' && c <= 'z') ? kIndex[c - 'a'] : -1;
}

inline BooLean IsResidue(char ch) { return (ch != '.' && ch != ':') ? TRUE : FALSE; }
inline BooLean IsMark(char ch) { return (ch >= 'A' && ch <= 'Z') ? TRUE : FALSE; }

// cos and sin of 100 and 180 degrees times n for n = 1..7 (index n-1).
struct Angles {
    double cos100[7], sin100[7], cos180[7], sin180[7];
    Angles()
    {
        const double rad = 3.14159265358979323846 / 180.0;
        for (Int4 n = 1; n <= 7; n++) {
            cos100[n - 1] = cos(100.0 * n * rad);
            sin100[n - 1] = sin(100.0 * n * rad);
            cos180[n - 1] = cos(180.0 * n * rad);
            sin180[n - 1] = sin(180.0 * n * rad);
        }
    }
};
const Angles &Trig()
{
    static const Angles kAngles;
    return kAngles;
}

}  // namespace

//======================== Attributes ========================
void AttributesSSP(ssp_typ S)
{
    const Int4 L = S->length, N = S->nseq;
    if (L < 1) return;
    char **rows = S->rows;
    const Angles &tr = Trig();
    // Per column: residue rows, rows of each class and the entropy of the
    // conservation letters; the window sums below then cost no row scan.
    std::vector<Int4> nres((size_t)L, 0), cls((size_t)L * kNumClasses, 0);
    std::vector<double> entropy((size_t)L, 0.0);
    for (Int4 c = 0; c < L; c++) {
        Int4 cons[20] = {0}, ncons = 0;
        for (Int4 r = 0; r < N; r++) {
            const char ch = rows[r][c];
            const Int4 ci = ConservationIndex(ch);
            if (ci >= 0) {
                cons[ci]++;
                ncons++;
            }
            if (!IsResidue(ch)) continue;
            nres[c]++;
            const Int4 k = ResidueClass(ch);
            if (k != kNoClass) cls[(size_t)c * kNumClasses + k]++;
        }
        double E = 0.0;
        for (Int4 i = 0; i < 20; i++) {
            if (cons[i] == 0) continue;
            const double p = (double)cons[i] / ncons;
            E -= p * log2(p);
        }
        entropy[c] = E;
    }
    for (Int4 j = 0; j < L; j++) {
        double *slot = S->pos[j].slot;
        // Slots 0-2: propensity sums; each column's sum is divided by its
        // residue rows with truncation toward zero.
        for (Int4 st = 0; st < 3; st++) {
            const Int4(*info)[kWindow] = kInfo[st];
            double sum = 0.0;
            for (Int4 i = 0; i < kWindow; i++) {
                const Int4 c = j + i - 8;
                if (c < 0 || c >= L || nres[c] == 0) continue;
                const Int4 *k = &cls[(size_t)c * kNumClasses];
                Int4 s = 0;
                for (Int4 x = 0; x < kNumClasses; x++) s += k[x] * info[x][i];
                sum += (double)(s / nres[c]);
            }
            slot[st] = sum / 100.0;
        }
        // Slot 3: distance to the nearer end, at most 5.
        slot[3] = (j >= 5) ? 5 : j + 1;
        if (L - j <= 5) slot[3] = L - j;
        // Slot 4: a deletion in some row.
        slot[4] = 0;
        for (Int4 r = 0; r < N; r++) {
            if (rows[r][j] == '.') {
                slot[4] = 1;
                break;
            }
        }
        // Slot 5: an insertion mark at j, or next to it (first row decides).
        slot[5] = 0;
        if (j == 0 || j == L - 1) {
            for (Int4 r = 0; r < N; r++) {
                if (IsMark(rows[r][j])) {
                    slot[5] = 1;
                    break;
                }
            }
        } else {
            for (Int4 r = 0; r < N; r++) {
                if (IsMark(rows[r][j])) {
                    slot[5] = 1;
                    break;
                }
                if (IsMark(rows[r][j - 1]) || IsMark(rows[r][j + 1])) {
                    slot[5] = 0.5;
                    break;
                }
            }
        }
        // Slots 6-7: mean hydrophobic moments over the residue rows at j.
        double m100 = 0.0, m180 = 0.0;
        Int4 nrows = 0;
        for (Int4 r = 0; r < N; r++) {
            const char *row = rows[r];
            if (!IsResidue(row[j])) continue;
            double x100 = 0, y100 = 0, x180 = 0, y180 = 0;
            for (Int4 n = 1; n <= 7; n++) {
                const Int4 c = j + n - 4;
                if (c < 0 || c >= L) continue;   // reads as x: hydrophobicity 0
                const double h = Hydrophobicity(row[c]);
                x100 += h * tr.cos100[n - 1];
                y100 += h * tr.sin100[n - 1];
                x180 += h * tr.cos180[n - 1];
                y180 += h * tr.sin180[n - 1];
            }
            m100 += sqrt(x100 * x100 + y100 * y100);
            m180 += sqrt(x180 * x180 + y180 * y180);
            nrows++;
        }
        slot[6] = nrows > 0 ? m100 / nrows : 0.0;
        slot[7] = nrows > 0 ? m180 / nrows : 0.0;
        // Slots 8-9: moments of the column entropies.
        double x100 = 0, y100 = 0, x180 = 0, y180 = 0;
        for (Int4 n = 1; n <= 7; n++) {
            const Int4 c = j + n - 4;
            if (c < 0 || c >= L) continue;
            const double E = entropy[c];
            x100 += E * tr.cos100[n - 1];
            y100 += E * tr.sin100[n - 1];
            x180 += E * tr.cos180[n - 1];
            y180 += E * tr.sin180[n - 1];
        }
        slot[8] = sqrt(x100 * x100 + y100 * y100);
        slot[9] = sqrt(x180 * x180 + y180 * y180);
    }
}

//======================== Smoothing ========================
namespace {

inline double Median3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

inline double Median5(const double *v)
{
    double t[5] = {v[0], v[1], v[2], v[3], v[4]};
    std::nth_element(t, t + 2, t + 5);
    return t[2];
}

// Mean of the two middle values of v[0..3].
inline double MiddleMean4(const double *v)
{
    double t[4] = {v[0], v[1], v[2], v[3]};
    std::sort(t, t + 4);
    return 0.5 * (t[1] + t[2]);
}

// One pass of 4253H over x[0..L-1] (L >= 5) into out; y (L+1) and a, b (L)
// are scratch.
void Smooth4253H(const double *x, Int4 L, double *out, std::vector<double> &y,
                 std::vector<double> &a, std::vector<double> &b)
{
    // Running median of 4, L+1 values between the positions.
    y[0] = x[0];
    y[1] = 0.5 * (x[0] + x[1]);
    for (Int4 i = 0; i <= L - 4; i++) y[i + 2] = MiddleMean4(x + i);
    y[L - 1] = 0.5 * (x[L - 2] + x[L - 1]);
    y[L] = x[L - 1];
    // Running median of 2: back onto the positions.
    a[0] = y[0];
    for (Int4 i = 1; i <= L - 2; i++) a[i] = 0.5 * (y[i] + y[i + 1]);
    a[L - 1] = y[L];
    // Running median of 5 (3 next to the ends).
    b[0] = a[0];
    b[1] = Median3(a[0], a[1], a[2]);
    for (Int4 i = 2; i <= L - 3; i++) b[i] = Median5(&a[i - 2]);
    b[L - 2] = Median3(a[L - 3], a[L - 2], a[L - 1]);
    b[L - 1] = a[L - 1];
    // Running median of 3.
    a[0] = b[0];
    for (Int4 i = 1; i <= L - 2; i++) a[i] = Median3(b[i - 1], b[i], b[i + 1]);
    a[L - 1] = b[L - 1];
    // End values.
    a[0] = a[1];
    a[L - 1] = a[L - 2];
    // Hanning.
    out[0] = a[0];
    for (Int4 i = 1; i <= L - 2; i++) out[i] = 0.25 * a[i - 1] + 0.5 * a[i] + 0.25 * a[i + 1];
    out[L - 1] = a[L - 1];
}

}  // namespace

void SmoothAttributesSSP(ssp_typ S)
{
    const Int4 L = S->length;
    if (L < 1) return;
    if (L < 5) {   // too short for the smoother's windows
        for (Int4 j = 0; j < L; j++) {
            for (Int4 k = 0; k < 10; k++) S->pos[j].slot[10 + k] = S->pos[j].slot[k];
        }
        return;
    }
    std::vector<double> x((size_t)L), first((size_t)L), resid((size_t)L), second((size_t)L);
    std::vector<double> y((size_t)L + 1), a((size_t)L), b((size_t)L);
    for (Int4 k = 0; k < 10; k++) {
        for (Int4 j = 0; j < L; j++) x[j] = S->pos[j].slot[k];
        Smooth4253H(x.data(), L, first.data(), y, a, b);
        for (Int4 j = 0; j < L; j++) resid[j] = x[j] - first[j];
        Smooth4253H(resid.data(), L, second.data(), y, a, b);
        for (Int4 j = 0; j < L; j++) S->pos[j].slot[10 + k] = first[j] + second[j];
    }
}
