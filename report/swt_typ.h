// swt_typ.h - position-based (Henikoff) sequence weights of a one-block
// alignment, the weighted residue counts and frequencies of its columns, and
// their binary weight file.
//
// A residue that occurs n times in a column holding r residue kinds adds
// 1/(r n) to its sequence's weight; a column is weighted only over the
// columns its sequences share, and each sequence's column weight is scaled
// by twice the column's expected weight (at most 1). A sequence's weight is
// the mean of its column weights.
//
// Indices: columns 1..Length, sequences 1..NumSeq, residue codes 0..nA (code
// 0, X, is never a residue; a deletion is none either). Tables are 1-based
// per column; weighted count and frequency rows hold nA + 2 entries.
//
// Ownership: the alignments and the alphabet stay the caller's and must
// outlive the object. Weights handed in as an hsw_typ stay the caller's: the
// object reads them and never frees or changes them (but a weight file read
// into such an object is written into them). An object is made with new and
// released with Free before delete (the destructor runs Free as well).
//
// Preconditions (assertions): the weighted alignment has one block of more
// than 10 columns; test it with swt_typ::CanWeight before building one.
//
// Threads: an object belongs to one thread.
#ifndef SWT_TYP_H
#define SWT_TYP_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/dheap.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Weights computed elsewhere and handed to the report. Every table belongs to
// the caller. Either ColSqWt or AveSqWt must be given.
typedef struct henikoff_wts_type {
    double **ColSqWt;     // [1..Length][1..NumSeq] column weights, or null
    double **WtResCnts;   // [1..Length][0..nA] weighted residue counts
    double **WtResFreqs;  // [1..Length][0..nA] weighted residue frequencies
    double *AveSqWt;      // [1..NumSeq] sequence weights, or null
    double *FractSeqs;    // [1..Length] fraction of the sequences with a residue
    Int4 Length;          // number of columns
    Int4 NumSeq;          // number of sequences
    cma_typ cma;          // the alignment the weights belong to
    a_type AB;            // its alphabet
} henikoff_wts_type;
typedef henikoff_wts_type *hsw_typ;

class swt_typ {
public:
    //======================== Construction ========================
    // Weights of mcma's sequences. With ocma (a one-block alignment of the
    // same length; sequence 1 then carries no weight) the consensus of ocma
    // is kept and, with UseOther set, the first pass starts from ocma's
    // column frequencies. A block length of mcma other than ocma's ends the
    // run with "swt input error".
    swt_typ(cma_typ ocma, cma_typ mcma, char UseOther);
    // As above with the consensus cons_seq (copied; its length must equal
    // ocma's block length) in place of ocma's own; ignored without ocma.
    swt_typ(cma_typ ocma, cma_typ mcma, char UseOther, e_type cons_seq);
    // Weights of mcma alone.
    explicit swt_typ(cma_typ mcma);
    // Weights taken from hsw (not null, with ColSqWt or AveSqWt); the
    // sequence weights are averaged here when hsw has none.
    explicit swt_typ(hsw_typ hsw);
    ~swt_typ() { Free(); }
    swt_typ(const swt_typ &) = delete;
    swt_typ &operator=(const swt_typ &) = delete;

    // The bodies of the constructors; each first releases what the object
    // holds. A weight-file name (not null) ends the run with "WtsFileName
    // option for swt_typ not yet fully implemented".
    void Init(cma_typ ocma, cma_typ mcma, char UseOther, e_type cons, char *WtsFileName);
    void Init(hsw_typ hsw);

    // True when mcma can be weighted: one block of more than 10 columns.
    static bool CanWeight(cma_typ mcma);

    //======================== Weights ========================
    // Computes the column and sequence weights, the weighted counts and
    // frequencies and the column fractions; NeedsWts becomes 0 and the column
    // weights are released. For objects that built their own tables
    // (assertion).
    void HenikoffWeights();
    // Ranks every column for reference column k (1..Length): shared
    // sequences, residue counts, kinds and relative entropy per column, and
    // the orders ByShared and ByInfo (equal keys in increasing column order).
    void RankColumns(Int4 k);
    // Relative entropy (nats) of column col from the last ranking's counts.
    double ColRelEntropy(Int4 col);
    // New array [1..NumSeq] (FreeZ) of integer weights, each
    // min(100, floor(100 w + 0.5)) but at least 2; *per_column receives a new
    // array [1..Length] (FreeZ each row and the array) of rows [1..NumSeq]
    // holding the integer weight where the sequence has a residue in the
    // column, else 0. Computes the weights first when needed. When verbose,
    // sequences without any residue in the block go to the standard output
    // as FASTA, then the histogram "seq. wts" of the weights.
    Int4 *IntegerWts(char ***per_column);

    //======================== Accessors ========================
    // Weighted frequencies and counts of column i (codes 0..nA) and the
    // fraction of all sequences with a residue there; valid once NeedsWts()
    // is 0.
    double *WtFreqs(Int4 i) { return WtResFreqs[i]; }
    double *WtCnts(Int4 i) { return WtResCnts[i]; }
    double FractSeqsCol(Int4 i) { return FractSeqs[i]; }
    // Sequence weights [1..NumSeq], computed first when absent; not to be freed.
    double *GetAveSqWt()
    {
        if (AveSqWt == nullptr && needs_wts) HenikoffWeights();
        return AveSqWt;
    }
    // The alignment of the weights handed in; null when computed here.
    cma_typ RtnHSW_CMA() { return hsw != nullptr ? hsw->cma : nullptr; }
    // 1 until the weights have been computed (or read).
    char NeedsWts() { return needs_wts; }
    void SetVerbose(char on) { verbose = on; }
    Int4 GetLength() { return Length; }
    Int4 GetNumSeq() { return NumSeq; }

    //======================== Weight file ========================
    // Length, NumSeq and nA as Int4, then per column the weighted counts and
    // frequencies of codes 0..nA, AveSqWt[0..NumSeq] and FractSeqs[0..Length],
    // in native byte order (12 + 16 L (nA+1) + 8 (N+1) + 8 (L+1) bytes).
    // Computes the weights first when needed. A short write ends the run with
    // "FWriteHenikoffWeights( ) error".
    void FWriteHenikoffWeights(FILE *fp);
    // Reads such a file into this object's tables (NeedsWts() becomes 0). A
    // header that differs from this object's Length, NumSeq or nA, an element
    // 0 other than the written zero (+0.0), or any short read, ends the run
    // with "FReadHenikoffWeights( ) error". Every file read writes back the
    // same bytes.
    void FReadHenikoffWeights(FILE *fp);

    //======================== Diagnostics ========================
    // Each ends the run with "swt_typ: hsw obtained from elsewhere" on an
    // object made from an hsw_typ. Streams are left open.
    // Ranks every column once and prints the time taken.
    void TimeRankColumns(FILE *fp);
    // The ranking for column col (nothing for col out of range).
    void PutColumnRanks(FILE *fp, Int4 col);
    // Sequences and residue kinds per column, and the number of sequences
    // that have a residue in every column.
    void PutColumnSets(FILE *fp);

    // Releases what the object owns; a second call does nothing.
    void Free();

private:
    double *AveSqWt;         // [1..NumSeq] sequence weights; null until computed
    char verbose;            // timing line and IntegerWts printouts
    hsw_typ hsw;             // weights taken from elsewhere, or null
    char own;                // 1: the tables below are this object's
    char *WtsFileName;       // always null
    double **ColSqWt;        // [1..Length][0..NumSeq]; [i][0] the column's normaliser
    double **WtResCnts;      // [1..Length][0..nA+1]
    double **WtResFreqs;     // [1..Length][0..nA+1]
    double *FractSeqs;       // [0..Length]
    Int4 *NumShared;         // [1..Length] shared sequences (last ranking)
    Int4 *ByInfo;            // [1..Length] columns by increasing RelEntropy
    Int4 *ByShared;          // [1..Length] columns by decreasing NumShared
    Int4 **ResCnts;          // [1..Length][0..nA] residue counts among shared sequences
    double *RelEntropy;      // [1..Length] nats against BackFreq
    unsigned char *NumResTyp;  // [1..Length] residue kinds among shared sequences
    cma_typ ocma;            // optional second alignment; not owned
    cma_typ mcma;            // weighted alignment; not owned
    a_type AB;               // mcma's alphabet; not owned
    unsigned char **SeqRes;  // [1..NumSeq]: SeqRes[s][i] residue of s in column i, or null
    double *BackFreq;        // [0..nA] mcma's set frequencies; not owned
    double **OtherFreqs;     // [1..Length] ocma's column frequencies, or null
    double **OtherCnts;      // [1..Length] ocma's column counts, or null
    e_type cons_seq;         // consensus of ocma (owned), or null
    set_typ *ColSeqs;        // [1..Length] sequences with a residue
    set_typ **ResSeqs;       // [1..Length][0..nA] sequences with that residue
    set_typ *SharedSeqs;     // [1..Length] shared with the reference column
    Int4 NumSeq, Length;
    double UpperLimitInfo;   // largest ln(1/f) over codes with f > 0
    char needs_wts;          // 1 until HenikoffWeights has run
    char UseOther;           // first pass starts from ocma's frequencies
    Int4 NumLowInfo;         // lowest-entropy columns left out when weighting
    char own_ave;            // 1: AveSqWt is this object's array

    // Work space made by init and reused by every ranking and pass.
    Int4 **ResCard;          // [1..Length][0..nA] |ResSeqs[i][c]|
    unsigned char **ColRes;  // [1..Length][0..NumSeq] residue of each sequence by column, 0 for none
    dh_type SharedHeap, InfoHeap;
    char *excluded;          // [1..Length] low-information marks of a scan
    double *SeqTotal;        // [0..NumSeq] per-sequence totals of a pass

    void init(cma_typ mcma);
    void clear_fields();
    Int4 res_at(Int4 s, Int4 i) const;
    Int4 mark_low_info();
    Int4 next_used(Int4 ref, Int4 *pos, Int4 *used, double *t);
    void first_pass(Int4 i);
    void second_pass(Int4 j);
    void average_weights();
    void refuse_borrowed();
    void put_letter_header(FILE *fp, const char *tail);
};

#endif
