// ndl_typ.cpp - the indel transition model: set-up, transition counts, the
// indel penalty with the per-column transition penalties, and printouts.
// The alignment of a sequence to the profile is in ndl_hmm.cpp.
//
// Sections: set-up and release; transition counts; indel penalty; printouts.
#include "refine/ndl_typ.h"

#include <math.h>

#include <cstdint>

#include "libzel/histogram.h"

// ================================================================ set-up and release

ndl_typ::ndl_typ(lgm_typ *lgm)
    : CMA(nullptr), m2m(nullptr), m2d(nullptr), m2i(nullptr), i2i(nullptr), d2d(nullptr),
      i2m(nullptr), d2m(nullptr), i2d(nullptr), d2i(nullptr), s2d(nullptr), s2m(nullptr),
      pen_m2m(nullptr), pen_m2i(nullptr), pen_m2d(nullptr), pen_i2i(nullptr), pen_i2m(nullptr),
      pen_d2d(nullptr), pen_d2m(nullptr), pen_s2m(nullptr), LGM(lgm), pernats(1000),
      exp_ins_open(0), exp_del_open(0), exp_ins_ext(0), exp_del_ext(0), prior_wt(1.0),
      wt_factor(100), L(0)
{
}

// Releases any arrays from an earlier init before storing the settings; L must be set from the
// alignment before the two allocations, which size every array as L + 9 zeroed slots.
void ndl_typ::init(Int4 io, Int4 do_, Int4 ie, Int4 de, double pernats, cma_typ cma,
                   char wt_scale)
{
    assert(pernats==1000 || pernats==693 || pernats == 1443);
    Free();
    this->pernats = pernats;
    exp_ins_open = io;
    exp_del_open = do_;
    exp_ins_ext = ie;
    exp_del_ext = de;
    prior_wt = 1.0;
    wt_factor = wt_scale;
    CMA = cma;
    L = TotalLenCMSA(cma);
    AllocPenalties();
    AllocCounts();
}

void ndl_typ::SetPriorWt(double D)
{
    assert(D >= 0.01 && D <= 100);
    prior_wt = D;
}

void ndl_typ::AllocCounts()
{
    // Each count array gets L + 9 zeroed slots; slot 0 is unused and columns run 1..L.
    UInt4 **arrays[] = {&m2m, &m2d, &m2i, &i2i, &d2d, &i2m, &d2m, &i2d, &d2i, &s2d, &s2m};
    for (UInt4 **a : arrays) *a = NewZ<UInt4>((size_t)L + 9);
}

void ndl_typ::FreeCounts()
{
    UInt4 **arrays[] = {&m2m, &m2d, &m2i, &i2i, &d2d, &i2m, &d2m, &i2d, &d2i, &s2d, &s2m};
    for (UInt4 **a : arrays) {
        // The pointer is reset after release so that a later Free, from init, InitIndels or the
        // destructor, finds no stale pointer.
        FreeZ(*a);
        *a = nullptr;
    }
}

void ndl_typ::AllocPenalties()
{
    Int4 **arrays[] = {&pen_m2m, &pen_m2i, &pen_m2d, &pen_i2i,
                       &pen_i2m, &pen_d2d, &pen_d2m, &pen_s2m};
    for (Int4 **a : arrays) *a = NewZ<Int4>((size_t)L + 9);
}

void ndl_typ::FreePenalties()
{
    Int4 **arrays[] = {&pen_m2m, &pen_m2i, &pen_m2d, &pen_i2i,
                       &pen_i2m, &pen_d2d, &pen_d2m, &pen_s2m};
    for (Int4 **a : arrays) {
        FreeZ(*a);
        *a = nullptr;
    }
}

void ndl_typ::Free()
{
    FreeCounts();
    FreePenalties();
}

// ================================================================ transition counts

void ndl_typ::Transitions(Int4 sq, char Wt)
{
    st_type S = SitesCMSA(CMA);
    assert(sq > 0 && sq <= ((((((CMA))->sites)->gss.TrueSqSet()))->nent));
    const Int4 nblks = nBlksCMSA(CMA);
    Int4 nsites = 0;
    // Sums this sequence's sites over all blocks; a sum of 0 means the sequence is not aligned and
    // nothing is counted.
    for (Int4 t = 1; t <= nblks; t++) nsites += S->nsites[t][sq];
    if (nsites == 0) return;   // not aligned: nothing to count
    assert(nblks == (((((CMA))->sites))->ntyp) && nsites == nblks);
    assert(Wt != 0);
    // PosSites fills start[1..nblks] with the site position of each block; the extra slots stay 0.
    std::vector<Int4> start((size_t)nblks + 2, 0);
    PosSites(sq, start.data(), S);
    gsq_typ *gsq = S->gss.GetGSQ(sq);
    // A sequence with a gapped form has all eleven counts updated by its own AddTransitions, with
    // the same signed weight.
    if (gsq != nullptr) {
        gsq->AddTransitions(nblks, start.data(), S->len_elem, m2m, m2i, m2d, i2i, i2m, d2d, d2m,
                            d2i, i2d, s2d, s2m, Wt);
        return;
    }
    // No gapped form: every column is matched.
    const UInt4 w = (UInt4)(Int4)Wt;
    Int4 c = 0;
    for (Int4 b = 1; b <= nblks; b++) {
        assert(start[b] + S->len_elem[b] - 1 <= S->len_seq[sq]);
        for (Int4 k = 1; k <= S->len_elem[b]; k++) {
            // c is the global column. The first column of each block counts as start-to-match and
            // the rest as match-to-match: with blocks of lengths 3 and 2, s2m gets c = 1 and 4,
            // and m2m gets c = 2, 3 and 5.
            c++;
            if (k == 1) s2m[c] += w;
            else m2m[c] += w;
        }
    }
}

void ndl_typ::AddIndels(Int4 sq, char wt) { Transitions(sq, wt); }

void ndl_typ::RmIndels(Int4 sq, char wt) { Transitions(sq, (char)-wt); }

void ndl_typ::InitIndels(char *Wt)
{
    // Counts are always rebuilt from zero. Penalty arrays are remade, zeroed, only when the total
    // length has changed; otherwise they keep their last values until IndelPenalty.
    FreeCounts();
    const Int4 len = TotalLenCMSA(CMA);
    if (len != L) {   // penalty arrays follow the counts' length
        FreePenalties();
        L = len;
        AllocPenalties();
    }
    AllocCounts();
    const Int4 N = NumSeqsCMSA(CMA);
    for (Int4 sq = 1; sq <= N; sq++) AddIndels(sq, Wt[sq]);
}

// ================================================================ indel penalty

// Integer penalty of a transition probability p: -floor(ln(p) * pernats + 0.5).
static inline Int4 PenaltyOf(double p, double pernats)
{
    // Example with pernats 1000: p = 0.25 gives ln p * 1000 = -1386.29, then floor(-1385.79) =
    // -1386, so the penalty is 1386. Any p = 1 gives 0.
    return -(Int4)floor(log(p) * pernats + 0.5);
}

double ndl_typ::IndelPenalty(FILE *fp, char mode, char *Wt)
{
    assert(Wt != 0);
    assert(exp_del_ext > 0);
    assert(exp_ins_ext > 0);
    double Penalty = 0.0;
    lgm_typ &G = *LGM;
    for (Int4 c = 1; c <= L; c++) {
        const UInt4 mm = m2m[c], mi = m2i[c], md = m2d[c], ii = i2i[c], im = i2m[c];
        const UInt4 dd = d2d[c], dm = d2m[c];
        const UInt4 Mtot = mm + mi + md;
        // T sums all eleven counts of the column and sets the size of its prior.
        const UInt4 T = Mtot + im + ii + dd + dm + d2i[c] + i2d[c] + s2d[c] + s2m[c];

        // Prior counts. Small totals (Np = 0 among them) would leave the M->M
        // prior at zero or below, outside the domain of ln Gamma: it is kept at
        // 1 or more, and a_M stays a_mm + a_io + a_do.
        const int64_t Np = (int64_t)floor((double)T * prior_wt + 0.5);
        // Example: T = 1000, prior_wt 1, expected opens 20 and extensions 2 give Np = 1000, a_io =
        // a_do = 50, a_ie = a_de = 100, a_M = 1000 - 150 - 150 = 700 and a_mm = 600.
        int64_t a_io = (int64_t)floor((double)Np / exp_ins_open + 0.5);
        int64_t a_do = (int64_t)floor((double)Np / exp_del_open + 0.5);
        if (a_io == 0) a_io = 1;
        if (a_do == 0) a_do = 1;
        const int64_t a_ie = exp_ins_ext * a_io;
        const int64_t a_de = exp_del_ext * a_do;
        int64_t a_M = Np - (a_de + a_do) - (a_ie + a_io);
        int64_t a_mm = a_M - a_io - a_do;
        if (a_mm < 1) {
            a_mm = 1;
            a_M = a_mm + a_io + a_do;
        }
        // lg reads the shared table at k cast to UInt4, so k must lie within that table.
        auto lg = [&G](int64_t k) { return G.lookup((UInt4)k); };

        // Each of the three sums is a Dirichlet-multinomial log-likelihood, ln Γ(A) - ln Γ(A + N)
        // + Σ[ln Γ(n + a) - ln Γ(a)]. They cover the match row here, the insert row (ii, im) next
        // and the delete row (dd, dm) last.
        Penalty += lg(a_M) - lg(a_M + Mtot) + lg(mm + a_mm) - lg(a_mm) + lg(mi + a_io) -
                   lg(a_io) + lg(md + a_do) - lg(a_do);
        assert(!isinf(Penalty));
        Penalty += lg(a_ie + a_io) - lg(ii + im + a_ie + a_io) + lg(ii + a_ie) - lg(a_ie) +
                   lg(im + a_io) - lg(a_io);
        assert(!isinf(Penalty));
        Penalty += lg(a_de + a_do) - lg(dd + dm + a_de + a_do) + lg(dd + a_de) - lg(a_de) +
                   lg(dm + a_do) - lg(a_do);
        assert(!isinf(Penalty));

        // These are posterior means. Because a_M always equals a_mm + a_io + a_do, 1 - p_MI - p_MD
        // below equals (mm + a_mm) / Mall.
        const double Mall = (double)Mtot + (double)a_M;
        const double p_MI = ((double)mi + a_io) / Mall;
        const double p_MD = ((double)md + a_do) / Mall;
        const double p_II = ((double)ii + a_ie) / ((double)ii + im + a_ie + a_io);
        const double p_DD = ((double)dd + a_de) / ((double)dd + dm + a_de + a_do);
        pen_m2m[c] = PenaltyOf(1.0 - p_MI - p_MD, pernats);
        pen_m2i[c] = PenaltyOf(p_MI, pernats);
        pen_m2d[c] = PenaltyOf(p_MD, pernats);
        // Both extension penalties carry 50 units beyond their log probability; the exits to match
        // do not.
        pen_i2i[c] = PenaltyOf(p_II, pernats) + 50;
        pen_i2m[c] = PenaltyOf(1.0 - p_II, pernats);
        pen_d2d[c] = PenaltyOf(p_DD, pernats) + 50;
        pen_d2m[c] = PenaltyOf(1.0 - p_DD, pernats);
        // No separate start-to-match probability is derived; it takes the match-to-match penalty.
        pen_s2m[c] = pen_m2m[c];
    }
    return Penalty;
}

// ================================================================ printouts

void ndl_typ::PutTransitions(FILE *fp, Int4 blk, Int4 col)
{
    assert(blk >= 1 && blk <= nBlksCMSA(CMA));
    // Converts (blk, col) to a global column: with block lengths 5 and 3, blk 2 and col 2 give c =
    // 7.
    Int4 c = col;
    for (Int4 b = 1; b < blk; b++) c += LengthCMSA(b, CMA);
    assert(c >= 1 && c <= L);
    fprintf(fp, " *** %d: m2m=%d; m2i=%d; i2i=%d; i2m=%d; m2d=%d; d2d=%d; d2m=%d; s2m=%d ***\n", c,
            pen_m2m[c], pen_m2i[c], pen_i2i[c], pen_i2m[c], pen_m2d[c], pen_d2d[c], pen_d2m[c],
            pen_s2m[c]);
}

void ndl_typ::PutPenalties()
{
    const struct {
        const char *title;
        const Int4 *pen;
        Int4 start, end;
        double inc;
    } hists[] = {
        {"m2i penalties", pen_m2i, 1000, 10000, 250},
        {"m2d penalties", pen_m2d, 1000, 10000, 250},
        {"i2i penalties", pen_i2i, 0, 1000, 50},
        {"d2d penalties", pen_d2d, 0, 1000, 50},
    };
    // Each histogram is built with the range and step shown, filled from columns 1..L, printed and
    // then released.
    for (const auto &h : hists) {
        h_type H = MakeHist(h.title, h.start, h.end, h.inc);
        for (Int4 c = 1; c <= L; c++) IncdHist(h.pen[c], H);
        PutHist(stderr, 60, H);
        NilHist(H);
    }
}
