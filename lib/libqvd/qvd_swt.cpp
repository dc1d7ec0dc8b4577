// qvd_swt.cpp - the report's sequence weights, count and frequency tables.
//   Tables
//   Weights per analysis
//   Motif background
//   Merged integer weights
//   Weighted numbers of sequences and the verbose table
#include <cctype>
#include <cmath>
#include <cstring>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_repset.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/sma_put.h"
#include "lib/libqvd/qvd_typ.h"
#include "libzel/afnio.h"
#include "libzel/statistics.h"
#include "scoring/align_smx.h"
#include "scoring/pairaln.h"

//======================== Tables ========================
namespace {

// New table of rows 1..L (L + 3 slots), each nA + 3 zeroed doubles.
double **NewTable(Int4 L, Int4 nA)
{
    // Only rows 1..L are allocated. Rows 0, L + 1 and L + 2 stay null, and the caller owns every
    // row.
    double **t = NewZ<double *>((size_t)L + 3);
    for (Int4 i = 1; i <= L; i++) t[i] = NewZ<double>((size_t)nA + 3);
    return t;
}

// New array of L + 3 pointers, each of rows 1..L pointing at v.
double **SameVector(Int4 L, double *v)
{
    // All rows share the one vector, so only the outer array may be freed. Free and FreeSlotTables
    // never free these rows.
    double **t = NewZ<double *>((size_t)L + 3);
    for (Int4 i = 1; i <= L; i++) t[i] = v;
    return t;
}

}  // namespace

// Slot a's tables as views of its weight object's rows (the rows stay the
// weight object's).
void qvd_typ::BuildViews(Int4 a)
{
    swt_typ *w = SWT[a];
    const Int4 L = w->GetLength();
    ObsCnts[a] = NewZ<double *>((size_t)L + 3);
    ResFreqs[a] = NewZ<double *>((size_t)L + 3);
    for (Int4 i = 1; i <= L; i++) {
        ObsCnts[a][i] = w->WtCnts(i);
        ResFreqs[a][i] = w->WtFreqs(i);
    }
    // The slot does not own these rows, so FreeSlotTables frees only the two pointer arrays and
    // leaves the rows to the weight object.
    TableOwned[a] = 0;
}

//======================== Weights per analysis ========================

void qvd_typ::GetSWT(hsw_typ *weights)
{
    cma_typ q = CMA[1];
    {
        // The query alignment is written to a temporary file as SMA and read back into MA. The
        // temporary file's scope ends before MA is checked.
        TmpFile tmp("GetSWT");
        PutAsSMACMSA(tmp.fp, q);
        tmp.Rewind();
        MA = ReadSMA(tmp.fp);
    }
    if (MA == nullptr) print_error("SMA read error: check input cma file for syntax errors (e.g., defline)");
    ss_type data = TrueDataCMSA(q);
    if (Number > 2 && CreateFiles && Verbose)
        for (Int4 i = 1; i <= NumSeqAln; i++)
            fprintf(stderr, "len(%d) = %d (%d)\n", i + 2, LengthCMSA(1, SeqAln[i]), data->seqs[i]->n);
    const Int4 N = NumSeqsCMSA(q);
    // The SMA copy must hold exactly the alignment's sequences, because Kingdom and Phylum are
    // indexed 1..N.
    assert(N == MA->N);
    Kingdom = NewZ<char>((size_t)N + 2);
    Phylum = NewZ<char *>((size_t)N + 2);
    for (Int4 i = 1; i <= N; i++) {
        Kingdom[i] = (char)toupper((unsigned char)data->seqs[i]->kingdom);
        // Phylum keeps pointers into the sequences rather than copies, so Free releases only the
        // array.
        Phylum[i] = data->seqs[i]->phylum;
    }
    if (CreateFiles && Verbose) {
        // Only printed, and quadratic in the length: computed only for the listing.
        fprintf(stderr, "seq  score\n");
        for (Int4 i = 1; i <= N; i++) fprintf(stderr, "%3d: %d\n", i, PairAlignScore(11, 1, CsqE, data->seqs[i], AB));
    }

    // The array has NumberMCMA + 3 entries because Free walks indices 0..NumberMCMA + 2. Slot 0 is
    // filled only by GetMergedIntegerSWT.
    SWT = NewZ<swt_typ *>((size_t)NumberMCMA + 3);
    const Int4 L = LengthCMSA(1, q), nA = AB->n;
    for (Int4 a = 0; a <= NumberMCMA; a++) {
        if (a == 0) {
            assert(NumAnalysis >= 2 && "Not implemented for NumAnalysis == 1!");
            ObsCnts[0] = NewTable(L, nA);
            for (Int4 c = 1; c <= L; c++)
                for (Int4 j = 1; j <= N; j++) ObsCnts[0][c][ResidueCMSA(1, j, c, q)] += 1.0;
            TableOwned[0] = 1;
            // Every row of slot 0's background points at the main set's one frequency vector.
            BackFreqs[0] = SameVector(L, data->freq);
            ResFreqs[0] = nullptr;
            ColorIndex[0] = 0;
            ShowHist[0] = ShowStats[0] = 0;
            ColFract[0] = nullptr;
            SlotNumSeq[0] = 0;
            SlotFreqs[0] = nullptr;
            continue;
        }
        cma_typ m = MCMA[a];
        // MCMA[1] becomes CMA[2] and CMA_ARRAY[2]. A later MCMA[a] becomes CMA[a + 1] and
        // CMA_ARRAY[NumSeqAln + a + 1]. For example, with a = 2 and NumSeqAln = 3, it becomes
        // CMA[3] and CMA_ARRAY[6].
        if (a == 1) CMA_ARRAY[2] = CMA[2] = m;
        else CMA_ARRAY[NumSeqAln + a + 1] = CMA[a + 1] = m;
        // Weights come from the caller's weight set if one is given. Otherwise they are built
        // here, and each alignment after the first is given the consensus of the one before it. A
        // block too short to weight gets no weight object.
        if (weights != nullptr) {
            SWT[a] = new swt_typ(weights[a]);
            assert(SWT[a]->RtnHSW_CMA() == MCMA[a] && "swt[anal]->RtnHSW_CMA() == MCMA[anal]");
        } else if (swt_typ::CanWeight(m)) {
            if (a == 1) SWT[a] = new swt_typ(CMA_ARRAY[1], m, UseOrthologs);
            else {
                e_type cons = MkConsensusSeqCMSA(MCMA[a - 1]);
                SWT[a] = new swt_typ(CMA_ARRAY[1], m, UseOrthologs, cons);
                NilSeq(cons);
            }
        } else {
            // Henikoff weights need more than 10 columns.
            fprintf(stderr, "%s: block of %d columns too short to weight; sequences left unweighted.\n",
                    NameCMSA(m), LengthCMSA(1, m));
        }
        if (SWT[a] != nullptr && !CreateFiles) SWT[a]->SetVerbose(0);
        // Unweighted counts are built into tables that the slot owns. Weighted counts stay views
        // into the weight object.
        if (DontWeight || SWT[a] == nullptr) {
            ResFreqs[a] = ColResFreqsDblCntsSubCMSA(1, (char *)nullptr, &ObsCnts[a], m);
            TableOwned[a] = 1;
        } else {
            if (SWT[a]->NeedsWts()) SWT[a]->HenikoffWeights();
            BuildViews(a);
        }
        if (Verbose) PutWeightedCounts(CsqE, ResFreqs[a], AB);
        BackFreqs[a] = SameVector(L, TrueDataCMSA(m)->freq);
        // The motif tables are built only after the last alignment's tables exist, because
        // GetSwtBG reads MCMA[NumberMCMA].
        if (BG_CMA != nullptr && a == NumberMCMA) GetSwtBG(a);
    }
    // The merged integer weights apply only when ModeLPR is a digit and there are exactly two
    // alignments. They replace the tables of slots 1 and 2.
    if (ModeLPR >= '0' && ModeLPR <= '9' && NumberMCMA == 2) GetMergedIntegerSWT(CMA_ARRAY[1], MCMA[1], MCMA[2]);
    assert(NumAnalysis >= 2 && "This option not yet implemented");
    for (Int4 j = 1; j <= NumberMCMA; j++) {
        // WtNumSeq is shifted by one: entry j + 1 belongs to MCMA[j], matching the slot numbering
        // in CreateRTF.
        if (ObsCnts[j] != nullptr) WtNumSeq[j + 1] = WtNumSq(&MeanWtNumSeq[j + 1], ObsCnts[j], L);
        else {
            WtNumSeq[j + 1] = nullptr;
            MeanWtNumSeq[j + 1] = 0.0;
        }
    }
    // The motif slot's weighted sizes come from the expected counts built in GetSwtBG.
    if (BG_CMA != nullptr)
        WtNumSeq[NumberMCMA + 2] = WtNumSq(&MeanWtNumSeq[NumberMCMA + 2], MotifExp, L);
}

//======================== Motif background ========================

void qvd_typ::GetSwtBG(Int4 anal)
{
    assert(BG_CMA && anal == NumberMCMA && "BG_CMA && anal == NumberMCMA");
    if (CreateFiles) fprintf(stderr, "Using input background frequency cma file\n");
    const Int4 L = LengthCMSA(1, CMA[1]), T = TotalLenCMSA(BG_CMA), B = nBlksCMSA(BG_CMA);
    const Int4 nA = AB->n;
    Int4 score = 0;
    // start[b] is the query position where the aligner places motif block b.
    Int4 *start = AlignSeqToBlksCMSA(stderr, &score, keyE, BG_CMA);
    // The motif must lie on the query: every block placed inside it.
    bool fits = score != NO_PLACEMENT_SMX && T <= L;
    for (Int4 b = 1; fits && b <= B; b++)
        fits = start[b] > 0 && start[b] + LengthCMSA(b, BG_CMA) - 1 <= L;
    if (!fits) {
        FreeZ(start);
        fprintf(stderr, "motif alignment of %d columns in %d blocks does not fit the query of %d columns\n", T, B, L);
        print_error("Background frequency cma file input error");
    }
    // The score is turned into a probability through the motif's nats scale. The binomial factor
    // counts the placements of B blocks in the query's spare columns. For example, L = 100, T = 30
    // and B = 2 give C(72, 2) = 2556. The result is only printed.
    double p = 1.0 / exp(score / BG_CMA->sites->gss.PerNats());
    if (L - T >= 1) p *= BinomCoeff(L + B - T, B);
    fprintf(stderr, "Adjusted probability = %.3g\n", p);

    // Releasing any earlier motif tables first lets a second call reallocate them without leaking.
    FreeMotif();
    MotifFreq = NewZ<double *>((size_t)L + 3);
    MotifCnt = NewZ<double *>((size_t)L + 3);
    MotifExp = NewTable(L, nA);
    MotifMark = NewZ<double>((size_t)L + 3);
    // For example, a motif of 20 columns on a 100-column query highlights a fraction of 0.04.
    FractHighlightBG = 0.2 * (double)T / (double)L;
    fprintf(stderr, "FractHighlightBG = %f\n", FractHighlightBG);
    double *setfreq = TrueDataCMSA(MCMA[anal])->freq;
    const double nbg = NumSeqsCMSA(BG_CMA);
    // Every column starts with the last alignment's frequencies. Its expected counts start at the
    // motif's sequence count times those frequencies.
    for (Int4 i = 1; i <= L; i++) {
        MotifFreq[i] = setfreq;
        for (Int4 r = 0; r <= nA + 1; r++) MotifExp[i][r] = nbg * setfreq[r];
    }
    MotifBlocks = B;
    MotifBlkFreq = NewZ<double **>((size_t)B + 2);
    MotifBlkCnt = NewZ<double **>((size_t)B + 2);
    for (Int4 b = 1; b <= B; b++) {
        const Int4 sb = start[b], len = LengthCMSA(b, BG_CMA);
        // MotifStart is the first block's start. MotifEnd is left at the end of the last block.
        if (b == 1) MotifStart = sb;
        MotifEnd = sb + len - 1;
        double **freq = MotifBlkFreq[b] = ColResFreqsDblCntsCMSA(b, &MotifBlkCnt[b], BG_CMA);
        double **cnt = MotifBlkCnt[b];
        for (Int4 k = 1; k <= len; k++) {
            const Int4 pos = sb + k - 1, r = keyE->S[pos];
            // A motif column without a frequency row keeps the set's frequencies, but its counts
            // are still taken from the motif.
            if (freq[k] != nullptr) {
                if (CreateFiles)
                    fprintf(stderr, "%c%d (%.3f->%.3f)\n", AlphaLetter(r, AB), pos, MotifFreq[pos][r], freq[k][r]);
                MotifFreq[pos] = freq[k];
            }
            // MotifCnt and MotifFreq rows point into the per-block tables, so FreeMotif frees only
            // their pointer arrays. MotifExp rows are copies.
            MotifCnt[pos] = cnt[k];
            for (Int4 c = 0; c <= nA + 1; c++) MotifExp[pos][c] = cnt[k][c];
            MotifMark[pos] = 1.0;
        }
        fprintf(stderr, "\n");
    }
    FreeZ(start);
    fprintf(stderr, "Background frequency cma file is okay\n");
}

// Releases the motif arrays (the per-block tables with their rows).
void qvd_typ::FreeMotif()
{
    // The length comes from CMA[1] and the block lengths from BG_CMA, so both must still exist
    // when this runs. With no query, L is 0 and no MotifExp rows are walked.
    const Int4 L = CMA != nullptr && CMA[1] != nullptr ? LengthCMSA(1, CMA[1]) : 0;
    if (MotifExp != nullptr)
        for (Int4 i = 1; i <= L; i++) FreeZ(MotifExp[i]);
    FreeZ(MotifExp);
    FreeZ(MotifFreq);
    FreeZ(MotifCnt);
    FreeZ(MotifMark);
    // Each per-block table owns rows 0..len + 2, and every one of them is freed.
    for (Int4 b = 1; b <= MotifBlocks; b++) {
        const Int4 len = LengthCMSA(b, BG_CMA);
        for (Int4 k = 0; k <= len + 2; k++) {
            if (MotifBlkFreq != nullptr && MotifBlkFreq[b] != nullptr) FreeZ(MotifBlkFreq[b][k]);
            if (MotifBlkCnt != nullptr && MotifBlkCnt[b] != nullptr) FreeZ(MotifBlkCnt[b][k]);
        }
        if (MotifBlkFreq != nullptr) FreeZ(MotifBlkFreq[b]);
        if (MotifBlkCnt != nullptr) FreeZ(MotifBlkCnt[b]);
    }
    FreeZ(MotifBlkFreq);
    FreeZ(MotifBlkCnt);
    // Clearing everything makes a second call do nothing and lets GetSwtBG start fresh.
    MotifExp = MotifFreq = MotifCnt = nullptr;
    MotifMark = nullptr;
    MotifBlkFreq = MotifBlkCnt = nullptr;
    MotifBlocks = 0;
}

//======================== Merged integer weights ========================

void qvd_typ::GetMergedIntegerSWT(cma_typ seqs, cma_typ fg, cma_typ bg)
{
    assert(fg && bg && "fg_cma && bg_cma");
    {
        // Entry 0 is unused, because the alignment lists here are 1-based.
        cma_typ two[3] = {nullptr, fg, bg};
        TmpFile tmp("GetMergedIntegerSWT");
        PutMergedCMSA(tmp.fp, 2, two);
        tmp.Rewind();
        MergedCMA = ReadOneCMSA(tmp.fp, AB);
    }
    assert(MergedCMA != nullptr);
    if (!swt_typ::CanWeight(MergedCMA))
        print_error("GetMergedIntegerSWT( ) input error: a block of 10 or fewer columns cannot be weighted");
    // The merged weight object goes into slot 0, and Free releases it with the others.
    SWT[0] = new swt_typ(seqs, MergedCMA, UseOrthologs);
    MergedWts = SWT[0]->IntegerWts(&MergedColWts);
    const Int4 N = NumSeqsCMSA(fg), M = NumSeqsCMSA(bg);
    // The merged alignment lists fg's N sequences first and bg's M after them. The split at N
    // below relies on this order.
    if (N + M != NumSeqsCMSA(MergedCMA)) {
        fprintf(stderr, "N=%d; M=%d; N+M=%d\n", N, M, N + M);
        print_error("this should not happen");
    }
    const Int4 L = LengthCMSA(1, MergedCMA), nA = AB->n;
    // Slots 1 and 2 get tables of their own, refilled from the integer weights.
    double wsum[3] = {0.0, 0.0, 0.0};
    for (Int4 side = 1; side <= 2; side++) {
        // The old views or owned rows are released before the new owned tables are built.
        FreeSlotTables(side);
        ObsCnts[side] = NewTable(L, nA);
        ResFreqs[side] = NewTable(L, nA);
        TableOwned[side] = 1;
    }
    for (Int4 i = 1; i <= N + M; i++) {
        const Int4 side = i <= N ? 1 : 2;
        wsum[side] += MergedWts[i];
        const unsigned char *res = SiteSeqPtrCMSA(1, i, MergedCMA);
        // The 0.01 factor scales the integer column weights back down. For example, a weight of
        // 250 adds 2.5 to the count.
        for (Int4 c = 1; c <= L; c++) ObsCnts[side][c][res[c]] += 0.01 * (double)MergedColWts[c][i];
    }
    for (Int4 side = 1; side <= 2; side++)
        for (Int4 c = 1; c <= L; c++)
            for (Int4 r = 0; r <= nA; r++)
                ResFreqs[side][c][r] = (ObsCnts[side][c][r] + 1e-13) / (0.01 * wsum[side] + 1e-13 * nA);
}

//======================== Weighted numbers of sequences and the verbose table ========================

double *qvd_typ::WtNumSq(double *mean, double **counts, Int4 length)
{
    // Each entry is a column's count summed over codes 0..AB->n, and the caller owns the array.
    // The mean is taken over columns, and a length of 0 gives a mean of 0.
    double *wt = NewZ<double>((size_t)length + 2);
    double total = 0.0;
    for (Int4 i = 1; i <= length; i++) {
        double s = 0.0;
        for (Int4 r = 0; r <= AB->n; r++) s += counts[i][r];
        wt[i] = s;
        total += s;
    }
    *mean = length > 0 ? total / (double)length : 0.0;
    return wt;
}

void qvd_typ::PutWeightedCounts(e_type cons, double **freqs, a_type A)
{
    const Int4 len = cons->n;
    fprintf(stderr, "\nWeighted counts for PSI-BLAST\n");
    for (Int4 i = 1; i <= len; i++) {
        // A header row is printed before columns 1, 51, 101 and so on, except at the last column.
        if (i % 50 == 1 && i < len) {
            fprintf(stderr, "\npos: ");
            for (Int4 r = 0; r <= A->n; r++) fprintf(stderr, "  %c ", AlphaLetter(r, A));
            fprintf(stderr, "\n");
        }
        if (freqs != nullptr && freqs[i] != nullptr) {
            fprintf(stderr, "%3d:", i);
            for (Int4 r = 0; r <= A->n; r++) {
                const double v = freqs[i][r];
                // Frequencies are shown as rounded percentages, so 0.237 prints as 24. An exact
                // zero prints as ".".
                if (v != 0.0) fprintf(stderr, " %3d", (Int4)floor(100.0 * v + 0.5));
                else fprintf(stderr, "   .");
            }
            fprintf(stderr, "\n");
        } else fprintf(stderr, "%3d: (nil)\n", i);
    }
    fprintf(stderr, "\n");
}
