// gsq_operate.cpp - editing operation strings and rebuilding gapped forms
// from the edited strings.
//   String operations: cancelling, fusing, columns to insertions, trimming,
//     removing, splitting, extending, adding columns, reversing, flank trimming,
//     moving columns across insertions
//   Rebuilders of gapped forms
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"

namespace {

// A zeroed buffer with room for n letters plus 5, owned by the caller (FreeZ).
char *NewOperation(size_t n) { return NewZ<char>(n + 5); }

[[noreturn]] void OperationError() { print_error("operation( ): input error"); }

// Cancels insertions against deletions until nothing changes; returns the
// number of cancellations made.
Int4 CancelAll(gsq_typ &g, char *operation)
{
    Int4 total = 0, k;
    while ((k = g.RmInsertByDeleteOperation(operation)) > 0) total += k;
    return total;
}

}  // namespace

//============================ String operations ============================

Int4 gsq_typ::RmInsertByDeleteOperation(char *operation)
{
    assert(operation[0] == 'E');
    Int4 t = 1;
    if (operation[t] == 'D') {   // a deletion that opens the first block cannot be cancelled
        t++;
        while (operation[t] == 'd') t++;
        // If the opening D run reaches the closing E, the string holds only deletions and nothing
        // can change. Otherwise scanning resumes at the letter after the run.
        if (operation[t] == 'E') return 0;
    }
    // state is the letter just before t, so the work below happens only where one run ends and
    // another begins.
    char state = operation[t - 1];
    Int4 changes = 0;
    while (operation[t] != 'E' && operation[t] != 0) {
        const char c = operation[t];
        if (c == state) {
            t++;
            continue;
        }
        // Here a deletion run is followed by an insertion run. The last k=min(L,K) deletions
        // become matches and the first k insertions are removed, so the string shrinks by k.
        // Example: "MddII" has L=2 and K=2, and b lands on M, giving "Mmm".
        if (state == 'd' && (c == 'I' || c == 'i')) {
            Int4 L = 0, K = 0;
            while (operation[t + L] == c) L++;
            while (operation[t - 1 - K] == 'd') K++;
            // b walks back past insertions in front of the deletion run. Cancelling happens only
            // when a match letter lies there.
            Int4 b = t - 1 - K;
            while (operation[b] == 'I' || operation[b] == 'i') b--;
            if (K > 0 && (operation[b] == 'M' || operation[b] == 'm')) {
                Int4 k = std::min(L, K);
                for (Int4 x = t - k; x < t; x++) operation[x] = 'm';
                memmove(operation + t, operation + t + k, strlen(operation + t + k) + 1);
                changes++;
                state = 'm';
                // t is not advanced, because the letter now at t (the one after the removed
                // insertions) must be compared against the new state.
                continue;
            }
            state = 'd';
            t += L;
            continue;
        }
        if (state == 'I' && c == 'd') {
            Int4 K = 0, L = 0;
            while (operation[t + K] == 'd') K++;
            Int4 a = t + K;
            while (operation[a] == 'I' || operation[a] == 'i') a++;
            if (operation[a] == 'M' || operation[a] == 'm') {
                while (operation[t - 1 - L] == 'I') L++;
                Int4 k = std::min(L, K);
                for (Int4 x = t - k; x < t; x++) operation[x] = 'm';
                memmove(operation + t, operation + t + k, strlen(operation + t + k) + 1);
                changes++;
                state = 'm';
                continue;
            }
            state = 'I';
            t += K;
            continue;
        }
        state = c;
        t++;
    }
    // The count is of cancellation events, not residues. Cancelling can join runs that were apart,
    // so callers repeat until it returns zero.
    return changes;
}

// Merges all blocks into one, running from the first block start to the last letter that is not an
// i. Later starts become m or d, and i letters in that span become I. Leading and trailing i
// letters stay as they are. Any other letter in the span, such as an inner E, aborts.
void ConvertToOneBlock(char *operation)
{
    Int4 len = (Int4)strlen(operation);
    Int4 first = 1;
    while (first < len && operation[first] != 'M' && operation[first] != 'D') first++;
    Int4 last = len - 2;   // last letter before the closing "E"
    while (last > first && operation[last] == 'i') last--;
    for (Int4 x = first + 1; x <= last; x++) {
        switch (operation[x]) {
        case 'M': operation[x] = 'm'; break;
        case 'D': operation[x] = 'd'; break;
        case 'i': operation[x] = 'I'; break;
        case 'I': case 'd': case 'm': break;
        default:
            fprintf(stderr, "%s\n", operation);
            fprintf(stderr, "error at position %d = %c\n", x, operation[x]);
            print_error("ConvertToOneBlock() input error");
        }
    }
}

// Fuses block Blk with block Blk+1. The start letter of Blk+1 is demoted to m or d, and the i
// letters between the two blocks become I. The length is unchanged, and the new buffer is the
// caller's to free.
char *gsq_typ::FuseBlksInOperation(Int4 Blk, const char *operation)
{
    assert(Blk > 0);
    assert(operation[0] != 0);
    size_t n = strlen(operation);
    char *result = NewOperation(n);
    Int4 blk = 0;
    for (size_t t = 0; t < n; t++) {
        char c = operation[t];
        switch (c) {
        case 'E': case 'm': case 'd': case 'I': break;
        case 'M': case 'D':
            blk++;
            if (blk == Blk + 1) c = (c == 'M') ? 'm' : 'd';
            break;
        case 'i':
            if (blk == Blk) c = 'I';
            break;
        default: OperationError();
        }
        result[t] = c;
    }
    // A following block must exist; with Blk the last block nothing would be fused.
    assert(blk > Blk);
    return result;
}

char *gsq_typ::AddInsertToOperation(Int4 Blk, Int4 start, Int4 end, const char *operation)
{
    assert(Blk > 0);
    // start > 1 keeps the first column. The asserts at the next block start and at the closing E
    // require end to be below the block length, so the block keeps both its end columns.
    assert(start > 1 && start <= end);
    size_t n = strlen(operation);
    char *result = NewOperation(n);
    Int4 blk = 0, column = 0, o = 0;
    for (size_t t = 0; t < n; t++) {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            // column-1 is the number of columns block Blk had.
            if (blk == Blk) assert(column-1 > end);
            blk++;
            // column is the 1-based index of the current column; it is tested before it advances.
            if (blk == Blk) column = 1;
            // fall through
        case 'm': case 'd':
            if (blk == Blk) {
                bool in = (column >= start && column <= end);
                column++;
                if (in) {
                    if (c == 'm' || c == 'M') result[o++] = 'I';
                    continue;   // a deleted column in the range goes
                }
            }
            break;
        case 'E':
            if (t > 0 && blk == Blk) assert(column-1 > end);
            break;
        case 'I': case 'i': break;
        default: OperationError();
        }
        result[o++] = c;
    }
    return result;
}

// Keeps only columns start..end of block Blk. Matches outside that range become i and deletions
// outside it are dropped. Column start gets the block start letter M or D.
char *gsq_typ::TrimBlkInOperation(Int4 Blk, Int4 start, Int4 end, const char *operation)
{
    assert(Blk > 0);
    assert(start >= 1 && start <= end);
    size_t n = strlen(operation);
    char *result = NewOperation(n);
    Int4 blk = 0, column = 0, o = 0;
    for (size_t t = 0; t < n; t++) {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            blk++;
            column = 0;
            // fall through
        case 'm': case 'd':
            if (blk == Blk) {
                column++;
                bool residue = (c == 'M' || c == 'm');
                if (column < start || column > end) {
                    if (residue) result[o++] = 'i';
                    continue;
                }
                if (column == start) c = residue ? 'M' : 'D';
                else c = residue ? 'm' : 'd';
            }
            break;
        case 'I':
            if (blk == Blk && !(start <= column && column < end)) c = 'i';
            break;
        case 'E': case 'i': break;
        default: OperationError();
        }
        result[o++] = c;
    }
    return result;
}

// Removes block Blk. Its deletions vanish and its matches and inner insertions become i, leaving
// one block fewer.
char *gsq_typ::RmBlkInOperation(Int4 Blk, const char *operation)
{
    assert(Blk > 0);
    size_t n = strlen(operation);
    char *result = NewOperation(n);
    Int4 blk = 0, o = 0;
    for (size_t t = 0; t < n; t++) {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            blk++;
            // fall through
        case 'm': case 'd': case 'I':
            if (blk == Blk) {
                if (c == 'D' || c == 'd') continue;
                c = 'i';
            }
            break;
        case 'E': case 'i': break;
        default: OperationError();
        }
        result[o++] = c;
    }
    return result;
}

// Splits block Blk and later blocks in place. Columns are counted from 1 at the first column of
// block Blk and run on through later blocks without reset. pos[b] is the column at which the block
// after b begins. Returns the final block count.
Int4 gsq_typ::SplitBlkInOperation(Int4 Blk, Int4 *pos, char *operation)
{
    assert(operation[0]=='E');
    Int4 blk = 0, column = 0;
    for (Int4 t = 1; operation[t] != 'E'; t++) {
        switch (operation[t]) {
        case 'M': case 'D':
            blk++;
            if (blk == Blk) column = 1;
            else if (blk > Blk) column++;
            break;
        case 'm': case 'd':
            if (blk >= Blk) {
                column++;
                if (column == pos[blk]) {
                    // The column becomes a block start, so the pos entries that follow refer to
                    // the next block number.
                    operation[t] = (operation[t] == 'm') ? 'M' : 'D';
                    blk++;
                }
            }
            break;
        case 'I':
            if (blk >= Blk && column + 1 == pos[blk]) operation[t] = 'i';
            break;
        case 'i': break;
        default: print_error("SplitBlkInOperation( ): input error");
        }
    }
    if (pos[blk + 1] != 0)
        fprintf(stderr, "blk=%d; pos[blk+1]=%d; column=%d\n", blk, pos[blk + 1], column);
    // pos must hold a zero just past the last entry used, else the split counts disagree.
    assert(pos[blk+1]==0);
    return blk;
}

// Does the same splitting across every block, counting columns from the first block start through
// the whole string.
void gsq_typ::SplitBlkInOperation(Int4 *pos, char *operation)
{
    assert(operation[0]=='E');
    Int4 blk = 0, column = 0;
    for (Int4 t = 1; operation[t] != 'E'; t++) {
        switch (operation[t]) {
        case 'M': case 'D':
            blk++;
            column++;
            break;
        case 'm': case 'd':
            if (blk > 0) {
                column++;
                if (column == pos[blk]) {
                    operation[t] = (operation[t] == 'm') ? 'M' : 'D';
                    blk++;
                }
            }
            break;
        case 'I':
            if (blk > 0 && column + 1 == pos[blk]) operation[t] = 'i';
            break;
        case 'i': break;
        default: print_error("SplitBlkInOperation( ): input error");
        }
    }
    if (pos[blk + 1] != 0)
        fprintf(stderr, "blk=%d; pos[blk+1]=%d; column=%d\n", blk, pos[blk + 1], column);
    assert(pos[blk+1]==0);
}

// Widens block Blk by one column on each side whose Add count is nonzero, whatever its size.
// ExtendBlk calls it once per column wanted. The result can grow by two letters, which fits in the
// buffer.
char *gsq_typ::ExtendBlkInOperation(Int4 Blk, Int4 AddLeft, Int4 AddRight,
                                    const char *operation)
{
    assert(Blk > 0);
    assert(AddLeft >= 0 && AddRight >= 0);
    size_t n = strlen(operation);
    char *result = NewOperation(n);
    // A string with no blocks is returned as a copy.
    if (strcmp(operation, "EE") == 0) {
        strcpy(result, "EE");
        return result;
    }
    Int4 blk = 0, o = 0, run_i = 0, first_i = 0;
    for (size_t t = 0; t < n; t++) {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            if (blk == Blk && AddRight != 0) {   // right end of block Blk
                // run_i counts the i letters since the last block start, which are the residues
                // after block Blk. The first of them is taken as a match; if there are none, a
                // deletion column is appended.
                if (run_i > 0) result[first_i] = 'm';
                else result[o++] = 'd';
            }
            blk++;
            run_i = 0;
            if (blk == Blk && AddLeft != 0) {   // left end of block Blk
                // On the left, the residue just before the block becomes the new start M. With no
                // such residue a D is added. Either way the old start is demoted below.
                if (o > 0 && result[o - 1] == 'i') result[o - 1] = 'M';
                else result[o++] = 'D';
                c = (c == 'M') ? 'm' : 'd';
            }
            break;
        case 'E':
            if (t > 0 && blk == Blk && AddRight != 0) {
                if (run_i > 0) result[first_i] = 'm';
                else result[o++] = 'd';
            }
            break;
        case 'i':
            if (run_i++ == 0) first_i = o;
            break;
        case 'm': case 'd': case 'I': break;
        default: print_error("gsq_typ::ExtendBlkInOperation( ): input error");
        }
        result[o++] = c;
    }
    return result;
}

// Adds add columns to block Blk right after its column start. Insertions there are taken first as
// match columns, and the remainder is written as deletions before the next column.
char *gsq_typ::AddColumnToOperation(Int4 Blk, Int4 start, Int4 add, const char *operation)
{
    assert(Blk > 0);
    assert(start > 0);
    const Int4 trace_length = (Int4)strlen(operation);
    const Int4 Length = std::max<Int4>(add, 0);
    char *result = NewOperation((size_t)trace_length + Length);
    Int4 blk = 0, column = 0, no = 0;
    for (Int4 t = 0; t < trace_length; t++) {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            blk++;
            // column counts the columns of block Blk seen so far; it is 1 after the start letter.
            column = (blk == Blk) ? 1 : 0;
            break;
        case 'm': case 'd':
            if (blk == Blk) {
                if (column == start) {   // the block's next column: owed columns first
                    for (; add > 0; add--) result[no++] = 'd';
                }
                column++;
            }
            break;
        case 'I':
            if (blk == Blk && column == start && add > 0) {
                c = 'm';
                add--;
            }
            break;
        case 'i':
            // An i after column start means block Blk ended at that column, so every owed column
            // must by then have been absorbed from insertions.
            if (blk == Blk && column == start) assert(add <= 0);
            break;
        case 'E': break;
        default: OperationError();
        }
        result[no++] = c;
    }
    assert(no <= (trace_length + Length));
    return result;
}

// Reverses the letters between the E's and lowercases all but I. It then restores only the first m
// or d as a block start, so it suits a one-block string; InsertColumns uses it only that way.
// Example: "EiMmIdiE" gives "EiDImmiE".
char *ReverseOperation(const char *operation)
{
    const Int4 len = (Int4)strlen(operation);
    char *result = NewZ<char>((size_t)len + 5);
    result[0] = operation[0];
    for (Int4 x = 1; x < len - 1; x++) {
        char c = operation[len - 1 - x];
        result[x] = (c == 'I') ? c : (char)tolower((unsigned char)c);
    }
    if (len > 1) result[len - 1] = operation[len - 1];
    Int4 i = 1;
    for (; i <= len; i++) if (result[i] == 'm' || result[i] == 'd') break;
    assert(i <= len);
    result[i] = (result[i] == 'm') ? 'M' : 'D';
    return result;
}

// Drops the leading and trailing i letters between the E's; a string of only i letters becomes
// "EE".
char *gsq_typ::TrimFlanksOperation(const char *operation)
{
    const Int4 len = (Int4)strlen(operation);
    char *result = NewOperation((size_t)len);
    Int4 first = 1, last = len - 2;
    while (first <= last && operation[first] == 'i') first++;
    while (last >= first && operation[last] == 'i') last--;
    Int4 o = 0;
    result[o++] = 'E';
    for (Int4 x = first; x <= last; x++) result[o++] = operation[x];
    result[o++] = 'E';
    return result;
}

// Shifts residues across insertion runs, steered by moves. moves is indexed by j, the count of
// columns passed. Each case rewrites letters one for one, so the length is kept, and the final
// assert checks this.
char *gsq_typ::MvColsOperation(const char *moves, const char *op)
{
    const Int4 mv_len = (Int4)strlen(moves);
    const size_t n = strlen(op);
    char *result = NewOperation(n);
    Int4 j = 0, col = 0, o = 0;   // columns passed, position within the block
    result[o++] = 'E';
    size_t t = 1;
    while (t < n && op[t] != 'E') {
        const char c = op[t];
        switch (c) {
        case 'M': case 'D': case 'm': case 'd':
            col = (c == 'M' || c == 'D') ? 1 : col + 1;
            j++;
            assert(j < mv_len);
            result[o++] = c;
            t++;
            break;
        case 'i':
            result[o++] = c;
            t++;
            break;
        case 'I': {
            size_t r = 0;   // length of the run
            while (op[t + r] == 'I') r++;
            // moves[j] belongs to the column just before the run; an 'R' there moves that column
            // past the run.
            if (moves[j] == 'R') {
                // The column takes the run's last residue; its former place
                // and the rest of the run become insertions.
                const char ins = col == 1 ? 'i' : 'I';
                const char letter = result[o - 1];
                result[o - 1] = ins;
                for (size_t k = 1; k < r; k++) result[o++] = ins;
                result[o++] = letter;
                t += r;
            } else if (moves[j + 1] == 'L') {
                // The next column takes the run's first residue; the rest of
                // the run and its former residue become insertions.
                const char next = op[t + r];
                // Only a continuation column can be pulled back; a block start or E after the run
                // aborts.
                if (next != 'm' && next != 'd') OperationError();
                j++;
                col++;
                assert(j < mv_len);
                // When moves holds E after the pulled column, that column is the last one, so the
                // residues left behind it lie outside the block and become i.
                const char ins = moves[j + 1] == 'E' ? 'i' : 'I';
                result[o++] = next;
                for (size_t k = 0; k < r; k++) result[o++] = ins;
                t += r + 1;
            } else {
                for (size_t k = 0; k < r; k++) result[o++] = 'I';
                t += r;
            }
            break;
        }
        default: OperationError();
        }
    }
    result[o++] = 'E';
    const size_t no = (size_t)o, trace_length = n;
    assert(no == trace_length);
    return result;
}

//============================ Rebuilders of gapped forms ============================

// A new form over realE from operation; block starts go into start.
gsq_typ *gsq_typ::rebuild(char *operation, Int4 *start)
{
    // The new form is built over realE, the sequence this one uses. start receives the new block
    // starts, so it needs room for the new block count.
    gsq_typ *g = new gsq_typ;
    g->initialize(operation, realE, start);
    return g;
}

// Takes ownership of operation: it is cancelled in place, rebuilt and freed.
gsq_typ *gsq_typ::RebuildCancelled(char *operation, Int4 *start)
{
    CancelAll(*this, operation);
    gsq_typ *g = rebuild(operation, start);
    FreeZ(operation);
    return g;
}

gsq_typ *gsq_typ::RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len)
{
    // The caller's start array is read to build the string and then overwritten with the new
    // starts.
    char *operation = Operation(nblks, start, len);
    return RebuildCancelled(operation, start);
}

// Unlike the other overloads, this one leaves start untouched and reports only the first block's
// new start, through start1.
gsq_typ *gsq_typ::RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len, Int4 *start1)
{
    char *operation = Operation(nblks, start, len);
    CancelAll(*this, operation);
    // Cancelling keeps the block count, so nblks + 2 entries are room enough.
    std::vector<Int4> pos((size_t)std::max<Int4>(nblks, 10) + 2, 0);
    gsq_typ *g = rebuild(operation, pos.data());
    *start1 = pos[1];
    FreeZ(operation);
    return g;
}

// flag is always cleared before delegating.
gsq_typ *gsq_typ::RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len, BooLean *flag)
{
    *flag = 0;
    return RmInsertByDelete(nblks, start, len);
}

// The result has one block, so its start is read back from pos[1] and the caller's start is left
// as it was.
gsq_typ *gsq_typ::ToOneBlock(Int4 nblks, Int4 *start, Int4 *len, Int4 *start1)
{
    char *operation = Operation(nblks, start, len);
    ConvertToOneBlock(operation);
    Int4 pos[3] = {0, 0, 0};
    gsq_typ *g = rebuild(operation, pos);
    *start1 = pos[1];
    FreeZ(operation);
    return g;
}

// start is read to build the string, then overwritten with the fused starts, which number one
// fewer.
gsq_typ *gsq_typ::FuseBlks(Int4 Blk, Int4 nblks, Int4 *len, Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *edited = FuseBlksInOperation(Blk, operation);
    FreeZ(operation);
    return RebuildCancelled(edited, start);
}

gsq_typ *gsq_typ::ColsToInserts(Int4 Blk, Int4 start_ins, Int4 end_ins, Int4 nblks, Int4 *len,
                                Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *edited = AddInsertToOperation(Blk, start_ins, end_ins, operation);
    FreeZ(operation);
    return RebuildCancelled(edited, start);
}

gsq_typ *gsq_typ::TrimBlk(Int4 Blk, Int4 first, Int4 last, Int4 nblks, Int4 *len, Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *edited = TrimBlkInOperation(Blk, first, last, operation);
    FreeZ(operation);
    return RebuildCancelled(edited, start);
}

// Prints the string before and after removal to stderr, and again after cancelling if anything was
// cancelled.
gsq_typ *gsq_typ::RmBlk(Int4 Blk, Int4 nblks, Int4 *len, Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *edited = RmBlkInOperation(Blk, operation);
    fprintf(stderr, "operation=%s\n", operation);
    fprintf(stderr, " new operation=%s\n", edited);
    FreeZ(operation);
    if (CancelAll(*this, edited) > 0) fprintf(stderr, " new new operation=%s\n", edited);
    gsq_typ *g = rebuild(edited, start);
    FreeZ(edited);
    return g;
}

// No cancelling follows a split. start must have room for the blocks the split adds.
gsq_typ *gsq_typ::SplitBlk(Int4 Blk, Int4 *pos, Int4 nblks, Int4 *len, Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    SplitBlkInOperation(Blk, pos, operation);
    gsq_typ *g = rebuild(operation, start);
    FreeZ(operation);
    return g;
}

gsq_typ *gsq_typ::ExtendBlk(Int4 Blk, Int4 AddLeft, Int4 AddRight, Int4 nblks, Int4 *len,
                            Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    Int4 L = AddLeft, R = AddRight;
    bool more;
    do {
        char *edited = ExtendBlkInOperation(Blk, L, R, operation);
        FreeZ(operation);
        operation = edited;
        // Each pass widens each side by at most one column. A count above 1 drops by one per pass,
        // and a count of 1 ends at 0. Example: AddLeft=3 and AddRight=1 give passes (3,1), (2,0),
        // (1,0), adding three columns on the left and one on the right.
        more = (L > 1 || R > 1);
        L = (L > 1) ? L - 1 : 0;
        R = (R > 1) ? R - 1 : 0;
    } while (more);
    return RebuildCancelled(operation, start);
}

gsq_typ *gsq_typ::InsertColumns(Int4 Blk, Int4 start_ins, Int4 add, Int4 nblks, Int4 *len,
                                Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *edited;
    // A negative add puts -add columns before column start_ins. Reversing the single block maps
    // column c to len[1]-c+1; columns are added after that one, and the result is reversed back.
    // Example: with len[1]=10 and start_ins=4, columns go after reversed column 7, which is before
    // forward column 4.
    if (add >= 0) {
        edited = AddColumnToOperation(Blk, start_ins, add, operation);
    } else {
        Int4 nBlks = nblks;
        assert(nBlks == 1);
        char *reversed = ReverseOperation(operation);
        char *added = AddColumnToOperation(Blk, len[1] - start_ins + 1, -add, reversed);
        edited = ReverseOperation(added);
        FreeZ(reversed);
        FreeZ(added);
    }
    FreeZ(operation);
    return RebuildCancelled(edited, start);
}

// No cancelling follows the moves, and start is overwritten with the new starts.
gsq_typ *gsq_typ::MvCols(const char *moves, Int4 nblks, Int4 *len, Int4 *start)
{
    char *operation = Operation(nblks, start, len);
    char *moved = MvColsOperation(moves, operation);
    FreeZ(operation);
    gsq_typ *g = rebuild(moved, start);
    FreeZ(moved);
    return g;
}

gsq_typ *gsq_typ::SubSeqGSQ(Int4 nblks, Int4 *start, Int4 *len, Int4 first, Int4 last)
{
    // A first of 0 counts as 1. The form is built over the subsequence first..last instead of
    // realE, using the string with its flanking i letters trimmed, and start receives its block
    // starts.
    if (first == 0) first = 1;
    char *operation = Operation(nblks, start, len);
    char *trimmed = TrimFlanksOperation(operation);
    FreeZ(operation);
    e_type subE = MkSubSeq(first, last, realE);
    gsq_typ *g = new gsq_typ;
    g->initialize(trimmed, subE, start);
    FreeZ(trimmed);
    return g;
}
