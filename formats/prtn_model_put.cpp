// prtn_model_put.cpp - partition-model sequence reports.
//
// Sections:
//   alignments and scores
//   framed displays
//   other reports
//   framed motif displays for plots
#include "formats/prtn_model_put.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "libzel/seq_put.h"
#include "scoring/align_smx_put.h"
#include "scoring/smx_sample.h"

namespace {

using FreeZPtr = std::unique_ptr<void, void (*)(void *)>;

// Blocks of the repeated chain.
inline Int4 Repeated(ptm_typ M)
{
    // The length of the smx and psmx arrays: one matrix per block for each copy of the chain. For
    // example, 3 blocks and 2 repeats give smx[1..6].
    return M->nmod * M->repeats;
}

// These lines open and close the framed display of PutPrtnModelAlnMode. The rule separates the
// sequence information from the alignment.
const char kFrame[] = "\n===================================================\n";
const char kRule[] = "\n---------------------------------------------------\n";

}  // namespace

//============================ alignments and scores ============================
char *GapAlnPrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    // A model without blocks has no matrices, so it yields no operation string. The scan covers
    // every repeated copy of the chain. M->gapscore is always null, as the header states.
    if (M->nmod == 0) return nullptr;
    return GapAlnSMatrix(open, extend, E->n, E->S, Repeated(M), M->smx, M->gapscore);
}

// Passes nmod as the block count, so only smx[1..nmod] are used: a single copy of the chain.
char *GapAlnOnePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return nullptr;
    return GapAlnSMatrix(open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore);
}

// Samples an operation string over all copies of the chain, where GapAlnPrtnModel gives the best
// one.
char *SampleOperationPrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return nullptr;
    return SampleOperationSMatrix(open, extend, E->n, E->S, Repeated(M), M->smx, M->gapscore);
}

char *SampleOperationOnePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return nullptr;
    return SampleOperationSMatrix(open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore);
}

// Scores one copy of the chain. The final FALSE selects the non-local score, where
// LocalAlnScorePrtnModel passes TRUE.
Int4 AlnScorePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    return GapScoreSMatrix(open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore, FALSE);
}

Int4 LocalAlnScorePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    return GapScoreSMatrix(open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore, TRUE);
}

// AlnPutSMatrix writes the alignment over all copies to fp and returns its score. A model without
// blocks writes nothing and returns 0.
Int4 AlnPutPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    return AlnPutSMatrix(fp, open, extend, E->n, E->S, Repeated(M), M->smx, M->gapscore);
}

Int4 PutAlnScorePrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    const Int4 score = AlnPutPrtnModel(fp, open, extend, E, M);
    fprintf(fp, "\n\tscore = %d\n\n", score);
    return score;
}

// Like PutAlnScorePrtnModel, but the alignment is sampled. E's offset is passed so the printed
// positions follow E's offset.
Int4 SampleAlnPutPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    const Int4 score = SampleAlnPutSMatrix(fp, open, extend, E->n, E->S,
                                           static_cast<Int4>(E->offset), Repeated(M), M->smx,
                                           M->gapscore);
    fprintf(fp, "\n\tscore = %d\n\n", score);
    return score;
}

// Writes the consensus alignment of one chain copy, then the score line.
Int4 PutConsensusPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    if (M->nmod == 0) return 0;
    const Int4 score =
        PutConsensusAlnSMatrix(fp, open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore);
    fprintf(fp, "\n\tscore = %d\n\n", score);
    return score;
}

// start is a 1-based residue of E. The call shows the n - start + 1 residues from there, numbered
// from offset + start - 1. For example, with start 5 and n 100, 96 residues from E->S + 4 are
// shown. A model without blocks prints nothing but still returns TRUE.
BooLean PutOperationPrtnModel(FILE *fp, const char *operation, Int4 start, e_type E,
                              ptm_typ M)
{
    if (M->nmod == 0) return TRUE;
    fputc('\n', fp);
    PutSeqDefline(fp, E);
    PutOperationStrSMatrix(fp, operation, start + static_cast<Int4>(E->offset) - 1,
                           E->n - start + 1, E->S + start - 1, Repeated(M), M->smx);
    fputs("\n\n\n", fp);
    return TRUE;
}

//============================ framed displays ============================
Int4 PutPrtnModelAlnMode(Int4 open, Int4 extend, char mode, e_type E, ptm_typ M)
{
    // Masking is done before the block check, so it also happens for a model without blocks.
    SEGMaskPrtnModel(E, M);   // only the masked view changes; the display uses residues
    if (M->nmod == 0) return 0;
    const Int4 offset = static_cast<Int4>(E->offset);
    // Mode 'C' returns the bare display, without the frame and the sequence information around it.
    if (mode == 'C')
        return AlnPutModeSMatrix(stdout, open, extend, E->n, E->S, M->nmod, M->smx, M->gapscore,
                                 offset, 'C');
    fputs(kFrame, stdout);
    PutSeqInfoTagged(stdout, E);
    fputs(kRule, stdout);
    const Int4 score = AlnPutModeSMatrix(stdout, open, extend, E->n, E->S, M->nmod, M->smx,
                                         M->gapscore, offset, mode);
    fputc('\n', stdout);
    PutSeqInfoTagged(stdout, E);
    fputs(kFrame, stdout);
    return score;
}

// The same framed display with the caller's gap costs and mode ' '.
Int4 PutPrtnModelAlnGap(Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    return PutPrtnModelAlnMode(open, extend, ' ', E, M);
}

// Uses gap opening 10 and extension 5.
Int4 PutPrtnModelAln(e_type E, ptm_typ M)
{
    return PutPrtnModelAlnMode(10, 5, ' ', E, M);
}

//============================ other reports ============================
Int4 CompareGapsPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M)
{
    // The ID line is written even when the model has no blocks and 0 is returned.
    if (fp != nullptr) {
        PutSeqID(fp, E);
        fputc('\n', fp);
    }
    const Int4 nmod = M->nmod, n = E->n;
    if (nmod == 0) return 0;
    // Each array holds nmod + 2 entries; the results are read at 1..nmod.
    std::vector<Int4> best(static_cast<size_t>(nmod) + 2), local(best), placed(best);
    // Best global and best local block sites are found only for the report's posG and posL
    // columns. The gapped scores use the overlap placement below.
    BestBlockSitesSMatrices(n, E->S, nmod, M->smx, best.data());
    BestLocalBlockSitesSMatrices(n, E->S, nmod, M->smx, local.data());
    const Int4 ungapped = OverlapAlignSMatrices(n, E->S, nmod, M->overlap, M->smx, placed.data());
    // Without a placement, nothing further is written and 0 is returned.
    if (ungapped == NO_PLACEMENT_SMX) return 0;
    if (fp != nullptr) fprintf(fp, "total ungapped score = %d\n", ungapped);
    Int4 total = 0;
    for (Int4 i = 1; i <= nmod; i++) {
        // p is where the overlap placement puts block i, and K is that block's length.
        const Int4 K = M->blk_len[i], p = placed[static_cast<size_t>(i)];
        Int4 offset = 0;
        // The window may start before residue 1 or end past n by a few
        // overhanging residues: those read the sequence's guard bytes (X).
        const Int4 gapped =
            BandedAlnSMatrix(open, extend, K + 3, E->S + p - 1, M->smx[i], &offset, 3);
        if (fp != nullptr) {
            fprintf(fp, "gapped score: %d\n", gapped);
            fprintf(fp, "ungapped score: %d\n", ScoreSMatrix(E->S, p, M->smx[i]));
            fprintf(fp, "pos: %d; offset = %d; posG = %d; posL = %d; posSW = %d\n", p, offset,
                    best[static_cast<size_t>(i)], local[static_cast<size_t>(i)], 0);
            fputs("............................................\n", fp);
        }
        // The result is the sum of the blocks' banded gapped scores; the ungapped total is only
        // printed.
        total += gapped;
    }
    if (fp != nullptr) fprintf(fp, "total gapped score = %d\n\n", total);
    return total;
}

namespace {

// A per-block statistic over a whole sequence, which may write to fp.
typedef double (*block_stats_fn)(FILE *fp, Int4 len, const unsigned char *seq, smatrix_type *M);

// Prints E's ID, sums the statistic of each block matrix over all of E and returns the mean. For
// example, blocks giving 2.0, 4.0 and 6.0 return 4.0. A model without blocks returns 0.0 after the
// ID line.
double MeanBlockStats(FILE *fp, e_type E, ptm_typ M, block_stats_fn stats)
{
    if (fp != nullptr) {
        PutSeqID(fp, E);
        fputc('\n', fp);
    }
    if (M->nmod == 0) return 0.0;
    double sum = 0.0;
    for (Int4 i = 1; i <= M->nmod; i++) sum += stats(fp, E->n, E->S, M->smx[i]);
    if (fp != nullptr) fputc('\n', fp);
    return sum / M->nmod;
}

}  // namespace

double LocalScoreStatsPrtnModel(FILE *fp, e_type E, ptm_typ M)
{
    return MeanBlockStats(fp, E, M, LocalScoreStatsSMatrix);
}

double ProbStatsPrtnModel(FILE *fp, e_type E, ptm_typ M)
{
    return MeanBlockStats(fp, E, M, ProbStatsSMatrix);
}

// Writes 10 random residues from block 1's model. Then, for each block, it writes a segment
// simulated from that block's model followed by 10 random residues from the same model. A model
// without blocks writes only the header and a newline.
void PutSimSeqPrtnModel(FILE *fp, ptm_typ M)
{
    const a_type A = M->A;
    fputs(">simulated seq\n", fp);
    if (M->nmod >= 1) {
        for (Int4 k = 0; k < 10; k++) fputc(A->code_to_letter[RandomResWModel(M->model[1])], fp);
        for (Int4 i = 1; i <= M->nmod; i++) {
            wm_typ W = M->model[i];
            std::vector<char> buf(static_cast<size_t>(W->K) + 2);   // one code per column
            // SimSegWModel fills buf[1..m] with residue codes; m is the segment length it returns.
            const Int4 m = SimSegWModel(buf.data(), W);
            auto put = [&](Int4 code) {
                fputc(A->code_to_letter[code], fp);
                if (i % 50 == 0) fputc('\n', fp);
            };
            for (Int4 j = 1; j <= m; j++) put(buf[static_cast<size_t>(j)]);
            for (Int4 k = 0; k < 10; k++) put(RandomResWModel(W));
        }
    }
    fputc('\n', fp);
}

//============================ framed motif displays for plots ============================
namespace {

// Reports the position and letter of the unknown operation, then ends the run.
[[noreturn]] void BadOperation(Int4 o, char c)
{
    fprintf(stderr, "operation[%d] = %c\n", o, c);
    print_error("this should not happen");
}

}  // namespace

// Walks the operation string from index 1 to its 'E'. It tracks the block, the chain copy, the
// column within the block and the residue, and builds three rows per block: consensus, match marks
// and sequence. Only block m_use of copy repeat is printed, with its -log10 P-value, the gap since
// the previous block and its residue range. The return value is the index where the walk stopped.
Int4 PutCRSSeqAlnSMatrixSW(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                           UInt4 offset, Int4 oplen, Int4 nmod, smatrix_type **M, char color,
                           Int4 m_use, Int4 repeat, fmodel_type **FM)
{
    assert(m_use > 0 && m_use <= nmod);
    // At most 26 blocks keep 'A' + m_use - 1 within the letters A to Z.
    assert(nmod <= 26);
    const a_type A = M[1]->A;
    fputc('\n', fp);
    fprintf(fp, "#off //************** Motif %c(%d) *****************************************\n",
            'A' + m_use - 1, repeat);

    // Rows of one block: never narrower than the string itself.
    size_t width = strlen(operation);
    // A row gains at most one character per operation, so the string length bounds it; oplen can
    // only widen it.
    if (oplen > 0 && static_cast<size_t>(oplen) > width) width = static_cast<size_t>(oplen);
    width += 3;
    std::vector<char> crow(width), mrow(width), srow(width);
    std::vector<std::vector<unsigned char>> cons(static_cast<size_t>(nmod) + 1);
    for (Int4 b = 1; b <= nmod; b++) {
        // K + 2 entries; ConsensusSMatrix fills the consensus codes that are read at columns 1..K.
        cons[static_cast<size_t>(b)].assign(static_cast<size_t>(M[b]->K) + 2, 0);
        ConsensusSMatrix(cons[static_cast<size_t>(b)].data(), M[b]);
    }

    // b is the block, j its column, p the residue, s the block's score, n the row length, start
    // the first residue in the rows and last_end the last residue of the previous block.
    Int4 b = 1, copy = 1, j = 1, p = 1, s = 0, n = 0, start = 1, last_end = 0;
    Int4 o = 1;
    for (;; o++) {
        const char c = operation[o];
        if (c == 'E') break;
        smatrix_type *B = M[b];
        switch (c) {
        case 'M':
        case 'm': {
            assert(p <= len);
            if (n == 0) start = p;
            const Int4 r = seq[p], k = cons[static_cast<size_t>(b)][static_cast<size_t>(j)];
            const Int4 sc = B->score[j][r];
            crow[static_cast<size_t>(n)] = A->code_to_letter[k];
            // ':' marks a residue equal to the consensus, '.' a different residue that still
            // scores above 0, and a blank anything else.
            mrow[static_cast<size_t>(n)] = (r == k) ? ':' : (sc > 0 ? '.' : ' ');
            srow[static_cast<size_t>(n++)] = A->code_to_letter[r];
            s += sc;
            j++;
            p++;
            break;
        }
        case 'D':
        case 'd':
            if (n == 0) start = p;
            crow[static_cast<size_t>(n)] =
                A->code_to_letter[cons[static_cast<size_t>(b)][static_cast<size_t>(j)]];
            mrow[static_cast<size_t>(n)] = ' ';
            srow[static_cast<size_t>(n++)] = '-';
            // A deletion uses a column but no residue, and is scored with the matrix entry for
            // code 0.
            s += B->score[j][0];
            j++;
            break;
        case 'I':
            assert(p <= len);
            if (n == 0) start = p;
            crow[static_cast<size_t>(n)] = '-';
            mrow[static_cast<size_t>(n)] = ' ';
            srow[static_cast<size_t>(n++)] = A->code_to_letter[seq[p]];
            p++;
            break;
        // 'i' consumes a residue without adding it to the rows, the score or start.
        case 'i':
            p++;
            break;
        default:
            BadOperation(o, c);
        }
        // The block is complete once every one of its K columns has been used.
        if (j <= B->K) continue;
        // Block b of copy `copy` is complete.
        if (b == m_use && copy == repeat) {
            const size_t w = static_cast<size_t>(n);
            const UInt4 first = offset + static_cast<UInt4>(start);
            const UInt4 last = offset + static_cast<UInt4>(p - 1);
            fprintf(fp, "%5.1f: ", -log10(ProbSMatrix(s, B)));
            fwrite(crow.data(), 1, w, fp);
            fputs("\n       ", fp);
            fwrite(mrow.data(), 1, w, fp);
            fputc('\n', fp);
            if (b == 1) {
                fputs("       ", fp);
            } else {
                char gap[24];
                // Shows the residues between the blocks. For example, a previous block ending at
                // 40 and this one starting at 46 show "(5)".
                snprintf(gap, sizeof gap, "(%d)", start - last_end - 1);
                fprintf(fp, "%6s ", gap);
            }
            fwrite(srow.data(), 1, w, fp);
            fprintf(fp, " %u-%u\n", first, last);
            if (FM != nullptr) {
                fputc('\n', fp);
                PutInfoFModel(fp, FM[m_use]);
            }
            fputs("#on //*****************************************************************\n", fp);
            fprintf(fp, "%u-%u.%c\n", first, last, color);
            break;
        }
        // Every other completed block resets the state so the next block (or the next copy's block
        // 1) starts at column 1.
        last_end = p - 1;
        if (++b > nmod) {
            b = 1;
            copy++;
        }
        j = 1;
        s = 0;
        n = 0;
    }
    fputc('\n', fp);
    return o;
}

void PlotCRSPrtnModelSW(FILE *fp, Int4 open, Int4 extend, double cutoff, e_type E,
                        fmodel_type **FM, ptm_typ M, const char *colors)
{
    // With the default palette, ncolors is 6, so the index modulo 6 picks from "MROYGC".
    const char *palette = colors != nullptr ? colors : "MROYGCB";
    const Int4 ncolors = static_cast<Int4>(strlen(palette)) - 1;
    // The last letter is never used, so one letter leaves none to pick from.
    if (ncolors < 1)
        print_error("PlotCRSPrtnModelSW( ) input error: colors needs at least two letters");
    const Int4 nmod = M->nmod;
    if (nmod == 0) return;
    const a_type A = M->A;
    // The operation string is owned here and released with FreeZ when the function returns.
    FreeZPtr op(GapAlnPrtnModel(open, extend, E, M), FreeZ);
    const char *ops = static_cast<const char *>(op.get());
    const Int4 oplen = static_cast<Int4>(strlen(ops));

    // Column values of each block, 1..K.
    std::vector<float *> value(static_cast<size_t>(nmod) + 1, nullptr);
    float **info = nullptr;
    // Column values come from FM's information when FM is given, else from the entry's column sets
    // at cutoff 250. Either way, the arrays are freed at the end.
    if (FM != nullptr) {
        for (Int4 i = 1; i <= nmod; i++) {
            assert(FM[i]);
            assert(FM[i]->length >= M->blk_len[i]);
            value[static_cast<size_t>(i)] = InfoColsFModel(FM[i]);
        }
    } else {
        info = ColResSetsPrtnModel(250, M);
        for (Int4 i = 1; i <= nmod; i++) value[static_cast<size_t>(i)] = info[i];
    }

    fputs("1-1000.W\n\n", fp);
    const Int4 offset = static_cast<Int4>(E->offset);
    // pos follows E's offset numbering. b starts at 0 so that the first 'M' or 'D' moves to block
    // 1.
    Int4 pos = offset, b = 0, copy = 1, col = 0;
    // 'M' and 'D' open a new block at column 1, wrapping to block 1 of the next copy after block
    // nmod. 'm' and 'd' advance within a block.
    auto next_block = [&]() {
        if (++b > nmod) {
            b = 1;
            copy++;
        }
        col = 1;
    };
    auto mark = [&]() {
        // Marks the residue at this column when the column value reaches cutoff. The letter is
        // read at pos - offset, the 1-based residue in E.
        if (cutoff <= value[static_cast<size_t>(b)][col])
            fprintf(fp, "%c%d.M,", A->code_to_letter[E->S[pos - offset]], pos);
    };
    for (Int4 o = 1; ops[o] != 'E'; o++) {
        switch (ops[o]) {
        case 'M': {
            next_block();
            pos++;
            // With a single block, the colour changes per copy; otherwise it changes per block.
            const char colour = palette[(nmod == 1 ? copy : b) % ncolors];
            // Each block's first match prints that block's motif display, rescanning the whole
            // operation string to find it.
            PutCRSSeqAlnSMatrixSW(fp, ops, E->n, E->S, E->offset, oplen, nmod, M->smx, colour, b,
                                  copy, FM);
            mark();
            break;
        }
        case 'm':
            col++;
            pos++;
            mark();
            break;
        case 'D':
            next_block();
            break;
        case 'd':
            col++;
            break;
        case 'I':
        case 'i':
            pos++;
            break;
        default:
            print_error("input error");
        }
    }
    fputs("\n\n", fp);
    // The column arrays are freed here. When info was used, its arrays are the same pointers, and
    // FreeZ(info) then frees only the outer array.
    for (Int4 i = 1; i <= nmod; i++) FreeZ(value[static_cast<size_t>(i)]);
    FreeZ(info);
}

// Uses no FM model and the default palette.
void PlotCRSPrtnModel(FILE *fp, Int4 open, Int4 extend, double cutoff, e_type E, ptm_typ M)
{
    PlotCRSPrtnModelSW(fp, open, extend, cutoff, E, nullptr, M, nullptr);
}
