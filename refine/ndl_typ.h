// ndl_typ.h - the indel transition model of a profile scoring model: weighted
// counts of the transitions between the match (M), insert (I) and delete (D)
// states per alignment column, their Bayesian log-likelihood under a
// Dirichlet prior built from expected indel lengths (the indel penalty), the
// integer transition penalties derived from the same counts, and the
// alignment of one sequence to the profile under those penalties.
//
// Columns are global: c = 1..L runs through the blocks in order (L the total
// block length when the model was set up). Counts are weighted in hundredths
// of a sequence and kept unsigned; adding and then removing the same
// sequence restores them exactly. Penalties are in units of 1/pernats nat and
// are subtracted from path scores; they change only at IndelPenalty.
//
// Ownership: the alignment is not owned; the log-gamma table is the profile
// model's (shared, not freed here). Threads: a model belongs to one thread;
// the alignment's work space is kept in the model and reused by every call.
#ifndef NDL_TYP_H
#define NDL_TYP_H
#include <cstdio>
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "refine/lgm_typ.h"
#include "scoring/smatrix.h"

// Rows of score matrices that are still being written while a fill reads
// them: Row(j) returns once global row j may be read. A fill asks for the
// rows in order, 1 .. L, each once.
class RowFeed {
public:
    virtual void Row(Int4 j) = 0;

protected:
    ~RowFeed() = default;
};

class ndl_typ {
public:
    // An empty model over the shared table lgm; init sets it up.
    explicit ndl_typ(lgm_typ *lgm);
    ~ndl_typ() { Free(); }
    ndl_typ(const ndl_typ &) = delete;
    ndl_typ &operator=(const ndl_typ &) = delete;

    // Stores the expected insertion-open, deletion-open, insertion-extension
    // and deletion-extension values, pernats (1000, 693 or 1443: assertion
    // "pernats==1000 || pernats==693 || pernats == 1443") and the weight
    // scale; sets the prior weight to 1.0 and makes zeroed count and penalty
    // arrays for the alignment's current total length.
    void init(Int4 io, Int4 do_, Int4 ie, Int4 de, double pernats, cma_typ cma, char wt_scale);
    // Prior weight D, 0.01 <= D <= 100 (assertion "D >= 0.01 && D <= 100").
    void SetPriorWt(double D);
    double PriorWt() const { return prior_wt; }
    // The four expected values given to init.
    void GetExpected(Int4 &io, Int4 &do_, Int4 &ie, Int4 &de) const
    {
        io = exp_ins_open;
        do_ = exp_del_open;
        ie = exp_ins_ext;
        de = exp_del_ext;
    }
    Int4 Length() const { return L; }
    // Shares lgm instead of the table given before (the profile model
    // rebuilds its table when it reweights its sequences).
    void SetLGM(lgm_typ *lgm) { LGM = lgm; }

    // Adds (removes) the transitions of sequence sq (1..N) with weight wt
    // (non-zero). A sequence without sites is left alone; one with sites
    // must hold one site of every block. A sequence without a gapped form
    // counts as matched in every column.
    void AddIndels(Int4 sq, char wt);
    void RmIndels(Int4 sq, char wt);
    // Zeroes every count (arrays for the current total length) and adds the
    // transitions of every sequence 1..N with weight Wt[sq].
    void InitIndels(char *Wt);

    // Returns the indel penalty (a log-likelihood in nats, <= 0 for ordinary
    // counts) and refreshes every column's penalties. fp and mode are not
    // used; Wt must not be null (assertion "Wt != 0").
    double IndelPenalty(FILE *fp, char mode, char *Wt);

    // Aligns E to the chain of block matrices M[1..nblks] (row k of M[b]
    // scores column k of block b; the rows together must number L) under the
    // current penalties. Returns a new operation string ("E...E", freed by the
    // caller with FreeZ) of the aligned part, sets *start to the first aligned
    // residue of E and *score to the path score. Not end-anchored, the
    // alignment may end at any residue or in the delete state; end-anchored,
    // it ends with residue n matched to the last column. With feed, the
    // rows of M are still being written: row j (global) is read once
    // feed->Row(j) has returned.
    char *GapAlnTrace(e_type E, Int4 nblks, smatrix_type *M[], Int4 *start, Int4 *score,
                      char end_anchored, RowFeed *feed = nullptr);

    // " *** %d: m2m=%d; m2i=%d; i2i=%d; i2m=%d; m2d=%d; d2d=%d; d2m=%d; s2m=%d ***\n"
    // with the global column of (blk, col) and its penalties.
    void PutTransitions(FILE *fp, Int4 blk, Int4 col);
    // Histograms of the M->I, M->D, I->I and D->D penalties over all columns,
    // to the standard error.
    void PutPenalties();

    cma_typ CMA;   // the alignment; not owned

    // Transition counts [1..L] (L + 9 slots), hundredths of a sequence. X2Y
    // at c: the sequence arrived at column c in state Y from state X (S the
    // start of a block); m2i and d2i at c: it left column c into an
    // insertion; i2i at c: the extensions of the insertion after column c.
    UInt4 *m2m, *m2d, *m2i, *i2i, *d2d, *i2m, *d2m, *i2d, *d2i, *s2d, *s2m;

    // Transition penalties [1..L] (L + 9 slots), 1/pernats nat each.
    Int4 *pen_m2m, *pen_m2i, *pen_m2d, *pen_i2i, *pen_i2m, *pen_d2d, *pen_d2m, *pen_s2m;

private:
    friend struct NdlFillProbe;   // the tests run GapAlnDP and read its trace table

    lgm_typ *LGM;          // shared log-gamma table; not owned
    double pernats;
    Int4 exp_ins_open;     // io
    Int4 exp_del_open;     // do
    Int4 exp_ins_ext;      // ie
    Int4 exp_del_ext;      // de
    double prior_wt;       // scales the prior's total per column
    char wt_factor;        // weight scale of the counts (100)
    Int4 L;                // columns the arrays are made for

    // Work space of GapAlnTrace, grown as needed.
    std::vector<Int4> dp_rows;     // S, D, I of two rows, the deletion run counters, the insertion run starts
    std::vector<Int4> dp_trace;    // T, (L + 1) x (n + 1)
    std::vector<const Int4 *> dp_score;   // score row of every global column
    std::vector<Int4> dp_blk, dp_pos;     // block and position of every global column
    std::vector<Int4> dp_len;             // [1..nblks]: block lengths
    std::vector<char> dp_ops;      // the trace, backwards

    void Free();
    void AllocCounts();
    void AllocPenalties();
    void FreeCounts();
    void FreePenalties();
    void Transitions(Int4 sq, char Wt);
    Int4 GapAlnDP(const unsigned char *seq, Int4 n, char end_anchored, Int4 *end,
                  RowFeed *feed = nullptr);
};

// Operation string of a filled trace table T ((K + 1) rows of n + 1 cells,
// row-major): 0 a match, t > 0 a run of t deletions, t < 0 a run of -t
// insertions. Rows are the columns of blocks len[1..nblks] (sum K), cells
// the residues. Walks back from (K, end) to row 0, writing 'M'/'m' and
// 'D'/'d' (capitals at a block's first column), 'I' inside a block and 'i'
// after a block's last column; the cells after end are left out. Returns
// "E", the steps forwards, "E" as a new string (FreeZ) and sets *start to
// the first aligned cell. ops is work space.
char *TraceOperation(const Int4 *T, Int4 K, Int4 n, Int4 end, Int4 nblks, const Int4 *len, Int4 *start,
                     std::vector<char> &ops);

#endif
