// qvd_rtf.cpp - the statistic objects of every analysis slot and the
// bookkeeping that picks each row group's colour and rows.
#include <cstring>

#include "lib/libqvd/qvd_typ.h"

// Fraction of MCMA[j]'s sequences with a residue in each column [1..L]: the
// weight object's, or counted here for a block too short to weight.
double *qvd_typ::ColumnFractions(Int4 j)
{
    cma_typ m = MCMA[j];
    const Int4 L = LengthCMSA(1, m), N = NumSeqsCMSA(m);
    // The array is zeroed and has L + 2 entries, so only indices 1..L are filled and the others
    // stay 0. The caller owns it: CreateRTF stores it in ColFract, and Free releases it there.
    double *f = NewZ<double>((size_t)L + 2);
    if (SWT[j] != nullptr) {
        // The weights are computed on first use, before any column fraction is read from the
        // weight object.
        if (SWT[j]->NeedsWts()) SWT[j]->HenikoffWeights();
        for (Int4 i = 1; i <= L; i++) f[i] = SWT[j]->FractSeqsCol(i);
        return f;
    }
    for (Int4 i = 1; i <= L; i++) {
        Int4 k = 0;
        for (Int4 n = 1; n <= N; n++) {
            const Int4 r = ResidueCMSA(1, n, i, m);
            // Only residue codes 1..AB->n count as a residue here. Any other code, including 0, is
            // not counted.
            if (r >= 1 && r <= AB->n) k++;
        }
        // For example, 7 residues among 10 sequences gives 0.7. An alignment with no sequences
        // gives 0 instead of dividing by zero.
        f[i] = N > 0 ? (double)k / (double)N : 0.0;
    }
    return f;
}

void qvd_typ::CreateRTF()
{
    assert(NumAnalysis >= 2 && "This option not yet implemented");
    const Int4 L = LengthCMSA(1, CMA[1]);
    // Every statistic object built below gets this negated cutoff.
    const double cut = -cbp_cut;
    // The pair of slot s: without query, then with keyE.
    auto binomial = [&](Int4 s, double **fg, double **bg, double fract, Int4 patcol, char mode) {
        // The two objects of a slot differ only in the query argument: SRTF gets none and QRTF
        // gets keyE.
        SRTF[s] = new rtf_typ(FontSize, L, fg, bg, MinBars, fract, cut, MinConserved, nullptr, AB, patcol, mode);
        QRTF[s] = new rtf_typ(FontSize, L, fg, bg, MinBars, fract, cut, MinConserved, keyE, AB, patcol, mode);
    };
    auto finish = [&](Int4 s) {
        SRTF[s]->ExpPttrns = ExpPttrns;
        QRTF[s]->ExpPttrns = ExpPttrns;
        // Each slot built here points at its own statistics.
        StatIndex[s] = s;
    };
    // Row bookkeeping of slot j + 1, which shows MCMA[j].
    auto rows_of = [&](Int4 j) {
        const Int4 s = j + 1;
        // Slot j + 1 shows MCMA[j], the same shift GetSWT uses for WtNumSeq.
        ShowHist[s] = ShowStats[s] = 1;
        ColFract[s] = ColumnFractions(j);
        SlotNumSeq[s] = NumSeqsCMSA(MCMA[j]);
        SlotFreqs[s] = ResFreqs[j];
    };

    // Slot 0 compares the unweighted counts of the main alignment with its own residue
    // frequencies. It uses FractHighlight0 and no pattern column.
    binomial(0, ObsCnts[0], BackFreqs[0], FractHighlight0, 0, SetsMode);
    finish(0);
    ColorIndex[0] = 0;
    if (Verbose) fprintf(stderr, "Computing sequence constraints.\n");
    // A pattern column is passed only when exactly one pattern was given; otherwise 0 is passed.
    const Int4 patcol = NumPatterns == 1 ? PatternCol[1] : 0;
    // Colours 0 and 1 belong to slots 0 and 1, so the first further row group gets colour 2.
    char color = 2;
    for (Int4 j = 1; j <= NumberMCMA; j++) {
        // Slot 1 is built once, on the first pass. It sets the main set's counts against the last
        // alignment's frequencies by default, or against MCMA[1]'s under "-U". It shows a
        // histogram but no statistics.
        if (j == 1) {
            double **bg = MainSetBG ? ResFreqs[NumberMCMA] : ResFreqs[1];
            binomial(1, ObsCnts[0], bg, FractHighlight, patcol, SetsMode);
            finish(1);
            ColorIndex[1] = 1;
            ShowHist[1] = 1;
            ShowStats[1] = 0;
        }
        const Int4 s = j + 1;
        if (j < NumberMCMA) {
            switch (ModeLPR) {
            // Each alignment but the last is tested against the next alignment's frequencies as
            // background.
            case 'B': binomial(s, ObsCnts[j], ResFreqs[j + 1], FractHighlight, patcol, SetsMode); break;
            case 'P':
                Alpha = AlphaBPPS[j];
                A0 = A0BPPS[j];
                B0 = B0BPPS[j];
                // These object-wide fields are overwritten for each alignment. Later slots,
                // including the motif slot that reads SetsMode, see the last alignment's values.
                SetsMode = SetsBPPS[j];
                if (Verbose)
                    fprintf(stderr, "%d: Alpha=%.4f; a0=%d; b0=%d; sets_mode=%c\n", j, Alpha, A0, B0, SetsMode);
                SRTF[s] = new rtf_typ(FontSize, L, ObsCnts[j], ResFreqs[j + 1], MinBars, FractHighlight, cut,
                                      MinConserved, Alpha, nullptr, AB, patcol, SetsMode, ObsCnts[j + 1], ResFreqs[j],
                                      ModeLPR, A0, B0);
                QRTF[s] = new rtf_typ(FontSize, L, ObsCnts[j], ResFreqs[j + 1], MinBars, FractHighlight, cut,
                                      MinConserved, Alpha, keyE, AB, patcol, SetsMode, ObsCnts[j + 1], ResFreqs[j],
                                      ModeLPR, A0, B0);
                break;
            case 'U':
                assert(cmc_res_vals && cmc_res_vals[j] && "cmc_res_vals && cmc_res_vals[anal]");
                SRTF[s] = new rtf_typ(FontSize, L, ObsCnts[j], ResFreqs[j + 1], MinBars, FractHighlight, cut,
                                      MinConserved, nullptr, AB, patcol, SetsMode, ObsCnts[j + 1], ResFreqs[j],
                                      cmc_res_vals[j]);
                QRTF[s] = new rtf_typ(FontSize, L, ObsCnts[j], ResFreqs[j + 1], MinBars, FractHighlight, cut,
                                      MinConserved, keyE, AB, patcol, SetsMode, ObsCnts[j + 1], ResFreqs[j],
                                      cmc_res_vals[j]);
                break;
            // print_error is reached for any ModeLPR other than 'B', 'P' or 'U'.
            default: print_error("ModeLPR invalid");
            }
            finish(s);
            // An alignment named "BackGround" gets colour 0 and uses up no colour. For example, if
            // MCMA[1] has that name, MCMA[2] still gets colour 2.
            ColorIndex[s] = strcmp(NameCMSA(MCMA[j]), "BackGround") == 0 ? 0 : color++;
            rows_of(j);
        } else {
            // The last alignment is tested against the motif frequencies only when a motif was
            // loaded with "-M=". Otherwise it is tested against its own frequencies. It uses the
            // root sets mode.
            double **bg = (BG_CMA != nullptr && UseBGCMA) ? MotifFreq : BackFreqs[j];
            binomial(s, ObsCnts[j], bg, FractHighlight, patcol, SetsRootMode);
            finish(s);
            ColorIndex[s] = color++;
            rows_of(j);
            if (BG_CMA != nullptr) {
                // The motif slot sits one past the last alignment's slot. It compares the motif's
                // expected counts with the last alignment's frequencies.
                const Int4 m = NumberMCMA + 2;
                binomial(m, MotifExp, BackFreqs[j], FractHighlightBG, patcol, SetsMode);
                finish(m);
                ColorIndex[m] = 0;
                ShowHist[m] = ShowStats[m] = 1;
                // ColFract marks the motif columns with 1.0 and leaves every other column at 0.
                ColFract[m] = NewZ<double>((size_t)L + 2);
                for (Int4 i = 1; i <= L; i++) ColFract[m][i] = MotifMark[i];
                SlotNumSeq[m] = NumSeqsCMSA(BG_CMA);
                SlotFreqs[m] = MotifCnt;
            }
        }
    }
}
