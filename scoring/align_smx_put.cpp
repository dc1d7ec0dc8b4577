// align_smx_put.cpp - displays of gapped alignments to chains of block matrices.
// Sections:
//   shared helpers
//   block display and pseudo-alignment entry
//   aligning front-ends
//   consensus display
//   per-block entries
//   Query/Sbjct display
//   banded alignment
#include "scoring/align_smx_put.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "scoring/align_smx.h"

//============================ shared helpers ============================
namespace {

// Stops the run on a letter outside the operation alphabet.
[[noreturn]] void BadOperation(Int4 o, char c)
{
    fprintf(stderr, "operation[%d] = %c\n", o, c);
    // Declared [[noreturn]], so each switch default that calls this needs no break, and nothing
    // after it in the caller runs on a bad letter.
    print_error("this should not happen");
}

char MatchChar(Int4 res, Int4 cons, Int4 score)
{
    // Identity with the consensus wins over the score: a residue equal to the column's consensus
    // gets ':' even when its score there is 0 or negative. Otherwise a score of 3 gives '.' and a
    // score of 0 gives a blank.
    if (res == cons) return ':';
    return score > 0 ? '.' : ' ';
}

// Width of the work rows: never below the string's own length, whatever size
// the caller claims.
size_t RowWidth(const char *operation, Int4 oplen)
{
    size_t n = strlen(operation);
    if (oplen > 0 && static_cast<size_t>(oplen) > n) n = static_cast<size_t>(oplen);
    // Each letter writes at most one column, so strlen bounds every row, including the entry row
    // of PutGapAlnSMatrix, and the extra 3 leaves room for the zero that entry row ends with.
    // Example: oplen 10 with an 8-letter string gives 13, and oplen 0 with the same string gives
    // 11.
    return n + 3;
}

// Consensus codes of the whole chain: block b's column c is cons[off[b] + c].
void ChainConsensus(Int4 nblks, smatrix_type **M, std::vector<Int4> &off,
                    std::vector<unsigned char> &cons)
{
    // off[b] is the number of columns in blocks 1..b-1, and off[0] is unused. Example: blocks of 3
    // and 4 columns give off = {0, 0, 3, 7}, so block 2 column 1 is cons[4], and cons gets 9
    // entries.
    off.assign(nblks + 2, 0);
    for (Int4 b = 1; b <= nblks; b++) off[b + 1] = off[b] + M[b]->K;
    cons.assign(off[nblks + 1] + 2, 0);
    // The pointer is shifted by off[b], so the column c that ConsensusSMatrix writes at its own
    // index c lands at cons[off[b] + c].
    for (Int4 b = 1; b <= nblks; b++) ConsensusSMatrix(cons.data() + off[b], M[b]);
}

// Writes n alignment columns in chunks of 50: the block-letter row (when blk
// is not null), consensus, match, sequence and position rows. A column whose
// position is a non-zero multiple of 10 shows it right-aligned under itself
// and takes the next three columns of the chunk.
void PutChunks(FILE *fp, Int4 n, const char *blk, const char *cons, const char *mat,
               const char *sq, const Int4 *pos)
{
    for (Int4 s = 0; s < n; s += 50) {
        // The last chunk is short: n = 120 gives chunks of 50, 50 and 20 columns, and n = 0 writes
        // nothing.
        const size_t w = static_cast<size_t>(std::min(50, n - s));
        if (blk != nullptr) {
            fputs("     ", fp);
            fwrite(blk + s, 1, w, fp);
            fputc('\n', fp);
        }
        fputs("     ", fp);
        fwrite(cons + s, 1, w, fp);
        fputs(" concensus\n     ", fp);
        fwrite(mat + s, 1, w, fp);
        fputs("\n     ", fp);
        fwrite(sq + s, 1, w, fp);
        fputs(" sequence\n  ", fp);
        const Int4 e = s + static_cast<Int4>(w);
        for (Int4 k = s; k < e; k++) {
            if (pos[k] != 0 && pos[k] % 10 == 0) {
                // The two leading spaces, plus one character per unlabelled column and four per
                // earlier label (its own column and the three it skips), put this label's last
                // digit at offset 5 + (k - s). That is the offset of column k in the rows above.
                // Example: position 10 at chunk column 9 prints "  10" at offsets 11 to 14. A
                // label near the chunk's end may push k past e, which just ends the row.
                fprintf(fp, "%4d", pos[k]);
                k += 3;
            } else {
                fputc(' ', fp);
            }
        }
        fputs("\n\n", fp);
    }
}

}  // namespace

//================= block display and pseudo-alignment entry =================
Int4 PutGapAlnSMatrix(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                      Int4 offset, Int4 oplen, Int4 nblks, smatrix_type **M, char mode)
{
    assert(nblks >= 1);
    // Letters for every block are taken from the first block's alphabet, so the display assumes
    // all blocks use that alphabet.
    const a_type A = M[1]->A;
    const BooLean entry_mode = (mode == 'C');
    const size_t width = RowWidth(operation, oplen);
    std::vector<char> crow(width), mrow(width), srow(width), entry(width);
    std::vector<Int4> off;
    std::vector<unsigned char> cons;
    if (!entry_mode) ChainConsensus(nblks, M, off, cons);   // entries need no consensus
    Int4 total_cols = 0;
    for (Int4 b = 1; b <= nblks; b++) total_cols += M[b]->K;

    // b is the current block and j its next column, counted from 1. p is the next sequence
    // position, s the block's score so far and n the columns in the current rows. start is the
    // first sequence position shown for the block, and last_end the last position used by the
    // previous block.
    Int4 b = 1, j = 1, p = 1, s = 0, n = 0, start = 1, last_end = 0;
    size_t elen = 0;
    Int4 nletters = 0;
    Int4 o = 1;
    for (;; o++) {
        const char c = operation[o];
        if (c == 'E') break;
        smatrix_type *B = M[b];
        switch (c) {
        case 'M':
        case 'm': {
            assert(p <= len);
            // start is taken at the block's first written column, so residues skipped by 'i'
            // before it are not part of the block's range.
            if (n == 0) start = p;
            const Int4 r = seq[p];
            const Int4 sc = B->score[j][r];
            if (!entry_mode) {
                const Int4 k = cons[off[b] + j];
                crow[n] = A->code_to_letter[k];
                mrow[n] = MatchChar(r, k, sc);
            }
            srow[n++] = A->code_to_letter[r];
            s += sc;
            j++;
            p++;
            break;
        }
        case 'D':
        case 'd':
            if (n == 0) start = p;
            if (!entry_mode) {
                crow[n] = A->code_to_letter[cons[off[b] + j]];
                mrow[n] = ' ';
                // A deleted column adds the column's expected score, rounded half up by floor(x +
                // 0.5): an expectation of 1.5 adds 2, and one of -2.5 adds -2.
                s += static_cast<Int4>(floor(ExpScorePosSMatrix(j, B) + 0.5));
            }
            srow[n++] = '-';
            j++;
            break;
        case 'I':
            assert(p <= len);
            if (n == 0) start = p;
            crow[n] = '-';
            mrow[n] = ' ';
            // Inserted residues appear in lowercase against a '-' consensus and add nothing to s.
            srow[n++] = A->code_to_lower[seq[p]];
            p++;
            break;
        case 'i':
            // Lowercase 'i' consumes a residue without a column; such residues between blocks are
            // what the "(%d)" gap counts report.
            p++;
            break;
        default:
            BadOperation(o, c);
        }
        // This is checked after every letter, and only M/m and D/d advance j, so only they can
        // complete a block. An 'I' right after a block's last column starts the next block's rows.
        if (j > B->K) {   // block b is complete
            if (entry_mode) {
                // Only completed blocks are appended, so if the string ends mid-block, that
                // block's columns are left out of the entry.
                memcpy(entry.data() + elen, srow.data(), static_cast<size_t>(n));
                elen += static_cast<size_t>(n);
                for (Int4 k = 0; k < n; k++)
                    if (srow[k] != '-') nletters++;
            } else {
                // This is the gap before block b: with the previous block ending at 40 and this
                // one starting at 46, it prints (5).
                if (b > 1) fprintf(fp, "(%d)\n", start - last_end - 1);
                // b + 64 is the ASCII letter of the block, so block 1 is 'A' and block 2 is 'B'.
                fprintf(fp, "\nmtf %c: ", b + 64);
                fwrite(crow.data(), 1, static_cast<size_t>(n), fp);
                fputs("\n       ", fp);
                fwrite(mrow.data(), 1, static_cast<size_t>(n), fp);
                // The label is the negative log10 of ProbSMatrix for the block score s, so a value
                // of 0.001 prints as "  3.0".
                fprintf(fp, "\n%5.1f: ", -log10(ProbSMatrix(s, B)));
                fwrite(srow.data(), 1, static_cast<size_t>(n), fp);
                // The range runs from start to the last consumed position p - 1, both shifted by
                // offset, followed by the block score in brackets.
                fprintf(fp, " %d-%d [%d]", offset + start, offset + p - 1, s);
            }
            last_end = p - 1;
            // Letters after the one that completes the last block are not read.
            if (b == nblks) break;
            b++;
            j = 1;
            s = 0;
            n = 0;
        }
    }
    if (entry_mode) {
        // elen counts written columns, which never exceed strlen(operation), so the zero
        // terminator stays inside the row.
        entry[elen] = 0;
        // nletters counts residues of either case in the entry; total_cols sums K over all blocks,
        // completed or not.
        fprintf(fp, "%d(%d):\n", nletters, total_cols);
        fputs(">fake tesnik seq\n{()", fp);
        fprintf(fp, "%s()}*\n\n", entry.data());
    } else {
        // This counts the residues after the last consumed one: len 200 with p at 181 prints (20).
        fprintf(fp, "(%d)\n", len - (p - 1));
    }
    return o;
}

Int4 PutOperationSMatrix(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                         Int4 offset, Int4 oplen, Int4 nblks, smatrix_type **M)
{
    return PutGapAlnSMatrix(fp, operation, len, seq, offset, oplen, nblks, M, ' ');
}

Int4 PutOperationStrSMatrix(FILE *fp, const char *operation, Int4 offset, Int4 len,
                            const unsigned char *seq, Int4 nblks, smatrix_type **M)
{
    const Int4 oplen = static_cast<Int4>(strlen(operation));
    return PutGapAlnSMatrix(fp, operation, len, seq, offset, oplen, nblks, M, ' ');
}

//============================ aligning front-ends ============================
Int4 AlnPutModeSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                       Int4 nblks, smatrix_type **M, Int4 **table, Int4 offset, char mode)
{
    Int4 oplen = 0, score = 0;
    char *op = GapOperationSMatrix(open, extend, len, seq, nblks, M, table, &oplen, &score);
    // The printer's return value is dropped, and op is freed only after the printing that reads
    // it.
    PutGapAlnSMatrix(fp, op, len, seq, offset, oplen, nblks, M, mode);
    FreeZ(op);
    return score;
}

Int4 AlnPutSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                   Int4 nblks, smatrix_type **M, Int4 **table)
{
    return AlnPutModeSMatrix(fp, open, extend, len, seq, nblks, M, table, 0, ' ');
}

Int4 AlnPutOffsetSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                         Int4 nblks, smatrix_type **M, Int4 **table, Int4 offset)
{
    return AlnPutModeSMatrix(fp, open, extend, len, seq, nblks, M, table, offset, ' ');
}

//============================ consensus display ============================
Int4 PutConsensusAlnSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len,
                            const unsigned char *seq, Int4 nblks, smatrix_type **M,
                            Int4 **table)
{
    Int4 oplen = 0, score = 0;
    char *op = GapOperationSMatrix(open, extend, len, seq, nblks, M, table, &oplen, &score);
    const a_type A = M[1]->A;
    std::vector<Int4> off;
    std::vector<unsigned char> cons;
    ChainConsensus(nblks, M, off, cons);

    // Steps lie between the opening "E" and the closing one.
    Int4 close = 1;
    while (op[close] != 'E' && op[close] != 0) close++;
    // Example: "EMMDiE" gives close 5 and nsteps 4, and the walk fills columns 3 down to 0.
    const Int4 nsteps = close - 1;
    const size_t width = static_cast<size_t>(nsteps) + 3;
    std::vector<char> brow(width), crow(width), mrow(width), srow(width);
    std::vector<Int4> pos(width, 0);

    // Walk from the last step back to the first, filling columns from the end.
    Int4 b = nblks, c = M[b]->K, p = len;
    // The backward walk starts at the last column of the last block and at position len, so the
    // string must account for the sequence up to len, trailing residues included. Assertions stop
    // a walk that runs below position 1 or past block 1.
    for (Int4 o = close - 1, k = nsteps - 1; o >= 1; o--, k--) {
        const char l = op[o];
        switch (l) {
        case 'M':
        case 'm': {
            assert(b >= 1 && p >= 1);
            const Int4 r = seq[p];
            const Int4 cc = cons[off[b] + c];
            brow[k] = static_cast<char>('A' + b - 1);
            crow[k] = A->code_to_letter[cc];
            mrow[k] = MatchChar(r, cc, M[b]->score[c][r]);
            srow[k] = A->code_to_letter[r];
            // Matched and inserted columns carry their sequence position so PutChunks can label
            // every tenth one; deleted columns get 0 and are never labelled.
            pos[k] = p;
            p--;
            c--;
            break;
        }
        case 'D':
        case 'd':
            assert(b >= 1);
            brow[k] = static_cast<char>('A' + b - 1);
            crow[k] = A->code_to_letter[cons[off[b] + c]];
            mrow[k] = ' ';
            srow[k] = '-';
            pos[k] = 0;
            c--;
            break;
        case 'I':
        case 'i':
            assert(p >= 1);
            brow[k] = ' ';
            crow[k] = '-';
            mrow[k] = ' ';
            srow[k] = A->code_to_letter[seq[p]];
            pos[k] = p;
            p--;
            break;
        default:
            BadOperation(o, l);
        }
        // Once a block's first column is used, the walk moves to the previous block's last column.
        // After b reaches 0, c stays 0 and the b >= 1 guard keeps leading insertions from moving b
        // further.
        if (c == 0 && b >= 1) {
            b--;
            if (b >= 1) c = M[b]->K;
        }
    }
    fputs("\n\n", fp);
    PutChunks(fp, nsteps, brow.data(), crow.data(), mrow.data(), srow.data(), pos.data());
    FreeZ(op);
    return score;
}

//============================ per-block entries ============================
Int4 PutBlockEntriesSMatrix(FILE *fp, const char *operation, Int4 len,
                            const unsigned char *seq, Int4 offset, Int4 oplen, Int4 nblks,
                            smatrix_type **M)
{
    assert(nblks >= 1);
    const a_type A = M[1]->A;
    std::vector<char> row(RowWidth(operation, oplen));
    Int4 b = 1, j = 1, p = 1, n = 0, nres = 0, start = 1;
    Int4 o = 1;
    for (;; o++) {
        const char c = operation[o];
        if (c == 'E') break;
        switch (c) {
        case 'M':
        case 'm':
            assert(p <= len);
            if (n == 0) start = p;
            row[n++] = A->code_to_letter[seq[p]];
            nres++;
            j++;
            p++;
            break;
        case 'D':
        case 'd':
            if (n == 0) start = p;
            row[n++] = '-';
            j++;
            break;
        case 'I':
            assert(p <= len);
            if (n == 0) start = p;
            row[n++] = A->code_to_lower[seq[p]];
            nres++;
            p++;
            break;
        // 'i' residues get no column and are not counted in nres, though p moves past them.
        case 'i':
            p++;
            break;
        default:
            BadOperation(o, c);
        }
        if (j > M[b]->K) {   // block b is complete
            fprintf(fp, "\n$%d=%d(%d):\n", b, nres, M[b]->K);
            // The sequence line gives offset + start, the first position written in the block.
            fprintf(fp, ">xxx {|%d(0)|}\n", offset + start);
            fputs("{()", fp);
            fwrite(row.data(), 1, static_cast<size_t>(n), fp);
            fputs("()}*\n", fp);
            if (b == nblks) break;
            b++;
            j = 1;
            n = 0;
            nres = 0;
        }
    }
    fprintf(fp, "(%d)\n", len - (p - 1));
    return o;
}

//============================ Query/Sbjct display ============================
Int4 PutQuerySbjctSMatrix(FILE *fp, const char *operation, Int4 len,
                          const unsigned char *seq, Int4 offset, smatrix_type *M,
                          const Int4 *start)
{
    const a_type A = M->A;
    // cons is indexed by matrix column, so cons[j] for j in 1..K is used directly, with no block
    // offsets.
    std::vector<unsigned char> cons(static_cast<size_t>(M->K) + 2);
    ConsensusSMatrix(cons.data(), M);
    const size_t width = RowWidth(operation, 0);
    std::vector<char> crow(width), mrow(width), srow(width);
    // The walk starts where start places it rather than at position 1 and column 1. There are no
    // block transitions, so j must stay within 1..K, which is asserted.
    Int4 p = start[1], j = start[2], n = 0;
    Int4 o = 1;
    for (;; o++) {
        const char c = operation[o];
        if (c == 'E') break;
        switch (c) {
        case 'M':
        case 'm': {
            assert(p >= 1 && p <= len && j >= 1 && j <= M->K);
            const Int4 r = seq[p];
            crow[n] = A->code_to_letter[cons[j]];
            mrow[n] = MatchChar(r, cons[j], M->score[j][r]);
            srow[n++] = A->code_to_letter[r];
            p++;
            j++;
            break;
        }
        case 'D':
        case 'd':
            assert(j >= 1 && j <= M->K);
            crow[n] = A->code_to_letter[cons[j]];
            mrow[n] = ' ';
            srow[n++] = '-';
            j++;
            break;
        case 'I':
        case 'i':
            assert(p >= 1 && p <= len);
            crow[n] = '-';
            mrow[n] = ' ';
            srow[n++] = A->code_to_letter[seq[p]];
            p++;
            break;
        default:
            BadOperation(o, c);
        }
    }
    fputs("\n\n", fp);
    fputs("\nQuery: ", fp);
    fwrite(crow.data(), 1, static_cast<size_t>(n), fp);
    fputs("\n       ", fp);
    fwrite(mrow.data(), 1, static_cast<size_t>(n), fp);
    fputs("\nSbjct: ", fp);
    fwrite(srow.data(), 1, static_cast<size_t>(n), fp);
    // The range runs from start[1] to the last consumed position, both shifted by offset; the
    // count after it is of residues past that position.
    fprintf(fp, " %d-%d ", offset + start[1], offset + p - 1);
    fprintf(fp, "(%d)\n", len - (p - 1));
    return o;
}

//============================ banded alignment ============================
Int4 BandedAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                      smatrix_type *M, Int4 *offset, Int4 band)
{
    const Int4 K = M->K;
    // Ends in the last row are searched only inside its band. Example: K 100, band 10 and len 200
    // give columns 90 to 110; len 80 would give 90 to 80 and fail the assertion.
    const int64_t end_lo = std::max<int64_t>(static_cast<int64_t>(K) - band, 1);
    const int64_t end_hi = std::min<int64_t>(static_cast<int64_t>(K) + band, len);
    assert(end_lo <= end_hi);   // also keeps every row's band inside 1..len
    const Int4 oe = open + extend;
    const Int4 kNone = -999999;

    // Four (K+1) x (len+2) tables, each one contiguous block.
    const size_t cols = static_cast<size_t>(len) + 2;
    const size_t cells = (static_cast<size_t>(K) + 1) * cols;
    // The four tables share one allocation, released through FreeZ by the unique_ptr on return.
    // Row 0 is never written by the loops, so its zeros let the alignment begin at any sequence
    // column without cost.
    std::unique_ptr<Int4, void (*)(void *)> tables(NewZ<Int4>(4 * cells), FreeZ);
    Int4 *Sv = tables.get(), *Gv = Sv + cells, *Fv = Gv + cells, *Tv = Fv + cells;
    // The index is row-major: row i is matrix position i (0..K), and column j is sequence position
    // j (0..len+1).
    auto at = [cols](Int4 i, Int4 j) { return static_cast<size_t>(i) * cols + j; };
    // T = -1 in column 0 makes the traceback, once it reaches that column, step up through the
    // remaining matrix positions as deletions, so all K positions appear.
    for (Int4 i = 1; i <= K; i++) Tv[at(i, 0)] = -1;   // S = F = 0 already

    for (Int4 i = 1; i <= K; i++) {
        const Int4 lo = static_cast<Int4>(std::max<int64_t>(static_cast<int64_t>(i) - band, 1));
        const Int4 hi = static_cast<Int4>(std::min<int64_t>(static_cast<int64_t>(i) + band, len));
        // Row i reads S and F one column left of lo, so that cell is set to kNone to keep
        // out-of-band values from winning.
        if (lo > 1) Sv[at(i, lo - 1)] = Fv[at(i, lo - 1)] = kNone;
        // Row i+1 can reach one column further right and reads this row's S and G at hi + 1, so
        // that cell gets kNone too.
        if (hi < len) Sv[at(i, hi + 1)] = Gv[at(i, hi + 1)] = kNone;
        const Int4 *row = M->score[i];
        Int4 *S = &Sv[at(i, 0)], *G = &Gv[at(i, 0)], *F = &Fv[at(i, 0)], *T = &Tv[at(i, 0)];
        const Int4 *Su = &Sv[at(i - 1, 0)], *Gu = &Gv[at(i - 1, 0)];
        for (Int4 j = lo; j <= hi; j++) {
            // G ends with a matrix position that has no residue, coming from the row above in the
            // same column. It pays open + extend to start a gap and extend to continue one.
            G[j] = std::max(Su[j] - oe, Gu[j] - extend);
            // F ends with a residue that has no matrix position, coming from the cell to its left
            // in the same row.
            F[j] = std::max(S[j - 1] - oe, F[j - 1] - extend);
            const Int4 match = Su[j - 1] + row[seq[j]];
            // Ties go to the match and then to G; F replaces S only when strictly larger. Example:
            // match 5, G 5 and F 5 record T = 0.
            if (match >= G[j]) {
                S[j] = match;
                T[j] = 0;
            } else {
                S[j] = G[j];
                T[j] = -1;
            }
            if (F[j] > S[j]) {
                S[j] = F[j];
                T[j] = 1;
            }
        }
    }
    // The strict > keeps the leftmost column among equal best scores.
    Int4 max_j = static_cast<Int4>(end_lo), score = Sv[at(K, max_j)];
    for (Int4 j = max_j + 1; j <= end_hi; j++)
        if (Sv[at(K, j)] > score) {
            score = Sv[at(K, j)];
            max_j = j;
        }

    // Traceback, filling the columns from the end.
    std::vector<unsigned char> cons(static_cast<size_t>(K) + 2);
    ConsensusSMatrix(cons.data(), M);
    const a_type A = M->A;
    // Each traceback step lowers i or j by one, and j never goes below 0, so at most K + len
    // columns are written.
    const size_t width = static_cast<size_t>(K) + static_cast<size_t>(len) + 2;
    std::vector<char> crow(width), mrow(width), srow(width);
    std::vector<Int4> pos(width, 0);
    Int4 i = K, j = max_j, n = 0, igaps = 0, jgaps = 0;
    while (i > 0 && j >= 0) {
        const Int4 t = Tv[at(i, j)];
        if (t == 0) {
            const Int4 r = seq[j];
            crow[n] = A->code_to_letter[cons[i]];
            mrow[n] = MatchChar(r, cons[i], M->score[i][r]);
            srow[n] = A->code_to_letter[r];
            pos[n] = j;
            i--;
            j--;
        } else if (t == 1) {
            crow[n] = '-';
            mrow[n] = ' ';
            srow[n] = A->code_to_letter[seq[j]];
            pos[n] = j;
            j--;
            igaps++;
        } else if (t == -1) {
            crow[n] = A->code_to_letter[cons[i]];
            mrow[n] = ' ';
            srow[n] = '-';
            pos[n] = 0;
            i--;
            jgaps++;
        } else {
            fprintf(stderr, "i=%d; j=%d; t=%d; max_i=%d; max_j=%d; n1=%d; n2=%d; score=%d\n", i,
                    j, t, K, max_j, K, len, score);
            print_error("this should not happen");
        }
        n++;
    }
    *offset = j - i;
    // Columns were collected from the end, so all four rows are reversed to read left to right.
    std::reverse(crow.begin(), crow.begin() + n);
    std::reverse(mrow.begin(), mrow.begin() + n);
    std::reverse(srow.begin(), srow.begin() + n);
    std::reverse(pos.begin(), pos.begin() + n);

    // After the loop i is 0, so i + 1 prints 1, and j + 1 prints the first sequence column taken
    // by the alignment.
    printf("max_i = %d; max_j= %d; lenM = %d; lenS=%d; i=%d; j=%d; igaps=%d; jgaps=%d\n", K,
           max_j, K, len, i + 1, j + 1, igaps, jgaps);
    printf("\n\n");
    // This display goes to the standard output without block letters, and its positions are not
    // shifted by *offset.
    PutChunks(stdout, n, nullptr, crow.data(), mrow.data(), srow.data(), pos.data());
    printf("score = %d\n", score);
    return score;
}
