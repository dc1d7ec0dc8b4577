// p2p_typ.h - alignment of one profile's columns to another profile: the
// column-pair scores of the two profiles and the dynamic programme that
// aligns the columns of the other profile (cells) to the columns of this
// profile (rows) under this profile's transition penalties.
//
// Indices: the other profile's columns i = 1..LenC (numbered through its
// blocks), this profile's blocks b = 1..nBlks with columns j = 1..LenP[b].
// Scores and penalties are integers in units of 1/pernats nat.
//
// The record is made per alignment (ssx_typ::AlignP2P) and released at its
// end. The indel model is not owned and must outlive the record. One record
// belongs to one thread.
#ifndef P2P_TYP_H
#define P2P_TYP_H
#include <vector>

#include "libzel/stdinc.h"
#include "refine/ndl_typ.h"

class p2p_typ {
public:
    // Scores of LenC columns against blocks LenP[1..nBlks] (copied), all 0;
    // TotWt is the other profile's total weight in whole sequences. The
    // penalties are read from ndl, whose length must be the sum of LenP.
    p2p_typ(ndl_typ *ndl, Int4 LenC, Int4 nBlks, const Int4 *LenP, Int4 TotWt);
    p2p_typ(const p2p_typ &) = delete;
    p2p_typ &operator=(const p2p_typ &) = delete;

    // Score of the other profile's column i against column j of block b. An
    // index out of range fails the assertion "b > 0 && b <= nBlks" or
    // "i > 0 && i <= LenC && j > 0 && j <= LenP[b]".
    void SetScore(Int4 i, Int4 b, Int4 j, Int4 s);
    Int4 RtnScore(Int4 i, Int4 b, Int4 j);

    // Fills the tables: a local alignment of the cells to the rows, ending
    // anywhere (a match first, a deletion only when strictly better). Returns
    // the path score and sets end to the last aligned cell. The first value
    // above 1,000,000,000 is reported on the standard error with its cell.
    Int4 Align(Int4 &end);
    // Align, then the trace as a new operation string ("E...E", freed by the
    // caller with FreeZ): per step one cell ('M'/'m' matched, 'I' inserted
    // inside a block, 'i' after a block's last column) or one row ('D'/'d'
    // deleted); capitals at a block's first column. Cells after the end are
    // not in the string; start is the first aligned cell.
    char *AlignTrace(Int4 &start, Int4 &score);

    Int4 TotWt;      // the other profile's total weight, whole sequences
    Int4 LenC;       // columns of the other profile
    Int4 nBlks;      // blocks of this profile
    std::vector<Int4> LenP;   // [1..nBlks]: block lengths of this profile

private:
    ndl_typ *NDL;               // penalties of this profile; not owned
    Int4 K;                     // rows: sum of LenP
    std::vector<Int4> offset;   // [b]: rows before block b
    std::vector<Int4> MAT;      // LenC x K scores, cell-major
    std::vector<Int4> blk, pos; // [j]: block and position of row j
    std::vector<Int4> trace;    // T, (K + 1) x (LenC + 1)
};

#endif
