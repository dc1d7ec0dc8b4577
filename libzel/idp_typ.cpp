// idp_typ.cpp - position-specific indel penalty model.
//   Option parsing: the "-P" forms and their checks.
//   Tables: interpolation, smoothing, block ends and transition complements.
//   Construction and release.
//   Queries and printout.
#include "libzel/idp_typ.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Option parsing: the "-P" forms and their checks.
// ---------------------------------------------------------------------------

// Reads a decimal integer at *p the way "%d" does (leading white space, an
// optional sign, at least one digit). Fails on a missing number and on one
// that does not fit an Int4, so command-line input never overflows.
static bool ScanInt(const char *&p, Int4 &v)
{
    const char *q = p;
    while (isspace(static_cast<unsigned char>(*q))) q++;
    bool neg = false;
    if (*q == '+' || *q == '-') neg = (*q++ == '-');
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    long long x = 0;
    const long long limit = neg ? -(long long)INT_MIN : (long long)INT_MAX;
    for (; isdigit(static_cast<unsigned char>(*q)); q++) {
        x = x * 10 + (*q - '0');
        if (x > limit) return false;
    }
    v = (Int4)(neg ? -x : x);
    p = q;
    return true;
}

// Matches str against a format made of literal characters and "%d"
// conversions, storing the numbers in out[0..]. Returns the number of
// conversions done; text after the format's end is ignored.
static Int4 ScanForm(const char *str, const char *form, Int4 *out, Int4 capacity)
{
    Int4 n = 0;
    const char *p = str;
    for (const char *f = form; *f; f++) {
        if (f[0] == '%' && f[1] == 'd') {
            if (n >= capacity || !ScanInt(p, out[n])) return n;
            n++;
            f++;
        } else {
            if (*p != *f) return n;
            p++;
        }
    }
    return n;
}

void idp_typ::ParseOptions(const char *opt)
{
    if (opt == nullptr || strlen(opt) < 3) return;   // defaults hold
    options = AllocString(opt);
    enum { kMax = 11 };
    Int4 v[kMax];
    if (ScanForm(options, "-P%d..%d,%d..%d:%d,%d..%d", v, kMax) == 7) {
        m2i_lo = v[0]; m2i_hi = v[1]; i2i_lo = v[2]; i2i_hi = v[3];
        del_open = v[4]; d2d_lo = v[5]; d2d_hi = v[6];
    } else if (ScanForm(options, "-P%d..%d,%d..%d:%d..%d,%d..%d", v, kMax) == 8) {
        m2i_lo = v[0]; m2i_hi = v[1]; i2i_lo = v[2]; i2i_hi = v[3];
        dol = v[4]; doh = v[5]; d2d_lo = v[6]; d2d_hi = v[7];
        if (dol != doh) print_error("dol/doh not yet implemented: idp_typ argument input error");
        del_open = dol;
    } else if (ScanForm(options, "-P%d..%d,%d..%d/%d..%d:%d,%d..%d+i%d..%d", v, kMax) == 11) {
        m2i_lo = v[0]; m2i_hi = v[1]; i2i_lo = v[2]; i2i_hi = v[3];
        xtr_lo = v[4]; xtr_hi = v[5]; del_open = v[6]; d2d_lo = v[7]; d2d_hi = v[8];
        ins_lo = v[9]; ins_hi = v[10];
        if (ins_lo < 0 || ins_hi < ins_lo) print_error("idp_typ argument input error");
    } else if (ScanForm(options, "-P%d..%d,%d..%d/%d..%d:%d,%d..%d+i%d", v, kMax) == 10) {
        m2i_lo = v[0]; m2i_hi = v[1]; i2i_lo = v[2]; i2i_hi = v[3];
        xtr_lo = v[4]; xtr_hi = v[5]; del_open = v[6]; d2d_lo = v[7]; d2d_hi = v[8];
        ins_lo = v[9]; ins_hi = -1;
        if (ins_lo < 0) print_error("idp_typ argument input error");
    } else if (ScanForm(options, "-P%d..%d,%d..%d/%d..%d:%d,%d..%d", v, kMax) == 9) {
        m2i_lo = v[0]; m2i_hi = v[1]; i2i_lo = v[2]; i2i_hi = v[3];
        xtr_lo = v[4]; xtr_hi = v[5]; del_open = v[6]; d2d_lo = v[7]; d2d_hi = v[8];
    } else {
        print_error("idp_typ constructor input error");
    }
    if (dol != doh) dol = doh = del_open;
    if (m2i_lo > m2i_hi || i2i_lo > i2i_hi || xtr_lo > xtr_hi || d2d_lo > d2d_hi ||
        m2i_lo < 0 || i2i_lo < 0 || xtr_lo < 0 || d2d_lo < 0 || del_open < 0)
        print_error("idp_typ argument input error");
}

// ---------------------------------------------------------------------------
// Tables: interpolation, smoothing, block ends and transition complements.
// ---------------------------------------------------------------------------

// Penalty between the coil value lo and the regular value hi for coil
// probability t, negated and truncated.
static Int4 Blend(Int4 lo, Int4 hi, double t)
{
    return (Int4)(-((double)lo * t + (double)hi * (1.0 - t)));
}

// Integer mean of two table values (64-bit sum: the values may be near the Int4 limit).
static Int4 Mean2(Int4 a, Int4 b) { return (Int4)(((int64_t)a + (int64_t)b) / 2); }

// Moves x towards -v by the weight k/8 (integer division as in Int4 arithmetic).
static Int4 Towards(Int4 x, Int4 k, Int4 v)
{
    return (Int4)(((int64_t)k * x + (int64_t)(k - 8) * v) / 8);
}

void idp_typ::MkTables()
{
    const size_t nrow = rows > 0 ? rows : 1;   // row 0 is always built
    const size_t size = nrow * length + 2;
    i2i = NewZ<Int4>(size); i2m = NewZ<Int4>(size); m2i = NewZ<Int4>(size);
    m2m = NewZ<Int4>(size); m2d = NewZ<Int4>(size); d2d = NewZ<Int4>(size);
    d2m = NewZ<Int4>(size);
    for (Int4 i = 1; i <= length; i++) {
        double t = coil[i];
        m2i[i] = Blend(m2i_lo, m2i_hi, t);
        i2i[i] = Blend(i2i_lo, i2i_hi, t);
        m2d[i] = -del_open;
        d2d[i] = Blend(d2d_lo, d2d_hi, t);
    }
    // An insertion lies between two positions: take the mean of both.
    m2i[0] = i2i[0] = 0;
    for (Int4 i = 1; i < length; i++) {
        m2i[i] = Mean2(m2i[i], m2i[i + 1]);
        i2i[i] = Mean2(i2i[i], i2i[i + 1]);
    }
    if (mode == 'S') {
        // Ends move towards the regular (m2i, i2i) or coil (d2d) values;
        // k is limited to the model's length so short models stay in range.
        for (Int4 k = 1; k <= 7 && k <= length; k++) {
            const Int4 pos[2] = {k, length + 1 - k};
            for (Int4 x : pos) {
                m2i[x] = Towards(m2i[x], k, m2i_hi);
                i2i[x] = Towards(i2i[x], k, i2i_hi);
                d2d[x] = Towards(d2d[x], k, d2d_lo);
            }
        }
    }
    for (Int4 b = 1; b <= nblk; b++) {   // an insertion after a block's last column is free
        Int4 e = EndBlk(b);
        m2i[e] = i2i[e] = 0;
    }
    const double pn = pernats;
    for (Int4 i = 1; i <= length; i++) {
        if (m2i[i] == 0) continue;
        double p_ii = exp(i2i[i] / pn), p_dd = exp(d2d[i] / pn);
        double tmp_d = exp(m2d[i] / pn), tmp_i = exp(m2i[i] / pn);
        // A probability of 1 would make the complement's logarithm infinite.
        if (p_ii >= 1.0) print_error("idp_typ argument input overflow error");
        i2m[i] = (Int4)(pn * log(1.0 - p_ii));
        if (tmp_d + tmp_i >= 1.0) {
            fprintf(stderr, "pernats = %d\n", pernats);
            fprintf(stderr, "tmp_d = %g; tmp_i = %g (sum = %g >= 1.0)\n", tmp_d, tmp_i, tmp_d + tmp_i);
            print_error("idp_typ argument input overflow error");
        }
        m2m[i] = (Int4)(pn * log(1.0 - tmp_d - tmp_i));
        if (p_dd >= 1.0) print_error("idp_typ argument input overflow error");
        d2m[i] = (Int4)(pn * log(1.0 - p_dd));
    }
    Int4 *tab[7] = {i2i, i2m, m2i, m2m, m2d, d2d, d2m};
    for (Int4 r = 1; r < rows; r++) {
        for (Int4 *t : tab) memcpy(t + (size_t)r * length + 1, t + 1, length * sizeof(Int4));
    }
    if (ins_lo != -1 && ins_hi == -1) {
        // A fixed insertion penalty between consecutive blocks of every row.
        for (size_t r = 0; r < nrow; r++) {
            for (Int4 b = 1; b < nblk; b++) i2i[r * length + EndBlk(b)] = -ins_lo;
        }
    } else if (ins_hi != -1) {
        const Int4 nBlk = nblk;
        assert(nBlk == 1);
        spacer = NewZ<Int4 *>(nrow);
        for (Int4 r = 1; r < rows; r++) {
            spacer[r] = NewZ<Int4>((size_t)ins_hi + 4);
            spacer[r][ins_hi + 1] = -32768;
        }
    }
}

// ---------------------------------------------------------------------------
// Construction and release.
// ---------------------------------------------------------------------------

// Default settings and no arrays.
void idp_typ::Clear()
{
    m2i_lo = 100; m2i_hi = 1100;
    i2i_lo = 20; i2i_hi = 120;
    xtr_lo = 0; xtr_hi = 0;
    del_open = 500;
    dol = 0; doh = 0;
    d2d_lo = 40; d2d_hi = 400;
    rows = length = nblk = 0;
    blk_len = nullptr;
    i2i = i2m = m2i = m2m = m2d = d2d = d2m = nullptr;
    pernats = 693;
    coil = nullptr;
    nres = 0;
    respen = nullptr;
    mode = 0;
    options = nullptr;
    spacer = nullptr;
    ins_lo = ins_hi = -1;
}

void idp_typ::Free()
{
    Int4 **tab[7] = {&i2i, &i2m, &m2i, &m2m, &m2d, &d2d, &d2m};
    for (Int4 **t : tab) { FreeZ(*t); *t = nullptr; }
    if (spacer != nullptr) {
        for (Int4 r = 1; r < rows; r++) FreeZ(spacer[r]);
        FreeZ(spacer);
    }
    FreeZ(respen);
    FreeZ(options);
    FreeZ(blk_len);
    FreeZ(coil);
    Clear();
}

void idp_typ::Init(const char *opt, char md, double *cl, UInt2 len, UInt2 nrows, UInt2 nb,
                   UInt2 *lengths, Int4 nr, float *rp, Int4 pn)
{
    assert(cl != nullptr && lengths != nullptr);
    assert(pn > 0);
    // Copy every input before releasing: the arguments may be this model's own arrays.
    UInt2 *bl = NewZ<UInt2>((size_t)nb + 1);
    Int4 n = 0;
    for (Int4 b = 1; b <= nb; b++) { bl[b] = lengths[b]; n += lengths[b]; }
    double *cp = NewZ<double>((size_t)len + 1);
    memcpy(cp, cl, ((size_t)len + 1) * sizeof(double));
    float *rcp = nullptr;
    if (rp != nullptr && nr >= 0) {
        rcp = NewZ<float>((size_t)nr + 1);
        memcpy(rcp, rp, ((size_t)nr + 1) * sizeof(float));
    }
    char *ocp = opt != nullptr ? AllocString(opt) : nullptr;
    Free();
    length = len;
    assert(n == length);
    ParseOptions(ocp);
    FreeZ(ocp);
    mode = md;
    rows = nrows;
    nblk = nb;
    pernats = pn;
    blk_len = bl;
    coil = cp;
    nres = nr;
    respen = rcp;
    MkTables();
}

idp_typ::idp_typ(const char *opt, char md, double *cl, UInt2 len, UInt2 nrows, Int4 nr,
                 float *rp, UInt2 nb, UInt2 *lengths, Int4 pn)
{
    Clear();
    Init(opt, md, cl, len, nrows, nb, lengths, nr, rp, pn);
}

idp_typ::idp_typ(const char *opt, char md, double *cl, UInt2 len, UInt2 nrows, UInt2 nb,
                 UInt2 *lengths, Int4 nr, float *rp)
{
    Clear();
    Init(opt, md, cl, len, nrows, nb, lengths, nr, rp, 693);
}

idp_typ::idp_typ(const char *opt, char md, double *cl, UInt2 len, UInt2 nrows, Int4 nr,
                 float *rp, UInt2 nb, UInt2 *lengths)
{
    Clear();
    Init(opt, md, cl, len, nrows, nb, lengths, nr, rp, 693);
}

idp_typ::idp_typ(const char *opt, char md, double *cl, UInt2 len, UInt2 nrows, Int4 nr, float *rp)
{
    Clear();
    UInt2 one[2] = {0, len};
    Init(opt, md, cl, len, nrows, 1, one, nr, rp, 693);
}

idp_typ::idp_typ(idp_typ *idp, double *coil2, double wt1)
{
    assert(wt1 >= 0.0 && wt1 <= 1.0);
    Clear();
    const Int4 len = idp->length;
    double *mix = NewZ<double>((size_t)len + 1);
    mix[0] = idp->coil[0];
    for (Int4 i = 1; i <= len; i++) mix[i] = wt1 * idp->coil[i] + (1.0 - wt1) * coil2[i];
    Init(idp->options, idp->mode, mix, idp->length, idp->rows, idp->nblk, idp->blk_len,
         idp->nres, idp->respen, 693);
    FreeZ(mix);
}

idp_typ &idp_typ::operator=(const idp_typ &idp)
{
    if (this == &idp) return *this;
    Init(idp.options, idp.mode, idp.coil, idp.length, idp.rows, idp.nblk, idp.blk_len,
         idp.nres, idp.respen, 693);
    return *this;
}

// ---------------------------------------------------------------------------
// Queries and printout.
// ---------------------------------------------------------------------------

Int4 idp_typ::StartBlk(Int4 blk) const
{
    assert(blk > 0 && blk <= nblk);
    Int4 s = 1;
    for (Int4 b = 1; b < blk; b++) s += blk_len[b];
    return s;
}

Int4 idp_typ::EndBlk(Int4 blk) const
{
    assert(blk > 0 && blk <= nblk);
    Int4 e = 0;
    for (Int4 b = 1; b <= blk; b++) e += blk_len[b];
    return e;
}

Int4 *idp_typ::InsertPenalties(unsigned char *seq, Int4 len, Int4) const
{
    assert(respen != nullptr);
    Int4 *pen = NewZ<Int4>((size_t)(len > 0 ? len : 0) + 2);
    for (Int4 i = 1; i <= len; i++) {
        assert(seq[i] <= nres);
        pen[i] = (Int4)floor((double)pernats * respen[seq[i]] + 0.5);
    }
    return pen;
}

void idp_typ::Put(FILE *fp) const
{
    fprintf(fp, "POS:  m2i  i2i  m2d  d2d  i2m  m2m  d2m  (COIL REGULAR)\n");
    for (Int4 i = 1; i <= length; i++) {
        fprintf(fp, "%-3d: %4d %4d %4d %4d %4d %4d %4d (%.2f  %.2f)\n", i, -m2i[i], -i2i[i],
                -m2d[i], -d2d[i], -i2m[i], -m2m[i], -d2m[i], coil[i], 1.0 - coil[i]);
    }
}
