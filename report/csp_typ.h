// csp_typ.h - constraint statistics of one alignment column over related
// residue sets: how significant the foreground residues of the column are
// against a background, for each residue alone and for each related set that
// can be grown from it.
//
// Every value is a significance, more negative meaning more significant, 0
// meaning nothing found: log10 binomial tail probabilities (ComputeBinomial,
// ComputeBinomial0) or negated natural-log likelihood ratios of the
// partition model (ComputeBinomialBPPS). Each computation hands back, per
// residue code 1..nA, the value of the most significant set holding it, and
// the column's best value. A set is considered only when it is exactly one of
// the sets the residue-set table lists for one of its members (codes 1..31).
//
// Ownership: every array and the table stay the caller's; the object keeps
// pointers to them. Threads: an object belongs to one thread.
#ifndef CSP_TYP_H
#define CSP_TYP_H
#include "libzel/alphabet.h"
#include "libzel/dsets.h"
#include "libzel/rst_typ.h"
#include "libzel/stdinc.h"

class csp_typ {
public:
    // Per-code vectors over codes 0..nA: foreground counts obsFG (required),
    // background counts ObsBG (partition model only, else null), a third
    // vector that is kept but not read, background frequencies frqBG
    // (required). A residue whose foreground share is below
    // MinResFreqCutoff is capped at -3 (binomial only; 0 switches it off).
    // rst is required.
    csp_typ(double *obsFG, double *ObsBG, double *third, double *frqBG, a_type AB,
            double MinResFreqCutoff, rst_typ *rst);
    ~csp_typ() {}
    csp_typ(const csp_typ &) = delete;
    csp_typ &operator=(const csp_typ &) = delete;

    // Parameters of the partition model: 0 < alpha <= 1 ("a > 0.0 && a <=
    // 1.0"), a0 > 0 and b0 > 0 ("a0 > 0 && b0 > 0"). Defaults 0.95, 9, 1.
    void SetModeBPPS(Int4 a0, Int4 b0, double alpha);

    // The computations. cutoff must be <= 0 (assertion). Each returns 1 when
    // a residue set was found more significant than its members (binomial)
    // or a set search ran (partition model, and ComputeBinomial0 without a
    // frequency cut-off), and the best value is at or below cutoff; else 0.

    // Cumulative binomial; ResEvals[1..nA] receives the residues' values.
    char ComputeBinomial(double *best, double *ResEvals, double cutoff);
    // Partition-model statistic against ObsBG (assertion "ObsBG"). A positive
    // MinResFreqCutoff ends the run with "MinResFreqCutoff not implemented
    // for ComputeBinomialBPPS( )".
    char ComputeBinomialBPPS(double cutoff, double *ResEvals, double *best);
    // Alternative cumulative binomial into the array given to SetResEvals,
    // or into none when that is null: with a positive MinResFreqCutoff sets
    // stop at the first set that is not listed; without, every listed set
    // is searched once and only the residues significant alone take values.
    char ComputeBinomial0(double *best, double cutoff);
    void SetResEvals(double *res_evals) { ResEvals = res_evals; }

    // Negated log-likelihood ratio of a set with foreground count n and
    // background count m against the column totals of the last
    // ComputeBinomialBPPS (N >= n and M >= m: assertion "N >= n && M >= m");
    // 0 when the ratio is not finite.
    double CalcBiNomBPPS(double n, double m);

    void Init(double *obsFG, double *ObsBG, double *third, double *frqBG, a_type AB,
              double MinResFreqCutoff, rst_typ *rst);

private:
    a_type AB;                // residue codes 1..nA are examined
    double MinResFreqCutoff;  // foreground share below which a value is capped at -3
    double *obsFG;            // [0..nA] foreground counts
    double *ObsBG;            // [0..nA] background counts, or null
    double *third;            // [0..nA] kept, not read
    double *frqBG;            // [0..nA] background frequencies
    double N, M;              // totals of obsFG and ObsBG over codes 1..nA
    double *ResEvals;         // [1..nA] the caller's result array
    ds_type dsets;            // disjoint sets over codes 1..nA during a computation
    double alpha;             // partition model: 0.95 by default
    Int4 a0, b0;              // partition model: 9 and 1 by default
    rst_typ *rst;             // residue-set table

    // Work space of one computation, codes 0..31.
    double C[32];             // foreground counts
    double B[32];             // best value of any set holding the code
    double Work[32];          // stands in for ResEvals when the caller gives none
    double *Evals;            // ResEvals or Work
    char pending[32];         // not yet given its final value
    double Best;              // best value so far
    Int4 Root;                // code whose disjoint set a search grows

    char ComputeBinomial2(double *best, double cutoff);
    bool load_counts();
    void single_values();
    bool beats(sst_typ g, Int4 skip, double v, bool also_B) const;
    void take_set(sst_typ g, Int4 r, double v);
    BooLean grow_sets(sst_typ g, double S, double F, bool capped_search);
    BooLean cbp_dfs(sst_typ g, double S, double F);
    BooLean cbp_dfs2(sst_typ g, double S, double F);
    void cbp_dfs_all(sst_typ g, Int4 high, double S, double F);
    void bnml_BPPS_dfs(sst_typ g, Int4 high, double S, double T);

    Int4 nres() const;
    bool admissible(sst_typ g) const;
    void unite(Int4 r);
    void lower_members(sst_typ g, double v);
    void gather(const double *key, double step, bool need_negative, bool zero_others);
};

#endif
