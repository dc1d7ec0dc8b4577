// rtf_typ.h - column statistics of one analysis of the alignment report: a
// significance value per column and per residue (the most constrained
// residue set holding it), the choice of highlighted columns, histogram bar
// heights and the strong / moderate / weak state of each residue.
//
// Values: ColValue and Value are positive for significant columns (minus the
// column's best set value); ResEvals are the per-residue set values, more
// negative meaning more significant. Columns 1..length, residue codes 1..nA
// (entry 0 of every per-residue array is 0).
//
// Bars: a column or residue value below Threshold has no bar (-1); at or
// above it the bar is 0..hist_height units on the scale chosen by init:
// '1' linear from Threshold to MaxValue, 'i' exponential, '0' exponential
// over the full range (no column highlighted).
//
// Preconditions (assertions): 0 < FractHighlight <= 1, minbars < hist_height,
// a query sequence covers every column. Ownership: the tables given to the
// constructors stay the caller's and are read only while constructing; the
// object owns its arrays and its residue-set table. Made with new, released
// with Free before delete (the destructor runs Free as well). Threads: an
// object belongs to one thread.
#ifndef RTF_TYP_H
#define RTF_TYP_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/rst_typ.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

class rtf_typ {
public:
    //======================== Construction ========================
    // The tables are indexed by column 1..length, then by residue code:
    // foreground counts obsFG, background frequencies frqBG, background
    // counts ObsBG, a third table passed on unread, and residue values
    // res_vals (entry 0 of a column: its best value). cutoff is the display
    // cut-off (positive: -log10 of a tail probability); set_mode the
    // residue-set mode letter (' ' for none, for residue values only).
    // Binomial statistic.
    rtf_typ(Int4 FontSize, Int4 length, double **obsFG, double **frqBG, Int4 minbars,
            double FractHighlight, double cutoff, double MinResFreqCutoff, e_type Query, a_type AB,
            Int4 PatternColumn, char set_mode);
    // Partition-model statistic of obsFG against ObsBG; alpha > 0 sets the
    // model's alpha, a0 and b0.
    rtf_typ(Int4 FontSize, Int4 length, double **obsFG, double **frqBG, Int4 minbars,
            double FractHighlight, double cutoff, double MinResFreqCutoff, double alpha, e_type Query,
            a_type AB, Int4 PatternColumn, char set_mode, double **ObsBG, double **third, char mode,
            Int4 a0, Int4 b0);
    // Residue values given by the caller: ResEvals = -res_vals.
    rtf_typ(Int4 FontSize, Int4 length, double **obsFG, double **frqBG, Int4 minbars,
            double FractHighlight, double cutoff, double MinResFreqCutoff, e_type Query, a_type AB,
            Int4 PatternColumn, char set_mode, double **ObsBG, double **third, double **res_vals);
    ~rtf_typ() { Free(); }
    rtf_typ(const rtf_typ &) = delete;
    rtf_typ &operator=(const rtf_typ &) = delete;

    // The common body of the constructors. Per column: residue values from
    // res_vals, else the partition model when ObsBG and third are given,
    // else the binomial statistic; then init(FractHighlight, ColValue,
    // cutoff). mode is not read.
    void Construct(double FractHighlight, Int4 FontSize, Int4 length, double cutoff, double **obsFG,
                   double **frqBG, double **ObsBG, double **third, Int4 minbars, e_type Query,
                   a_type AB, Int4 PatternColumn, double MinResFreqCutoff, char set_mode, char mode,
                   double alpha, Int4 a0, Int4 b0, double **res_vals);

    //======================== Display scale ========================
    // Chooses Threshold and the scale from values[1..length]: with
    // FractHighlight 1 every column at or above cutoff; else the
    // round(length x FractHighlight) largest at or above cutoff (and any
    // equal to the last). Then copies the values and computes every bar.
    void init(double FractHighlight, double *values, double cutoff);
    // init again on ColValue with another fraction and cut-off.
    void ReInit(double FractHighlight, double cutoff);
    // Raise, in half-points, of one histogram row for a font size in
    // half-points (8..48); any other size ends the run with
    // "get_unit_height( ) input error".
    static Int4 get_unit_height(Int4 font_size);

    //======================== Residue states and status strings ========================
    // New string [0..nA] (FreeZ) of residue states of column j (1..length):
    // 0 below cutoff, 'w' below Threshold, else 'm' for a bar of fewer than
    // StrongBars units and 's' from there; entry 0 is always 0.
    char *Conserved(Int4 j);
    // The same rule for the per-residue values res_evals[1..nA].
    char *Conserved(double *res_evals);
    // Status strings are indexed 1..length: '!' chosen, '?' suggested, '*'
    // not chosen, '^' a pattern column. Turns '!' columns whose Value is at
    // most 1 into '*'; marks '?' every other column (not '!') with a Value
    // at least the mean of the remaining '!' columns, and takes the first
    // '^' as PatternColumn when there is none. Returns the number of '!'
    // columns plus the columns newly marked '?', or 0 without '!' columns.
    Int4 RefineStatus(char *status);
    // New status string (FreeZ) comparing this object's and other's Value
    // over the '!' columns of status (mode 'M', 'I' or any other).
    char *CompareStatus(char *status, rtf_typ *other, char mode);
    // Relative entropy (nats) of counts obs[1..nA] (0.01 added to each)
    // against frequencies bg; 0 for null obs.
    double RelEntropy(double *obs, double *bg);

    // Releases every array and the residue-set table; a second call does nothing.
    void Free();

    //======================== Statistic rows of the RTF report (rtf_put.cpp) ========================
    // Every writer walks one block: start is the number of columns already
    // written (0 <= start < length, assertion), end the last column to show,
    // first and last (exclusive) positions of the display string null, where
    // '_' marks a position between columns and any other character the next
    // column. With insertion counts ins_len (per display position, or null),
    // a run of '_' whose count reaches min_ins shows one label of
    // HiddenInsertCells blanks at its first position in the block.

    // The bar histogram of the block (hist_height + 1 rows of underline
    // marks) with the three tab stops (twips).
    void PutHistogram(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 tab1,
                      Int4 tab2, Int4 tab3, Int4 min_ins, const Int4 *ins_len);
    void PutHistogram(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 tab1,
                      Int4 tab2, Int4 tab3);
    // One row each: bar heights ('1'..'9', 'a'..'z', 'A'..'Z'; a height above
    // 61 ends the run with "Histogram Height is set too high"), column
    // significance digits, relative-entropy digits. color labels the row,
    // color2 is the marker's colour; other is not read.
    void PutBarHeights(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 color,
                       Int4 color2, rtf_typ *other);
    void PutLineBinomial(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 color,
                         Int4 color2, rtf_typ *other);
    void PutLineRelEntropy(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 color,
                           Int4 color2, rtf_typ *other);
    // The pattern rows: per column the residues whose ResEvals are at most
    // ExpPttrns, most significant first (with freqs[1..length][code], only
    // those of frequency above 0.1), coloured by states' residue states;
    // then, with trials set and no ins_len, their significance digits and,
    // outside pattern mode and with freqs, their weighted frequencies. At
    // most maxrows rows (none: nothing written, result 0). Returns the last
    // column reached.
    Int4 PutPatternLines(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq, const char *null,
                         double **freqs, Int4 color, rtf_typ *states, char trials, Int4 label, char pattern,
                         Int4 maxrows, Int4 min_ins, const Int4 *ins_len, char plain, char foreground);
    // Without insertion counts, plain 0 and foreground 1.
    Int4 PutPatternLines(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq, const char *null,
                         double **freqs, Int4 color, rtf_typ *states, char trials, Int4 label, char pattern,
                         Int4 maxrows);
    // The full form with plain 0 and foreground 1.
    void PutPatternLinesStd(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq,
                            const char *null, double **freqs, Int4 color, rtf_typ *states, char trials,
                            Int4 label, char pattern, Int4 maxrows, Int4 min_ins, const Int4 *ins_len);

    //======================== Fields, read by the report's writers ========================
    double ExpPttrns;        // listing threshold of the pattern rows; 1.0 at construction
    double ScaleExp;         // scale number b chosen by init
    Int4 StrongBars;         // bar units from which a residue is strong: 5
    Int4 minbars;            // minimum number of bars; below hist_height
    Int4 FontSize;           // half-points
    Int4 length;             // columns
    Int4 hist_height;        // units of a full bar: 50
    Int4 UnitHeight;         // get_unit_height(FontSize)
    double *Value;           // [0..length] display values (copy made by init)
    double MaxValue;         // largest Value, at least 0
    double cutoff;           // display cut-off
    double Threshold;        // value of the last highlighted column
    double *BarHeight;       // [0..length] 0..hist_height, or -1 for no bar
    double MaxBarHeight;     // largest BarHeight, at least 0
    double ScaleDiv;         // divisor of the exponential scale
    double **ResEvals;       // [1..length][0..nA] residue set values
    double *ColValue;        // [0..length] column values from construction
    double **ResBarHeight;   // [1..length][0..nA] residue bars, -1 below Threshold
    double *ColEntropy;      // [0..length] relative entropy of the foreground (nats)
    a_type AB;               // not owned
    e_type Query;            // query sequence deciding column values, or null; not owned
    char ScaleMode;          // '1', 'i' or '0'
    Int4 PatternColumn;      // column forced to value 0; 0 for none
    char PatternSet;         // PatternColumn taken from a '^' mark
    double MinResFreqCutoff; // passed to the constraint statistics
    rst_typ *rst;            // residue-set table (owned), or null for mode ' '

private:
    double bar(double v) const;
    char *conserved(const double *res_evals);
    void clear_fields();
};

#endif
