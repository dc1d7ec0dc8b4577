// mdl_typ.cpp - the block models of an alignment with their background counts.
// Sections: making, copy and release; invariant; sites and columns;
// pseudocounts and likelihood ratio; sampled matrices; alignment of a sequence.
#include "alignment/mdl_typ.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libzel/statistics.h"

// ================================================================ making, copy and release

mdl_typ::mdl_typ(Int4 nblks, Int4 *lens, Int4 maxlen, Int4 *counts, char **null, double pseudo,
                 a_type A)
{
    // Both count arrays start as copies of the caller's counts, so Check holds only while the new
    // block models hold no column counts; every later change must move residues between observedNS
    // and the models.
    const Int4 nA = A->n;
    this->A = A;
    this->nblks = nblks;
    this->pseudo = pseudo;
    // Each array has nA + 3 slots, of which codes 0..nA are used.
    observedNS = NewZ<Int4>(nA + 3);
    this->counts = NewZ<Int4>(nA + 3);
    freq = NewZ<double>(nA + 3);
    double total = 0.0;
    for (Int4 r = 0; r <= nA; r++) {
        observedNS[r] = this->counts[r] = counts[r];
        total += counts[r];
    }
    // The frequencies cover code 0 as well, over the total of all codes; for example, counts X=0,
    // A=30, C=70 give 0, 0.3 and 0.7.
    for (Int4 r = 0; r <= nA; r++) freq[r] = counts[r] / total;
    // Slot 0 is not used; blocks sit at 1..nblks.
    fmodel = NewZ<fm_type>(nblks + 2);
    // Every block model receives this set's own background, count and frequency arrays, so the set
    // and its models read the same storage.
    for (Int4 t = 1; t <= nblks; t++)
        fmodel[t] = MkFModel(null != nullptr ? null[t] : nullptr, lens[t], maxlen, pseudo, NS(),
                             Cnts(), freq, A);
}

void mdl_typ::Free()
{
    // The guard skips the loop once fmodel has been released, which lets operator= and the
    // destructor run on an emptied set.
    if (fmodel != nullptr)
        for (Int4 t = nblks; t >= 1; t--) NilFModel(fmodel[t]);
    FreeZ(fmodel);
    FreeZ(observedNS);
    FreeZ(counts);
    FreeZ(freq);
    fmodel = nullptr;
    observedNS = counts = nullptr;
    freq = nullptr;
    nblks = 0;
}

mdl_typ::~mdl_typ()
{
    // Check must run before Free, because it reads the block models and count arrays that Free
    // releases.
    Check();
    Free();
}

mdl_typ &mdl_typ::operator=(const mdl_typ &other)
{
    // Without this test, Free would release other's arrays before they are copied.
    if (this == &other) return *this;
    Check();
    Free();
    A = other.A;
    nblks = other.nblks;
    pseudo = other.pseudo;
    // nA is taken from the new alphabet, after A has been reassigned, so the three new arrays
    // match other's sizes.
    const Int4 nA = A->n;
    observedNS = NewZ<Int4>(nA + 3);
    counts = NewZ<Int4>(nA + 3);
    freq = NewZ<double>(nA + 3);
    memcpy(observedNS, other.observedNS, (nA + 3) * sizeof(Int4));
    memcpy(counts, other.counts, (nA + 3) * sizeof(Int4));
    memcpy(freq, other.freq, (nA + 3) * sizeof(double));
    // Each model is copied with its counts onto this set's own arrays, so the
    // copy neither points into the source nor breaks its own invariant.
    fmodel = NewZ<fm_type>(nblks + 2);
    for (Int4 t = 1; t <= nblks; t++) fmodel[t] = DupFModel(other.fmodel[t], NS(), Cnts(), freq);
    return *this;
}

// ================================================================ invariant

void mdl_typ::Check() const
{
    const Int4 nA = A->n;
    std::vector<Int4> total(nA + 1, 0);
    for (Int4 t = 1; t <= nblks; t++) {
        fm_type M = fmodel[t];
        for (Int4 i = 1; i <= M->length; i++) {
            // Positions without counts (inactive columns) contribute nothing to the total.
            const UInt4 *c = ColCountsFModel(i, M);
            if (c == nullptr) continue;
            for (Int4 r = 0; r <= nA; r++) total[r] += static_cast<Int4>(c[r]);
        }
    }
    for (Int4 r = 0; r <= nA; r++) {
        // For example, with counts[A] = 50 and 12 A's in active columns, observedNS[A] must be 38.
        if (observedNS[r] != counts[r] - total[r]) {
            fprintf(stderr, "observedNS[%d] = %d; counts[%d] = %d; total[%d]=%d\n", r, observedNS[r],
                    r, counts[r], r, total[r]);
            assert(observedNS[r]==(counts[r]-total[r]));
        }
    }
}

// ================================================================ sites and columns

void mdl_typ::AddSiteCounts(Int4 t, unsigned char *seq, Int4 pos)
{
    fm_type M = fmodel[t];
    // obs is shifted so that obs[i] is observed[start + i - 1], model position i.
    UInt4 **obs = M->observed + M->start - 1;   // obs[i] is model position i
    // Only residues under active positions leave the background; a residue under an inactive
    // position stays counted there.
    for (Int4 i = M->length; i >= 1; i--)
        if (obs[i] != nullptr) observedNS[seq[pos + i - 1]]--;
    AddSiteFModel(seq, pos, M);
}

void mdl_typ::RmSiteCounts(Int4 t, unsigned char *seq, Int4 pos)
{
    fm_type M = fmodel[t];
    UInt4 **obs = M->observed + M->start - 1;
    for (Int4 i = M->length; i >= 1; i--)
        if (obs[i] != nullptr) observedNS[seq[pos + i - 1]]++;
    RmSiteFModel(seq, pos, M);
}

Int4 mdl_typ::AddColumn(Int4 t, Int4 *cnts, Int4 pos)
{
    // Every code from 0 to nA is moved, X included. This is done before the call because the model
    // takes cnts over.
    for (Int4 r = A->n; r >= 0; r--) observedNS[r] -= cnts[r];
    return AddColumnFModel(reinterpret_cast<UInt4 *>(cnts), pos, fmodel[t]);
}

Int4 mdl_typ::RmColumn(Int4 t, Int4 i)
{
    // The counts are read before RmColumnFModel removes the column, since they are needed to
    // refill the background.
    UInt4 *col = ColCountsFModel(i, fmodel[t]);
    assert(col);
    for (Int4 r = 0; r <= A->n; r++) observedNS[r] += static_cast<Int4>(col[r]);
    return RmColumnFModel(i, fmodel[t]);
}

Int4 mdl_typ::MvColumn(Int4 t, Int4 *cnts, Int4 i, Int4 pos)
{
    UInt4 *col = ColCountsFModel(i, fmodel[t]);
    assert(col);
    // This is the net change: the old column's counts return to the background and cnts leave it;
    // for example, 5 A's out and 3 in raise observedNS[A] by 2.
    for (Int4 r = 0; r <= A->n; r++) observedNS[r] += static_cast<Int4>(col[r]) - cnts[r];
    return MvColumnFModel(reinterpret_cast<UInt4 *>(cnts), i, pos, fmodel[t]);
}

void mdl_typ::Shift(Int4 t, Int4 *cnts, char first)
{
    fm_type M = fmodel[t];
    // The leaving column is position 1 when first is set, else the last position M->length.
    UInt4 *col = ColCountsFModel(first ? 1 : M->length, M);
    assert(col);
    for (Int4 r = 0; r <= A->n; r++) observedNS[r] += static_cast<Int4>(col[r]) - cnts[r];
    ShiftFModel(reinterpret_cast<UInt4 *>(cnts), first ? TRUE : FALSE, M);
}

// ================================================================ pseudocounts and likelihood ratio

void mdl_typ::SetPseudo(Int4 N, double wt)
{
    const double n = N;
    // This caps the total weight N * wt at 20. For example, N = 50 and wt = 1 give wt = 0.4 and
    // models get 20, while N = 10 keeps wt = 1 and models get 10.
    if (n * wt > 20.0) wt = 20.0 / n;
    pseudo = wt;
    for (Int4 t = 1; t <= nblks; t++) SetPseudoFModel(wt * n, fmodel[t]);
}

static inline double LnGammaMdl(double x)
{
    int sign;
    // lgamma_r stores the sign of the gamma function instead of the global signgam, and the sign
    // is discarded here.
    return lgamma_r(x, &sign);
}

double mdl_typ::LikelihoodRatio(Int4 N, Int4 *lens, double offset)
{
    const Int4 nA = A->n;
    // u = min(0.1 N, 20); for example, N = 50 gives 5 and N = 300 gives 20.
    const double u = (0.1 * N < 20.0) ? 0.1 * N : 20.0;
    std::vector<double> a(nA + 1, 0.0);
    // v = lnGamma(u) - sum of lnGamma(u * freq[r]) over codes with a positive prior; it is added
    // once per active column below.
    double v = LnGammaMdl(u);
    for (Int4 r = 1; r <= nA; r++) {
        a[r] = u * freq[r];
        if (a[r] > 0.0) v -= LnGammaMdl(a[r]);
    }
    // Block configuration penalty over the sequences.
    Int4 span = 0, maxspan = 0;
    // span is the total model length of all blocks, and maxspan sizes the obs buffer.
    for (Int4 t = 1; t <= nblks; t++) {
        span += fmodel[t]->length;
        if (fmodel[t]->length > maxspan) maxspan = fmodel[t]->length;
    }
    double P = 0.0;
    // This adds one LnBinomCoeff term per sequence, whose first argument is the sequence length
    // plus nblks less the total span.
    for (Int4 s = 1; s <= N; s++) P += LnBinomCoeff(lens[s] + nblks - span, nblks);

    double L = 0.0;
    Int4 ncols = 0;
    std::vector<UInt4 *> obs(maxspan + 1, nullptr);
    for (Int4 t = 1; t <= nblks; t++) {
        fm_type M = fmodel[t];
        // A null obs[i] marks an inactive position; At counts the active positions of block t.
        const Int4 Lt = GetObservedFModel(obs.data(), M);
        Int4 At = 0;
        for (Int4 i = 1; i <= Lt; i++)
            if (obs[i] != nullptr) At++;
        L -= LnBinomCoeff(Lt - 2, At - 2);
        for (Int4 i = 1; i <= Lt; i++) {
            const UInt4 *c = obs[i];
            if (c == nullptr) continue;
            for (Int4 r = 1; r <= nA; r++)
                if (a[r] > 0.0) L += LnGammaMdl(c[r] + a[r]);
            // nsites - c[0] is the column's number of non-X residues, which pairs with the
            // lnGamma(c[r] + a[r]) terms of the codes with a positive prior.
            L -= LnGammaMdl(M->nsites - static_cast<double>(c[0]) + u);
        }
        ncols += At;
    }
    // The Dirichlet normaliser v is added once for each active column of all blocks.
    L += ncols * v;
    // Residues outside every block.
    double NS = 0.0;
    // The background is scored like one more column, using its non-X counts.
    for (Int4 r = 1; r <= nA; r++) {
        if (a[r] > 0.0) {
            L += LnGammaMdl(observedNS[r] + a[r]);
            NS += observedNS[r];
        }
    }
    L -= LnGammaMdl(NS + u);
    // Null model: every residue background.
    double T = 0.0;
    // The null model scores the whole-set counts the same way and subtracts the result.
    for (Int4 r = 1; r <= nA; r++) {
        if (counts[r] > 0) {
            L -= LnGammaMdl(counts[r] + a[r]);
            T += counts[r];
        }
    }
    L += LnGammaMdl(u + T);
    // With two or more blocks, two more terms enter P; F is the number of inactive positions in
    // all blocks.
    if (nblks >= 2) {
        P += LnBinomCoeff(ncols - nblks - 1, nblks - 1);
        Int4 F = span - ncols;
        if (F > 0) P += LnBinomCoeff(F + nblks - 1, nblks - 1);
    }
    return L - P - offset;
}

// ================================================================ sampled matrices

smatrix_type **mdl_typ::SampleSmatrix(Int4 wt, double scale)
{
    smatrix_type **smx = NewZ<smatrix_type *>(nblks + 2);
    // Each matrix advances the calling thread's matrix seed, so the blocks draw in order 1..nblks.
    for (Int4 t = 1; t <= nblks; t++) smx[t] = SampleSmatrixFModel(scale, wt, fmodel[t]);
    return smx;
}

// ================================================================ alignment of a sequence

namespace {
// kNone marks an unreachable cell; as the smallest Int4, it loses every Max2 against a reachable
// score.
const Int4 kNone = INT_MIN;   // impossible state

// Plus keeps kNone as kNone, so subtracting a cost from an unreachable cell never overflows below
// INT_MIN.
inline Int4 Plus(Int4 a, Int4 b) { return a == kNone ? kNone : a + b; }
inline Int4 Max2(Int4 a, Int4 b) { return a > b ? a : b; }

// Score of residue r at probability row i of P: floor(1000 * ln + 0.5), with
// -32768 standing for minus infinity.
inline Int4 ResScore(unsigned char r, Int4 i, double **P)
{
    // For example, a log probability of -50 scores -50000, and any value below -32.768 is clamped
    // to -32768.
    double x = floor(1000.0 * LogProbResFModel(r, i, P) + 0.5);
    return x < -32768.0 ? -32768 : static_cast<Int4>(x);
}
}   // namespace

char *mdl_typ::AlignTrace(unsigned char *seq, Int4 len, Int4 open, Int4 extend,
                          const Int4 *gapcost, Int4 *start, Int4 *score)
{
    // The function also returns null when the set has no blocks.
    if (len < 1 || nblks < 1) return nullptr;
    // Rows: the model positions of all blocks in order.
    Int4 K = 0;
    // Changed models are refreshed first, because the rows read their likelihood tables.
    for (Int4 t = 1; t <= nblks; t++) {
        if (fmodel[t]->changed) UpdateFModel(fmodel[t]);
        K += fmodel[t]->length;
    }
    // Row k (1..K) maps to block rblk[k], position rpos[k]; row 0 stays all kNone.
    std::vector<Int4> rblk(K + 1), rpos(K + 1);
    for (Int4 t = 1, k = 0; t <= nblks; t++)
        for (Int4 p = 1; p <= fmodel[t]->length; p++, k++) {
            rblk[k + 1] = t;
            rpos[k + 1] = p;
        }
    // The offset lets table(b)[p] address position p of block b.
    auto table = [&](Int4 b) { return fmodel[b]->likelihood + fmodel[b]->start - 1; };
    const size_t W = static_cast<size_t>(len) + 1;
    // Cell (k, j) holds the best score with row k ending after residue j, with one plane each for
    // match, insertion and deletion.
    std::vector<Int4> Ms((K + 1) * W, kNone), Is((K + 1) * W, kNone), Ds((K + 1) * W, kNone);
    // For the first row of blocks 2..nblks: best end of the previous block
    // reachable with a gap, and where that end lies.
    std::vector<Int4> gbest((nblks + 1) * W, kNone), garg((nblks + 1) * W, 0);
    const Int4 OE = open + extend;
    for (Int4 k = 1; k <= K; k++) {
        const Int4 t = rblk[k], p = rpos[k];
        const bool first = (p == 1), last = (p == fmodel[t]->length);
        double **P = table(t);
        Int4 *M = &Ms[k * W], *I = &Is[k * W], *D = &Ds[k * W];
        const Int4 *M0 = &Ms[(k - 1) * W], *I0 = &Is[(k - 1) * W], *D0 = &Ds[(k - 1) * W];
        Int4 *gb = &gbest[t * W], *ga = &garg[t * W];
        // The gap table of block t is filled once, at its first row, from the previous row (the
        // last row of block t-1).
        if (first && t > 1) {
            for (Int4 jj = 0; jj <= len; jj++) {
                // Without gapcost, gb is a running maximum over earlier ends; ties take the later
                // end. For example, end scores of 5 at j0 = 2 and j0 = 4 give ga = 4. At jj = 0
                // the loop below seeds it.
                if (gapcost == nullptr && jj > 0) {   // running maximum: gaps are free
                    Int4 e = Max2(M0[jj], D0[jj]);
                    gb[jj] = gb[jj - 1];
                    ga[jj] = ga[jj - 1];
                    if (e != kNone && e >= gb[jj]) {
                        gb[jj] = e;
                        ga[jj] = jj;
                    }
                    continue;
                }
                // With gapcost, every end j0 <= jj is charged gapcost[jj - j0], which takes
                // quadratic time per block boundary.
                for (Int4 j0 = 0; j0 <= jj; j0++) {
                    Int4 e = Max2(M0[j0], D0[j0]);
                    if (e == kNone) continue;
                    e -= gapcost != nullptr ? gapcost[jj - j0] : 0;
                    if (e >= gb[jj]) {
                        gb[jj] = e;
                        ga[jj] = j0;
                    }
                }
            }
        }
        for (Int4 j = 0; j <= len; j++) {
            if (j >= 1) {
                Int4 prev;
                // In block 1, a match may start at any residue at no cost, so leading residues are
                // free; in later blocks, it follows the best gapped end at or before residue j -
                // 1.
                if (first) prev = (t == 1) ? 0 : gb[j - 1];
                else prev = Max2(Max2(M0[j - 1], D0[j - 1]), I0[j - 1]);
                M[j] = Plus(prev, ResScore(seq[j], p, P));
            }
            // A first row can also begin with a deletion, costing open + extend.
            if (first) D[j] = (t == 1) ? -OE : Plus(gb[j], -OE);
            else D[j] = Max2(Max2(Plus(M0[j], -OE), Plus(D0[j], -extend)), Plus(I0[j], -OE));
            // The last row of a block allows no insertion, because residues between blocks go
            // through gb instead.
            if (!last && j >= 1)
                I[j] = Max2(Max2(Plus(M[j - 1], -OE), Plus(I[j - 1], -extend)), Plus(D[j - 1], -OE));
        }
    }
    // End: the best cell of the last row (earliest on ties, match first).
    const Int4 *MK = &Ms[K * W], *DK = &Ds[K * W];
    Int4 jend = 0, best = kNone;
    for (Int4 j = 0; j <= len; j++) {
        Int4 e = Max2(MK[j], DK[j]);
        if (e > best) {
            best = e;
            jend = j;
        }
    }
    // Each trace step uses at least one residue or one row, so len + K characters and a NUL always
    // fit.
    char *tr = NewZ<char>(static_cast<size_t>(len) + K + 2);
    Int4 n = 0;
    // The trace is written backwards, so the residues after the end come first.
    for (Int4 j = len; j > jend; j--) tr[n++] = 'i';
    enum { kM, kI, kD } st = (MK[jend] >= DK[jend]) ? kM : kD;
    Int4 k = K, j = jend;
    // After a jump across an inter-block gap, the previous block's last row resumes in its better
    // state, with match winning ties.
    auto end_state = [&](Int4 kk, Int4 jj) { return Ms[kk * W + jj] >= Ds[kk * W + jj] ? kM : kD; };
    for (;;) {
        const Int4 t = rblk[k], p = rpos[k];
        const size_t c = k * W + j, up = (k - 1) * W;
        if (st == kM) {
            // Upper case marks a block's first position and lower case its other positions.
            tr[n++] = (p == 1) ? 'M' : 'm';
            if (p == 1) {
                // A deletion at this point started after residue j, which is why that branch
                // reports j + 1 as the start.
                if (t == 1) {
                    *start = j;
                    break;
                }
                // The match used gb[j - 1], so residues j0 + 1 .. j - 1 form the inter-block gap,
                // emitted as 'i'.
                Int4 j0 = garg[t * W + j - 1];
                for (Int4 g = j - 1; g > j0; g--) tr[n++] = 'i';
                k--;
                j = j0;
                st = end_state(k, j);
            } else {
                Int4 prev = Ms[c] - ResScore(seq[j], p, table(t));
                k--;
                j--;
                if (Ms[up + j] == prev) st = kM;
                else if (Ds[up + j] == prev) st = kD;
                else st = kI;
            }
        } else if (st == kD) {
            tr[n++] = (p == 1) ? 'D' : 'd';
            if (p == 1) {
                if (t == 1) {
                    *start = j + 1;
                    break;
                }
                Int4 j0 = garg[t * W + j];
                for (Int4 g = j; g > j0; g--) tr[n++] = 'i';
                k--;
                j = j0;
                st = end_state(k, j);
            } else {
                // The deletion's score is compared against each predecessor with its cost added
                // back; ties go to M, then D.
                Int4 v = Ds[c];
                k--;
                if (Plus(Ms[up + j], -OE) == v) st = kM;
                else if (Plus(Ds[up + j], -extend) == v) st = kD;
                else st = kI;
            }
        } else {
            // An insertion uses residue j and stays on row k.
            tr[n++] = 'I';
            Int4 v = Is[c];
            j--;
            const size_t h = k * W + j;
            if (Plus(Ms[h], -OE) == v) st = kM;
            else if (Plus(Is[h], -extend) == v) st = kI;
            else st = kD;
        }
    }
    tr[n] = 0;
    *score = best;
    return tr;
}

char *mdl_typ::AlignOperation(unsigned char *seq, Int4 len, Int4 open, Int4 extend,
                              const Int4 *gapcost, Int4 *start, Int4 *score)
{
    char *tr = AlignTrace(seq, len, open, extend, gapcost, start, score);
    if (tr == nullptr) return nullptr;
    // The leading 'i' are residues after the alignment's end and are dropped.
    Int4 n = static_cast<Int4>(strlen(tr)), skip = 0;
    while (skip < n && tr[skip] == 'i') skip++;   // residues after the end
    // The buffer holds the kept characters, two 'E' and a NUL.
    char *op = NewZ<char>(static_cast<size_t>(n - skip) + 3);
    Int4 m = 0;
    op[m++] = 'E';
    // Reading backwards restores forward order; for example, the trace "iimM" becomes "EMmE".
    for (Int4 x = n - 1; x >= skip; x--) op[m++] = tr[x];
    op[m++] = 'E';
    op[m] = 0;
    FreeZ(tr);
    return op;
}
