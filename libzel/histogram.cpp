// histogram.cpp - diagnostic histograms.
// Sections: making and filling; statistics; row selection and printers.
#include "libzel/histogram.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

// ---- making and filling ----

h_type MakeHist(const char *title, Int4 start, Int4 end, double inc)
{
    char msg[160];
    if (start >= end || !(inc > 0.0)) {
        fprintf(stderr, "Histogram input error 1 ('%s')\n", title);
        snprintf(msg, sizeof msg, "start=%d; end=%d; inc=%.3f", start, end, inc);
        print_error(msg);
    }
    // Beyond this a bin index or the overflow slot would not fit an Int4; such
    // a quotient becomes the lowest Int4, as a plain conversion gives here.
    double q = ceil((static_cast<double>(end) - start) / inc);
    Int4 nbins = q <= static_cast<double>(INT_MAX - 1) ? static_cast<Int4>(q) : INT_MIN;
    if (nbins < 1) {
        fprintf(stderr, "start=%d; end = %d; inc = %g; nbins = %d\n", start, end, inc, nbins);
        print_error((std::string("Histogram input error 2 ('") + title + "')").c_str());
    }
    h_type H = NewZ<histogram_type>(1);
    size_t len = strlen(title);
    H->title = NewZ<char>(len + 1);
    memcpy(H->title, title, len);
    H->counts = NewZ<Int4>(static_cast<size_t>(nbins) + 2);
    H->bins = H->counts + 1;
    H->nbins = nbins;
    H->maximum = -DBL_MAX;
    H->minimum = DBL_MAX;
    H->start = start;
    H->inc = inc;
    H->end = H->start + nbins * inc;
    H->sum = 0.0;
    H->sumsq = 0.0;
    H->nvalues = 0;
    return H;
}

void NilHist(h_type H)
{
    if (H == nullptr) return;
    FreeZ(H->title);
    FreeZ(H->counts);
    FreeZ(H);
}

// Slot of x: 0 underflow, 1..nbins, nbins+1 overflow. A value that is not a
// number fails every comparison and lands in the overflow slot.
static inline Int4 SlotOf(double x, const h_type H)
{
    if (x < H->start) return 0;
    if (x >= H->end) return H->nbins + 1;
    double q = floor((x - H->start) / H->inc);
    return q < H->nbins ? 1 + static_cast<Int4>(q) : H->nbins + 1;
}

Int4 IncdHistBin(double x, h_type H)
{
    H->nvalues++;
    H->sum += x;
    H->sumsq += x * x;
    if (x < H->minimum) H->minimum = x;
    if (x > H->maximum) H->maximum = x;
    Int4 slot = SlotOf(x, H);
    H->counts[slot]++;
    return slot;
}

void IncdHist(double x, h_type H) { IncdHistBin(x, H); }

void IncdMHist(double x, Int4 m, h_type H)
{
    H->nvalues += m;
    H->sum += m * x;
    H->sumsq += m * x * x;
    if (x < H->minimum) H->minimum = x;
    if (x > H->maximum) H->maximum = x;
    H->counts[SlotOf(x, H)] += m;
}

// ---- statistics ----

double MeanHist(h_type H) { return H->sum / H->nvalues; }

double VarianceHist(h_type H)
{
    if (H->nvalues < 2) return 0.0;
    double n = H->nvalues;
    double mean = H->sum / n;
    return (H->sumsq / n - mean * mean) * n / (n - 1.0);
}

double MedianHist(h_type H)
{
    double half = H->nvalues * 0.5;
    int64_t c = static_cast<int64_t>(H->counts[0]) + H->counts[1];
    double x = H->start;
    if (c >= half) return x;
    for (Int4 i = 1; i <= H->nbins; i++) {
        c += H->counts[i + 1];
        x += H->inc;
        if (c >= half) return x;
    }
    print_error("MedianHist( ) This should not happen");
}

Int4 NumValuesHist(h_type H)
{
    Int4 total = 0;
    for (Int4 s = 0; s <= H->nbins + 1; s++) total += H->counts[s];
    return total;
}

Int4 CumHist(double **X, double **Y, double *total, h_type H)
{
    Int4 nb = H->nbins;
    double *x = NewZ<double>(static_cast<size_t>(nb) + 5);
    double *y = NewZ<double>(static_cast<size_t>(nb) + 5);
    x[0] = H->start;
    y[0] = H->counts[0];
    double t = 0.0;
    for (Int4 i = 1; i <= nb + 1; i++) {
        x[i] = H->start + i * H->inc;
        y[i] = H->counts[i];
        t += y[i];
    }
    *X = x;
    *Y = y;
    *total = t;
    return nb;
}

// ---- row selection and printers ----

// Bin rows of the chart, first..last. The underflow slot, when positive, has a
// row of its own and the bin rows start at bin 1; otherwise they start at the
// first non-empty bin. They end with the first bin reached once the rows so far
// (underflow included) hold every value: one empty row closes the chart.
// Returns false when the underflow slot and every bin are empty.
static bool BinRows(const h_type H, Int4 total, Int4 *first, Int4 *last)
{
    Int4 b = 1;
    if (H->counts[0] <= 0) {
        while (b <= H->nbins && H->counts[b] == 0) b++;
        if (b > H->nbins) return false;
    }
    *first = b;
    int64_t c = H->counts[0];
    for (; b <= H->nbins; b++) {
        *last = b;
        if (c == total) break;
        c += H->counts[b];
    }
    return true;
}

// Counts per '=': 1 unless the largest slot count exceeds width.
static Int4 BarScale(Int4 width, const h_type H)
{
    assert(width > 0);
    Int4 most = H->counts[0];
    for (Int4 s = 1; s <= H->nbins + 1; s++)
        if (H->counts[s] > most) most = H->counts[s];
    return most > width ? most / width + 1 : 1;
}

static void PutBar(FILE *fp, Int4 count, Int4 scale)
{
    for (Int4 j = count / scale; j > 0; j--) fputc('=', fp);
}

void PutHist(FILE *fp, Int4 width, h_type H)
{
    Int4 scale = BarScale(width, H);
    Int4 total = NumValuesHist(H);
    fprintf(fp, "Distribution of %s:\n", H->title);
    if (total == 0) {
        fprintf(fp, "empty.\n");
        return;
    }
    if (scale == 1) fprintf(fp, " '=' is %d count.\n", 1);
    else fprintf(fp, "  ( '=' is %d counts. )\n", scale);
    Int4 first = 0, last = 0;
    if (!BinRows(H, total, &first, &last)) {
        fprintf(fp, "Histogram: variance too small\n");
        return;
    }
    const Int4 *cnt = H->counts;
    if (cnt[0] > 0) {
        fprintf(fp, "\n<%7.2f : %-8d |", H->start, cnt[0]);
        PutBar(fp, cnt[0], scale);
    }
    for (Int4 b = first; b <= last; b++) {
        fprintf(fp, "\n%8.2f : %-8d |", H->start + (b - 1) * H->inc, cnt[b]);
        PutBar(fp, cnt[b], scale);
    }
    Int4 over = cnt[H->nbins + 1];
    if (over > 0) {
        fprintf(fp, "\n>=%6.2f : %-8d |", H->end, over);
        PutBar(fp, over, scale);
    }
    fprintf(fp, "\n%8s : %-8d\n\n", "total", total);
    if (H->nvalues >= 2) {
        fprintf(fp, "    mean = %g\n", H->sum / H->nvalues);
        fprintf(fp, "   stdev = %g\n", sqrt(VarianceHist(H)));
        fprintf(fp, "   range = %g .. %g\n", H->minimum, H->maximum);
        fprintf(fp, "  median = %g\n\n", MedianHist(H));
    }
}

void PutHistCompact(FILE *fp, h_type H)
{
    Int4 total = NumValuesHist(H);
    if (total == 0) {
        fprintf(fp, "empty.\n");
        return;
    }
    Int4 first = 0, last = 0;
    if (!BinRows(H, total, &first, &last)) {
        fprintf(fp, "Histogram: variance too small\n");
        return;
    }
    const Int4 *cnt = H->counts;
    Int4 over = cnt[H->nbins + 1];
    if (cnt[0] > 0) fprintf(fp, "<%.2f ", H->start);
    for (Int4 b = first; b <= last; b++) fprintf(fp, "%.2f ", H->start + (b - 1) * H->inc);
    if (over > 0) fprintf(fp, ">=%.2f ", H->end);
    fprintf(fp, "\n");
    if (cnt[0] > 0) fprintf(fp, "%ld ", static_cast<long>(cnt[0]));
    for (Int4 b = first; b <= last; b++) fprintf(fp, "%ld ", static_cast<long>(cnt[b]));
    if (over > 0) fprintf(fp, "%ld ", static_cast<long>(over));
    fprintf(fp, "\n");
}

Int4 *HistBars(Int4 width, h_type H)
{
    Int4 scale = BarScale(width, H);
    Int4 total = NumValuesHist(H);
    Int4 first = 0, last = 0;
    if (total == 0 || !BinRows(H, total, &first, &last)) return nullptr;
    Int4 *bars = NewZ<Int4>(static_cast<size_t>(last - first) + 3);
    Int4 k = 0;
    for (Int4 b = first; b <= last; b++) bars[++k] = H->counts[b] / scale;
    Int4 over = H->counts[H->nbins + 1];
    if (over > 0) bars[++k] = over / scale;
    bars[0] = k;
    return bars;
}

void PutArrayHist(FILE *fp, const char *title, Int4 n, const Int4 *counts, double inc)
{
    h_type H = MakeHist(title, 0, n, inc);
    for (Int4 i = 0; i <= n; i++)
        if (counts[i] >= 0) IncdMHist(i, counts[i], H);
    PutHist(fp, 60, H);
    NilHist(H);
}
