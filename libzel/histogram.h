// histogram.h - diagnostic histograms: equal-width bins over [start, end) with
// an underflow and an overflow slot, running moments, and text bar charts.
#ifndef HISTOGRAM_H
#define HISTOGRAM_H
#include "libzel/stdinc.h"

typedef struct histogram_type {
    char   *title;      // own copy of the title
    Int4   *counts;     // counts[0] underflow, counts[1..nbins] bins, counts[nbins+1] overflow
    Int4   *bins;       // counts + 1: bin b (0-based) is bins[b], bins[nbins] the overflow
    Int4    nbins;      // ceil((end given - start) / inc)
    double  maximum;    // largest value added; starts at -DBL_MAX
    double  minimum;    // smallest value added; starts at DBL_MAX
    double  end;        // start + nbins·inc, may exceed the end given
    double  sum;        // sum of the values added
    double  sumsq;      // sum of their squares
    double  start;      // lower edge of bin 1
    double  inc;        // bin width
    Int4    nvalues;    // values added, with multiplicity
} *h_type;

// Returns an empty histogram titled title (copied) with bins of width inc over
// [start, end); free it with NilHist. start >= end or inc <= 0 ends the run
// with "Histogram input error 1", a bin count beyond the Int4 range with
// "Histogram input error 2".
h_type MakeHist(const char *title, Int4 start, Int4 end, double inc);

// Frees the title, the counts and the record; null is a no-op.
void NilHist(h_type H);

// Adds the value x. A value below start goes to the underflow slot, one at or
// above end (or not a number) to the overflow slot.
void IncdHist(double x, h_type H);

// As IncdHist; returns the slot used: 0 underflow, 1..nbins, nbins+1 overflow.
Int4 IncdHistBin(double x, h_type H);

// Adds x with multiplicity m (the slot, the number of values and the sums all
// grow by m; the minimum and maximum take x even when m is 0).
void IncdMHist(double x, Int4 m, h_type H);

// Mean of the values added (not a number when none were added).
double MeanHist(h_type H);

// Sample variance of the values added; 0 for fewer than two values.
double VarianceHist(h_type H);

// Lower edge of the bin in which the running count (underflow included)
// reaches half the number of values; end when only the overflow reaches it.
double MedianHist(h_type H);

// Sum of the counts of all slots.
Int4 NumValuesHist(h_type H);

// Hands back two new arrays of nbins+5 entries, freed by the caller with FreeZ:
// X[0] = start, X[i] = start + i·inc for i = 1..nbins+1; Y[0] underflow count,
// Y[1..nbins] bin counts, Y[nbins+1] overflow count. total = sum of
// Y[1..nbins+1] (underflow excluded). Returns nbins.
Int4 CumHist(double **X, double **Y, double *total, h_type H);

// Writes the bar chart headed "Distribution of <title>:" with bars of at most
// width (>= 1) characters, then the total and, for two or more values, the
// mean, stdev, range and median. Leaves fp open.
void PutHist(FILE *fp, Int4 width, h_type H);

// Writes the lower edges and the counts of the chart's rows on two lines.
void PutHistCompact(FILE *fp, h_type H);

// Returns a new array (free with FreeZ): entry 0 the number k of bars, entries
// 1..k the bar lengths PutHist would draw at width (>= 1) for the bin rows and
// the overflow row (underflow row excluded). Null when the histogram is empty
// or when the underflow slot and every bin are empty.
Int4 *HistBars(Int4 width, h_type H);

// Prints counts[0..n] (value i with multiplicity counts[i], negative entries
// skipped) as a histogram over [0, n) with bin width inc, at width 60.
void PutArrayHist(FILE *fp, const char *title, Int4 n, const Int4 *counts, double inc);

#endif
