// dms_typ.h - Dirichlet-mixture priors over the residue distribution of one
// alignment column: one of seven built-in mixtures, chosen by a mode letter,
// with the column scores the profile scoring model and the refinement
// sampler use (column log-likelihood ratios, posterior residue scores).
//
// Counts arrive as integer weighted counts in hundredths of a sequence (the
// weight factor), indexed by the codes 0..20 of the caller's alphabet; code 0
// is X. Every alphabet here must have 20 letters. All logarithms are natural
// unless a value is named in bits.
//
// Mode letters: 'T' (20 components), 'f' (52), 'F' (58), 'S' (72), 'M' (110),
// 'L' (134), 'O' (one component: 20 times the background frequencies) and
// any other character the default 20-component mixture.
//
// Making: new dms_typ(wt_factor, pernats), then init(mode, A); or the
// constructor that does both. Free releases what the record holds (the
// destructor calls it too; a second call does nothing).
//
// Threads: a record belongs to one profile model and so to one thread (the
// work vectors are reused by every call); ln Gamma goes through lgamma_r.
#ifndef DMS_TYP_H
#define DMS_TYP_H
#include <cstdio>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

class dms_typ {
public:
    // The components' ln Gamma terms of one column, kept by the caller
    // between evaluations of that column: a column whose counts changed in a
    // few residues recomputes only the terms of those residues and of its
    // total. The terms are the values computed afresh and are summed in the
    // same order, so results do not depend on the memo. A memo belongs to
    // one record (its component count) and starts empty.
    struct ColumnMemo {
        bool ready = false;
        double N = 0.0;              // total the N terms were made for
        double c[21];                // counts [1..20] the residue terms were made for
        std::vector<double> lgN;     // [i-1]: ln Gamma(N + AlphaSum_i)
        std::vector<double> lg;      // [(r-1)*K + i-1]: ln Gamma(alpha_ir + c_r), ln Gamma(alpha_ir) at c_r = 0
    };

    dms_typ(char wt_factor, double pernats);
    dms_typ(char mode, a_type A, char wt_factor, double pernats);
    ~dms_typ() { Free(); }
    dms_typ(const dms_typ &) = delete;
    dms_typ &operator=(const dms_typ &) = delete;

    // Sets the record up for mode letter mode over a copy of A. An alphabet
    // of other than 20 letters fails the assertion "((AB)->n) == 20"; one
    // whose codes do not cover every residue letter once fails "tmp[r]==0"
    // or "tmp[r] != 0". A record already set up is freed first.
    void init(char mode, a_type A);
    // Frees the alphabet copy, the tables and the work vectors.
    void Free();

    // Log-likelihood ratio (nats) of a column's counts[0..20] under the
    // mixture against its mean distribution; X residues are spread over the
    // residues by that distribution. 0 when the column holds at most one
    // sequence (sum of counts / WtFactor <= 1), an empty column included.
    double ColumnLLR(UInt4 *counts);
    // Log marginal probability of real counts cnts[1..20] under the mixture
    // (no background term, no threshold). With fp, one line per component
    // "   tPrb[%d] = %.2f; lgprob=%.2f; total=%.2f\n" and "   tPrb = %.2f\n".
    double ColumnLLRTrace(double *cnts, FILE *fp);
    // scores[1..20] = pernats * ln(posterior mean probability / mean
    // probability) of a column's counts (X not used); scores[0] is not written.
    // Returns the log marginal probability of the counts in sequences
    // (ColumnLLRTrace of counts[1..20] / WtFactor without fp). With memo, the
    // terms of that column's memo are reused where its counts did not change.
    double ResidueProbs(UInt4 *counts, double *scores, ColumnMemo *memo = nullptr);
    // ColumnLLRTrace without fp, through a column's memo (see ColumnMemo).
    double LogMarginal(const double *cnts, ColumnMemo *memo);
    // ResidueProbs and LogMarginal through memos may run for different
    // columns (different memos) on several threads at once.
    // Mean log-odds of each column's residues under the other column's
    // posterior distribution; 0 when either column is empty.
    double ColumnScores(UInt4 *counts1, UInt4 *counts2);
    // Mixture density (bits) at a column's estimated distribution relative
    // to the flat Dirichlet density.
    double ColumnDensityBits(UInt4 *counts);
    // row[0] = 1 and row[r] = 20 * background frequency of the r-th letter of
    // xA (20 letters: assertion "((xAB)->n) == 20"); returns row.
    double *RtnData1(double *row, a_type xA);

    // Mean residue probability of code r (1..20): the background of a profile
    // model built on this prior.
    double BgFreq(Int4 r) const { return MeanProb[r]; }

    a_type AB;            // copy of the caller's alphabet; owned
    char WtFactor;        // divisor turning the integer counts into sequences (100)
    double pernats;       // scale of the residue scores
    double *Cnts;         // work vector [0..21]: real counts of a column
    double *Cnts2;        // work vector [0..21]: counts of a second column
    Int4 NumComp;         // number of mixture components K
    double *LogNorm;      // [1..K]: ln q_i + ln Gamma(sum alpha_i) - sum_r ln Gamma(alpha_ir)
    double *MixWt;        // [1..K]: mixture weight q_i
    double *AlphaSum;     // [1..K]: sum over r of alpha_ir
    double **Alpha;       // [1..K][1..20]: alpha_ir by the caller's residue codes
    double *MeanProb;     // [0..21]: mean distribution, sum_i q_i alpha_ir / AlphaSum_i; [0] = 0

    // Identifies this set-up of the record among all set-ups in the process.
    unsigned long long Serial() const { return serial; }

private:
    double **LgAlpha;     // [1..K][1..20]: ln Gamma(alpha_ir), the term of a zero count
    unsigned long long serial;   // distinct for every init

    double SpreadCounts(const UInt4 *counts);
    double LogSumComponents(const double *c, double N, ColumnMemo *memo = nullptr);
    double ComponentWeights(const double *c, double N, double *wt, ColumnMemo *memo);
    double Posterior(const double *c, double N, double *p, ColumnMemo *memo = nullptr);
};

#endif
