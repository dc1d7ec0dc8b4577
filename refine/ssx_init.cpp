// ssx_init.cpp - the profile scoring model: construction and release,
// sequence weights, and adding and removing sequences.
//
// Sections: construction and release; sequence weights; sequence membership.
#include <math.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "formats/cmsa_put.h"
#include "libzel/inner_threads.h"
#include "libzel/numerics.h"
#include "libzel/seq_compare.h"
#include "refine/ssx_typ.h"
#include "scoring/smatrix.h"

// Weight of one whole sequence: counts are in hundredths.
static const char wt_factor = 100;

// Substitution table of mode 'P' over the letters AMINO_ACIDS[1..20] (used
// times 10); their background frequencies are kProteinBackground.
static const signed char PTable[20][20] = {
    {4, -1, 0, 0, 0, -1, -2, -2, -1, -2, -2, -1, -1, -1, -1, 0, -1, -1, -1, -1},
    {-1, 3, 0, 0, -1, 0, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -1, -1},
    {0, 0, 2, 1, 0, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1, 0, -1, -1, 0, 0},
    {0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, 0},
    {0, -1, 0, 1, 2, 0, -1, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, -1, 0, -1},
    {-1, 0, -1, 0, 0, 3, 1, 0, 0, 0, 0, 0, -2, -1, -1, -1, -2, -2, -1, -1},
    {-2, -1, -1, 0, -1, 1, 3, 1, 0, 0, -1, -1, -2, -2, -2, -2, -2, -2, -2, -1},
    {-2, -1, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, -1, -1, -2, -1, -2, -1, -1, -1},
    {-1, -1, 0, 0, 0, 0, 0, 1, 3, 1, 0, 0, -1, -1, -2, -1, -1, -1, 0, -1},
    {-2, -1, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0, -1, -1, -2, -1, -1, -1, -1, -1},
    {-2, -1, -1, 0, -1, 0, -1, 0, 0, 1, 3, 0, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, 0, -1, 0, -1, 0, 0, 0, 0, 4, -1, 1, -1, -2, -2, -1, -1, -1},
    {-1, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -1, 5, 1, 0, -1, -1, -1, -1, -2},
    {-1, -2, -1, -1, -1, -1, -2, -1, -1, -1, -1, 1, 1, 3, 1, -1, -1, -1, 0, -1},
    {-1, -2, -1, -1, -1, -1, -2, -2, -2, -2, -1, -1, 0, 1, 3, 0, 0, 0, 0, -2},
    {0, -2, 0, -1, 0, -1, -2, -1, -1, -1, -1, -2, -1, -1, 0, 2, 1, 0, 0, -1},
    {-1, -2, -1, -1, 0, -2, -2, -2, -1, -1, -1, -2, -1, -1, 0, 1, 2, 1, 1, -1},
    {-1, -2, -1, -1, -1, -2, -2, -1, -1, -1, -1, -1, -1, -1, 0, 0, 1, 2, 1, -1},
    {-1, -1, 0, -1, 0, -1, -2, -1, 0, -1, -1, -1, -1, 0, 0, 0, 1, 1, 3, -1},
    {-1, -1, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -2, -1, -2, -1, -1, -1, -1, 4},
};

// Index (1..20) of the residue of code r of A in the table's letters.
static Int4 PIndex(Int4 r, a_type A)
{
    // Looks the letter up from position 1 of AMINO_ACIDS, so position 0 is never matched and a
    // found letter yields its 1-based table index, which callers lower by one to index PTable.
    const char *letters = AMINO_ACIDS;
    const char *p = strchr(letters + 1, toupper(AlphaLetter(r, A)));
    // A letter missing from AMINO_ACIDS fails here; so does the letter code 0, since strchr then
    // matches the string's terminator.
    assert(p != nullptr && *p != 0);
    return (Int4)(p - letters);
}

// ================================================================ construction and release

ssx_typ::ssx_typ(Int4 io, Int4 do_, Int4 ie, Int4 de, double pernats, cma_typ cma, char dmp,
                 ssx_typ *twin, bool counts_only)
    : twin(twin), dmp(dmp), dirty(true), CMA(nullptr), SMX(nullptr), NDL(nullptr), DMS(nullptr),
      AB(nullptr), nAB(0), N(0), nblks(0), BlkLen(nullptr), TotCols(0), TotalWt(0), LGM_size(0),
      pernats(pernats), Wt(nullptr), LGM(nullptr), WtCnts(nullptr), BgCnts(nullptr),
      VrtlCnts(nullptr), VrtlTotal(nullptr), TargetFreq(nullptr), BgFreq(nullptr), PseudoWt(11),
      SmpSMX(nullptr), unset(false)
{
    // init must come first: SeqWts reads TotCols, BlkLen and Wt, which init makes, and SeqWts
    // builds LGM, which the assertion checks before NDL is given it.
    init(pernats, cma);
    SeqWts();
    RecountCnts();
    assert(LGM != 0);
    // Only the counts are made, with no NDL; unset records that CalcSMX has not run, and CopyToSMX
    // runs it first while unset holds.
    if (counts_only) {
        unset = true;   // dirty stays set
        return;
    }
    // The indel model needs LGM and the weights; the per-column penalties come last, after
    // CalcSMX.
    NDL = new ndl_typ(LGM);
    NDL->init(io, do_, ie, de, pernats, cma, wt_factor);
    NDL->InitIndels(Wt);
    CalcSMX();
    NDL->IndelPenalty(nullptr, dmp, Wt);   // makes the per-column penalties
}

void ssx_typ::init(double pernats, cma_typ cma)
{
    CMA = cma;
    gss_typ &gss = SitesCMSA(cma)->gss;
    gss.leftflank = 500;
    gss.rightflank = 500;
    AB = AlphabetCMSA(cma);
    nAB = AB->n;
    N = NumSeqsCMSA(cma);
    dirty = true;
    // Only these three scales are accepted; a score of 1 nat becomes 1000, 693 or 1443 units.
    assert(pernats == 1000 || pernats == 693 || pernats == 1443);
    this->pernats = pernats;
    // Wt is read over 1..N, and BgCnts and BgFreq over 0..nAB; the extra slots leave room past the
    // last index.
    Wt = NewZ<char>((size_t)N + 2);
    BgCnts = NewZ<UInt4>((size_t)nAB + 2);
    BgFreq = NewZ<double>((size_t)nAB + 2);
    // Mode 'P' builds its score table from PTable times 10, with row and column 0 set to 0 for
    // code 0; every other mode takes its background from DMS.
    if (dmp == 'P') {
        assert(nAB == 20);
        Int4 **S = MatrixInt4(0, nAB, 0, nAB);
        for (Int4 a = 0; a <= nAB; a++)
            for (Int4 b = 0; b <= nAB; b++)
                S[a][b] = (a == 0 || b == 0) ? 0 : 10 * PTable[PIndex(a, AB) - 1][PIndex(b, AB) - 1];
        // BgFreq must be filled before TargetFreqs, which weighs each table score by BgFreq[i] *
        // BgFreq[j].
        for (Int4 r = 1; r <= nAB; r++) BgFreq[r] = kProteinBackground[PIndex(r, AB)];
        TargetFreq = TargetFreqs(S);
        ReleaseMatrixInt4(S, 0, 0);
    } else {
        DMS = new dms_typ(dmp, AB, wt_factor, pernats);
        for (Int4 r = 0; r <= nAB; r++) BgFreq[r] = DMS->MeanProb[r];
    }
    nblks = nBlksCMSA(cma);
    BlkLen = NewZ<Int4>((size_t)nblks + 2);
    // Blocks are indexed 1..nblks; SmpSMX entries stay null here and are made on first use in
    // SampledTrace.
    SMX = NewZ<smatrix_type *>((size_t)nblks + 3);
    SmpSMX = NewZ<smatrix_type *>((size_t)nblks + 3);
    WtCnts = NewZ<UInt4 **>((size_t)nblks + 2);
    VrtlCnts = NewZ<UInt4 **>((size_t)nblks + 2);
    VrtlTotal = NewZ<UInt4 *>((size_t)nblks + 2);
    TotCols = 0;
    const size_t w = (size_t)nAB + 1;
    for (Int4 b = 1; b <= nblks; b++) {
        const Int4 len = LengthCMSA(b, cma);
        BlkLen[b] = len;
        TotCols += len;
        SMX[b] = MkSMatrix(len, BgFreq, AB, 2.0);
        // Rows of a block lie in one block of memory; row 0 points at its start.
        WtCnts[b] = NewZ<UInt4 *>((size_t)len + 2);
        VrtlCnts[b] = NewZ<UInt4 *>((size_t)len + 2);
        // With len 3 and nAB 20, w is 21 and the block holds 4 * 21 = 84 counts, with row 2
        // starting at offset 42; codes 0..nAB each have a slot.
        UInt4 *wc = NewZ<UInt4>(((size_t)len + 1) * w);
        UInt4 *vc = NewZ<UInt4>(((size_t)len + 1) * w);
        for (Int4 j = 0; j <= len; j++) {
            WtCnts[b][j] = wc + (size_t)j * w;
            VrtlCnts[b][j] = vc + (size_t)j * w;
        }
        VrtlTotal[b] = NewZ<UInt4>((size_t)len + 2);
    }
    ColStart.assign((size_t)nblks + 2, 0);
    // ColStart[b] counts the columns before block b, so global column indices run from 0; with
    // BlkLen 4 and 3, ColStart is 0 and 4, and ColBlock maps columns 4..6 to block 2.
    for (Int4 b = 1, c = 0; b <= nblks; c += BlkLen[b], b++) ColStart[(size_t)b] = c;
    ColBlock.assign((size_t)TotCols, 0);
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++) ColBlock[(size_t)(ColStart[(size_t)b] + j - 1)] = b;
    ColState.clear();
    // ColState stays empty in mode 'P', where DMS is null.
    if (DMS != nullptr) ColState.resize((size_t)TotCols);
}

void ssx_typ::FreeCounts()
{
    for (Int4 b = 1; b <= nblks; b++) {
        // Each row array is released through row 0, the start of its shared block, before the row
        // pointers themselves.
        if (WtCnts != nullptr && WtCnts[b] != nullptr) FreeZ(WtCnts[b][0]);
        if (VrtlCnts != nullptr && VrtlCnts[b] != nullptr) FreeZ(VrtlCnts[b][0]);
        if (WtCnts != nullptr) FreeZ(WtCnts[b]);
        if (VrtlCnts != nullptr) FreeZ(VrtlCnts[b]);
        if (VrtlTotal != nullptr) FreeZ(VrtlTotal[b]);
        if (SMX != nullptr) NilSMatrix(SMX[b]);
        if (SmpSMX != nullptr) NilSMatrix(SmpSMX[b]);
    }
    ColState.clear();
    ColState.shrink_to_fit();
    FreeZ(WtCnts);
    FreeZ(VrtlCnts);
    FreeZ(VrtlTotal);
    FreeZ(SMX);
    FreeZ(SmpSMX);
    FreeZ(BlkLen);
    FreeZ(Wt);
    FreeZ(BgCnts);
    FreeZ(BgFreq);
    // TargetFreq is made only in mode 'P', hence the check.
    if (TargetFreq != nullptr) ReleaseMatrixDouble(TargetFreq, 1, 1);
    delete DMS;
    // With the pointers reset and nblks 0, init can rebuild everything, as Reinit does.
    WtCnts = VrtlCnts = nullptr;
    VrtlTotal = nullptr;
    SMX = SmpSMX = nullptr;
    BlkLen = nullptr;
    Wt = nullptr;
    BgCnts = nullptr;
    BgFreq = nullptr;
    TargetFreq = nullptr;
    DMS = nullptr;
    nblks = 0;
}

ssx_typ::~ssx_typ()
{
    // FreeCounts leaves NDL and LGM alone; only the destructor releases them.
    FreeCounts();
    delete NDL;
    delete LGM;
}

void ssx_typ::Reinit(double pernats, cma_typ cma)
{
    FreeCounts();
    init(pernats, cma);
    SeqWts();
    RecountCnts();
    // SeqWts deleted the old LGM and made a new one, so an existing NDL must be pointed at it.
    if (NDL != nullptr) NDL->SetLGM(LGM);   // the table was rebuilt
}

// ================================================================ sequence weights

void ssx_typ::SeqWts()
{
    // A twin shares its weights; the two must hold the same number of sequences.
    if (twin != nullptr) {
        assert(twin->N == this->N);
        TotalWt = twin->TotalWt;
        for (Int4 s = 1; s <= N; s++) Wt[s] = twin->Wt[s];
    } else {
        // Per column: the sequences holding each code and the number of
        // distinct codes (X and deletions not counted).
        st_type S = SitesCMSA(CMA);
        ss_type data = DataCMSA(CMA);
        const size_t w = (size_t)nAB + 1;
        // cnt is indexed by global column c from 1 to TotCols (c0 + j) times w, plus the code.
        std::vector<Int4> cnt(((size_t)TotCols + 1) * w, 0), distinct((size_t)TotCols + 1, 0);
        // Calls fn(c, r) for every counted residue r of s at global column c.
        auto each_residue = [&](Int4 s, auto fn) {
            Int4 c0 = 0;
            for (Int4 b = 1; b <= nblks; c0 += BlkLen[b], b++) {
                const Int4 st = MinStartSites(b, s, S);
                if (st == 0) continue;
                const unsigned char *res = data->seqs[s]->S + st - 1;
                for (Int4 j = 1; j <= BlkLen[b]; j++)
                    if (res[j] != 0) fn((size_t)(c0 + j), (size_t)res[j]);
            }
        };
        for (Int4 s = 1; s <= N; s++)
            each_residue(s, [&](size_t c, size_t r) {
                if (cnt[c * w + r]++ == 0) distinct[c]++;
            });
        std::vector<double> raw((size_t)N + 1, 0.0);
        double best = 0.0;
        for (Int4 s = 1; s <= N; s++) {
            double sum = 0.0;
            // Each residue adds 1 / (its code's count * distinct codes); in a column of A, A, A,
            // G, each A adds 1/6 and the G adds 1/2; the sum is averaged over all columns.
            each_residue(s, [&](size_t c, size_t r) { sum += 1.0 / ((double)cnt[c * w + r] * distinct[c]); });
            raw[s] = sum / TotCols;
            if (raw[s] > best) best = raw[s];
        }
        TotalWt = 0;
        for (Int4 s = 1; s <= N; s++) {
            // Without any counted residue (nothing aligned) every weight is the least.
            const double norm = best > 0.0 ? raw[s] / best : 0.0;
            // The highest raw weight becomes 100; a ratio of 0.123 gives ceil(12.3) = 13, and a
            // ratio that rounds up to 0 is raised to 1.
            Int4 tmp = (Int4)ceil(100.0 * norm);
            if (tmp == 0) tmp = 1;
            // Weights thus lie in 1..100, which fits a char.
            assert(tmp <= wt_factor && tmp >= 0);
            Wt[s] = (char)tmp;
            TotalWt += tmp;
        }
    }
    // Background counts: the whole true sequences, weighted.
    std::vector<Int4> counts((size_t)nAB + 3, 0);
    // Background counts cover each whole sequence, not only its aligned columns, each counted
    // residue times the sequence's weight.
    ss_type truedata = TrueDataCMSA(CMA);
    for (Int4 r = 0; r <= nAB; r++) BgCnts[r] = 0;
    for (Int4 s = 1; s <= N; s++) {
        CountsSeq(truedata->seqs[s], counts.data(), AB);
        for (Int4 r = 0; r <= nAB; r++) BgCnts[r] += (UInt4)Wt[s] * (UInt4)counts[r];
    }
    // LGM is rebuilt on every weighting, sized from nAB, TotalWt and N.
    LGM_size = 2 * (100 * nAB + TotalWt + N);
    delete LGM;
    LGM = new lgm_typ(4 * (UInt4)LGM_size, wt_factor);
}

// ================================================================ sequence membership

void ssx_typ::AddToAlign(Int4 sq, Int4 *pos)
{
    // sq must be absent; pos[1..nblks] gives the start of each block's site.
    assert(!SeqIsInCMSA(sq,CMA));
    st_type S = SitesCMSA(CMA);
    const UInt4 w = (UInt4)Wt[sq];
    for (Int4 blk = 1; blk <= nblks; blk++) {
        AddSiteCMSA(blk, sq, pos[blk], CMA);
        const Int4 st = MinStartSites(blk, sq, S);
        assert(st > 0);
        assert(st == pos[blk]);
        // Read after adding: a site past the end lengthens the working sequence.
        const unsigned char *res = DataCMSA(CMA)->seqs[sq]->S + st - 1;
        UInt4 **Cnts = WtCnts[blk];
        // Unlike SeqWts, code 0 is counted too, in slot 0 of the column.
        for (Int4 j = 1; j <= BlkLen[blk]; j++) Cnts[j][res[j]] += w;
    }
    // dirty makes the next refresh recompute the matrices from the changed counts.
    dirty = true;
    NDL->AddIndels(sq, Wt[sq]);
}

// Takes sq out of the transitions, the counts and the alignment; starts
// (when not null) receives the former block starts.
void ssx_typ::Vacate(Int4 sq, Int4 *starts)
{
    assert(SeqIsInCMSA(sq,CMA));
    // The transitions are removed first, while sq's sites are still in the alignment;
    // VacateSitesCMSA comes only at the end.
    NDL->RmIndels(sq, Wt[sq]);
    st_type S = SitesCMSA(CMA);
    ss_type data = DataCMSA(CMA);
    const UInt4 w = (UInt4)Wt[sq];
    for (Int4 blk = 1; blk <= nblks; blk++) {
        const Int4 st = MinStartSites(blk, sq, S);
        if (starts != nullptr) starts[blk] = st;
        // A block without a site (start 0) leaves its counts unchanged and reports 0 in starts.
        if (st == 0) continue;
        const unsigned char *res = data->seqs[sq]->S + st - 1;
        UInt4 **Cnts = WtCnts[blk];
        for (Int4 j = 1; j <= BlkLen[blk]; j++) {
            const Int4 r = res[j];
            Cnts[j][r] -= w;
            if (Cnts[j][r] >= UNDERFLOW_TRIGGER) {   // wrapped below zero
                fprintf(stderr, "Wt[%d]=%d; Cnts[%d][%c]=%u\n", sq, Wt[sq], j,
                        AlphaLetter(r, AB), Cnts[j][r]);
                PutAlignedSeqsCMSA(stderr, CMA);
                assert(Cnts[j][r] < UNDERFLOW_TRIGGER);
            }
        }
    }
    VacateSitesCMSA(sq, CMA);
    dirty = true;
}

Int4 *ssx_typ::RemoveFromAlign(Int4 sq)
{
    // The caller owns the returned starts, read over 1..nblks.
    Int4 *starts = NewZ<Int4>((size_t)nblks + 5);
    Vacate(sq, starts);
    return starts;
}

void ssx_typ::RmFromAlign(Int4 sq) { Vacate(sq, nullptr); }

Int4 **ssx_typ::RemoveSeqsFromAlign(Int4 *list)
{
    // list[0] holds the count and list[1..] the members, ending at a 0; starts[k] receives member
    // k's former block starts, and the slots after the last member stay null.
    const Int4 slots = list[0] + 5;
    Int4 **starts = NewZ<Int4 *>((size_t)slots);
    for (Int4 k = 1; list[k] != 0; k++) {
        assert(k < slots);   // more members than list[0] counts
        starts[k] = RemoveFromAlign(list[k]);
    }
    return starts;
}

void ssx_typ::RmSeqsFromAlign(Int4 *list)
{
    // Same list form as RemoveSeqsFromAlign, but no starts are kept.
    for (Int4 k = 1; list[k] != 0; k++) RmFromAlign(list[k]);
}
