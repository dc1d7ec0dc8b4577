// Tests of the gapped alignment of a sequence to a chain of block matrices:
// hand-worked alignments, the optimum against every path of small cases,
// re-scoring of the returned strings, and a plain full-matrix version of the
// dynamic programming (ties, trace entries and the table quirks included).
#include "scoring/align_smx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/sequence.h"
#include "scoring/tests/ungapped_chain_test_support.h"

namespace {

// Long long keeps the reference sums of block scores and gap costs free of overflow.
typedef long long LL;
// Marks an impossible state: far enough below any reachable score that adding block scores and gap
// costs to it stays below every real path, without overflowing a long long.
const LL kNegInf = -(1LL << 50);

// The chain and sequence of the ungapped tests, with row lookups over all
// block columns.
struct Chain : ungapped_chain::Chain {
    // Total number of columns over all blocks, which is the number of rows of the dynamic
    // programming matrix.
    Int4 T() const
    {
        Int4 t = 0;
        for (Int4 b = 1; b <= nblks(); b++) t += M[b]->K;
        return t;
    }
    // Block and column of row r (1..T).
    void Where(Int4 r, Int4 &m, Int4 &c) const
    {
        // Walks the blocks, subtracting each block's width until r falls inside one; for widths 2
        // and 3, row 4 gives block 2, column 2.
        m = 1;
        while (r > M[m]->K) r -= M[m++]->K;
        c = r;
    }
    LL Score(Int4 r, Int4 j) const
    {
        Int4 m, c;
        Where(r, m, c);
        return M[m]->score[c][seq[j]];
    }
};

// Columns that score 5 on their letter and -3 elsewhere (X scores 0).
std::vector<std::vector<Int4>> Block(const std::string &letters)
{
    std::vector<std::vector<Int4>> rows;
    for (char c : letters) {
        std::vector<Int4> row = {0, -3, -3, -3};
        row[std::string("XABC").find(c)] = 5;
        rows.push_back(row);
    }
    return rows;
}

// Takes ownership of a string returned by the aligner: copies it, then releases the original with
// FreeZ, so a test can compare and forget it in one expression.
std::string Take(char *s)
{
    std::string r(s);
    FreeZ(s);
    return r;
}

// Row kinds. Without a table, the last column of a block lets residues after it be inserted for
// free. With a table, that last column allows no insertion, and the first column of block 2 onward
// is entered only by a jump over residues priced by the table.
enum Kind { kLastFree, kLastTable, kFirstTable, kOrdinary };

Kind KindOfRow(const Chain &C, Int4 r, Int4 **table)
{
    Int4 m, c;
    C.Where(r, m, c);
    // The last-column test comes first, so a one-column block is never a first-table row and is
    // never entered by a jump.
    if (c == C.M[m]->K) return table ? kLastTable : kLastFree;
    if (table && c == 1 && m >= 2) return kFirstTable;
    return kOrdinary;
}

//==================== Plain full-matrix dynamic programming ====================

struct Trace {
    std::string rev;   // reversed trace with both "E"
    Int4 oplen = 0, score = 0, start = 0;
};

Trace RefTrace(Int4 open, Int4 ext, const Chain &C, Int4 **table, bool fixup)
{
    const Int4 len = C.len, T = C.T(), nb = C.nblks();
    const LL oe = open + ext;
    std::vector<std::vector<LL>> S(T + 1, std::vector<LL>(len + 1)), D = S, I = S;
    std::vector<std::vector<Int4>> tr(T + 1, std::vector<Int4>(len + 1));
    // gap[m][j] holds minus the number of residues skipped by a jump into block m that ends at
    // residue j; 0 means no skip.
    std::vector<std::vector<Int4>> gap(nb + 1, std::vector<Int4>(len + 1, 0));
    // cnt[j] counts the deletion run reaching residue column j and persists from row to row,
    // because deletions move down a column; run is the insertion run along the current row.
    std::vector<Int4> cnt(len + 1, 0);
    for (Int4 r = 1; r <= T; r++) {
        D[r][0] = I[r][0] = -(LL)r * ext;
        S[r][0] = -(LL)(r - 1) * ext;
        tr[r][0] = 1;
    }
    for (Int4 j = 1; j <= len; j++) {
        // Residues before the first column are free (S = 0); the -32768 in D keeps a deletion from
        // extending out of row 0, so a deletion in row 1 pays open + ext.
        S[0][j] = 0;
        D[0][j] = I[0][j] = -32768;
        tr[0][j] = -1;
    }
    for (Int4 r = 1; r <= T; r++) {
        Int4 m, c;
        C.Where(r, m, c);
        const Kind kind = KindOfRow(C, r, table);
        Int4 run = 0;
        for (Int4 j = 1; j <= len; j++) {
            const LL sc = C.Score(r, j), diag = S[r - 1][j - 1] + sc;
            const LL dO = S[r - 1][j] - oe, dE = D[r - 1][j] - ext;
            // On a first-table row D takes the better of open and extend without touching cnt.
            // Elsewhere, a strict comparison sends ties to extension, which lengthens the run in
            // cnt[j].
            if (kind == kFirstTable) D[r][j] = std::max(dO, dE);
            else if (dO > dE) { D[r][j] = dO; cnt[j] = 1; }
            else { D[r][j] = dE; cnt[j]++; }
            if (kind == kLastFree) {
                if (S[r][j - 1] > I[r][j - 1]) { I[r][j] = S[r][j - 1]; run = -1; }
                else { I[r][j] = I[r][j - 1]; run--; }
            } else if (kind != kLastTable) {
                const LL iO = S[r][j - 1] - oe, iE = I[r][j - 1] - ext;
                if (iO > iE) { I[r][j] = iO; run = -1; }
                else { I[r][j] = iE; run--; }
            }
            if (kind == kLastFree) {
                S[r][j] = diag; tr[r][j] = 0;
                if (I[r][j] > S[r][j]) { S[r][j] = I[r][j]; tr[r][j] = run; }
                if (D[r][j] > S[r][j]) { S[r][j] = D[r][j]; tr[r][j] = cnt[j]; }
            } else if (kind == kLastTable) {
                if (diag >= D[r][j]) { S[r][j] = diag; tr[r][j] = 0; }
                else { S[r][j] = D[r][j]; tr[r][j] = cnt[j]; }
            } else if (kind == kFirstTable) {
                // Without a jump, a first-table cell can come only from a deletion (trace 1) or an
                // insertion run; the diagonal from the row above is not a move here.
                LL kept = D[r][j];
                Int4 t = 1;
                if (I[r][j] > kept) { kept = I[r][j]; t = run; }
                LL jump = -32768;
                Int4 gl = -1;
                if (j >= 2) {
                    // g is the number of residues skipped between blocks. The loop stops at the
                    // table's -32768 end and keeps j-1-g >= 1, so the previous block must have
                    // ended on a residue. Example: j = 5 with entries {-1, -2, -4} tries g = 0, 1,
                    // 2 from residues 4, 3, 2 of the row above.
                    for (Int4 g = 0; g <= j - 2 && table[m - 1][g] != -32768; g++) {
                        LL cand = table[m - 1][g] + S[r - 1][j - 1 - g] + sc;
                        if (cand > jump) { jump = cand; gl = g; }
                    }
                }
                // The jump must beat the deletion or insertion value strictly; its skipped
                // residues are recorded in gap for the traceback.
                if (gl >= 0 && jump > kept) { S[r][j] = jump; tr[r][j] = 0; gap[m][j] = -gl; }
                else { S[r][j] = kept; tr[r][j] = t; }
            } else {
                S[r][j] = diag; tr[r][j] = 0;
                if (D[r][j] > S[r][j]) { S[r][j] = D[r][j]; tr[r][j] = cnt[j]; }
                if (I[r][j] > S[r][j]) { S[r][j] = I[r][j]; tr[r][j] = run; }
            }
        }
    }
    Trace out;
    // Global end: the last row's best column, the earliest on ties. Residues after it become
    // trailing 'i' letters at the front of the reversed string.
    Int4 e = 1;
    for (Int4 j = 2; j <= len; j++)
        if (S[T][j] > S[T][e]) e = j;
    out.score = (Int4)S[T][e];
    std::string b = "E" + std::string(len - e, 'i');
    Int4 r = T, j = e, m = nb, c = C.M[nb]->K;
    while (r > 0) {
        Int4 t = tr[r][j];
        do {
            if (t > 0) {
                b += (c == 1) ? 'D' : 'd';
                t--; r--; c--;
            } else if (t == 0) {
                r--;
                if (c == 1) {
                    b += 'M';
                    // A jump into a table block puts its skipped residues as 'i' before the 'M' in
                    // forward order, and moves j back past them and the matched residue.
                    if (table && m >= 2 && gap[m][j] < 0) {
                        b += std::string(-gap[m][j], 'i');
                        j -= -gap[m][j] + 1;
                    } else {
                        j--;
                    }
                } else {
                    b += 'm';
                    j--;
                }
                c--;
            } else {
                t++;
                b += (c != C.M[m]->K) ? 'I' : 'i';
                j--;
            }
            if (c == 0) {
                m--;
                if (m >= 1) c = C.M[m]->K;
            }
        } while (t != 0);
    }
    // In the reversed string, a trailing "ID" is a forward leading deletion of column 1 followed
    // by an insertion. With fixup the pair becomes one 'M'; the score is left as computed.
    if (fixup && b.size() >= 3 && b.back() == 'D' && b[b.size() - 2] == 'I') {
        b[b.size() - 2] = 'M';
        b.back() = 'E';
    } else {
        b += 'E';
    }
    out.rev = b;
    // oplen is one less than the string length; start is the first residue after those left before
    // the alignment.
    out.oplen = (Int4)b.size() - 1;
    out.start = j + 1;
    return out;
}

//==================== Every path of a small case ====================

// Best score over all paths of the dynamic programming graph: local paths
// may begin on any row before residue 1 and end in any cell.
LL EnumerateBest(Int4 open, Int4 ext, const Chain &C, Int4 **table, bool local)
{
    const Int4 len = C.len, T = C.T();
    const LL oe = open + ext;
    // A local path may also be empty, so the local best starts at 0; the global best stays kNegInf
    // when no path reaches the last row at a residue.
    LL best = local ? 0 : kNegInf;
    std::function<void(Int4, Int4, LL, LL, LL)> go = [&](Int4 r, Int4 j, LL S, LL D, LL I) {
        // A path counts once it has consumed a residue; a global path must also have used every
        // column.
        if (j >= 1 && (local ? r >= 1 : r == T)) best = std::max(best, S);
        if (r < T) {
            Int4 m, c;
            C.Where(r + 1, m, c);
            // Ordinary rows are entered diagonally. First-table rows are entered only by a jump
            // from a consumed residue, skipping g residues priced by table[m-1][g]; a candidate at
            // or below -32768 is dropped.
            if (KindOfRow(C, r + 1, table) != kFirstTable) {
                if (j < len) go(r + 1, j + 1, S + C.Score(r + 1, j + 1), kNegInf, kNegInf);
            } else if (j >= 1) {
                for (Int4 g = 0; table[m - 1][g] != -32768 && j + g + 1 <= len; g++) {
                    LL cand = table[m - 1][g] + S + C.Score(r + 1, j + g + 1);
                    if (cand > -32768) go(r + 1, j + g + 1, cand, kNegInf, kNegInf);
                }
            }
            // Deletions are taken here only after residue 1; deletions before it are covered by
            // the column-zero start states below.
            if (j >= 1) {
                LL d = std::max(S - oe, D - ext);
                go(r + 1, j, d, d, kNegInf);
            }
        }
        if (r >= 1 && j < len) {
            Kind k = KindOfRow(C, r, table);
            if (k == kLastFree) {
                LL i = std::max(S, I);
                go(r, j + 1, i, kNegInf, i);
            } else if (k != kLastTable) {
                LL i = std::max(S - oe, I - ext);
                go(r, j + 1, i, kNegInf, i);
            }
        }
    };
    // Start states mirror RefTrace's borders: row 0 at every residue with S = 0, and each row at
    // residue 0 with the first deletion free (or S = 0 for local paths).
    for (Int4 j = 0; j <= len; j++) go(0, j, 0, j == 0 ? 0 : -32768, -32768);
    for (Int4 r = 1; r <= T; r++)
        go(r, 0, local ? 0 : -(LL)(r - 1) * ext, -(LL)r * ext, -(LL)r * ext);
    return best;
}

//==================== Re-scoring an operation string ====================

// Score of the best reading of a trimmed forward string that begins at
// start, under the moves of the dynamic programming; checks that each column
// letter names its column correctly. Returns kNegInf for a malformed string.
LL Rescore(Int4 open, Int4 ext, const Chain &C, Int4 **table, const std::string &op, Int4 start)
{
    const LL oe = open + ext;
    // pending counts 'i' letters seen with a table; the table entry of the next jump pays for
    // them, not gap costs.
    Int4 r = 0, j = start - 1, pending = 0;
    LL S = 0, D = (j == 0) ? 0 : -32768, I = -32768;
    if (op.size() < 2 || op.front() != 'E' || op.back() != 'E') return kNegInf;
    for (size_t x = 1; x + 1 < op.size(); x++) {
        const char o = op[x];
        Int4 m = 0, c = 0;
        // Every column letter must agree with its column: uppercase exactly on a block's first
        // column.
        if (o == 'M' || o == 'm' || o == 'D' || o == 'd') {
            if (r >= C.T()) return kNegInf;
            C.Where(r + 1, m, c);
            if ((c == 1) != (o == 'M' || o == 'D')) return kNegInf;
        }
        if (o == 'M' || o == 'm') {
            if (j + pending + 1 > C.len) return kNegInf;
            // On a first-table row the pending residues form the jump. For example, pending 2
            // followed by M adds table[m-1][2] and moves j forward three residues. On other rows,
            // pending residues make the string invalid.
            if (KindOfRow(C, r + 1, table) == kFirstTable) {
                if (j < 1) return kNegInf;
                S = table[m - 1][pending] + S + C.Score(r + 1, j + pending + 1);
                j += pending + 1;
                pending = 0;
            } else {
                if (pending) return kNegInf;
                S = S + C.Score(r + 1, ++j);
            }
            r++;
            D = I = kNegInf;
        } else if (o == 'D' || o == 'd') {
            // A deletion before any residue takes the column-zero border values; after that it
            // opens or extends as in the dynamic programming.
            r++;
            if (j == 0) {
                S = -(LL)(r - 1) * ext;
                D = I = -(LL)r * ext;
            } else {
                D = S = std::max(S - oe, D - ext);
                I = kNegInf;
            }
        } else if (o == 'I') {
            // Plain insertions are never allowed before the first column or after a block's last
            // column.
            if (r < 1 || KindOfRow(C, r, table) == kLastFree || KindOfRow(C, r, table) == kLastTable)
                return kNegInf;
            I = S = std::max(S - oe, I - ext);
            D = kNegInf;
            j++;
        } else if (o == 'i') {
            // Without a table, a lowercase 'i' is a free insertion and is valid only after a
            // block's last column.
            if (table) {
                pending++;
            } else {
                if (r < 1 || KindOfRow(C, r, table) != kLastFree) return kNegInf;
                I = S = std::max(S, I);
                D = kNegInf;
                j++;
            }
        } else {
            return kNegInf;
        }
    }
    // A valid string uses every column and leaves no skipped residues waiting for a jump.
    return (r == C.T() && !pending) ? S : kNegInf;
}

// Forward string without trailing "i" letters, from a reversed trace.
std::string Trimmed(const Trace &t)
{
    // Skips the 'E' and the trailing-residue 'i' letters at the front of the reversed trace;
    // rev[oplen] is its closing 'E', so the body ends just before it. Leading residues never enter
    // the trace.
    size_t skip = 1;
    while (skip < (size_t)t.oplen && t.rev[skip] == 'i') skip++;
    std::string body(t.rev.begin() + skip, t.rev.begin() + t.oplen);
    std::reverse(body.begin(), body.end());
    return "E" + body + "E";
}

std::string Full(const Trace &t)
{
    std::string body(t.rev.begin() + 1, t.rev.begin() + t.oplen);
    std::reverse(body.begin(), body.end());
    // Puts the start-1 residues before the alignment back as leading 'i' letters, so the string
    // covers every residue.
    return "E" + std::string(std::max(t.start - 1, 0), 'i') + body + "E";
}

struct GapCase {
    const char *name;
    std::vector<std::string> blocks;
    const char *seq;
    Int4 open, ext;
    const char *full;    // GapOperationSMatrix
    const char *trim;    // TrimmedOperationSMatrix without a table
    Int4 score, start;
};

}  // namespace

//==================== Hand-worked alignments ====================

TEST(GapAlnSMatrix, HandWorkedAlignments)
{
    const GapCase cases[] = {
        // A B on columns 1, 2, the second A inserted (2 + 1), C on column 3.
        {"insertion", {"ABC"}, "ABAC", 2, 1, "EMmImE", "EMmImE", 15 - 3, 1},
        // Column 2 without a residue: 10 - 3.
        {"deletion", {"ABC"}, "AC", 2, 1, "EMdmE", "EMdmE", 7, 1},
        // Free residues before and after the block.
        {"flanks", {"ABC"}, "CABCAA", 2, 1, "EiMmmiiE", "EMmmE", 15, 2},
        // Free residues between two blocks.
        {"between", {"A", "BC"}, "ACCBC", 2, 1, "EMiiMmE", "EMiiMmE", 15, 1},
        // Out of residues: the first two columns deleted, only the second
        // costs (extend).
        {"column zero", {"CCAB"}, "AB", 2, 1, "EDdmmE", "EDdmmE", 10 - 1, 1},
    };
    // Each case goes through every entry point: full string with score, string alone, score alone,
    // trimmed string with start and score, and the trimmed call that returns start only.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Chain C;
        for (const auto &b : k.blocks) C.Add(Block(b));
        C.Seq(k.seq);
        const Int4 n = C.nblks();
        Int4 oplen = 0, score = 0, start = 0;
        EXPECT_EQ(Take(GapOperationSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats(), nullptr,
                                           &oplen, &score)),
                  k.full);
        EXPECT_EQ(oplen, (Int4)strlen(k.full));
        EXPECT_EQ(score, k.score);
        EXPECT_EQ(Take(GapAlnSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats(), nullptr)), k.full);
        EXPECT_EQ(GapAlnScoreSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats()), k.score);
        EXPECT_EQ(Take(TrimmedOperationSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats(), nullptr,
                                               &start, &score)),
                  k.trim);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(score, k.score);
        // Reset so the next call must write start itself.
        start = 0;
        EXPECT_EQ(Take(TrimmedGapAlnSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats(), nullptr,
                                            &start)),
                  k.trim);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(GapScoreSMatrix(k.open, k.ext, C.len, C.seq, n, C.mats(), nullptr, FALSE),
                  k.score);
    }
}

TEST(GapTraceSMatrix, ReversedTraceHoldsTrailingResidues)
{
    Chain C;
    C.Add(Block("ABC"));
    C.Seq("CABCAA");
    // The reversed string begins with the two trailing A's as 'i'; the leading C is outside the
    // trace and shows only as start 2.
    Int4 oplen = 0, score = 0, start = 0;
    EXPECT_EQ(Take(GapTraceSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr, &oplen, &score,
                                   &start)),
              "EiimmME");
    EXPECT_EQ(oplen, 6);
    EXPECT_EQ(score, 15);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(Take(SimpleGapTraceSMatrix(2, 1, C.len, C.seq, 1, C.mats(), &oplen, &score, &start)),
              "EiimmME");
}

TEST(GapTraceSMatrix, LeadingDeletionAndInsertionBecomeMatchOnlyWithFixUp)
{
    // Column 1 scores -10 everywhere, column 2 likes B: from column 0 the
    // first column is deleted for free and A is inserted by extension of the
    // boundary (-2), then B on column 2: 3.
    Chain C;
    C.Add({{-10, -10, -10, -10}, {-3, -3, 5, -3}});
    C.Seq("AB");
    Int4 oplen = 0, score = 0, start = 0;
    EXPECT_EQ(Take(GapTraceSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr, &oplen, &score,
                                   &start)),
              "EmME");
    EXPECT_EQ(oplen, 3);
    EXPECT_EQ(score, 3);
    EXPECT_EQ(start, 1);
    // Only GapTraceSMatrix applies the fix-up; the simple trace keeps the leading deletion and
    // insertion and is one letter longer.
    EXPECT_EQ(Take(SimpleGapTraceSMatrix(2, 1, C.len, C.seq, 1, C.mats(), &oplen, &score, &start)),
              "EmIDE");
    EXPECT_EQ(oplen, 4);
    EXPECT_EQ(Take(GapAlnSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr)), "EMmE");
    // Without a table, the trimmed string is the unfixed trace read forward, while GapAlnSMatrix
    // gives the fixed-up full string.
    EXPECT_EQ(Take(TrimmedGapAlnSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr, &start)),
              "EDImE");
    // With a table the trimmed string takes the fixed-up trace.
    Int4 t[] = {0, -32768};
    Int4 *table[] = {t};
    EXPECT_EQ(Take(TrimmedGapAlnSMatrix(2, 1, C.len, C.seq, 1, C.mats(), table, &start)), "EMmE");
}

TEST(GapAlnSMatrix, TableScoresResiduesBetweenBlocks)
{
    Chain C;
    C.Add(Block("A"));
    C.Add(Block("BC"));
    C.Seq("ACCBC");
    // Scores of skipping 0, 1 or 2 residues before block 2; -32768 ends the row.
    Int4 t1[] = {-1, -2, -4, -32768};
    Int4 *table[] = {nullptr, t1};
    Int4 oplen = 0, score = 0, start = 0;
    // Block 2 after two residues: 15 - 4 beats adjacent placement 5 + 2 - 1.
    EXPECT_EQ(Take(GapOperationSMatrix(2, 1, C.len, C.seq, 2, C.mats(), table, &oplen, &score)),
              "EMiiMmE");
    EXPECT_EQ(score, 11);
    EXPECT_EQ(Take(TrimmedOperationSMatrix(2, 1, C.len, C.seq, 2, C.mats(), table, &start,
                                           &score)),
              "EMiiMmE");
    EXPECT_EQ(GapScoreSMatrix(2, 1, C.len, C.seq, 2, C.mats(), table, FALSE), 11);
    // A table too short for the spacing: block 2 must follow directly, so
    // its first column is deleted (one step, open + extend) and C goes on
    // its second: 10 - 3 beats A, C, C (5 - 3 + 5 - 1).
    Int4 t2[] = {-1, -32768};
    table[1] = t2;
    EXPECT_EQ(Take(GapOperationSMatrix(2, 1, C.len, C.seq, 2, C.mats(), table, &oplen, &score)),
              "EMDmiiiE");
    EXPECT_EQ(score, 7);
}

TEST(GapAlnSMatrix, SingleColumnBlockAfterFirstFollowsItDirectlyWithTable)
{
    Chain C;
    C.Add(Block("A"));
    C.Add(Block("B"));
    C.Seq("ACB");
    Int4 t1[] = {0, 0, 0, -32768};
    Int4 *table[] = {nullptr, t1};
    Int4 oplen = 0, score = 0;
    // No jump into a one-column block: block 2 right after A takes C (-3);
    // the B after it is a trailing residue.
    EXPECT_EQ(Take(GapOperationSMatrix(4, 1, C.len, C.seq, 2, C.mats(), table, &oplen, &score)),
              "EMMiE");
    EXPECT_EQ(score, 5 - 3);
    // Without a table, the C after block 1's last column is a free insertion, so both blocks match
    // their letters: 10.
    EXPECT_EQ(Take(GapOperationSMatrix(4, 1, C.len, C.seq, 2, C.mats(), nullptr, &oplen, &score)),
              "EMiME");
    EXPECT_EQ(score, 10);
}

TEST(GapScoreSMatrix, LocalMayEndAnywhereAndEmptySequence)
{
    Chain C;
    C.Add(Block("ABC"));
    C.Seq("AB");
    // "AB" on "ABC": globally column 3 is deleted at open + ext = 3, while locally the alignment
    // may stop after column 2. With no residues, the global score is INT_MIN and the local one is
    // the empty path's 0.
    EXPECT_EQ(GapScoreSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr, FALSE), 10 - 3);
    EXPECT_EQ(GapScoreSMatrix(2, 1, C.len, C.seq, 1, C.mats(), nullptr, TRUE), 10);
    EXPECT_EQ(GapScoreSMatrix(2, 1, 0, C.seq, 1, C.mats(), nullptr, FALSE), INT_MIN);
    EXPECT_EQ(GapScoreSMatrix(2, 1, 0, C.seq, 1, C.mats(), nullptr, TRUE), 0);
}

TEST(GapTraceSMatrixDeathTest, EmptySequenceIsAnAssertion)
{
    Chain C;
    C.Add(Block("A"));
    C.Seq("A");
    Int4 oplen, score, start;
    EXPECT_DEATH(GapTraceSMatrix(2, 1, 0, C.seq, 1, C.mats(), nullptr, &oplen, &score, &start),
                 "len >= 1");
}

//==================== Random cases against the references ====================

class GappedRandom : public ::testing::Test {
  protected:
    std::mt19937 rng{4711};
    Int4 Draw(Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); }
    // Chain of 1..maxb blocks of 1..maxk columns with scores in -4..4, a
    // sequence of 1..maxlen residues, and a table (entries of 0..4 elements
    // in -3..1) on every other call.
    void Make(Chain &C, Int4 maxb, Int4 maxk, Int4 maxlen, std::vector<std::vector<Int4>> &rows,
              std::vector<Int4 *> &table)
    {
        for (Int4 b = Draw(1, maxb); b > 0; b--) {
            std::vector<std::vector<Int4>> blk(Draw(1, maxk), std::vector<Int4>(4));
            for (auto &r : blk)
                for (auto &x : r) x = Draw(-4, 4);
            C.Add(blk);
        }
        std::string s;
        for (Int4 i = Draw(1, maxlen); i > 0; i--) s += "XABC"[Draw(0, 3)];
        C.Seq(s);
        // rows[b] for b = 1..n-1 holds the entries between block b and b+1, and table[b] points
        // into it, so rows must outlive table; table[0] and table[n] stay null. A row with no
        // entries holds only the sentinel, so its block cannot be jumped into.
        rows.assign(C.nblks() + 1, {});
        table.assign(C.nblks() + 1, nullptr);
        for (Int4 b = 1; b < C.nblks(); b++) {
            for (Int4 k = Draw(0, 4); k > 0; k--) rows[b].push_back(Draw(-3, 1));
            rows[b].push_back(-32768);
            table[b] = rows[b].data();
        }
    }
};

TEST_F(GappedRandom, OptimumEqualsBestOfEveryPath)
{
    for (Int4 trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        std::vector<std::vector<Int4>> rows;
        std::vector<Int4 *> tv;
        // Tiny chains and sequences keep the exhaustive path enumeration short.
        Make(C, 2, 2, 5, rows, tv);
        // Odd trials pass the table; even trials run without one.
        Int4 **table = (trial % 2) ? tv.data() : nullptr;
        const Int4 open = Draw(0, 4), ext = Draw(0, 3), n = C.nblks();
        const LL best = EnumerateBest(open, ext, C, table, false);
        EXPECT_EQ(GapScoreSMatrix(open, ext, C.len, C.seq, n, C.mats(), table, FALSE), best);
        EXPECT_EQ(GapScoreSMatrix(open, ext, C.len, C.seq, n, C.mats(), table, TRUE),
                  EnumerateBest(open, ext, C, table, true));
        Int4 oplen, score, start;
        FreeZ(GapTraceSMatrix(open, ext, C.len, C.seq, n, C.mats(), table, &oplen, &score, &start));
        EXPECT_EQ(score, best);
    }
}

TEST_F(GappedRandom, StringsMatchPlainDynamicProgramming)
{
    for (Int4 trial = 0; trial < 600; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        std::vector<std::vector<Int4>> rows;
        std::vector<Int4 *> tv;
        Make(C, 3, 4, 14, rows, tv);
        Int4 **table = (trial % 2) ? tv.data() : nullptr;
        const Int4 open = Draw(0, 4), ext = Draw(0, 3), n = C.nblks();
        smatrix_type **M = C.mats();

        // The aligner's trace is compared with the fixed-up reference using the same table; the
        // simple trace is compared with a reference built without table or fix-up.
        const Trace ref = RefTrace(open, ext, C, table, true);
        Int4 oplen = -1, score = -1, start = -1;
        EXPECT_EQ(Take(GapTraceSMatrix(open, ext, C.len, C.seq, n, M, table, &oplen, &score,
                                       &start)),
                  ref.rev);
        EXPECT_EQ(oplen, ref.oplen);
        EXPECT_EQ(score, ref.score);
        EXPECT_EQ(start, ref.start);

        const Trace simple = RefTrace(open, ext, C, nullptr, false);
        EXPECT_EQ(Take(SimpleGapTraceSMatrix(open, ext, C.len, C.seq, n, M, &oplen, &score, &start)),
                  simple.rev);
        EXPECT_EQ(oplen, simple.oplen);
        EXPECT_EQ(start, simple.start);
        EXPECT_EQ(score, simple.score);
        // Without a table and fix-up the string reads back to its score.
        EXPECT_EQ(Rescore(open, ext, C, nullptr, Trimmed(simple), simple.start), simple.score);

        const std::string full = Take(GapOperationSMatrix(open, ext, C.len, C.seq, n, M, table,
                                                          &oplen, &score));
        EXPECT_EQ(full, Full(ref));
        EXPECT_EQ(oplen, (Int4)full.size());
        EXPECT_EQ(score, ref.score);
        // The full string accounts for every residue once (match or insertion) and every column
        // once (match or deletion).
        Int4 residues = 0, columns = 0;
        for (char ch : full) {
            residues += (ch == 'M' || ch == 'm' || ch == 'I' || ch == 'i');
            columns += (ch == 'M' || ch == 'm' || ch == 'D' || ch == 'd');
        }
        EXPECT_EQ(residues, C.len);
        EXPECT_EQ(columns, C.T());

        // Without a table, the trimmed string follows the unfixed simple trace, as in the
        // hand-worked fix-up case.
        const Trace &used = table ? ref : simple;
        EXPECT_EQ(Take(TrimmedOperationSMatrix(open, ext, C.len, C.seq, n, M, table, &start,
                                               &score)),
                  Trimmed(used));
        EXPECT_EQ(start, used.start);
        EXPECT_EQ(score, used.score);
        if (table) {
            // A traced path never beats the optimum.
            EXPECT_LE(Rescore(open, ext, C, table, Trimmed(ref), ref.start), ref.score);
        }
    }
}
