// my_blastkar.cpp - the score block of a profile search.
// Sections: gapped table; construction and release; residue statistics;
// Karlin parameters; switching and printing; conversions; older sum
// statistics.
#include "search/my_blastkar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "search/search_math.h"

using search_math::ExpMinusOne;
using search_math::LnGammaInt;
using search_math::LogOnePlus;
using search_math::NearestInt;

namespace {

// Natural log of 2: the bit conversions divide a score in nats by it, so bits = (lambda S - lnK) /
// kLn2.
const double kLn2 = 0.6931471805599453;

// ================================================================ gapped table

// Gapped Karlin-Altschul values of BLOSUM62: open, extend, lambda, K, H.
// Open and extend 32767 stand for "no gaps".
struct GappedTable {
    const char *matrix;
    // Each row holds open and extend gap costs, then lambda, K and H. Lookups round the first two
    // with NearestInt and compare them with the requested costs.
    double rows[7][5];
    // One flag per row. The shown code reads them only when GappedKarlinValuesSBP copies them out.
    Int4 flags[7];
    // Every loop over the table stops at nrows, so it must not exceed the 7 rows that the arrays
    // hold.
    Int4 nrows;
};

// Row 0 (32767/32767) is the no-gap row: lambda 0.3176, K 0.134, H 0.4. GBLAST_ScoreBlkNew uses it
// as the ideal block. GBlastKarlinBlkGappedCalc takes the first row whose rounded costs match.
const GappedTable kBlosum62Gapped = {
    "BLOSUM62",
    {{32767, 32767, 0.3176, 0.134, 0.4},
     {9, 2, 0.285, 0.075, 0.27},
     {8, 2, 0.265, 0.046, 0.22},
     {7, 2, 0.243, 0.032, 0.17},
     {12, 1, 0.281, 0.057, 0.27},
     {11, 1, 0.27, 0.047, 0.23},
     {10, 1, 0.25, 0.033, 0.17}},
    {0, 1, 1, 1, 1, 2, 1},
    7};

// Standard residue frequencies per thousand, by letter.
const struct {
    // The counts in the table sum to exactly 1000, so StdResFreqSBP turns A's 78 into 0.078 when
    // every letter is in the alphabet.
    char letter;
    Int4 count;
} std_res_freq[20] = {{'A', 78}, {'C', 19}, {'D', 54}, {'E', 63}, {'F', 39}, {'G', 74}, {'H', 22},
                      {'I', 52}, {'K', 57}, {'L', 90}, {'M', 22}, {'N', 45}, {'P', 52}, {'Q', 43},
                      {'R', 51}, {'S', 71}, {'T', 59}, {'V', 64}, {'W', 13}, {'Y', 32}};

// Any single negative parameter makes the block unusable for the conversions. CutoffsSpaceSBP
// instead tests for exactly -1.
bool Invalid(const karlin_blk *kbp)
{
    return kbp->lambda < 0.0 || kbp->K < 0.0 || kbp->H < 0.0;
}

// A real score converted to Int4; values beyond Int4 (an e-value of 0, say)
// are held at its limits.
Int4 ToInt4(double v)
{
    // Clamps before the cast because converting an out-of-range double to Int4 is undefined. For
    // example, E = 0 gives log(inf) = inf in EvalueToScoreSpaceSBP, which comes back as
    // 2147483647.
    return (Int4)std::max(-2147483648.0, std::min(2147483647.0, v));
}

}  // namespace

// ================================================================ construction and release

void SetScoreRangeSBP(sbp_typ sbp)
{
    // The start values are inverted so that the first ordinary score replaces them. With no
    // ordinary score at all, lowest stays 1000 and highest -10000, and the clipping below leaves
    // them that way.
    sbp->lowest_score = 1000;
    sbp->highest_score = -10000;
    for (Int4 i = 0; i < sbp->alphabet_size; i++) {
        Int4 best = -32768;
        for (Int4 j = 0; j < sbp->alphabet_size; j++) {
            const Int4 s = sbp->matrix[i][j];
            // Scores outside -32767..32766 count as sentinels. They are kept out of the range and
            // out of row_max, so a row made only of sentinels keeps row_max -32768.
            if (s < -32767 || s > 32766) continue;
            sbp->lowest_score = std::min(sbp->lowest_score, s);
            sbp->highest_score = std::max(sbp->highest_score, s);
            best = std::max(best, s);
        }
        sbp->row_max[i] = best;
    }
    // Clips the range to -10000..1000 after the scan, so extreme scores still count toward
    // row_max.
    sbp->lowest_score = std::max(sbp->lowest_score, -10000);
    sbp->highest_score = std::min(sbp->highest_score, 1000);
}

sbp_typ GBLAST_ScoreBlkNew2(a_type AB)
{
    // The rows and row_max are fixed at 32 entries and codes run 0..n, so n must stay below 32.
    assert(((AB)->n) < 32);
    assert(AB->score != nullptr);
    sbp_typ sbp = NewZ<_gblast_scoreblk>(1);
    sbp->A = AB;
    // Code 0 (X) is counted too, so the size is n + 1.
    sbp->alphabet_size = (Int2)(AB->n + 1);
    sbp->row_max = NewZ<Int4>(32);
    // The one-element pointer array is zeroed, so sfp[0] starts null. Both delete sites accept
    // null.
    sbp->sfp = NewZ<sfp_typ *>(1);
    // The four Karlin arrays are one zeroed element each (context 0). Their entries stay null
    // until GBLAST_ScoreBlkNew or UngappedKarlinCalcSBP fills them.
    sbp->kbp_std = NewZ<kbp_typ>(1);
    sbp->kbp_psi = NewZ<kbp_typ>(1);
    sbp->kbp_gap_std = NewZ<kbp_typ>(1);
    sbp->kbp_gap_psi = NewZ<kbp_typ>(1);
    // The rows point into the embedded matrix_area, so the copy is freed with the block and needs
    // no release of its own.
    for (Int4 i = 0; i < 32; i++) sbp->matrix[i] = sbp->matrix_area[i];
    for (Int4 i = 0; i <= AB->n; i++)
        for (Int4 j = 0; j <= AB->n; j++) sbp->matrix[i][j] = AB->score[i][j];
    // Must follow the copy: the range and row_max are read from the copied matrix.
    SetScoreRangeSBP(sbp);
    return sbp;
}

void NilScoreBlkSBP(sbp_typ sbp)
{
    if (sbp == nullptr) return;
    // Deletes the profile before freeing the one-element array that holds it.
    if (sbp->sfp != nullptr) delete sbp->sfp[0];
    FreeZ(sbp->sfp);
    // For each of the four sets, frees the context-0 block and then its holder array.
    for (kbp_typ *blocks : {sbp->kbp_std, sbp->kbp_psi, sbp->kbp_gap_std, sbp->kbp_gap_psi}) {
        if (blocks != nullptr) NilKarlinBlkSBP(blocks[0]);
        FreeZ(blocks);
    }
    NilKarlinBlkSBP(sbp->kbp_ideal);
    FreeZ(sbp->row_max);
    FreeZ(sbp);
}

sbp_typ GBLAST_ScoreBlkNew(a_type A, const unsigned char *query, Int4 query_length, Int4 gap_open,
                           Int4 gap_extend, Int4 db_length, Int4 db_count)
{
    sbp_typ sbp = GBLAST_ScoreBlkNew2(A);
    // The ungapped parameters come from the query composition on the rows against standard
    // frequencies on the columns. A nonzero return ends the run here.
    if (UngappedKarlinCalcSBP(sbp, query, query_length) != 0)
        print_error("Karlin parameter calculation failed");
    // Both gapped sets get the same table row, so right after construction the psi and std gapped
    // blocks are equal.
    sbp->kbp_gap_std[0] = MkKarlinBlkSBP();
    const Int4 std_rc = GBlastKarlinBlkGappedCalc(sbp->kbp_gap_std[0], gap_open, gap_extend);
    assert(std_rc == 0);
    sbp->kbp_gap_psi[0] = MkKarlinBlkSBP();
    const Int4 psi_rc = GBlastKarlinBlkGappedCalc(sbp->kbp_gap_psi[0], gap_open, gap_extend);
    assert(psi_rc == 0);
    // The standard sets start as current. UsePsiKarlinSBP and UseStdKarlinSBP only repoint these
    // two fields.
    sbp->kbp_gap = sbp->kbp_gap_std;
    sbp->kbp = sbp->kbp_std;

    const GappedTable &T = kBlosum62Gapped;
    for (Int4 i = 0; i < T.nrows; i++) {
        // Keeps only the no-gap row. With this table that is row 0, so kbp_ideal becomes lambda
        // 0.3176, K 0.134, lnK = log(0.134).
        if (NearestInt(T.rows[i][0]) != 32767 || NearestInt(T.rows[i][1]) != 32767) continue;
        NilKarlinBlkSBP(sbp->kbp_ideal);
        sbp->kbp_ideal = MkKarlinBlkSBP();
        SetKarlinBlkSBP(sbp->kbp_ideal, T.rows[i][2], T.rows[i][3], log(T.rows[i][3]), T.rows[i][4]);
    }
    // Computes the ideal block from the matrix under standard frequencies only when the table
    // yielded no no-gap row.
    if (sbp->kbp_ideal == nullptr) sbp->kbp_ideal = IdealKarlinBlkSBP(sbp);

    // Effective lengths: the expected alignment length is taken off both the
    // query and every database sequence, with a few fixed-point iterations.
    const Int4 m = query_length;
    // The effective query length never drops below 1/K of the gapped block, truncated. For gap
    // costs 11/1, K = 0.047 gives 21.
    const Int4 q_min = (Int4)(1.0 / sbp->kbp_gap_std[0]->K);
    // The length adjustment uses the current ungapped lnK and H, which are the query-based
    // standard block at this point.
    const double lnK = sbp->kbp[0]->lnK, H = sbp->kbp[0]->H;
    // Computed in 64 bits because db_count * adj can overflow Int4 for large databases.
    auto db_left = [&](Int4 adj) {   // max(1, N - D * adj) without Int4 overflow
        return std::max<int64_t>(1, (int64_t)db_length - (int64_t)db_count * adj);
    };
    Int4 A_adj = 0, adjustment = 0;
    // Fixed-point iteration: next = (lnK + ln((m - A) (N - D A))) / H, truncated. Example with m =
    // 300, N = 1e6, D = 1000, lnK = -2.01 and H = 0.4: ln(3e8) = 19.52 gives 43. Then ln(257 *
    // 957000) = 19.32 gives 43 again, so it stops at 43.
    for (Int4 iter = 1; iter <= 5; iter++) {
        const Int4 next =
            (Int4)((lnK + log((double)(m - A_adj) * (double)db_left(A_adj))) / H);
        // An adjustment reaching m - q_min is capped there, which leaves the effective query
        // length at q_min.
        if (next >= m - q_min) {
            adjustment = m - q_min;
            break;
        }
        if (std::abs(A_adj - next) <= 1 || iter == 5) {
            adjustment = next;
            break;
        }
        A_adj = next;
    }
    // A negative estimate, which comes from a small search space where lnK dominates, becomes 0.
    adjustment = std::max(adjustment, 0);
    // The space is (N - D * adj, at least 1) times (m - adj, at least q_min). In the example above
    // that is 957000 * 257 = 245,949,000.
    sbp->searchsp = (double)db_left(adjustment) * (double)std::max(m - adjustment, q_min);
    return sbp;
}

// ================================================================ residue statistics

Int4 *GBlastResCompNew(sbp_typ sbp)
{
    // Always 32 counts regardless of the block, which covers any code below 32 as ResCompCountSBP
    // asserts.
    return NewZ<Int4>(32);
}

void NilResCompSBP(Int4 *comp)
{
    FreeZ(comp);
}

Int4 ResCompCountSBP(sbp_typ sbp, Int4 *comp, const unsigned char *residues, Int4 length)
{
    if (sbp == nullptr || comp == nullptr || residues == nullptr) return 1;
    // Clears only alphabet_size entries. Codes at or above alphabet_size, though still below 32,
    // are counted onto stale values.
    std::fill(comp, comp + sbp->alphabet_size, 0);
    for (Int4 i = 0; i < length; i++) {
        assert(residues[i] < 32);
        comp[residues[i]]++;
    }
    // X is counted like any code and then zeroed, so the counts, and every frequency made from
    // them, leave X out.
    comp[0] = 0;
    return 0;
}

double *GBlastResFreqNew(sbp_typ sbp)
{
    return NewZ<double>(sbp->alphabet_size);
}

void NilResFreqSBP(double *freq)
{
    FreeZ(freq);
}

void ClearResFreqSBP(sbp_typ sbp, double *freq)
{
    std::fill(freq, freq + sbp->alphabet_size, 0.0);
}

Int4 StdResFreqSBP(sbp_typ sbp, double *freq)
{
    ClearResFreqSBP(sbp, freq);
    for (const auto &r : std_res_freq)
        if (IsAlphaLetter(r.letter, sbp->A)) freq[AlphaCode(r.letter, sbp->A)] = r.count;
    ResFreqNormalizeSBP(sbp, freq, 1.0);
    return 0;
}

Int4 ResFreqNormalizeSBP(sbp_typ sbp, double *freq, double total)
{
    // Total 0 is rejected before the scan, so the array stays unchanged.
    if (total == 0.0) return 1;
    double sum = 0.0;
    for (Int4 i = 0; i < sbp->alphabet_size; i++) {
        // A negative entry aborts before the second loop writes anything, so the array is
        // unchanged on failure.
        if (freq[i] < 0.0) return 1;
        sum += freq[i];
    }
    // An all-zero array returns success untouched, so freq can still sum to 0 afterwards.
    if (sum <= 0.0) return 0;
    for (Int4 i = 0; i < sbp->alphabet_size; i++) freq[i] = freq[i] / sum * total;
    return 0;
}

Int4 ResCompToFreqSBP(sbp_typ sbp, double *freq, const Int4 *comp)
{
    if (freq == nullptr || comp == nullptr) return 1;
    double total = 0.0;
    for (Int4 i = 0; i < sbp->alphabet_size; i++) total += comp[i];
    // Zero counts in total, such as an empty or all-X query, give all zeros rather than a division
    // by zero.
    for (Int4 i = 0; i < sbp->alphabet_size; i++) freq[i] = total > 0.0 ? comp[i] / total : 0.0;
    return 0;
}

Int4 QueryResFreqSBP(sbp_typ sbp, double *freq, const unsigned char *residues, Int4 length)
{
    if (sbp == nullptr || freq == nullptr || residues == nullptr) return 1;
    // The counts live in a temporary array that is freed before return. A query of length 0 leaves
    // every frequency 0.
    Int4 *comp = GBlastResCompNew(sbp);
    ResCompCountSBP(sbp, comp, residues, length);
    ResCompToFreqSBP(sbp, freq, comp);
    NilResCompSBP(comp);
    return 0;
}

char *StdResStringSBP(Int4 n)
{
    // A negative n is treated as 0, which gives an empty string.
    const Int4 size = std::max(n, 0);
    char *str = NewZ<char>(size + 1);
    Int4 len = 0;
    // Each table letter is repeated NearestInt(n * count / 1000) times in table order, until n
    // letters are reached. For n = 10: A, D, E, G, I, K, L, P, R and S round to 1 each, the rest
    // to 0, giving "ADEGIKLPRS". Rounding can also leave the string shorter than n.
    for (Int4 i = 0; i < 20 && len < size; i++) {
        const Int4 want = NearestInt((double)size * std_res_freq[i].count / 1000.0);
        const Int4 run = std::min(want, size - len);
        for (Int4 k = 0; k < run; k++) str[len++] = std_res_freq[i].letter;
    }
    str[len] = '\0';
    return str;
}

// ================================================================ Karlin parameters

Int4 GBlastKarlinBlkGappedCalc(kbp_typ kbp, Int4 gap_open, Int4 gap_extend)
{
    const GappedTable &T = kBlosum62Gapped;
    for (Int4 i = 0; i < T.nrows; i++) {
        // The first row whose rounded costs match wins. Passing 32767/32767 selects the no-gap
        // row.
        if (NearestInt(T.rows[i][0]) != gap_open || NearestInt(T.rows[i][1]) != gap_extend)
            continue;
        // A null kbp turns the call into a bare check that the costs are supported.
        if (kbp != nullptr)
            SetKarlinBlkSBP(kbp, T.rows[i][2], T.rows[i][3], log(T.rows[i][3]), T.rows[i][4]);
        return 0;
    }
    // Unsupported costs write the message and end the run through print_error, so no return
    // follows.
    fprintf(stderr, "Input gap opening and extension values of %d and %d not supported", gap_open,
            gap_extend);
    print_error("GBlastKarlinBlkGappedCalc error");
}

Int4 GappedKarlinValuesSBP(Int4 **open, Int4 **extend, double **lambda, double **K, double **H,
                           Int4 **flags)
{
    const GappedTable &T = kBlosum62Gapped;
    // Column c pairs ints[c] with reals[c]: open, extend and flags go with lambda, K and H, and
    // the reals come from table columns 2 to 4.
    Int4 **ints[3] = {open, extend, flags};
    double **reals[3] = {lambda, K, H};
    for (Int4 c = 0; c < 3; c++) {
        if (ints[c] != nullptr) {
            *ints[c] = NewZ<Int4>(T.nrows);
            for (Int4 i = 0; i < T.nrows; i++)
                (*ints[c])[i] = c < 2 ? NearestInt(T.rows[i][c]) : T.flags[i];
        }
        if (reals[c] != nullptr) {
            *reals[c] = NewZ<double>(T.nrows);
            for (Int4 i = 0; i < T.nrows; i++) (*reals[c])[i] = T.rows[i][2 + c];
        }
    }
    return T.nrows;
}

namespace {

// A new profile of the block's matrix with f1 on the row code and f2 on the
// column code.
sfp_typ *MatrixProfile(sbp_typ sbp, const double *f1, const double *f2)
{
    // The profile spans the block's score range. It is filled only when sfp_typ accepts that
    // range; otherwise it is returned unfilled.
    sfp_typ *sfp = new sfp_typ(sbp->lowest_score, sbp->highest_score);
    if (!sfp->OutOfRange(sbp->lowest_score, sbp->highest_score))
        sfp->Fill(sbp->matrix, sbp->alphabet_size, sbp->lowest_score, f1, f2);
    return sfp;
}

}  // namespace

Int4 UngappedKarlinCalcSBP(sbp_typ sbp, const unsigned char *query, Int4 length)
{
    double *std_freq = GBlastResFreqNew(sbp);
    double *query_freq = GBlastResFreqNew(sbp);
    StdResFreqSBP(sbp, std_freq);
    QueryResFreqSBP(sbp, query_freq, query, length);
    // Drops any earlier profile, so repeated calls replace it instead of keeping two.
    delete sbp->sfp[0];
    sbp->sfp[0] = MatrixProfile(sbp, query_freq, std_freq);
    NilResFreqSBP(std_freq);
    NilResFreqSBP(query_freq);
    // The std and psi blocks are computed from the same profile, so after success they hold
    // identical values.
    for (kbp_typ *blocks : {sbp->kbp_std, sbp->kbp_psi}) {
        NilKarlinBlkSBP(blocks[0]);
        blocks[0] = MkKarlinBlkSBP();
        // Returns at the first failure. If the std block fails, kbp_psi[0] still holds its earlier
        // block.
        if (KarlinBlkCalcSBP(blocks[0], sbp->sfp[0]) != 0) return 1;
    }
    return 0;
}

kbp_typ IdealKarlinBlkSBP(sbp_typ sbp)
{
    double *std_freq = GBlastResFreqNew(sbp);
    StdResFreqSBP(sbp, std_freq);
    sfp_typ *sfp = MatrixProfile(sbp, std_freq, std_freq);
    kbp_typ kbp = MkKarlinBlkSBP();
    // The result of KarlinBlkCalcSBP is not checked here, so on failure the caller gets whatever
    // invalid values it left.
    KarlinBlkCalcSBP(kbp, sfp);
    delete sfp;
    NilResFreqSBP(std_freq);
    return kbp;
}

void StandardKarlinBlkSBP(sbp_typ sbp, Int4 from, Int4 to)
{
    assert(from >= 0 && to <= 0);   // the block has context 0 only
    kbp_typ ideal = IdealKarlinBlkSBP(sbp);
    for (Int4 i = from; i <= to; i++) {
        kbp_typ kbp = sbp->kbp[i];
        // Replaces only blocks whose lambda is at least the ideal one. With an ideal lambda of
        // 0.3176, a block at 0.33 is overwritten and one at 0.30 is kept. Null entries are
        // skipped.
        if (kbp != nullptr && ideal->lambda <= kbp->lambda)
            SetKarlinBlkSBP(kbp, ideal->lambda, ideal->K, ideal->lnK, ideal->H);
    }
    NilKarlinBlkSBP(ideal);
}

// ================================================================ switching and printing

void UsePsiKarlinSBP(sbp_typ sbp)
{
    // Only pointers move. The blocks stay owned by the four per-set arrays.
    sbp->kbp = sbp->kbp_psi;
    sbp->kbp_gap = sbp->kbp_gap_psi;
}

void UseStdKarlinSBP(sbp_typ sbp)
{
    sbp->kbp = sbp->kbp_std;
    sbp->kbp_gap = sbp->kbp_gap_std;
}

void PutScoreBlkSBP(FILE *fp, sbp_typ sbp)
{
    // Prints the current sets, so the output follows the last UsePsi/UseStd call.
    const karlin_blk *u = sbp->kbp[0], *g = sbp->kbp_gap[0];
    fprintf(fp, "\neffective search space: %-15.0f\n", sbp->searchsp);
    fprintf(fp, "ungapped: Lambda =%.3f; K = %.3f; H = %.3f\n", u->lambda, u->K, u->H);
    fprintf(fp, "gapped:   Lambda =%.3f; K = %.3f; H = %.3f\n", g->lambda, g->K, g->H);
}

// ================================================================ conversions

double ScoreToEvalueSBP(Int4 S, sbp_typ sbp)
{
    // Uses the current gapped block with the effective search space from construction.
    return ScoreToEvalueSpaceSBP(S, sbp->kbp_gap[0], sbp->searchsp);
}

Int4 EvalueToScoreSBP(sbp_typ sbp, double E)
{
    return EvalueToScoreSpaceSBP(sbp->kbp_gap[0], E, sbp->searchsp);
}

double ScoreToBitsSBP(Int4 S, sbp_typ sbp)
{
    const karlin_blk *kbp = sbp->kbp_gap[0];
    // Example with gap costs 11/1 (lambda 0.27, lnK = ln 0.047 = -3.058): S = 50 gives (13.5 +
    // 3.058) / 0.693 = 23.9 bits.
    return (kbp->lambda * S - kbp->lnK) / kLn2;
}

Int4 BitsToRawScoreSBP(sbp_typ sbp, double bits)
{
    // Uses the ungapped lambda and ignores lnK, unlike BitScoreToScoreSBP below, so the two can
    // give different scores for the same bits.
    return ToInt4(ceil(bits * kLn2 / sbp->kbp[0]->lambda));
}

Int4 BitScoreToScoreSBP(sbp_typ sbp, double bits)
{
    const karlin_blk *kbp = sbp->kbp[0];
    // The exact inverse of the bit formula on the ungapped block, rounded down.
    return ToInt4(floor((bits * kLn2 + kbp->lnK) / kbp->lambda));
}

Int4 GappedBitsToRawScoreSBP(sbp_typ sbp, double bits)
{
    // ToInt4's cast truncates toward zero, and lnK is left out.
    return ToInt4(bits * kLn2 / sbp->kbp_gap[0]->lambda);
}

double EvalueToPvalueSBP(double E)
{
    // 1 - e^-E is computed through ExpMinusOne to keep precision for small E. E = 0.01 gives
    // 0.00995.
    return -ExpMinusOne(-E);
}

Int4 CutoffsSpaceSBP(Int4 *S, double *E, kbp_typ kbp, BooLean decay, double space)
{
    // Only the exact value -1 is caught here. Other negative values flow into the conversions,
    // which return their markers.
    if (kbp->lambda == -1.0 || kbp->K == -1.0 || kbp->H == -1.0) return 1;
    const double wanted = *E;
    if (wanted > 0.0) {
        // Under decay, the target e-value is halved before it is turned into a score.
        const Int4 S2 = EvalueToScoreSpaceSBP(kbp, decay ? wanted / 2.0 : wanted, space);
        // *S is only ever raised. When it rises, *E is left as given.
        if (*S < S2) {
            *S = S2;
            return 0;
        }
    } else {
        *S = std::max(*S, 1);
    }
    double e = ScoreToEvalueSpaceSBP(*S, kbp, space);
    // Doubling matches the halving applied to the target above.
    if (decay) e *= 2.0;
    *E = e;
    return 0;
}

Int4 CutoffsSBP(Int4 *S, double *E, kbp_typ kbp, BooLean decay, Int4 m, Int4 n)
{
    // The product is formed in double so that m * n cannot overflow Int4.
    return CutoffsSpaceSBP(S, E, kbp, decay, (double)m * n);
}

Int4 EvalueToScoreLenSBP(kbp_typ kbp, double E, Int4 m, Int4 n)
{
    return EvalueToScoreSpaceSBP(kbp, E, (double)m * n);
}

Int4 EvalueToScoreSpaceSBP(kbp_typ kbp, double E, double space)
{
    if (Invalid(kbp)) return -32768;
    // S = ceil(ln(K space / E) / lambda). With K 0.047, lambda 0.27, space 2.4595e8 and E 10:
    // ln(1.156e6) = 13.96, and 13.96 / 0.27 = 51.7, which rounds up to 52.
    return ToInt4(ceil(log(kbp->K * space / E) / kbp->lambda));
}

double ScoreToEvalueSpaceSBP(Int4 S, kbp_typ kbp, double space)
{
    if (Invalid(kbp)) return -1.0;
    // space * K * e^(-lambda S), with K taken as exp(lnK) so the whole exponent is one sum.
    return space * exp(-kbp->lambda * S + kbp->lnK);
}

double ScoreToPvalueSpaceSBP(Int4 S, kbp_typ kbp, double space)
{
    const double E = ScoreToEvalueSpaceSBP(S, kbp, space);
    // The -1 marker passes through unchanged instead of being turned into a p-value.
    return E == -1.0 ? -1.0 : EvalueToPvalueSBP(E);
}

double ScoreToPvalueLenSBP(Int4 S, kbp_typ kbp, Int4 m, Int4 n)
{
    return ScoreToPvalueSpaceSBP(S, kbp, (double)m * n);
}

double PvalueToEvalueSBP(double p)
{
    if (p < 0.0 || p > 1.0) return -2147483648.0;
    // p = 1 would give an infinite e-value, so the Int4 maximum stands in for it.
    if (p == 1.0) return 2147483647.0;
    // -ln(1 - p) through LogOnePlus, for accuracy when p is small.
    return -LogOnePlus(-p);
}

double ExpectedLengthSBP(kbp_typ kbp, Int4 S)
{
    // No check is made for H = 0.
    return S * kbp->lambda / kbp->H;
}

Int2 EvalueToScaledLogSBP(double E, double limit)
{
    // E below 1e-300 saturates at the top of Int2 instead of overflowing the scaled log.
    if (E < 1.0e-300) return 32767;
    if (E > limit) return 0;
    // Twenty steps per natural-log unit. With limit 10 and E 0.01: -20 ln(0.001) = 138.2, plus
    // 0.5, gives 138. ScaledLogToEvalueSBP turns that back into 10 e^-6.9, which is 0.0101.
    return (Int2)(0.5 - 20.0 * log(E / limit));
}

double ScaledLogToEvalueSBP(Int2 k, double limit)
{
    return limit * exp(-k / 20.0);
}

namespace {

// The e-value of a sum probability p of r segments under gap decay.
double DecayedEvalue(double p, Int4 r, double decay)
{
    // Divides by (1 - decay) decay^(r - 1). With decay 0.5 and r = 2 that divisor is 0.25, so E is
    // multiplied by 4.
    return PvalueToEvalueSBP(p) / ((1.0 - decay) * pow(decay, r - 1));
}

}  // namespace

double SumEvalueLargeGapSBP(kbp_typ kbp, double a, Int4 r, double m, double n, double e,
                            double decay, double S)
{
    // The normalising offset L is lnK + ln(mn) plus (r - 1) copies of lnK + 2 ln a.
    const double L = kbp->lnK + log(m * n) + (r - 1) * (kbp->lnK + 2.0 * log(a));
    // The sum probability is taken at S - L - ln(r!).
    const double E = DecayedEvalue(SumPSBP(r, S - L - LnGammaInt(r + 1)), r, decay);
    if (r < 2) return E;
    // For two or more segments E is divided by the gap probability e, and e = 0 yields the large
    // marker.
    return e == 0.0 ? 2147483647.0 : E / e;
}

double SumEvalueSmallGapSBP(kbp_typ kbp, Int4 r, double m, double n, double d, double decay,
                            double S)
{
    // The small-gap argument is S - r (lnK + ln mn) + ln(r!).
    const double x = S - r * (kbp->lnK + log(m * n)) + LnGammaInt(r + 1);
    const double E = DecayedEvalue(SumPSBP(r, x), r, decay);
    if (r < 2) return E;
    // For r >= 2 E is divided by 1 - d, and d = 1 yields the large marker.
    return d == 1.0 ? 2147483647.0 : E / (1.0 - d);
}

// ================================================================ older sum statistics

double SumPSBP(Int4 r, double x)
{
    // One segment has the closed form 1 - exp(-e^-x).
    if (r == 1) return -ExpMinusOne(-exp(-x));
    if (r < 1) return 0.0;
    if (r <= 4) {
        // Above r^2 + r - 1 (11 for r = 3) the tail formula is used instead of the table.
        if (x >= r * r + r - 1)   // beyond the table: r x^(r-1) e^-x / (r!)^2
            return r * exp((r - 1) * log(x) - x - 2.0 * LnGammaInt(r + 1));
        // At or below -2r the probability is taken as 1.
        if (x <= -2.0 * r) return 1.0;
        return search_math::SumPTableValue(r, x, false);
    }
    double cut;   // far below the mode the probability is 1
    // The cut-off moves further below the mode as r grows. For r = 10 it is -25, and above 100
    // segments it is -r(r - 1) - 4 sqrt(r).
    if (r <= 7) cut = -2.3 * r;
    else if (r <= 14) cut = -2.5 * r;
    else if (r <= 26) cut = -3.0 * r;
    else if (r <= 50) cut = -3.4 * r;
    else if (r <= 100) cut = -4.0 * r;
    else cut = -(double)r * (r - 1) - 4.0 * sqrt((double)r);
    if (x <= cut) return 1.0;
    // Integrates numerically with spread sqrt(r).
    return search_math::SumPIntegrate(r, x, sqrt((double)r), true);
}
