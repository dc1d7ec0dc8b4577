// rtf_typ.cpp - column statistics of one report analysis.
//   Construction and release
//   Display scale and bars
//   Residue states and status strings
#include "report/rtf_typ.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "libzel/dheap.h"
#include "report/csp_typ.h"

//======================== Construction and release ========================

rtf_typ::rtf_typ(Int4 fs, Int4 len, double **obsFG, double **frqBG, Int4 min_bars, double FractHighlight,
                 double cut, double min_frq, e_type query, a_type A, Int4 pattern, char set_mode)
{
    // clear_fields must run before Construct, because Construct starts with Free, and Free walks
    // length and frees every pointer field; uninitialised fields would be freed as if owned.
    clear_fields();
    Construct(FractHighlight, fs, len, cut, obsFG, frqBG, nullptr, nullptr, min_bars, query, A, pattern,
              min_frq, set_mode, 0, 0.0, 0, 0, nullptr);
}

// The partition-model form: Construct receives alpha, a0 and b0, plus mode, which it does not
// read, and a null res_vals.
rtf_typ::rtf_typ(Int4 fs, Int4 len, double **obsFG, double **frqBG, Int4 min_bars, double FractHighlight,
                 double cut, double min_frq, double alpha, e_type query, a_type A, Int4 pattern,
                 char set_mode, double **ObsBG, double **third, char mode, Int4 a0, Int4 b0)
{
    clear_fields();
    Construct(FractHighlight, fs, len, cut, obsFG, frqBG, ObsBG, third, min_bars, query, A, pattern,
              min_frq, set_mode, mode, alpha, a0, b0, nullptr);
}

// The caller-values form: res_vals takes precedence over ObsBG and third in Construct, and alpha 0
// means the partition model is never configured.
rtf_typ::rtf_typ(Int4 fs, Int4 len, double **obsFG, double **frqBG, Int4 min_bars, double FractHighlight,
                 double cut, double min_frq, e_type query, a_type A, Int4 pattern, char set_mode,
                 double **ObsBG, double **third, double **res_vals)
{
    clear_fields();
    Construct(FractHighlight, fs, len, cut, obsFG, frqBG, ObsBG, third, min_bars, query, A, pattern,
              min_frq, set_mode, 0, 0.0, 0, 0, res_vals);
}

// Resets every field to its default without releasing anything; only call it when nothing is
// owned, as the constructors and the end of Free do.
void rtf_typ::clear_fields()
{
    ExpPttrns = 1.0;
    ScaleExp = 0.0;
    StrongBars = 5;
    minbars = 0;
    FontSize = 0;
    length = 0;
    hist_height = 50;
    UnitHeight = 0;
    Value = nullptr;
    MaxValue = 0.0;
    cutoff = 0.0;
    Threshold = 0.0;
    BarHeight = nullptr;
    MaxBarHeight = 0.0;
    ScaleDiv = 1.0;
    ResEvals = nullptr;
    ColValue = nullptr;
    ResBarHeight = nullptr;
    ColEntropy = nullptr;
    AB = nullptr;
    Query = nullptr;
    ScaleMode = '0';
    PatternColumn = 0;
    PatternSet = 0;
    MinResFreqCutoff = 0.0;
    rst = nullptr;
}

void rtf_typ::Construct(double FractHighlight, Int4 fs, Int4 len, double cut, double **obsFG,
                        double **frqBG, double **ObsBG, double **third, Int4 min_bars, e_type query,
                        a_type A, Int4 pattern, double min_frq, char set_mode, char mode, double alpha,
                        Int4 a0, Int4 b0, double **res_vals)
{
    // Free first, so Construct may be called again on a built object; the previous arrays and rst
    // are released before new ones are made.
    Free();
    assert(A != nullptr && len > 0);
    length = len;
    cutoff = cut;
    minbars = min_bars;
    Query = query;
    AB = A;
    PatternColumn = pattern;
    MinResFreqCutoff = min_frq;
    ExpPttrns = 1.0;
    hist_height = 50;
    PatternSet = 0;
    // With set_mode ' ', rst stays null and the statistics below receive null.
    if (set_mode != ' ') rst = new rst_typ(set_mode);
    assert(minbars < hist_height);
    assert(Query == nullptr || Query->n >= length);
    const Int4 nA = AB->n;
    // Per-column arrays have length+1 entries so columns index 1..length directly; entry 0 is
    // unused.
    ResEvals = NewZ<double *>((size_t)length + 1);
    ColValue = NewZ<double>((size_t)length + 1);
    ColEntropy = NewZ<double>((size_t)length + 1);
    for (Int4 i = 1; i <= length; i++) {
        double *E = ResEvals[i] = NewZ<double>((size_t)nA + 1);
        double best = 0.0;
        if (res_vals != nullptr) {
            // The caller's values count up with significance, while ResEvals counts down:
            // res_vals[i][c] = 3.2 gives E[c] = -3.2, and entry 0 supplies the column's best
            // value.
            for (Int4 c = 1; c <= nA; c++) E[c] = -res_vals[i][c];
            best = -res_vals[i][0];
        } else if (ObsBG != nullptr && third != nullptr) {
            // Partition model: the cut-off is passed negated, matching the sign of E and best.
            csp_typ csp(obsFG[i], ObsBG[i], third[i], frqBG[i], AB, MinResFreqCutoff, rst);
            if (alpha > 0.0) csp.SetModeBPPS(a0, b0, alpha);
            csp.ComputeBinomialBPPS(-cutoff, E, &best);
        } else {
            csp_typ csp(obsFG[i], nullptr, nullptr, frqBG[i], AB, MinResFreqCutoff, rst);
            csp.ComputeBinomial(&best, E, -cutoff);
        }
        // A null obsFG gives entropy 0 through RelEntropy's null check.
        ColEntropy[i] = RelEntropy(obsFG != nullptr ? obsFG[i] : nullptr, frqBG[i]);
        // The pattern column is forced to 0. With a query, the column takes the value of the
        // query's residue: E[Query->S[i]] = -4.5 gives 4.5. Otherwise it takes the negated best
        // value.
        if (i == PatternColumn) ColValue[i] = 0.0;
        else if (Query != nullptr) ColValue[i] = -E[Query->S[i]];
        else ColValue[i] = -best;
    }
    FontSize = fs;
    init(FractHighlight, ColValue, cutoff);
}

void rtf_typ::Free()
{
    // Relies on length still describing the arrays; clear_fields then sets length 0 and the
    // pointers null, so a second Free frees nothing.
    for (Int4 i = 1; i <= length; i++) {
        if (ResEvals != nullptr) FreeZ(ResEvals[i]);
        if (ResBarHeight != nullptr) FreeZ(ResBarHeight[i]);
    }
    FreeZ(ResEvals);
    FreeZ(ResBarHeight);
    FreeZ(Value);
    FreeZ(BarHeight);
    FreeZ(ColValue);
    FreeZ(ColEntropy);
    delete rst;
    clear_fields();
}

double rtf_typ::RelEntropy(double *obs, double *bg)
{
    if (obs == nullptr) return 0.0;
    double total = 0.0;
    // Every code adds its 0.01 to the total, including codes skipped below. For example, obs {3,
    // 0} gives total 3.02 and a single term with q = 3.01/3.02.
    for (Int4 c = 1; c <= AB->n; c++) total += obs[c] + 0.01;
    double H = 0.0;
    for (Int4 c = 1; c <= AB->n; c++) {
        // Counts at most 0.01 add no term, so no log of a near-zero q is taken.
        if (obs[c] <= 0.01) continue;
        const double q = (obs[c] + 0.01) / total;
        H += q * log(q / bg[c]);
    }
    return H;
}

//======================== Display scale and bars ========================

Int4 rtf_typ::get_unit_height(Int4 fs)
{
    // A fixed lookup table; only the listed sizes are accepted.
    switch (fs) {
    case 8: case 9: return 2;
    case 10: case 11: return 3;
    case 12: return 4;
    case 13: case 14: case 15: case 16: case 22: case 23: return 5;
    case 17: case 18: case 19: case 20: case 21: case 24: return 6;
    case 25: case 27: return 7;
    case 26: case 28: return 8;
    case 29: case 31: case 33: case 35: case 43: case 45: return 9;
    case 30: case 32: case 34: case 36: case 44: case 46: return 10;
    case 37: case 39: case 41: case 47: return 11;
    case 38: case 40: case 42: case 48: return 12;
    default: print_error("get_unit_height( ) input error");
    }
}

// Bar height of value v: -1 below Threshold, else 0..hist_height.
double rtf_typ::bar(double v) const
{
    const double T = Threshold, H = hist_height;
    if (v < T) return -1.0;
    double h = 0.0;
    switch (ScaleMode) {
    case '1':
        // With the largest value at (or below) Threshold there is no range
        // to scale over: a value that reaches Threshold gets the full bar.
        h = MaxValue > T ? (v - T) / (MaxValue - T) * H : H;
        break;
    // ScaleDiv = 10^(D(1-b)), with D the largest value minus Threshold, so the largest highlighted
    // value reaches exactly hist_height and Threshold itself gets hist_height/ScaleDiv.
    case 'i': h = pow(10.0, (1.0 - ScaleExp) * (v - T)) * H / ScaleDiv; break;
    // MaxValue gets the full bar; a value at Threshold gets H / 10^(MaxValue - T).
    case '0': h = H * pow(10.0, v - T) / pow(10.0, MaxValue - T); break;
    default: print_error("This should not happen");
    }
    // Clamped, so values above the scaled top still draw a full bar.
    return std::min(h, H);
}

void rtf_typ::init(double FractHighlight, double *values, double cut)
{
    assert(FractHighlight > 0.0 && FractHighlight <= 1.0);
    Threshold = cut;
    ScaleDiv = 1.0;
    double b = 1.0;
    if (FractHighlight < 1.0) {
        // The number of columns to highlight, rounded: length 120 with fraction 0.1 gives 12.
        const Int4 n = (Int4)floor(length * FractHighlight + 0.5);
        // Keys are negated values, so delminHeap yields columns by decreasing value. The
        // unique_ptr frees the heap on every exit, and delminHeap returning 0 ends the loop.
        std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(length, 4), Nildheap);
        for (Int4 i = 1; i <= length; i++) insrtHeap(i, -values[i], H.get());
        // Columns by decreasing value; once n are taken (or a value falls
        // below the cut-off) only columns tied with the last one count.
        Int4 taken = 0;
        double largest = 0.0;
        for (Int4 i; (i = delminHeap(H.get())) != 0;) {
            if (taken < n && values[i] >= cut) {
                if (taken == 0) largest = values[i];
                Threshold = values[i];
                taken++;
            } else if (values[i] == Threshold) {
                taken++;
            } else {
                break;
            }
        }
        // Nothing reached the cut-off, so b = 0 selects scale '0' over the full range.
        if (taken == 0) {
            b = 0.0;
        } else if (Threshold > cut) {
            const double D = largest - Threshold;
            // Takes the largest g, in steps of 0.001, with 10^(D g) not above hist_height. With D
            // = 4 and height 50, g = 0.424, b = 0.576 and ScaleDiv ≈ 49.7.
            for (Int4 k = 1; k <= 999; k++) {
                const double g = k / 1000.0, x = pow(10.0, D * g);
                if (x > hist_height) break;
                ScaleDiv = x;
                b = 1.0 - g;
            }
        }
    }
    ScaleExp = b;
    ScaleMode = b >= 1.0 ? '1' : (b > 0.0 ? 'i' : '0');
    UnitHeight = get_unit_height(FontSize);
    FreeZ(Value);
    Value = NewZ<double>((size_t)length + 1);
    // MaxValue starts at 0, so all-negative values leave it 0.
    MaxValue = 0.0;
    for (Int4 i = 1; i <= length; i++) {
        Value[i] = values[i];
        MaxValue = std::max(MaxValue, Value[i]);
    }
    const Int4 nA = AB->n;
    FreeZ(BarHeight);
    BarHeight = NewZ<double>((size_t)length + 1);
    // Existing residue rows are reused when init runs again without ReInit.
    if (ResBarHeight == nullptr) ResBarHeight = NewZ<double *>((size_t)length + 1);
    MaxBarHeight = 0.0;
    for (Int4 i = 1; i <= length; i++) {
        BarHeight[i] = bar(Value[i]);
        MaxBarHeight = std::max(MaxBarHeight, BarHeight[i]);
        if (ResBarHeight[i] == nullptr) ResBarHeight[i] = NewZ<double>((size_t)nA + 1);
        // Residue bars use the column scale applied to the negated set value.
        for (Int4 c = 1; c <= nA; c++) ResBarHeight[i][c] = bar(-ResEvals[i][c]);
    }
    StrongBars = 5;
    // Conserved compares against this cut-off, so it must follow a new init.
    cutoff = cut;
}

// Rebuilds from ColValue, not Value, so a PatternColumn set by RefineStatus (ColValue 0) takes
// effect here.
void rtf_typ::ReInit(double FractHighlight, double cut)
{
    FreeZ(Value);
    Value = nullptr;
    FreeZ(BarHeight);
    BarHeight = nullptr;
    for (Int4 i = 1; i <= length && ResBarHeight != nullptr; i++) FreeZ(ResBarHeight[i]);
    FreeZ(ResBarHeight);
    ResBarHeight = nullptr;
    init(FractHighlight, ColValue, cut);
}

//======================== Residue states and status strings ========================

char *rtf_typ::conserved(const double *res_evals)
{
    const Int4 nA = AB->n;
    // nA+2 entries leave a terminating 0 after entry nA.
    char *state = NewZ<char>((size_t)nA + 2);
    for (Int4 c = 1; c <= nA; c++) {
        const double e = -res_evals[c];
        if (e < cutoff) continue;
        if (e < Threshold) {
            state[c] = 'w';
            continue;
        }
        // Rounded and at least 1: a bar of 4.4 gives 4 ('m'), while 4.6 gives 5 ('s').
        const Int4 h = std::max<Int4>(1, (Int4)floor(bar(e) + 0.5));
        state[c] = h < StrongBars ? 'm' : 's';
    }
    return state;
}

char *rtf_typ::Conserved(Int4 j)
{
    assert(j > 0 && j <= length);
    return conserved(ResEvals[j]);
}

char *rtf_typ::Conserved(double *res_evals) { return conserved(res_evals); }

Int4 rtf_typ::RefineStatus(char *status)
{
    Int4 marked = 0;
    double sum = 0.0;
    for (Int4 k = 1; k <= length; k++) {
        if (status[k] != '!') continue;
        // '!' columns with Value at most 1 are demoted and do not enter the mean.
        if (Value[k] <= 1.0) {
            status[k] = '*';
        } else {
            sum += Value[k];
            marked++;
        }
    }
    if (marked == 0) return 0;
    const double m = sum / marked;
    Int4 added = 0;
    for (Int4 k = 1; k <= length; k++) {
        // Only the first '^' is taken, and only when no pattern column exists yet. Value and the
        // bars keep the old number until ReInit.
        if (status[k] == '^' && PatternColumn == 0) {
            PatternColumn = k;
            ColValue[k] = 0.0;
            PatternSet = 1;
        } else if (status[k] != '!' && Value[k] >= m) {
            // Columns already '?' are re-marked but not counted again.
            if (status[k] != '?') added++;
            status[k] = '?';
        }
    }
    return marked + added;
}

char *rtf_typ::CompareStatus(char *status, rtf_typ *other, char mode)
{
    assert(other != nullptr && other->length == length);
    char *out = NewZ<char>((size_t)length + 2);
    // length+2 entries keep status[0] and leave a terminator after column length.
    out[0] = status[0];
    double s1 = 0.0, q1 = 0.0, s2 = 0.0, q2 = 0.0;
    Int4 n = 0;
    for (Int4 k = 1; k <= length; k++) {
        // The same columns RefineStatus keeps as '!': marked with Value above 1.
        if (status[k] != '!' || !(Value[k] > 1.0)) continue;
        s1 += Value[k];
        q1 += Value[k] * Value[k];
        s2 += other->Value[k];
        q2 += other->Value[k] * other->Value[k];
        n++;
    }
    if (n == 0) {
        // No qualifying column: every column becomes '*'.
        for (Int4 k = 1; k <= length; k++) out[k] = '*';
        return out;
    }
    const double m1 = s1 / n, m2 = s2 / n;
    // Rounding can leave a hair below 0 for equal values.
    const double sd1 = sqrt(std::max(0.0, q1 / n - m1 * m1)), sd2 = sqrt(std::max(0.0, q2 / n - m2 * m2));
    for (Int4 k = 1; k <= length; k++) {
        const double v1 = Value[k], v2 = other->Value[k];
        bool on;
        // Every '!' column of status comes out '*'. 'M' promotes '*' columns above both means; 'I'
        // promotes '*' columns within one deviation below both means; any other mode promotes
        // every non-'!' column more than one deviation above both means.
        if (mode == 'M') on = status[k] == '*' && v1 > m1 && v2 > m2;
        else if (mode == 'I') on = status[k] == '*' && v1 >= m1 - sd1 && v2 >= m2 - sd2;
        else on = status[k] != '!' && v1 > m1 + sd1 && v2 > m2 + sd2;
        out[k] = on ? '!' : '*';
    }
    return out;
}
