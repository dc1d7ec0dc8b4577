// marg_prob.cpp - forward-backward posteriors of profile-string pairs and
// the trimming of profile alignments by them.
//
// Sections:
//   sweeps      column-scaled forward tables, posteriors from two sweeps
//   posteriors  MarginalProbLocal, MarginalProbPSSM, MarginalProbFreqs, MarginalProbGlobal
//   trimming    MarginalProbTrim, MarginalProbTrimSAP
//   operations  ScoreMargOperArr, MarginalProb
#include "search/marg_prob.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

//======================== sweeps ========================

// A column whose largest entry leaves [2^-200, 2^200] is brought back to 1.
constexpr int kScaleBits = 200;

// The forward match weights of one direction, stored column by column: the
// true value of column k is its entries times 2^expo[k]. Factors are powers
// of two, so scaling changes no digit.
struct Sweep {
    Int4 m = 0, N = 0;
    std::vector<double> M;    // (N+1) x (m+1): M[k (m+1) + j]
    std::vector<int> expo;    // [0..N]
    double lastI = 0.0;       // scaled I[m][N]

    double At(Int4 j, Int4 k) const { return M[(size_t)k * (m + 1) + j]; }
};

// Runs the recursions over residues res(1..N) and rows[1..m]. Local: every
// match may begin an alignment (the 1 of the match term) and row 0 is 0.
// Global: row 0 holds the start (M[0][0] = 1) and the residues inserted
// before the first match.
template <class Res>
void RunSweep(Sweep &S, Int4 N, Res res, Int4 m, const double *const *rows, double g_open,
              double g_ext, bool local)
{
    S.m = m;
    S.N = N;
    S.M.assign((size_t)(N + 1) * (m + 1), 0.0);
    S.expo.assign((size_t)N + 1, 0);
    std::vector<double> Ip((size_t)m + 1, 0.0), Ic((size_t)m + 1, 0.0);
    std::vector<double> Dp((size_t)m + 1, 0.0), Dc((size_t)m + 1, 0.0);
    if (!local) S.M[0] = 1.0;
    const double hi = ldexp(1.0, kScaleBits), lo = ldexp(1.0, -kScaleBits);
    for (Int4 k = 1; k <= N; k++) {
        const double *Mp = &S.M[(size_t)(k - 1) * (m + 1)];
        double *Mc = &S.M[(size_t)k * (m + 1)];
        const double one = local ? ldexp(1.0, -S.expo[k - 1]) : 0.0;
        const Int4 c = res(k);
        Dc[0] = 0.0;
        Ic[0] = local ? 0.0 : Mp[0] * g_open + Ip[0] * g_ext;
        double top = Ic[0];
        for (Int4 j = 1; j <= m; j++) {
            Mc[j] = rows[j][c] * (one + Mp[j - 1] + Ip[j - 1] + Dc[j - 1]);
            Dc[j] = Mp[j - 1] * g_open + Dc[j - 1] * g_ext;
            Ic[j] = Mp[j] * g_open + Ip[j] * g_ext;
            top = std::max({top, Mc[j], Dc[j], Ic[j]});
        }
        int t = 0;
        if (top > 0.0 && std::isfinite(top) && (top > hi || top < lo)) t = ilogb(top);
        if (t != 0) {
            const double f = ldexp(1.0, -t);   // a power of two: the products are exact
            for (Int4 j = 0; j <= m; j++) {
                Mc[j] *= f;
                Dc[j] *= f;
                Ic[j] *= f;
            }
        }
        S.expo[k] = S.expo[k - 1] + t;
        std::swap(Ip, Ic);
        std::swap(Dp, Dc);
    }
    S.lastI = Ip[m];
}

// P from the forward sweep F and the backward sweep B (reversed string and
// rows), the total weight being Zs times 2^Zexp.
template <class Res>
double **Posteriors(const Sweep &F, const Sweep &B, Res res, const double *const *rows, double Zs,
                    int Zexp)
{
    const Int4 m = F.m, N = F.N;
    double **P = NewZ<double *>((size_t)m + 2);
    for (Int4 j = 1; j <= m; j++) P[j] = NewZ<double>((size_t)N + 1);
    for (Int4 k = 1; k <= N; k++) {
        const Int4 kb = N + 1 - k, c = res(k);
        const int shift = F.expo[k] + B.expo[kb] - Zexp;
        // Multiplying by a normal power of two is exact, as ldexp is.
        const bool by_factor = shift >= -1000 && shift <= 1000;
        const double f = by_factor ? ldexp(1.0, shift) : 1.0;
        for (Int4 j = 1; j <= m; j++) {
            const double e = rows[j][c];
            if (e == 0.0) continue;   // no weight through this pair: P = 0, not 0/0
            const double x = F.At(j, k) * B.At(m + 1 - j, kb) / e / Zs;
            P[j][k] = by_factor ? x * f : ldexp(x, shift);
        }
    }
    return P;
}

// Both sweeps and the posteriors; null when the total weight is not positive.
double **ForwardBackward(Int4 N, const unsigned char *seq, Int4 m, const double *const *rows,
                         Int4 open, Int4 extend, double scale, bool local)
{
    if (N < 1 || m < 1) return nullptr;
    const double g_open = exp(-(double)open / scale), g_ext = exp(-(double)extend / scale);
    std::vector<const double *> rrows((size_t)m + 1, nullptr);
    for (Int4 j = 1; j <= m; j++) rrows[j] = rows[m + 1 - j];
    auto fwd = [seq](Int4 k) { return (Int4)seq[k]; };
    auto bwd = [seq, N](Int4 k) { return (Int4)seq[N + 1 - k]; };
    Sweep F, B;
    RunSweep(F, N, fwd, m, rows, g_open, g_ext, local);
    double Zs = 0.0;
    int Zexp = 0;
    if (local) {
        std::vector<double> colsum((size_t)N + 1, 0.0);
        bool any = false;
        for (Int4 k = 1; k <= N; k++) {
            for (Int4 j = 1; j <= m; j++) colsum[k] += F.At(j, k);
            if (colsum[k] > 0.0) {
                Zexp = any ? std::max(Zexp, F.expo[k]) : F.expo[k];
                any = true;
            }
        }
        for (Int4 k = 1; k <= N; k++)
            if (colsum[k] > 0.0) Zs += ldexp(colsum[k], F.expo[k] - Zexp);
    } else {
        Zs = F.At(m, N) + F.lastI;
        Zexp = F.expo[N];
    }
    if (!(Zs > 0.0)) return nullptr;
    RunSweep(B, N, bwd, m, rrows.data(), g_open, g_ext, local);
    return Posteriors(F, B, fwd, rows, Zs, Zexp);
}

// Emission-ratio rows 1..m over codes 0..n in one block.
struct RatioRows {
    Int4 width;
    std::vector<double> cells;
    std::vector<const double *> rows;

    RatioRows(Int4 m, Int4 n)
        : width(n + 1), cells((size_t)(m + 1) * (n + 1), 0.0), rows((size_t)m + 1, nullptr)
    {
        for (Int4 j = 1; j <= m; j++) rows[j] = Row(j);
    }
    double *Row(Int4 j) { return &cells[(size_t)j * width]; }
};

}  // namespace

//======================== posteriors ========================

double **MarginalProbLocal(Int4 N, const unsigned char *seq, Int4 m, double **ratio, Int4 open,
                           Int4 extend, double scale)
{
    return ForwardBackward(N, seq, m, ratio, open, extend, scale, true);
}

double **MarginalProbPSSM(Int4 N, const unsigned char *seq, Int4 m, Int4 **score, Int4 open,
                          Int4 extend, double scale, a_type A)
{
    const Int4 n = A->n;
    RatioRows R(m, n);
    for (Int4 j = 1; j <= m; j++) {
        double *e = R.Row(j);
        e[0] = 0.5;
        for (Int4 c = 1; c <= n; c++) e[c] = exp(score[j][c] / scale);
    }
    return ForwardBackward(N, seq, m, R.rows.data(), open, extend, scale, true);
}

double **MarginalProbFreqs(Int4 N, const unsigned char *seq, Int4 m, double **freq,
                           const double *flags, double scale, const double *bkgd, Int4 open,
                           Int4 extend, a_type A)
{
    const Int4 n = A->n;
    RatioRows R(m, n);
    for (Int4 j = 1; j <= m; j++) {
        double *e = R.Row(j);
        e[0] = 0.5;
        for (Int4 c = 1; c <= n; c++) e[c] = flags[j] > 0.0 ? freq[j][c] / bkgd[c] : 1.0;
    }
    return ForwardBackward(N, seq, m, R.rows.data(), open, extend, scale, true);
}

double **MarginalProbGlobal(e_type E, Int4 m, Int4 **score, Int4 scale, Int4 open, Int4 extend,
                            a_type A)
{
    const Int4 n = A->n;
    RatioRows R(m, n);
    for (Int4 j = 1; j <= m; j++) {
        double *e = R.Row(j);
        e[0] = 0.0;
        for (Int4 c = 1; c <= n; c++) e[c] = exp((double)score[j][c] / scale);
    }
    return ForwardBackward(E->n, E->S, m, R.rows.data(), open, extend, (double)scale, false);
}

//======================== trimming ========================

namespace {

// Frees a posterior matrix of m rows; null is a no-op.
void FreePosteriors(double **P, Int4 m)
{
    if (P == nullptr) return;
    for (Int4 j = 1; j <= m; j++) FreeZ(P[j]);
    FreeZ(P);
}

// The segments of one alignment and the limits the trimming needs.
struct Segs {
    const dense_seg *d;
    Int4 n = 0;
    Int4 qs0 = -1, ss0 = -1, QE = 0, SE = 0;

    explicit Segs(const dense_seg *dsp) : d(dsp), n(dsp->numseg)
    {
        for (Int4 i = 0; i < n; i++) {
            if (qs0 < 0 && Q(i) != -1) qs0 = Q(i);
            if (ss0 < 0 && S(i) != -1) ss0 = S(i);
            if (Q(i) != -1) QE = Q(i) + L(i);
            if (S(i) != -1) SE = S(i) + L(i);
        }
    }
    Int4 Q(Int4 i) const { return d->starts[2 * i]; }
    Int4 S(Int4 i) const { return d->starts[2 * i + 1]; }
    Int4 L(Int4 i) const { return d->lens[i]; }
    // Query start of the first segment after i with a query side, else QE.
    Int4 NextQuery(Int4 i) const
    {
        for (Int4 k = i + 1; k < n; k++)
            if (Q(k) != -1) return Q(k);
        return QE;
    }
};

// A window of the alignment: query positions qa..qb-1, subject positions
// sa..sb-1, and its posteriors (null without weight).
struct Window {
    Int4 qa, qb, sa, sb;
    double **P = nullptr;
    Int4 Rows() const { return qb - qa; }
    Int4 Cols() const { return sb - sa; }
};

void ComputeWindow(Window &w, const unsigned char *subject, Int4 **pssm, Int4 open, Int4 extend,
                   double scale, a_type A)
{
    if (w.Rows() < 1 || w.Cols() < 1) return;
    // Row j of the window is query position qa + j - 1, which the view holds at qa + j.
    w.P = MarginalProbPSSM(w.Cols(), subject + w.sa, w.Rows(), pssm + w.qa, open, extend, scale, A);
}

// Counts the subject residues to cut from one end: dir = 1 walks the
// segments from the first, dir = -1 from the last.
Int4 WalkWindow(const Segs &g, const Window &w, Int4 W, double cut, int dir)
{
    if (w.P == nullptr) return 0;
    Int4 t = 0;
    Int4 row = dir > 0 ? 1 : w.Rows(), col = dir > 0 ? 1 : w.Cols();
    for (Int4 i = dir > 0 ? 0 : g.n - 1; i >= 0 && i < g.n; i += dir) {
        const Int4 L = g.L(i);
        if (g.Q(i) == -1) {   // subject insertion
            if (t + L >= W) return t;
            t += L;
            col += dir * L;
        } else if (g.S(i) == -1) {   // query deletion
            if (t >= W) return t;
            row += dir * L;
        } else {
            for (Int4 x = 0; x < L; x++) {
                assert(row >= 1 && row <= w.Rows() && col >= 1 && col <= w.Cols());
                if (w.P[row][col] >= cut) return t;
                if (++t == W) return t;
                row += dir;
                col += dir;
            }
        }
    }
    return t;
}

}  // namespace

BooLean MarginalProbTrim(sap_typ sap, Int4 **pssm, double scale, double misalncut, Int4 open,
                         Int4 extend, Int4 window, Int4 *trims, a_type A)
{
    assert(window>0);
    assert(misalncut >= 0.0 && misalncut <= 1.0);
    trims[0] = trims[1] = 0;
    const dense_seg *d = sap->segs;
    my_ncbi_detail::CheckSegs(d, d->qE->n, d->sE->n, "MarginalProbTrim");
    const Segs g(d);
    if (g.ss0 < 0 || g.qs0 < 0) return FALSE;
    const Int4 W = std::min(window, g.SE - g.ss0);
    if (W < 1) return FALSE;
    const unsigned char *subject = d->sE->S;

    // Leading window: up to subject position ss0 + W, or to an insertion reaching past it.
    Int4 f = 0;
    while (f < g.n && !(g.S(f) != -1 && g.S(f) + g.L(f) >= g.ss0 + W)) f++;
    assert(f < g.n);
    Window lead{g.qs0, 0, g.ss0, 0};
    if (g.Q(f) != -1) {
        lead.qb = g.Q(f) + (g.ss0 + W - g.S(f));
        lead.sb = g.ss0 + W;
    } else {
        lead.qb = g.NextQuery(f);
        lead.sb = g.S(f);
    }
    ComputeWindow(lead, subject, pssm, open, extend, scale, A);
    trims[0] = WalkWindow(g, lead, W, misalncut, 1);

    // Trailing window: from subject position SE - W, or from the end of an
    // insertion reaching before it.
    Int4 h = 0;
    while (h < g.n && !(g.S(h) != -1 && g.S(h) + g.L(h) > g.SE - W)) h++;
    assert(h < g.n);
    Window tail{0, g.QE, 0, g.SE};
    if (g.Q(h) != -1) {
        tail.qa = g.Q(h) + (g.SE - W - g.S(h));
        tail.sa = g.SE - W;
    } else {
        tail.qa = g.NextQuery(h);
        tail.sa = g.S(h) + g.L(h);
    }
    ComputeWindow(tail, subject, pssm, open, extend, scale, A);
    trims[1] = WalkWindow(g, tail, W, misalncut, -1);

    FreePosteriors(lead.P, lead.Rows());
    FreePosteriors(tail.P, tail.Rows());
    return (trims[0] > 0 || trims[1] > 0) ? TRUE : FALSE;
}

sap_typ MarginalProbTrimSAP(sap_typ sap, Int4 **pssm, double scale, double misalncut,
                            Int4 open, Int4 extend, Int4 window, a_type A)
{
    Int4 trims[2];
    if (!MarginalProbTrim(sap, pssm, scale, misalncut, open, extend, window, trims, A))
        return nullptr;
    // Trims that meet would leave nothing: the alignment is kept whole.
    const Segs g(sap->segs);
    if ((int64_t)trims[0] + trims[1] >= g.SE - g.ss0) return nullptr;
    return TrimSAP(sap, trims[0], trims[1]);
}

//======================== operations ========================

namespace {

// The walk of an operation string over P (ScoreMargOperArr); every fault
// ends the run with bad.
double *WalkOperations(double **P, Int4 m, Int4 N, const char *operation, Int4 start, Int4 size,
                       const char *bad)
{
    if (operation == nullptr || operation[0] == '\0') print_error(bad);
    double *arr = NewZ<double>((size_t)std::max(size, 1));
    Int4 row = 1, col = start;
    for (Int4 i = 1; operation[i] != 'E'; i++) {
        if (i >= size) print_error(bad);
        switch (operation[i]) {
        case 'I':
        case 'i':
            col++;
            break;
        case 'D':
        case 'd':
            row++;
            break;
        case 'M':
        case 'm':
            if (row < 1 || row > m || col < 1 || col > N) print_error(bad);
            arr[i] = P[row][col];
            row++;
            col++;
            break;
        default:
            print_error(bad);
        }
    }
    return arr;
}

}  // namespace

double *ScoreMargOperArr(double **P, Int4 m, Int4 N, const char *operation, Int4 start,
                         Int4 size)
{
    return WalkOperations(P, m, N, operation, start, size,
                          "ScoreMargOperArr(): error in the operation array");
}

double **MarginalProb(e_type E, const char *operation, Int4 start, Int4 size, const void *,
                      Int4 m, double **freq, const double *flags, const double *bkgd, Int4 scale,
                      Int4 open, Int4 extend, a_type A, char first_code)
{
    if (scale <= 0) return nullptr;
    const Int4 n = A->n, first = (Int4)first_code;
    RatioRows R(m, n);
    for (Int4 j = 1; j <= m; j++) {
        double *e = R.Row(j);
        for (Int4 c = 0; c <= n; c++) e[c] = 1.0;
        if (flags[j] > 0.0) {
            for (Int4 c = std::max(first, 0); c <= n; c++) {
                e[c] = freq[j][c] / bkgd[c];
                // A zero background of a code in use has no ratio.
                if (c > 0 && !std::isfinite(e[c])) return nullptr;
            }
        }
        e[0] = 0.5;
    }
    if (!std::isfinite(exp(-(double)open / scale)) || !std::isfinite(exp(-(double)extend / scale)))
        return nullptr;
    double **P = ForwardBackward(E->n, E->S, m, R.rows.data(), open, extend, (double)scale, true);
    if (P == nullptr || operation == nullptr) return P;
    FreeZ(WalkOperations(P, m, E->n, operation, start, size,
                         "MarginalProb(): error in the operation array"));
    return P;
}
