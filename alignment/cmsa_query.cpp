// cmsa_query.cpp - read-only questions asked of an alignment: residues of
// block columns, insertions and deletions, true and gapped positions, gaps
// between blocks, repeats.
// Sections: positions; residues; insertions and deletions; gaps between
// blocks; repeats and full sequences.
#include <algorithm>
#include <cstring>

#include "alignment/cmafull.h"
#include "alignment/cmsa.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"

// First start of block t in n, 0 when n holds none. A list of two or more
// starts is sorted in place first.
static inline Int4 FirstStartCMSA(Int4 t, Int4 n, st_type S)
{
    // Sorting first makes list[1] the smallest start, so a sequence holding several sites of block
    // t is always answered by its leftmost one.
    UInt4 *list = S->site_list[t][n];
    if (S->nsites[t][n] >= 2) SortPosListSites(list);
    return (Int4)list[1];
}

// ================================================================ positions

unsigned char *SiteSeqPtrCMSA(Int4 t, Int4 n, cma_typ cma)
{
    // Indices out of range give a null pointer here, not an assertion failure as in the position
    // functions below.
    if (t < 1 || t > nBlksCMSA(cma) || n < 1 || n > NumSeqsCMSA(cma)) return nullptr;
    const Int4 s = FirstStartCMSA(t, n, cma->sites);
    if (s == 0) return nullptr;
    // The pointer is offset by one so that its index c reaches column c of the site, the same byte
    // ResidueCMSA reads as S[s+c-1].
    return DataCMSA(cma)->seqs[n]->S + s - 1;
}

Int4 RealToFakeCMSA(Int4 sq, Int4 r, cma_typ cma)
{
    // Single-block alignments only. The conversion is done by the gapped set alone and does not
    // look at any site.
    assert(nBlksCMSA(cma) == 1);
    assert(sq > 0 && sq <= NumSeqsCMSA(cma));
    return cma->sites->gss.RealToFake(sq, r);
}

Int4 FakeToRealCMA(Int4 sq, Int4 f, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    assert(sq > 0 && sq <= NumSeqsCMSA(cma));
    return cma->sites->gss.TrueSite(sq, f);
}

Int4 TruePosCMSA(Int4 sq, Int4 c, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    // Column c of the site lies at gapped position s+c-1. For example, a start of 10 and c = 3
    // give gapped position 12, which TruePos then maps into the true sequence.
    assert(c > 0 && c <= LengthCMSA(1, cma));
    assert(sq > 0 && sq <= NumSeqsCMSA(cma));
    const Int4 s = FirstStartCMSA(1, sq, cma->sites);
    return cma->sites->gss.TruePos(sq, s + c - 1);
}

Int4 TruePosCMSA(Int4 sq, Int4 blk, Int4 c, cma_typ cma)
{
    // Same as the one-block form, but for any block blk.
    assert(blk > 0 && blk <= nBlksCMSA(cma));
    assert(c > 0 && c <= LengthCMSA(blk, cma));
    assert(sq > 0 && sq <= NumSeqsCMSA(cma));
    const Int4 s = FirstStartCMSA(blk, sq, cma->sites);
    return cma->sites->gss.TruePos(sq, s + c - 1);
}

// ================================================================ residues

// Gapped position of column c of block t in n, 0 when out of range or when n
// holds no site of t.
static inline Int4 ColumnPosCMSA(Int4 t, Int4 n, Int4 c, cma_typ cma)
{
    if (t < 1 || t > nBlksCMSA(cma) || n < 1 || n > NumSeqsCMSA(cma)) return 0;
    if (c < 1 || c > LengthCMSA(t, cma)) return 0;
    const Int4 s = FirstStartCMSA(t, n, cma->sites);
    return s > 0 ? s + c - 1 : 0;
}

Int4 ResidueCMSA(Int4 t, Int4 n, Int4 c, cma_typ cma)
{
    const Int4 p = ColumnPosCMSA(t, n, c, cma);
    // A result of 0 means either an out-of-range request or a residue whose code is 0; the caller
    // cannot tell which.
    return p > 0 ? DataCMSA(cma)->seqs[n]->S[p] : 0;
}

Int4 SiteResCMSA(Int4 t, Int4 n, Int4 c, cma_typ cma)
{
    // Nothing is checked here. The caller must pass valid t, n and c, and n must hold a site of t.
    const Int4 s = FirstStartCMSA(t, n, cma->sites);
    return DataCMSA(cma)->seqs[n]->S[s + c - 1];
}

Int4 SetResidueCMSA(Int4 t, Int4 n, Int4 c, Int4 r, cma_typ cma)
{
    const Int4 p = ColumnPosCMSA(t, n, c, cma);
    // Only the sequence byte is overwritten; no block-model counts are touched here. The return
    // value is the gapped position written, or 0 when nothing was written.
    if (p > 0) DataCMSA(cma)->seqs[n]->S[p] = (unsigned char)r;
    return p;
}

// ================================================================ insertions and deletions

// Gapped position of column c of block blk in n; indices out of range or n
// without a site of blk fail assertions.
static inline Int4 CheckedColumnPosCMSA(UInt4 blk, UInt4 n, UInt4 c, cma_typ cma)
{
    assert(blk > 0 && blk <= (UInt4)nBlksCMSA(cma));
    assert(n > 0 && n <= (UInt4)NumSeqsCMSA(cma));
    assert(c > 0 && c <= (UInt4)LengthCMSA(blk, cma));
    const Int4 s = FirstStartCMSA(blk, n, cma->sites);
    // CheckedColumnPosCMSA asserts on a sequence with no site of blk, so callers must skip
    // unaligned sequences.
    assert(s > 0);   // n holds a site of blk
    return s + (Int4)c - 1;
}

UInt2 InsertionCMSA(UInt4 blk, UInt4 n, UInt4 c, cma_typ cma)
{
    const Int4 p = CheckedColumnPosCMSA(blk, n, c, cma);
    gss_typ &gss = cma->sites->gss;
    // An ungapped set holds no insertions, so the answer is 0 without querying it.
    if (!gss.Gapped()) return 0;
    return (UInt2)gss.Insertion(n, p);
}

char IsDeletedCMSA(UInt4 blk, UInt4 n, UInt4 c, cma_typ cma)
{
    const Int4 p = CheckedColumnPosCMSA(blk, n, c, cma);
    gss_typ &gss = cma->sites->gss;
    if (!gss.Gapped()) return FALSE;
    return gss.IsDeleted(n, p);
}

Int4 SeqInsertionCMSA(Int4 sq, Int4 pos, cma_typ cma) { return cma->sites->gss.Insertion(sq, pos); }

char IsDeletedCMSA(Int4 sq, UInt4 pos, cma_typ cma) { return cma->sites->gss.IsDeleted(sq, pos); }

Int4 NumInsertsAtColCMSA(Int4 blk, Int4 c, cma_typ cma, Int4 *total)
{
    *total = 0;
    Int4 num = 0;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        // Unaligned sequences are skipped because the checked column lookup would fail its
        // assertion on them. For example, aligned sequences with insertions 0, 2 and 5 after
        // column c return 2 and set total to 7.
        if (!SeqIsInCMSA(n, cma)) continue;
        const Int4 ins = InsertionCMSA(blk, n, c, cma);
        if (ins > 0) {
            num++;
            *total += ins;
        }
    }
    return num;
}

// ================================================================ gaps between blocks

Int4 ResBetweenCMSA(Int4 t, Int4 n, cma_typ cma)
{
    assert(n > 0 && n <= NumSeqsCMSA(cma));
    // Only blocks 1..ntyp-1 have a following block to measure a gap to; any other t gives 0.
    if (t < 1 || t >= nBlksCMSA(cma)) return 0;
    return GapBetweenSites(n, t, cma->sites);
}

Int4 TotalResBetweenCMSA(Int4 t, cma_typ cma)
{
    if (t < 1 || t >= nBlksCMSA(cma)) return 0;
    Int4 sum = 0;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) sum += GapBetweenSites(n, t, cma->sites);
    return sum;
}

double ExpectedGapLengthCMSA(cma_typ cma, Int4 blk)
{
    const Int4 ntyp = nBlksCMSA(cma);
    assert(blk >= 0 && blk <= ntyp);
    st_type S = cma->sites;
    ss_type data = DataCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    double sum = 0.0;
    for (Int4 n = 1; n <= N; n++) {
        // blk 0 measures the flank before block 1. A middle blk measures the residues from its end
        // to the next block's start: for example, starts 20 and 40 with length 10 give 40-10-20 =
        // 10. The last block measures the tail to the sequence end: length 100, start 80 and
        // length 15 give 6.
        if (blk == 0) {
            sum += FirstStartCMSA(1, n, S) - 1;
        } else if (blk < ntyp) {
            sum += FirstStartCMSA(blk + 1, n, S) - S->len_elem[blk] - FirstStartCMSA(blk, n, S);
        } else {
            sum += data->seqs[n]->n - FirstStartCMSA(blk, n, S) - S->len_elem[blk] + 1;
        }
    }
    return sum / (double)N;
}

void PutBlocksCMSA(FILE *fp, cma_typ cma)
{
    st_type S = cma->sites;
    const Int4 ntyp = nBlksCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    // The printed leading flank is the smallest gap before block 1 over all sequences; it starts
    // from the longest sequence length so that any real gap lowers it.
    Int4 flank = TrueDataCMSA(cma)->max_len;
    for (Int4 n = 1; n <= N; n++) flank = std::min(flank, GapBetweenSites(n, 0, S));
    fprintf(fp, "%2d blocks [ (%d)", ntyp, flank);
    for (Int4 t = 1; t <= ntyp; t++) {
        double gap = 0.0;
        for (Int4 n = 1; n <= N; n++) gap += GapBetweenSites(n, t, S);
        // Each block is printed as its length followed by its gap to the next block, averaged over
        // N and rounded to a whole number.
        fprintf(fp, " %d (%.0f)", S->len_elem[t], gap / (double)N);
    }
    fprintf(fp, "]\n");
}

// ================================================================ repeats and full sequences

Int4 RepeatsInfoCMSA(Int4 *start, Int4 *end, Int4 *gap_before, Int4 *gap_after, Int4 sq,
                     cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    assert(sq > 0 && sq <= N);
    assert(N > 1);
    assert(nBlksCMSA(cma) == 1);
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    const Int4 len = LengthCMSA(1, cma);
    const Int4 s = FirstStartCMSA(1, sq, S);
    *start = gss.TrueSite(sq, s);
    *end = gss.TrueSite(sq, s + len - 1);
    *gap_before = *start - 1;
    *gap_after = gss.TrueSite(sq, DataCMSA(cma)->seqs[sq]->n) - *end;

    // Identifiers are cut to 100 characters, so entries that differ only beyond that count as the
    // same sequence.
    char id[104], other[104];
    StrSeqID(id, 100, gss.TrueSeq(sq));
    if (sq > 1) {
        StrSeqID(other, 100, gss.TrueSeq(sq - 1));
        if (strcmp(id, other) == 0) {
            const Int4 prev_end = gss.TrueSite(sq - 1, FirstStartCMSA(1, sq - 1, S) + len - 1);
            *gap_before = *start - prev_end - 1;
        }
    }
    if (sq < N) {
        StrSeqID(other, 100, gss.TrueSeq(sq + 1));
        if (strcmp(id, other) == 0) {
            const Int4 next_start = gss.TrueSite(sq + 1, FirstStartCMSA(1, sq + 1, S));
            *gap_after = next_start - *end - 1;
        }
    }
    // The gapped start is returned, while start and end are reported as true positions.
    return s;
}

e_type MaxWordAndSubSeqCMSA(Int4 t, Int4 qsq, Int4 ssq, Int4 *score, Int4 *qpos, Int4 *spos,
                            Int4 *from, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    ss_type fulldata = cma->FullSeq;
    assert(N > 1);
    assert(fulldata);
    assert(qsq > 0 && qsq <= N);
    assert(ssq > 0 && ssq <= N);
    assert(nBlksCMSA(cma) == 1);
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    ss_type data = DataCMSA(cma);
    const Int4 len = LengthCMSA(t, cma);
    const Int4 p = FirstStartCMSA(t, qsq, S);
    const Int4 q = FirstStartCMSA(t, ssq, S);
    // The offset e returned by FindMaxWordSeq is added to both site starts before they are
    // converted to true positions.
    const Int4 e = FindMaxWordSeq(p, q, len, data->seqs[qsq], data->seqs[ssq], score,
                                  AlphabetCMSA(cma));
    *qpos = gss.TrueSite(qsq, p + e);
    *spos = gss.TrueSite(ssq, q + e);
    const Int4 a = gss.TrueSite(ssq, q);
    const Int4 b = gss.TrueSite(ssq, q + len - 1);
    e_type F = fulldata->seqs[SubToFullCMSA(ssq, cma)];
    *from = std::max(1, a - len);
    return MkSubSeq(*from, std::min(F->n, b + len), F);
}
