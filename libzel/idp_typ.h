// idp_typ.h - position-specific insertion and deletion penalties of a chain
// of blocks, interpolated between coil and regular-structure values.
#ifndef IDP_TYP_H
#define IDP_TYP_H
#include <cstdint>
#include <cstdio>

#include "libzel/stdinc.h"

typedef uint16_t UInt2;

// Seven transition penalties of a profile HMM per model position, in integer
// units of 1/pernats nat, stored negative (log-probability scores). Model
// positions run through all blocks, block after block (1..length). Each table
// holds rows copies of the model: row r keeps positions 1..length at
// r*length+1 .. (r+1)*length, so a chain of r repeats reads columns 1..r*length.
// The settings come from an option string in the "-P" syntax:
//   -P<m2i lo>..<hi>,<i2i lo>..<hi>:<m2d>,<d2d lo>..<hi>        (and variants)
// Option errors end the run with status 1 ("idp_typ constructor input error",
// "idp_typ argument input error", ...). Not copyable except by operator=.
class idp_typ {
public:
    // Settings read from the options.
    Int4 m2i_lo, m2i_hi;    // insertion open: coil (low) and regular (high)
    Int4 i2i_lo, i2i_hi;    // insertion extend: coil and regular
    Int4 xtr_lo, xtr_hi;    // the range given after "/"; kept, not used in the tables
    Int4 del_open;          // deletion open (m2d)
    Int4 dol, doh;          // deletion-open range; equal to del_open whenever they differed
    Int4 d2d_lo, d2d_hi;    // deletion extend: coil and regular
    UInt2 rows;             // copies of the model (largest repeat count)
    UInt2 length;           // model positions
    UInt2 nblk;             // blocks
    UInt2 *blk_len;         // blk_len[1..nblk]; sums to length
    // Tables of rows*length + 2 entries, all values <= 0.
    Int4 *i2i, *i2m, *m2i, *m2m, *m2d, *d2d, *d2m;
    Int4 pernats;           // scale of the integer penalties
    double *coil;           // coil[0..length]: probability of a coil (loop) position
    Int4 nres;              // residue codes 0..nres of respen
    float *respen;          // respen[0..nres] residue insertion penalties (nats); null when none
    char mode;              // 'S': smooth the first and last seven positions towards the ends
    char *options;          // owned copy of the option string; null when none was given
    Int4 **spacer;          // spacer[1..rows-1]: per-row tables for a "+i" range, each
                            // ended by a value -32768; null (or null entries) when absent
    Int4 ins_lo, ins_hi;    // "+i" value or range; -1 when absent

    // coil[0..length] and respen[0..nres] (respen may be null) are copied;
    // lengths[1..nblk] must sum to length (assertion "n == length").
    idp_typ(const char *opt, char mode, double *coil, UInt2 length, UInt2 rows, Int4 nres,
            float *respen, UInt2 nblk, UInt2 *lengths, Int4 pernats);
    idp_typ(const char *opt, char mode, double *coil, UInt2 length, UInt2 rows, UInt2 nblk,
            UInt2 *lengths, Int4 nres, float *respen);   // pernats 693
    idp_typ(const char *opt, char mode, double *coil, UInt2 length, UInt2 rows, Int4 nres,
            float *respen, UInt2 nblk, UInt2 *lengths);   // pernats 693
    // One block over the whole length; pernats 693.
    idp_typ(const char *opt, char mode, double *coil, UInt2 length, UInt2 rows, Int4 nres,
            float *respen);
    // idp's settings with coil[i] = wt1*idp->coil[i] + (1-wt1)*coil2[i], i = 1..length
    // (coil2 indexed 1..idp->length); requires "wt1 >= 0.0 && wt1 <= 1.0"; pernats 693.
    idp_typ(idp_typ *idp, double *coil2, double wt1);
    idp_typ(const idp_typ &) = delete;
    // Rebuilds from the other model's settings (pernats 693); self-assignment does nothing.
    idp_typ &operator=(const idp_typ &idp);
    ~idp_typ() { Free(); }

    // Parses opt, stores the settings and builds the tables (see the constructors).
    void Init(const char *opt, char mode, double *coil, UInt2 length, UInt2 rows, UInt2 nblk,
              UInt2 *lengths, Int4 nres, float *respen, Int4 pernats);
    // Releases every table and array; the object may then be re-initialised. Idempotent.
    void Free();

    // First and last model position of block blk (1..nblk, assertion).
    Int4 StartBlk(Int4 blk) const;
    Int4 EndBlk(Int4 blk) const;
    Int4 Length(Int4 b) const { assert(b > 0 && b <= nblk); return blk_len[b]; }
    UInt2 NumBlks() const { return nblk; }
    Int4 MaxRpts() const { return rows; }
    Int4 PerNats() const { return pernats; }
    Int4 NumRes() const { return nres; }
    const float *ResPen() const { return respen; }   // null when absent
    // Spacer table of row r (1..rows-1), null when there is none.
    const Int4 *Spacer(Int4 r) const
    {
        return (spacer != nullptr && r > 0 && r < rows) ? spacer[r] : nullptr;
    }

    // Table entries of column x (0..rows*length+1; x = r*length + position).
    Int4 M2I(Int4 x) const { assert(InTable(x)); return m2i[x]; }
    Int4 I2I(Int4 x) const { assert(InTable(x)); return i2i[x]; }
    Int4 M2D(Int4 x) const { assert(InTable(x)); return m2d[x]; }
    Int4 D2D(Int4 x) const { assert(InTable(x)); return d2d[x]; }
    Int4 I2M(Int4 x) const { assert(InTable(x)); return i2m[x]; }
    Int4 M2M(Int4 x) const { assert(InTable(x)); return m2m[x]; }
    Int4 D2M(Int4 x) const { assert(InTable(x)); return d2m[x]; }
    // Coil probability of position i (0..length).
    double Coil(Int4 i) const { assert(i >= 0 && i <= length); return coil[i]; }

    // Returns a new array of len + 2 entries (caller frees with FreeZ): entry i
    // (1..len) is floor(pernats * respen[seq[i]] + 0.5). Requires residue penalties
    // and codes seq[i] <= nres (assertions). The third argument is not used.
    Int4 *InsertPenalties(unsigned char *seq, Int4 len, Int4 unused) const;

    // Writes the header line and one line per position: the seven penalties of
    // row 0 negated, the coil probability and its complement.
    void Put(FILE *fp) const;

private:
    bool InTable(Int4 x) const { return x >= 0 && (size_t)x <= (size_t)rows * length + 1; }
    void Clear();
    void ParseOptions(const char *opt);
    void MkTables();
};

#endif
