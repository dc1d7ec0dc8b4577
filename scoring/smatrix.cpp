// smatrix.cpp - integer position-specific score matrices.
// Sections: Construction and release; Derived matrices; Setting scores;
// Ungapped scoring; Printing; Circular window; Consensus sequence of a chain.
#include "scoring/smatrix.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/statistics.h"

// Background frequencies indexed by residue code in the order of AMINO_ACIDS, which the lookup
// below relies on. Code 0 (X) has frequency 0.
const double kProteinBackground[21] = {0.0,     0.02469, 0.07415, 0.07422, 0.05723, 0.05089, 0.04465,
                                       0.05363, 0.05431, 0.03426, 0.05816, 0.05161, 0.02621, 0.01303,
                                       0.03228, 0.04742, 0.07292, 0.06792, 0.09891, 0.02499, 0.03854};

double ProteinBackgroundFreq(char c)
{
    const char u = (char)toupper((unsigned char)c);
    // strchr matches the string's terminating null when given '\0', which would index one past the
    // table, so that case returns first. Letters not in AMINO_ACIDS also give 0.0.
    if (u == 0) return 0.0;
    const char *at = strchr(AMINO_ACIDS, u);
    return at != nullptr ? kProteinBackground[at - AMINO_ACIDS] : 0.0;
}

//============================ Construction and release ============================

// Releases the circular window (its two end rows, the row array and the
// query), leaving none.
static void FreeWindow(smatrix_type *M)
{
    // Window rows 1..circ_len point into M->score, so only the two end rows and the pointer array
    // belong to the window.
    if (M->circ != nullptr) {
        FreeZ(M->circ[0]);
        FreeZ(M->circ[M->circ_len + 1]);
        FreeZ(M->circ);
    }
    FreeZ(M->circ_query);
    M->circ = nullptr;
    M->circ_query = nullptr;
    M->circ_len = 0;
    M->circ_start = 0;
}

smatrix_type *MkSMatrix(Int4 K, const double *freq, a_type A, double sd_cutoff)
{
    // K must be at least 1, which also keeps the division for min_score defined.
    assert(K >= 1);
    const Int4 n = A->n;
    smatrix_type *M = NewZ<smatrix_type>(1);
    M->K = K;
    M->A = A;
    M->nlet = n;
    M->sd_cutoff = sd_cutoff;
    // Floor for every stored score, which SetSMatrix enforces, so a sum of K floored scores stays
    // above INT_MIN. For K 4 the floor is -536870911, and four of them sum to -2147483644.
    M->min_score = INT_MIN / K + 1;
    // K + 2 entries allow 1-based indexing of positions 1..K.
    M->cum_max = NewZ<Int4>(K + 2);
    M->max_row = NewZ<Int4>(K + 2);
    M->threshold = NewZ<Int4>(K + 2);
    M->min_row = NewZ<Int4>(K + 2);
    // freq is copied for codes 0..n, so the caller's array must hold n + 1 values.
    M->freq = NewZ<double>(n + 2);
    for (Int4 r = 0; r <= n; r++) M->freq[r] = freq[r];
    // One contiguous block of K rows of n+3 cells: the scoring loops walk it.
    const size_t width = (size_t)n + 3;
    // Row i starts at (i - 1) * width. NilSMatrix frees the block through score[1], so row 1 must
    // stay at the block start.
    Int4 *block = NewZ<Int4>((size_t)K * width);
    M->score = NewZ<Int4 *>((size_t)K + 2);
    for (Int4 i = 1; i <= K; i++) {
        M->score[i] = block + (size_t)(i - 1) * width;
        // Cell n + 1, after the code columns 0..n, holds the SMATRIX_END mark, which
        // PutCircularSMatrix prints as inf.
        M->score[i][n + 1] = SMATRIX_END;
    }
    M->tail = nullptr;
    M->dist_buf = nullptr;
    M->work_buf = nullptr;
    M->circ = nullptr;
    M->circ_query = nullptr;
    M->changed = TRUE;
    M->stats_stale = TRUE;
    M->dist_stale = TRUE;
    return M;
}

void NilSMatrix(smatrix_type *M)
{
    // A null matrix is ignored.
    if (M == nullptr) return;
    if (M->score != nullptr) {
        FreeZ(M->score[1]);   // the contiguous block of rows 1..K
        FreeZ(M->score);
    }
    FreeZ(M->dist_buf);
    // work_buf names dist_buf once a distribution is complete; it is never
    // left holding a buffer of its own between calls.
    FreeWindow(M);
    FreeZ(M->threshold);
    FreeZ(M->cum_max);
    FreeZ(M->min_row);
    FreeZ(M->max_row);
    FreeZ(M->freq);
    FreeZ(M);
}

smatrix_type *MkTrialsSMatrix(Int4 N, Int4 K, const double *freq, a_type A)
{
    // d is the target tail probability, 10 / N capped at 0.05: N 1000 gives 0.01.
    double d = 10.0 / (double)N;
    if (d > 0.05) d = 0.05;
    double z = 2.0, cutoff = 0.0;
    Int4 step;
    // Raises z by 0.1 from 2.0 for at most 31 steps and stops at the first z whose upper normal
    // tail is at most d; the cutoff is the step before it. For d 0.01 the tail is about 0.0107 at
    // 2.3 and 0.0082 at 2.4, giving a cutoff of 2.3. For d 0.05 the loop stops at once at 2.0,
    // giving 1.9.
    for (step = 1; step <= 31; step++) {
        // 0.5 * gammq(0.5, z*z/2) equals 0.5 * erfc(z/sqrt(2)), the upper tail of the standard
        // normal.
        double t = 0.5 * gammq(0.5, 0.5 * z * z);   // one-sided normal tail at z
        if (d >= t) {
            cutoff = z - 0.1;
            break;
        }
        z += 0.1;
    }
    // When no step reached d, z has risen 31 times to about 5.1 and is used unchanged.
    if (step > 31) cutoff = z;
    return MkSMatrix(K, freq, A, cutoff);
}

//============================ Derived matrices ============================

smatrix_type *GPSI2SMatrix(Int4 K, int **posMatrix, a_type A)
{
    assert(posMatrix != nullptr);
    // freq below holds 25 entries and MkSMatrix reads codes 0..A->n, so n must stay under 25.
    assert(A->n < 25);
    // The built-in background by code; codes past the protein letters get 0.
    double freq[25] = {0.0};
    for (Int4 r = 0; r < 21; r++) freq[r] = kProteinBackground[r];
    smatrix_type *M = MkSMatrix(K, freq, A, 2.0);
    for (Int4 i = 1; i <= K; i++) {
        // posMatrix rows are 0-based (row i - 1 serves position i), and each must hold A->n + 1
        // values indexed by code.
        const int *row = posMatrix[i - 1];
        // Scores pass through SetSMatrix, so values below min_score are raised to it.
        for (Int4 r = 0; r <= A->n; r++) SetSMatrix(r, i, row[r], M);
    }
    return M;
}

smatrix_type *ReverseSMatrix(smatrix_type *M)
{
    // R gets the same length, frequencies, alphabet and cutoff; only the order of the rows
    // changes.
    smatrix_type *R = MkSMatrix(M->K, M->freq, M->A, M->sd_cutoff);
    const Int4 K = M->K;
    for (Int4 j = 1; j <= K; j++) {
        const Int4 *row = M->score[j];
        // Position j of M becomes position K - j + 1 of R: with K 5, 1 goes to 5, 2 to 4 and 3
        // stays at 3.
        for (Int4 r = 0; r <= M->nlet; r++) SetSMatrix(r, K - j + 1, row[r], R);
    }
    return R;
}

Int4 **DupRowsSMatrix(smatrix_type *M, Int4 value)
{
    const Int4 K = M->K, n = M->nlet;
    // The caller owns the result. Rows are 0-based: rows[i] copies position i + 1, and rows[K]
    // holds value for every code. Pointer slots past K are left for the caller.
    Int4 **rows = NewZ<Int4 *>((size_t)K + 3);
    for (Int4 i = 0; i <= K; i++) {
        rows[i] = NewZ<Int4>((size_t)n + 3);
        if (i < K) {
            const Int4 *src = M->score[i + 1];
            for (Int4 r = 0; r <= n; r++) rows[i][r] = src[r];
        } else {
            for (Int4 r = 0; r <= n; r++) rows[i][r] = value;
        }
    }
    return rows;
}

//============================ Setting scores ============================

void smatrix_error(const char *msg)
{
    char buf[512];
    // snprintf truncates messages longer than the 512-byte buffer.
    snprintf(buf, sizeof buf, "SMatrix: %s", msg);
    print_error(buf);
}

void SetSMatrix(Int4 r, Int4 i, Int4 score, smatrix_type *M)
{
    // Rejects positions outside 1..K and codes outside 0..nlet before writing.
    if (i < 1 || i > M->K || r < 0 || r > M->nlet) smatrix_error("input error");
    M->score[i][r] = score < M->min_score ? M->min_score : score;
    M->changed = TRUE;
}

//============================ Ungapped scoring ============================

Int4 ScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M)
{
    Int4 *const *row = M->score;
    // s[j] is seq[p + j - 1]: with p 10 and K 3, rows 1, 2 and 3 score seq[10], seq[11] and
    // seq[12].
    const unsigned char *s = seq + p - 1;   // block position j lies on s[j]
    Int4 total = 0;
    for (Int4 j = 1, K = M->K; j <= K; j++) total += row[j][s[j]];
    return total;
}

Int4 SubScoreSMatrix(const unsigned char *seq, Int4 p, Int4 start, Int4 end,
                     const smatrix_type *M)
{
    Int4 *const *row = M->score;
    const unsigned char *s = seq + p - 1;
    Int4 total = 0;
    // Scores positions start+1..end with no range check. Start 0 with end K equals ScoreSMatrix,
    // and start >= end gives 0.
    for (Int4 j = start + 1; j <= end; j++) total += row[j][s[j]];
    return total;
}

Int4 LocalScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M)
{
    Int4 *const *row = M->score;
    const unsigned char *s = seq + p - 1;
    Int4 sum = 0, best = 0;
    // Resetting the running sum at a negative yields the best run of consecutive positions,
    // floored at 0. Scores 3, -5, 4, 2 read backward give sums 2, 6, 1, 4, so the best is 6.
    for (Int4 j = M->K; j >= 1; j--) {
        sum += row[j][s[j]];
        if (sum < 0) sum = 0;
        else if (sum > best) best = sum;
    }
    return best;
}

Int4 ForwardLocalScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M)
{
    Int4 *const *row = M->score;
    const unsigned char *s = seq + p - 1;
    Int4 sum = 0, best = 0;
    // Scans the same way from position 1. The same scores read forward give 3, then -2 reset to 0,
    // then 4 and 6, so the best is again 6.
    for (Int4 j = 1, K = M->K; j <= K; j++) {
        sum += row[j][s[j]];
        if (sum < 0) sum = 0;
        else if (sum > best) best = sum;
    }
    return best;
}

Int4 ScoreRowsSMatrix(const unsigned char *res, Int4 K, Int4 **rows)
{
    Int4 total = 0;
    // rows are indexed 1..K and res is 1-based, as in ScoreSMatrix with res = seq + p - 1.
    for (Int4 j = 1; j <= K; j++) total += rows[j][res[j]];
    return total;
}

Int4 LocalScoreRowsSMatrix(const unsigned char *res, Int4 K, Int4 **rows)
{
    Int4 sum = 0, best = 0;
    // Same backward running-sum scan as LocalScoreSMatrix, but over caller-supplied rows.
    for (Int4 j = K; j >= 1; j--) {
        sum += rows[j][res[j]];
        if (sum < 0) sum = 0;
        else if (sum > best) best = sum;
    }
    return best;
}

Int4 SegScoreSMatrix(const unsigned char *seq, Int4 nseg, const Int4 *starts,
                     const Int4 *lens, const smatrix_type *M)
{
    Int4 *const *row = M->score;
    Int4 total = 0, pos = 0;
    for (Int4 s = 1; s <= nseg; s++) {
        // Segments fill consecutive positions: lens 2 and 3 with K 5 use positions 1–2, then 3–5.
        // starts[s] is a direct index into seq, with no p - 1 shift.
        assert(lens[s] >= 0 && lens[s] <= M->K - pos);
        const unsigned char *x = seq + starts[s];
        for (Int4 k = 0; k < lens[s]; k++) total += row[++pos][x[k]];
    }
    return total;
}

double ExpScorePosSMatrix(Int4 i, const smatrix_type *M)
{
    const Int4 *row = M->score[i];
    double e = 0.0;
    // Sums from code 1 and so leaves code 0 out, while ExpScoreSMatrix includes it.
    for (Int4 r = 1; r <= M->nlet; r++) e += (double)row[r] * M->freq[r];
    return e;
}

double ExpScoreSMatrix(const smatrix_type *M)
{
    double e = 0.0;
    for (Int4 i = 1; i <= M->K; i++) {
        const Int4 *row = M->score[i];
        // Adds score times background frequency over every position and every code 0..nlet.
        for (Int4 r = 0; r <= M->nlet; r++) e += (double)row[r] * M->freq[r];
    }
    return e;
}

double ExpScoreFreqsSMatrix(double **freqs, const smatrix_type *M)
{
    double e = 0.0;
    for (Int4 i = 1; i <= M->K; i++) {
        const Int4 *row = M->score[i];
        const double *f = freqs[i];
        // freqs[i] gives per-code frequencies for position i, 1..K.
        for (Int4 r = 0; r <= M->nlet; r++) e += (double)row[r] * f[r];
    }
    return e;
}

Int4 OptInsertScoreSMatrix(const unsigned char *seq, Int4 p, Int4 offset,
                           const smatrix_type *M, const smatrix_type *M2)
{
    const Int4 K = M->K;
    if (offset < 1 || offset > K || offset > M2->K)
        print_error("OptInsertScoreSMatrix( ) input error!");
    const Int4 slots = 2 * offset;
    // Slots 1..offset: M's last positions with their residues; slots
    // offset+1..2*offset: M2's first positions, empty (code 0) at the start.
    std::vector<const Int4 *> row(slots + 1, nullptr);
    std::vector<unsigned char> res(slots + 1, 0);
    for (Int4 k = 1; k <= offset; k++) {
        row[k] = M->score[K - offset + k];
        // res[k] is the residue that ScoreSMatrix would place at position K - offset + k.
        res[k] = seq[p + K - offset + k - 1];
        row[k + offset] = M2->score[k];
    }
    Int4 best = 0, best_e = offset;
    // Each pass scores every slot, with empty slots still adding row[k][0], and then moves slot
    // e's residue to slot e + offset. With offset 2: pass 2 has both residues on M, pass 1 has
    // slot 2's residue on M2 row 2, and pass 0 has both on M2 rows 1 and 2.
    for (Int4 e = offset; e >= 0; e--) {
        Int4 s = 0;
        for (Int4 k = 1; k <= slots; k++) s += row[k][res[k]];
        // The first pass is always recorded, so best starts from a real score even if it is
        // negative. The strict > keeps the larger e on ties.
        if (e == offset || s > best) {
            best = s;
            best_e = e;
        }
        for (Int4 k = 1; k <= slots; k++) fputc(AlphaLetter(res[k], M->A), stderr);
        if (e > 0) {
            res[e + offset] = res[e];
            res[e] = 0;
        }
        fprintf(stderr, "\noffset = %d; s = %d; s_max = %d\n", e, s, best);
    }
    // Returns how many of the residues moved to M2 in the best pass, from 0 to offset.
    return offset - best_e;
}

//============================ Printing ============================

void PutSMatrix(FILE *fp, const smatrix_type *M)
{
    const Int4 n = M->nlet;
    fprintf(fp, "\n    ");
    for (Int4 r = 0; r <= n; r++) fprintf(fp, "   %c ", AlphaLetter(r, M->A));
    for (Int4 i = 1; i <= M->K; i++) {
        fprintf(fp, "\n%2d: ", i);
        for (Int4 r = 0; r <= n; r++) fprintf(fp, "%4d ", M->score[i][r]);
    }
    fprintf(fp, "\n\n");
}

void PutCircularSMatrix(FILE *fp, const smatrix_type *M)
{
    // Prints nothing when no window is set.
    if (M->circ == nullptr) return;
    const Int4 n = M->nlet;
    fprintf(fp, "\n       ");
    for (Int4 r = 0; r <= n; r++) fprintf(fp, "  %c ", AlphaLetter(r, M->A));
    fprintf(fp, "  $ \n");
    for (Int4 w = 0; w <= M->circ_len + 1; w++) {
        // The end rows carry the code n + 1 in circ_query.
        Int4 q = M->circ_query != nullptr ? (unsigned char)M->circ_query[w] : 0;
        fprintf(fp, "%c%4d: ", AlphaLetter(q, M->A), w);
        const Int4 *row = M->circ[w];
        for (Int4 r = 0; r <= n + 1; r++) {
            if (row[r] == SMATRIX_END) fprintf(fp, "inf ");
            else fprintf(fp, "%3d ", row[r]);
        }
        fprintf(fp, "\n");
    }
    fprintf(fp, "\n");
}

void PutScoreTableSMatrix(Int4 len, smatrix_type *M, const unsigned char *query,
                          const unsigned char *seq, a_type A, Int4 offset, Int4 start,
                          Int4 end)
{
    // Clamps the range into 0..len with end >= start: start -3 and end len + 5 become rows 0..len.
    if (end > len) end = len;
    if (start < 0) start = 0;
    if (end < start) end = start;
    const Int4 K = M->K;
    fprintf(stderr, "     |");
    if (K > 0) {
        // The header shows query[offset..offset+K-1], one letter per position.
        for (Int4 j = 0; j < K; j++) fprintf(stderr, "  %c  |", AlphaLetter(query[offset + j], A));
        fprintf(stderr, "\n     |");
        for (Int4 j = 1; j <= K; j++) fprintf(stderr, "%3d  |", j);
    } else {
        fprintf(stderr, "\n     |");
    }
    fprintf(stderr, "\n");
    for (Int4 i = start; i <= end; i++) {
        fprintf(stderr, "%c%4d|", AlphaLetter(seq[i], A), i);
        // Each row gives the score of seq[i] at every position.
        for (Int4 j = 1; j <= K; j++) fprintf(stderr, "%5d|", M->score[j][seq[i]]);
        fprintf(stderr, "\n");
    }
    fprintf(stderr, "\n");
}

//============================ Circular window ============================

Int4 **SetCircularSMatrix(Int4 o, smatrix_type *M)
{
    assert(o >= 0);   // a negative offset could leave no window row at all
    // Discards any earlier window before building the new one.
    FreeWindow(M);
    const Int4 K = M->K, n = M->nlet;
    const Int4 length = K + 2 * o;
    M->circ_len = length;
    // Offset that CircularSMatrixPos adds to window indices: K 3 with o 2 gives 2 - (5 % 3) = 0,
    // and K 3 with o 4 gives 4 - (7 % 3) = 3.
    M->circ_start = o - ((K + o) % K);
    printf("offset = %d\n\n", M->circ_start);
    M->circ = NewZ<Int4 *>((size_t)length + 3);
    M->circ[0] = NewZ<Int4>((size_t)n + 3);
    M->circ[length + 1] = NewZ<Int4>((size_t)n + 3);
    // Both end rows are SMATRIX_END in every cell, column n + 1 included.
    for (Int4 r = 0; r <= n + 1; r++) M->circ[0][r] = M->circ[length + 1][r] = SMATRIX_END;
    std::vector<unsigned char> cons((size_t)K + 2, 0);
    // cons is 1-based, with K + 2 entries for positions 1..K.
    ConsensusSMatrix(cons.data(), M);
    M->circ_query = NewZ<char>((size_t)length + 2);
    M->circ_query[0] = (char)(n + 1);
    // Rows 1..length cycle through positions 1..K, wrapping from K to 1: K 3 with o 2 gives length
    // 7 and positions 1, 2, 3, 1, 2, 3, 1. They are pointers into M->score, so later SetSMatrix
    // calls show through the window.
    for (Int4 w = 1, pos = 1; w <= length; w++, pos = (pos == K) ? 1 : pos + 1) {
        M->circ[w] = M->score[pos];
        M->circ_query[w] = (char)cons[pos];
    }
    M->circ_query[length + 1] = (char)(n + 1);
    // The returned array stays owned by M and is released by FreeWindow.
    return M->circ;
}

unsigned char *CircularSMatrixQuery(smatrix_type *M)
{
    if (M->circ == nullptr || M->circ_query == nullptr)
        print_error("input error in CircularSMatrixQuery( )");
    return reinterpret_cast<unsigned char *>(M->circ_query);
}

Int4 CircularLenSMatrix(smatrix_type *M) { return M->circ_len; }

Int4 CircularSMatrixPos(Int4 o, Int4 w, smatrix_type *M)
{
    // The sum is computed in int64_t so 2 * o cannot overflow Int4. o may not ask for a longer
    // window than the one built.
    if (M->circ == nullptr || M->circ_query == nullptr || (int64_t)M->K + 2 * (int64_t)o > M->circ_len)
        print_error("input error in CircularSMatrixPos( )");
    // Only w and circ_start set the result; o is used only in the check.
    return w + M->circ_start;
}

//============================ Consensus sequence of a chain ============================

e_type ConsSeqSMatrices(smatrix_type **M, Int4 nblks, Int4 copies)
{
    assert(copies >= 0);
    Int4 L = 0;
    // L is the total number of positions over blocks 1..nblks.
    for (Int4 b = 1; b <= nblks; b++) L += M[b]->K;
    std::vector<unsigned char> buf((size_t)copies * L + 3, 0);
    Int4 len = 0;
    for (Int4 c = 1; c <= copies; c++) {
        for (Int4 b = 1; b <= nblks; b++) {
            const smatrix_type *B = M[b];
            for (Int4 i = 1; i <= B->K; i++) {
                const Int4 *row = B->score[i];
                // Takes the highest-scoring code among 1..nlet, never code 0; strict > sends ties
                // to the lowest code.
                Int4 best_r = 1;
                double best = (double)row[1];
                for (Int4 r = 2; r <= B->nlet; r++) {
                    if ((double)row[r] > best) {
                        best = (double)row[r];
                        best_r = r;
                    }
                }
                buf[++len] = (unsigned char)best_r;
            }
        }
    }
    // buf is filled from index 1, so the sequence has length copies * L, which is empty when
    // copies is 0.
    return StringToSeq("cons", len, buf.data());
}
