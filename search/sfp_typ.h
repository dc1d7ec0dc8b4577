// sfp_typ.h - score-frequency profiles and the Karlin-Altschul parameters
// lambda (the positive root of sum_s p(s) e^(lambda s) = 1), H (relative
// entropy, nats per aligned pair) and K, for a substitution matrix under two
// residue compositions or for a per-position score matrix (PSSM); the
// rescaling of a PSSM to a wanted lambda; and a self-contained lambda, K, H
// routine for a plain probability array.
//
// Scores: an ordinary score lies in -32767..32766; -32768 and below, 32767 and
// above mark minus and plus infinity and are skipped by every scan.
// Residue arrays of the search start at index 0; PSSM rows are indexed by
// query position 0..length-1 (plus one closing row) and by residue code.
//
// Failure: lambda, H and K report failure as -1 and never end the run. A
// Karlin block whose calculation failed is marked invalid: lambda, K and H
// are -1 (both copies) and lnK is +infinity.
#ifndef SFP_TYP_H
#define SFP_TYP_H
#include <cstdint>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

typedef int16_t Int2;

// ---- Karlin block ----

// Karlin-Altschul parameters of one scoring system. Every writer sets both
// copies to the same values.
typedef struct karlin_blk {
    double lambda;        // scale of the scores
    double K;             // search-space constant
    double lnK;           // ln K
    double H;             // relative entropy (nats per aligned pair)
    double lambda_copy;   // second copy of the four values, same order
    double K_copy;
    double lnK_copy;
    double H_copy;
} *kbp_typ;

// A new zero-filled block; the caller frees it with NilKarlinBlkSBP.
kbp_typ MkKarlinBlkSBP();
// Frees a block; null is a no-op.
void NilKarlinBlkSBP(kbp_typ kbp);

// Sets both copies of lambda, K, ln K and H.
void SetKarlinBlkSBP(kbp_typ kbp, double lambda, double K, double lnK, double H);

// ---- score-frequency profile ----

// Probability of each score lowest..highest when two random residues (or a
// query position and a random residue) are aligned. Made with new, released
// with delete; not copyable.
class sfp_typ {
public:
    Int4 lowest, highest;               // score range of the profile
    Int4 observed_low, observed_high;   // lowest and highest score with a positive probability
    double mean_score;                  // expected score
    double *prob;                       // owned: prob[0..highest - lowest]
    double *sprob;                      // view of prob indexed by score: sprob[lowest..highest]

    // An all-zero profile over scr_min..scr_max; observed range and mean 0.
    // The range must satisfy -10000 <= scr_min <= -1 and 1 <= scr_max <= 1000
    // (assertion "BlastScoreChk(scr_min, scr_max) == 0").
    sfp_typ(Int4 scr_min, Int4 scr_max);
    // The profile of a PSSM: for every query position p whose residue is not
    // skip and every code k < alphabet_size with pssm[p][k] inside the range,
    // adds freq[k] / count to sprob[pssm[p][k]]. Not normalised: count should
    // be the number of positions that take part and freq should sum to 1. The
    // observed range is the full range; mean_score the expected score. Range
    // rule and assertion as above.
    sfp_typ(Int4 scr_min, Int4 scr_max, Int4 query_length, Int4 alphabet_size,
            const unsigned char *query, unsigned char skip, Int4 **pssm, const double *freq,
            Int4 count);
    sfp_typ(const sfp_typ &) = delete;
    sfp_typ &operator=(const sfp_typ &) = delete;
    ~sfp_typ();

    // Refills the profile from matrix[0..n-1][0..n-1], with f1 weighting the
    // row code and f2 the column code; scores below lowest_score (the
    // matrix's markers) or outside the profile's range are skipped. Sets the
    // observed range (-32768 for both when nothing is positive) and, when the
    // entries sum to more than 1e-4, normalises the observed range to sum 1 and
    // sets mean_score; otherwise the entries stay as they are and mean_score is 0.
    void Fill(Int4 **matrix, Int2 n, Int4 lowest_score, const double *f1, const double *f2);

    // TRUE when the profile does not cover lo..hi.
    BooLean OutOfRange(Int4 lo, Int4 hi) const;

    // lambda by Newton's method from 0.5, falling back on LambdaBisect; -1
    // unless mean_score < 0, 1 <= observed_high <= 1000 and
    // observed_low >= -10000.
    double Lambda() const;
    // lambda by doubling, then 17 halvings; -1 under the same conditions or
    // when no positive score has a positive probability.
    double LambdaBisect() const;
    // H at lambda; -1 for lambda < 0 or an observed range outside the limits.
    double LambdaToH(double lambda) const;
    // K from lambda and H; -1 unless lambda > 0, H > 0 and mean_score < 0, or
    // when the series for K does not settle.
    double LambdaHToK(double lambda, double H) const;
};

// Computes lambda, then H, then K and ln K of the profile into both copies of
// kbp. The first failure marks kbp invalid and returns 1; a null argument
// returns 1 and writes nothing; 0 on success.
Int4 KarlinBlkCalcSBP(kbp_typ kbp, const sfp_typ *sfp);

// lambda, K and H of the scores low..high with probabilities
// prob[0..high - low] (prob[i] belongs to score low + i). Returns 1 on
// success. Bad input writes one of these lines to the standard error and
// returns 0: "Lowest score must be negative.", "A positive score must be
// possible.", "Negative probabilities not allowed.", "Invalid (non-negative)
// expected score:  %.3f". Probabilities that do not sum to 1 (within 5e-5)
// are normalised after "Probabilities sum to %.4f.  Normalizing.".
Int4 KarlinLambdaKH(Int4 low, Int4 high, const double *prob, double *lambda, double *K,
                    double *H);

// Relative entropy of the alphabet's score matrix over the residue codes
// 1..n at lambda, with both residues drawn from freq (indexed by code):
// lambda * sum f_i f_j s_ij e^(lambda s_ij) / sum f_i f_j.
double MatrixEntropy(const alphabet_type *A, const double *freq, double lambda);

// ---- rescaling a PSSM to a wanted lambda ----

// The work record of ScalePssmToLambda. Nothing in it is owned.
struct PssmScaling {
    Int4 alphabet_size;      // residue codes 0..alphabet_size-1 of a row
    Int4 query_length;       // positions 0..query_length-1
    const unsigned char *query;   // query residue codes; code 0 (X) takes no part
    const double *freq;      // background residue frequencies by code
    Int4 **scaled;           // written: rows 0..query_length of the scaled PSSM
    Int4 **unscaled;         // read: rows in thousandths of a score unit, or -32768
    kbp_typ *kbp_std;        // the score block's one-element Karlin-block arrays
    kbp_typ *kbp_psi;        //   (entry 0 of each must exist)
    kbp_typ *kbp_gap_std;
    kbp_typ *kbp_gap_psi;
    double target_lambda;    // the lambda the scaled PSSM should have
    double ideal_K;          // K of the matrix under standard frequencies
};

// Fills the record; all arrays stay the caller's.
void InitPssmScaling(PssmScaling *R, Int4 alphabet_size, Int4 query_length,
                     const unsigned char *query, const double *freq, Int4 **scaled,
                     double target_lambda, double ideal_K, Int4 **unscaled, kbp_typ *kbp_std,
                     kbp_typ *kbp_psi, kbp_typ *kbp_gap_std, kbp_typ *kbp_gap_psi);

// A new profile of the scaled PSSM over the positions whose residue is not X
// (the caller deletes it), or null when its ordinary entries do not make a
// profile: no negative or no positive entry, or an entry below -10000 or
// above 1000.
sfp_typ *PssmScoreProfile(const PssmScaling *R);

// Computes kbp_psi[0] from the scaled PSSM's profile, then sets K (and ln K)
// of kbp_gap_psi[0] to K(psi) * K(kbp_gap_std[0]) / ideal K. Without a
// profile, or when the calculation fails, kbp_psi[0] is marked invalid and
// kbp_gap_psi[0] gets K = -1 and ln K = +infinity; its lambda and H are
// never touched.
void PssmKarlinBlk(const PssmScaling *R);

// Scales the PSSM (entry * factor / 1000, truncated; -32768 stays) so that its
// lambda matches the target: steps of the factor from 1 (up by 1.05, 1.1,
// 1.2, 1.4, ... or down by 0.95, 0.9, 0.8, 0.6, 0.2) until lambda crosses
// the target, then 10 halvings. Leaves the PSSM and the profile blocks at the
// returned factor and fills row query_length with -32768. Returns 0 after
// one line on the standard error when no factor works (lambda never crosses
// within 20 steps or before the factor would reach 0, or lambda is
// undefined); the PSSM and blocks are then left at factor 1.
double ScalePssmToLambda(PssmScaling *R);

#endif
