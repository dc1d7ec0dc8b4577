// mdl_typ.h - the block models of an alignment: one residue-count model per
// block and the background counts of the residues outside the active columns
// of every block.
//
// Invariant (Check): for every residue code r = 0..nAlpha, observedNS[r] =
// counts[r] - (sum over all blocks and their active columns of the column's
// count of r). Every change of sites or columns goes through this set, which
// moves the residues between the background and the block model.
//
// Indices: blocks 1..nblks; block model positions 1..model length (see
// fmodel.h); residue codes 0..nAlpha with 0 = X. Threads: one set belongs to
// one alignment and so to one thread.
#ifndef MDL_TYP_H
#define MDL_TYP_H
#include "alignment/fmodel.h"
#include "libzel/alphabet.h"
#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

class mdl_typ {
public:
    // Stores A, nblks and pseudo; copies counts[0..nAlpha] into both the
    // background and the whole-set counts; frequencies = counts / total; block
    // model t = MkFModel(null[t], lens[t], maxlen, pseudo, ...) for t =
    // 1..nblks. null may be a null pointer and its entries may be null (all
    // columns active). Fails as MkFModel fails. Release with delete.
    mdl_typ(Int4 nblks, Int4 *lens, Int4 maxlen, Int4 *counts, char **null, double pseudo,
            a_type A);

    // Checks the invariant (a broken one aborts), then frees the block models
    // from the last to the first and the three arrays.
    ~mdl_typ();

    // Checks and empties this set, then makes it a full copy of other: its own
    // count arrays and block models holding the same counts, columns and span
    // indices, so the copy passes Check on its own. Self-assignment does
    // nothing.
    mdl_typ &operator=(const mdl_typ &other);
    mdl_typ(const mdl_typ &) = delete;   // copy through operator= only

    // Verifies the invariant. A mismatch at code r writes "observedNS[%d] =
    // %d; counts[%d] = %d; total[%d]=%d\n" to the standard error and fails the
    // assertion "observedNS[r]==(counts[r]-total[r])".
    void Check() const;

    // Adds (removes) the site of block t that starts at seq[pos]: the residues
    // under active columns leave (return to) the background, then the block
    // model counts (uncounts) them.
    void AddSiteCounts(Int4 t, unsigned char *seq, Int4 pos);
    void RmSiteCounts(Int4 t, unsigned char *seq, Int4 pos);

    // Column cnts (nAlpha + 2 cells made with NewZ; the model takes them over)
    // leaves the background and becomes position pos of block t. Returns how
    // far the block's first model position moved (0, or negative when pos
    // lies left of the block). Fails as AddColumnFModel fails.
    Int4 AddColumn(Int4 t, Int4 *cnts, Int4 pos);

    // Removes column col of block t, its counts returning to the background;
    // returns how far the first model position moved (>= 0). A column without
    // counts fails the assertion "col".
    Int4 RmColumn(Int4 t, Int4 col);

    // Moves column col of block t to position pos, where it holds cnts (taken
    // over by the model); returns how far the first model position moved.
    // A column without counts fails the assertion "col".
    Int4 MvColumn(Int4 t, Int4 *cnts, Int4 col, Int4 pos);

    // Shifts block t by one column; cnts (taken over) are the counts of the
    // entering column. With first set column 1 leaves, else the last column.
    void Shift(Int4 t, Int4 *cnts, char first);

    // Per-sequence pseudocount weight: min(wt, 20 / N); every block model gets
    // the total weight (that value) * N.
    void SetPseudo(Int4 N, double wt);

    // Log-likelihood ratio of the set for N sequences of lengths lens[1..N],
    // less offset. Refreshes the probability tables of changed models.
    double LikelihoodRatio(Int4 N, Int4 *lens, double offset);

    // New array of nblks + 2 slots whose slot t (1..nblks) holds a score
    // matrix sampled from block t's counts (SampleSmatrixFModel with weight wt
    // and the given scale). The caller frees each matrix with NilSMatrix and
    // the array with FreeZ.
    smatrix_type **SampleSmatrix(Int4 wt, double scale);

    // Aligns seq[1..len] to the block models in order: a residue at a model
    // position scores floor(1000 * ln(probability ratio) + 0.5) (at least
    // -32768); opening an insertion or deletion costs open + extend,
    // continuing one extend. Residues before the first block and after the
    // last are free; residues between blocks cost gapcost[g] for a gap of g
    // residues when gapcost (g = 0..len) is given, else nothing. Returns the
    // trace reversed (last step first, NUL-ended, residues after the end as
    // 'i'); *start receives the position of the first aligned residue and
    // *score the score. Null when len < 1. The caller frees with FreeZ.
    char *AlignTrace(unsigned char *seq, Int4 len, Int4 open, Int4 extend, const Int4 *gapcost,
                     Int4 *start, Int4 *score);

    // The same alignment as an operation string "E...E" without the residues
    // after the end. The caller frees it with FreeZ; null when len < 1.
    char *AlignOperation(unsigned char *seq, Int4 len, Int4 open, Int4 extend, const Int4 *gapcost,
                         Int4 *start, Int4 *score);

    // Read-only views.
    Int4 NumBlks() const { return nblks; }
    fm_type Model(Int4 t) const
    {
        assert(t > 0 && t <= nblks);
        return fmodel[t];
    }
    const Int4 *ObservedNS() const { return observedNS; }
    const Int4 *Counts() const { return counts; }
    const double *Freq() const { return freq; }
    double Pseudo() const { return pseudo; }

    a_type A;             // alphabet (not owned); nAlpha = A->n
    Int4 nblks;           // number of blocks
    fm_type *fmodel;      // [1..nblks]: block models, owned
    Int4 *observedNS;     // [0..nAlpha] (nAlpha + 3 slots): background counts
    Int4 *counts;         // [0..nAlpha] (nAlpha + 3 slots): counts of the whole set
    double *freq;         // [0..nAlpha] (nAlpha + 3 slots): counts / total
    double pseudo;        // pseudocount weight

private:
    void Free();
    UInt4 *NS() { return reinterpret_cast<UInt4 *>(observedNS); }
    UInt4 *Cnts() { return reinterpret_cast<UInt4 *>(counts); }
};

#endif
