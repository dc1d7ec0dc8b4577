// gsq_put.cpp - the .cma record of a gapped sequence and its other printouts.
//   Reading a record
//   Writing a record
//   Gapped FASTA row and position tables
//   One-line ccm form
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"
#include "libzel/rff_typ.h"
#include "libzel/seq_put.h"

namespace {

// Grows v so that index i is valid, at least doubling; new entries are zero.
template <class T> inline void Room(std::vector<T> &v, Int4 i)
{
    // Growth is to the larger of twice the size and i + 16, so size 4 with i = 4 becomes 20
    // entries; resize fills the new entries with 0, which the readers rely on for unset words.
    if ((size_t)i >= v.size()) v.resize(std::max<size_t>(v.size() * 2, (size_t)i + 16), 0);
}

// Copies the rest of the line at fp to the standard error; the end of the
// stream before a newline ends the run.
void EchoLine(FILE *fp)
{
    // Stops at the first newline; print_error on EOF ends the run, so the trailing newline below
    // is only reached after a full line.
    for (Int4 c = getc(fp); c != '\n'; c = getc(fp)) {
        if (c == EOF) print_error("gsq_typ::read( ): EOF encountered!");
        fputc(c, stderr);
    }
    fputc('\n', stderr);
}

}  // namespace

//============================ Reading a record ============================

// Lengths read from the file are checked against what the record holds, one
// character at a time, and the buffers grow with the characters actually read;
// no allocation trusts the number line.
Int4 gsq_typ::read(FILE *fp, Int4 nblks, Int4 *len, Int4 *pos, a_type A)
{
    (void)len;
    // Releases any earlier fakeE, words and f2r so that this object can be rebuilt; realE is not
    // owned and is left alone.
    Free();
    // States: 'B' before the number line, 'L' after it, 'N' after the info line, 'n' after '{',
    // 'G' after '(', 'M' after an upper-case residue or ')', 'D' in a run of '-', 'I' in a run of
    // lower-case letters, 'C' after '}', and 'e' once more ')' than nblks have been read.
    char state = 'B';
    Int4 I = 0, real_len = 0, fake_len = 0;
    Int4 f = 0, r = 0, nterm = 0, cterm = 0, blk = 0;
    // fgets below reads at most 501 characters into this buffer, so the info line is cut there.
    char info[500 + 4] = {0};
    std::unique_ptr<rff_typ> rff;
    std::vector<char> seq;             // letters read, NUL-terminated
    std::vector<unsigned char> codes;  // fake codes 1..f
    std::vector<UInt4> words;          // insertion words 0..f
    std::vector<Int4> map;             // f2r 0..f
    // Deletion positions take the code of 'X' in the gapped sequence.
    const Int4 xcode = AlphaCode('X', A);

    for (;;) {
        Int4 c = getc(fp);
        if (c == EOF) print_error("gsq_typ::read( ): EOF encountered!");
        if (isspace(c)) continue;
        // In state 'B' only '$' may start a record; letters there also fail later, in the inner
        // switch's default case.
        if (state == 'B' && strchr("*()}-", c) != nullptr) {
            // The buffers are made by the number line; nothing may come first.
            fprintf(stderr, "record does not begin with its \"$\" line: '%c'\n", c);
            print_error("gsq_typ::read( ): input error");
        }
        // With r > 0 in 'N', N-terminal letters have been read, so the next non-letter must be '{'
        // or the '+' that starts rff data. With cterm > 0 in 'C', only the closing '*' may follow.
        if (!isalpha(c) && ((state == 'N' && r > 0 && c != '{' && c != '+') ||
                            (state == 'C' && cterm > 0 && c != '*'))) {
            // Every residue stands before "{" (N-terminal), between the braces
            // (positions and insertions) or after "}" (C-terminal) and nowhere
            // else: letters read without a "{", or C-terminal letters followed
            // by more positions or brackets, have no place in the gapped form.
            fprintf(stderr, "seq %d: f = %d; r = %d; '%c' after residues outside the {...} frame\n",
                    I, f, r, c);
            print_error("gsq_typ::read( ): input error");
        }
        // '*' ends the record and is tested before the switch, so a '*' in any state ends the
        // loop.
        if (c == '*') break;
        switch (c) {
        case '$': {
            if (!(state == 'B')) print_error("state == 'B'");
            // The number line has the form "$I=real(fake):": the record number, the real length
            // and the number of gapped positions.
            if (!(fscanf(fp, "%d=%d(%d):", &I, &real_len, &fake_len) == 3))
                print_error("fscanf(fp,\"%d=%d(%d):\",&I,&real_len,&fake_len)==3");
            if (real_len < 0 || fake_len < 0) {
                fprintf(stderr, "%d: real length = %d; fake length = %d\n", I, real_len, fake_len);
                print_error("gsq_typ::read( ): input error");
            }
            // A claimed length of one million still allocates only 1027 entries here; Room grows
            // the buffers as characters actually arrive.
            const Int4 cap = 1024;   // first allocation; grows with the record
            seq.assign((size_t)std::min(real_len, cap) + 3, 0);
            codes.assign((size_t)std::min(fake_len, cap) + 3, 0);
            words.assign((size_t)std::min(fake_len, cap) + 3, 0);
            map.assign((size_t)std::min(fake_len, cap) + 3, 0);
            state = 'L';
            break;
        }
        case '>': {
            if (!(state=='L')) print_error("state=='L'");
            if (!(fgets(info,500+2,fp)!=__null)) print_error("fgets(info,500+2,fp)!=__null");
            size_t k = strlen(info);
            // Without a trailing newline, the line was longer than the buffer and the rest of it
            // is discarded; EOF while discarding ends the run.
            if (k > 0 && info[k - 1] == '\n') info[k - 1] = 0;
            else {   // a longer line: skip the rest of it
                for (Int4 d = getc(fp); d != '\n'; d = getc(fp))
                    if (d == EOF) print_error("gsq_typ::read( ): EOF encountered!");
            }
            state = 'N';
            break;
        }
        case '+':
            if (!(state=='N')) print_error("state=='N'");
            if (!(rff == 0)) print_error("rff == 0");
            // The '+' goes back on the stream so that the rff_typ constructor reads the whole
            // annotation itself; the check above allows only one per record.
            ungetc(c, fp);
            rff.reset(new rff_typ(fp));
            break;
        case '{':
            if (!(state=='N')) print_error("state=='N'");
            // The letters read in 'N' so far are the N-terminal overhang; they become word 0, and
            // nterm later shifts the offset of the gapped sequence.
            nterm = r;
            words[0] = (UInt4)r;
            state = 'n';
            break;
        case '(':
            state = 'G';
            break;
        case ')':
            // Each ')' opens a block whose first column is the next position, f + 1. Blocks past
            // nblks set state 'e', where any letter fails in the default case.
            blk++;
            if (blk <= nblks) {
                pos[blk] = f + 1;
                state = 'M';
            } else state = 'e';
            break;
        case '}':
            state = 'C';
            // cterm counts only the letters after '}'; after the loop they are added to the word
            // of the last position.
            cterm = 0;
            break;
        case '-':
            // A run of '-' counts one opening, and a '-' right after an insertion run counts
            // another.
            if (state != 'D') num_open++;
            f++;
            Room(codes, f); Room(words, f); Room(map, f);
            codes[f] = (unsigned char)xcode;
            // A deletion maps to the last real residue read: after upper-case "AB" a '-' at f = 3
            // gets map[3] = 2.
            map[f] = r;
            words[f] = gseq_del_mask;
            num_del++;
            state = 'D';
            break;
        default:
            if (!isalpha(c)) {
                Room(seq, r);
                seq[r] = 0;
                fprintf(stderr, "seq %d: f = %d; r = %d; c = '%c'\n", I, f, r, c);
                fprintf(stderr, "info=%s\n", info);
                fprintf(stderr, "strlen=%d\n", (Int4)strlen(info));
                EchoLine(fp);
                print_error("gsq_typ::read( ): input error 1");
            }
            switch (state) {
            case 'N': case 'C':
                Room(seq, r);
                // N- and C-terminal letters join the real sequence only; no position is made for
                // them.
                seq[r++] = (char)c;
                if (state == 'C') cterm++;
                break;
            case 'G':
                Room(seq, r);
                seq[r++] = (char)c;
                // Between '(' and ')', every letter, upper or lower case, becomes a position.
                f++;
                Room(codes, f); Room(words, f); Room(map, f);
                codes[f] = (unsigned char)AlphaCode((char)c, A);
                words[f] = 0;
                // map takes r after the increment, so f2r is 1-based: the first residue of the
                // record maps to 1.
                map[f] = r;
                break;
            case 'M': case 'D': case 'I':
                Room(seq, r);
                seq[r++] = (char)c;
                // An upper-case letter starts a new position. A lower-case one adds to the count
                // of the current position f; at f = 0 it adds to the N-terminal word.
                if (isupper(c)) {
                    f++;
                    Room(codes, f); Room(words, f); Room(map, f);
                    codes[f] = (unsigned char)AlphaCode((char)c, A);
                    words[f] = 0;
                    map[f] = r;
                    state = 'M';
                } else {
                    num_insert++;
                    if (state != 'I') num_open++;
                    // The count must stay below the 31-bit mask so that adding 1 cannot reach the
                    // deletion bit.
                    if (!((words[f] & gseq_ins_mask) + 1 < gseq_ins_mask))
                        print_error("insert(f) < gseq_ins_mask");
                    words[f]++;
                    state = 'I';
                }
                break;
            default:
                fprintf(stderr, "seq %d: f = %d; r = %d; state = '%c'\n", I, f, r, state);
                print_error("gsq_typ::read( ): input error 2");
            }
        }
        // Checking after every character keeps the buffers near the claimed lengths: growth past
        // them ends the run at once.
        if (f > fake_len || r > real_len) {
            Room(seq, r);
            seq[r] = 0;
            fprintf(stderr, "%d: f = %d (%d); r = %d (%d)\n", I, f, fake_len, r, real_len);
            fprintf(stderr, "c = '%c'\nseq=%s\n", c, seq.data());
            print_error("gsq_typ::read( ): input error");
        }
    }
    Room(seq, r);
    seq[r] = 0;
    // Both counts must match the number line exactly, so a short record also fails here.
    if (!(f == fake_len && r == real_len)) {
        fprintf(stderr, "%d: f = %d (%d); r = %d (%d)\n", I, f, fake_len, r, real_len);
        fprintf(stderr, "seq=%s\n", seq.data());
        print_error("f==fake_len && r==real_len failed!");
    }
    // The C-terminal residues join the count of the last position.
    if ((int64_t)(words[f] & gseq_ins_mask) + cterm >= (int64_t)gseq_ins_mask)
        print_error("insert(f) < gseq_ins_mask");
    words[f] += (UInt4)cterm;
    // Every residue is now N-terminal, a position's or an insertion: the
    // writer and the editors rely on this.
    {
        // For example, with words[0] = 2 the first non-deleted position must map to residue 3. A
        // deletion does not advance at, so it maps to the residue before it.
        Int4 at = (Int4)(words[0] & gseq_ins_mask);
        for (Int4 i = 1; i <= f; i++) {
            if (!(words[i] & gseq_del_mask)) at++;
            assert(map[i] == at);
            at += (Int4)(words[i] & gseq_ins_mask);
        }
        assert(at == r);
    }

    realE = MkSeqFromStr(seq.data(), info, I, A);
    // release() hands the annotation to the sequence, so the unique_ptr no longer deletes it.
    if (rff != nullptr) AddRFF2Seq(realE, rff.release());
    char id[204], desc[204];
    // The buffers have 204 bytes, but at most 200 are requested.
    StrSeqID(id, 200, realE);
    StrSeqInfo(desc, 200, realE);
    // The fake sequence starts nterm residues into the real one; its offset
    // must fit the tag it is written in.
    const int64_t fake_offset = (int64_t)realE->offset + nterm;
    // An offset of 10 with 3 N-terminal residues gives a fake offset of 13. That sum, and
    // tag_extra, must fit in Int4.
    if (fake_offset > INT32_MAX || realE->tag_extra > (UInt4)INT32_MAX) {
        fprintf(stderr, "%d: tag {|%u(%u)|} with %d N-terminal residues exceeds %d\n", I,
                (UInt4)realE->offset, (UInt4)realE->tag_extra, nterm, INT32_MAX);
        print_error("gsq_typ::read( ): input error");
    }
    fakeE = MkSeqTagged(id, desc, (Int4)fake_offset, (Int4)realE->tag_extra, fake_len,
                        codes.data());
    fakeE->id = I;
    alloc_arrays(fake_len);
    // Entries 0..fake_len are copied; the vectors hold at least fake_len + 1 entries, because f
    // equals fake_len here.
    memcpy(ins_word, words.data(), sizeof(UInt4) * (size_t)(fake_len + 1));
    memcpy(f2r, map.data(), sizeof(Int4) * (size_t)(fake_len + 1));
    return 0;
}

// Reads the record number line ahead of time, then rewinds the stream and parses the record once
// more as a one-block record.
Int4 gsq_typ::read(FILE *fp, Int4 *pos, a_type A)
{
    fpos_t ptr;
    assert(fgetpos(fp,&ptr) == 0);
    Int4 c;
    while ((c = getc(fp)) != EOF && c != '$') { }
    Int4 I, real_len, fake_len;
    if (c == EOF || fscanf(fp, "%d=%d(%d):", &I, &real_len, &fake_len) != 3)
        print_error("gsq_typ::read() input error");
    assert(fsetpos(fp,&ptr)==0);
    // Only len[1] is set, to the gapped length; the reader it calls ignores len.
    Int4 len[3] = {0, fake_len, 0};
    return read(fp, 1, len, pos, A);
}

//============================ Writing a record ============================

void gsq_typ::Put_cma_format(FILE *fp, Int4 I, Int4 nblks, Int4 *start, Int4 *len, a_type A)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n, nblk = nblks;
    const unsigned char *S = realE->S;
    // The header has the same "$I=real(fake):" form that read parses.
    fprintf(fp, "$%d=%d(%d):\n", I, true_len, n);
    fputc('>', fp);
    PutSeqInfoTagged(fp, realE);
    Int4 len_real = 0, r = 0;   // residues written; last real position written
    // The N-terminal residues, counted by word 0, are written in upper case before "{(", which
    // read takes as state 'N'.
    for (Int4 k = insert(0); k > 0; k--) {
        fputc(A->code_to_letter[S[++r]], fp);
        len_real++;
    }
    fputs("{(", fp);
    Int4 b = 0, col = 0;
    for (Int4 i = 1; i <= n; i++) {
        // start[b + 1] is the first position of the next block; ')' goes before it, and col counts
        // columns from 1 at that position.
        if (b < nblks && i == start[b + 1]) {
            b++;
            col = 1;
            fputc(')', fp);
        } else col++;
        if (deletion(i)) fputc('-', fp);
        else {
            r = f2r[i];
            fputc(A->code_to_letter[S[r]], fp);
            len_real++;
        }
        // '(' follows a block's last column. col keeps growing past len[b], so this matches only
        // once per block.
        if (b > 0 && col == len[b]) fputc('(', fp);
        Int4 c = insert(i);
        r = f2r[i];
        // Insertions are written in lower case, except after the last position: there ")}" comes
        // first and the count is written in upper case, because read adds the C-terminal letters
        // to the last word.
        if (i < n) {
            for (Int4 k = 1; k <= c; k++) fputc(A->code_to_lower[S[r + k]], fp);
        } else {
            fputs(")}", fp);
            for (Int4 k = 1; k <= c; k++) fputc(A->code_to_letter[S[r + k]], fp);
        }
        r += c;
        len_real += c;
    }
    // With no positions, the loop never writes ")}", so it is written here.
    if (n == 0) fputs(")}", fp);
    // r ends at the last residue written; any residues beyond it are written in upper case as
    // C-terminal letters.
    while (r < true_len) {   // residues that no position accounts for
        fputc(A->code_to_letter[S[++r]], fp);
        len_real++;
    }
    fputs("*\n\n", fp);
    assert(len_real == true_len);
    assert(b <= nblk);
}

//============================ Gapped FASTA row and position tables ============================

void gsq_typ::Put(FILE *fp, Int4 width, a_type A)
{
    assert(fakeE != __null);
    assert(width > 0);
    const Int4 n = fakeE->n;
    fputc('>', fp);
    PutSeqInfoTagged(fp, fakeE);
    if (n > 0) {
        std::vector<char> buf((size_t)realE->n + n + 2);
        // Region writes the whole gapped row, insertions included, so the buffer holds all real
        // residues plus every position.
        Int4 m = Region(buf.data(), 1, n, A);
        for (Int4 k = 0; k < m; k++) {
            fputc(buf[k], fp);
            // A newline follows every width characters; a final partial line ends with the "\n\n"
            // below.
            if ((k + 1) % width == 0) fputc('\n', fp);
        }
    }
    fputs("\n\n", fp);
}

void gsq_typ::Put(FILE *fp, a_type A)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n;
    const unsigned char *S = realE->S;
    // There is one row per position 0..n, followed by one 'i' row for each residue inserted after
    // it.
    fprintf(fp, "     r f   ins del f2r oper\n");
    for (Int4 i = 0; i <= n; i++) {
        Int4 c = insert(i);
        if (deletion(i)) {
            fprintf(fp, "%3d: . %c  %3d %3d %3d %c\n", i, A->code_to_letter[fakeE->S[i]], c,
                    (Int4)gseq_del_mask, f2r[i], 'd');
        } else {
            // A position whose f2r falls outside 1..true_len (position 0, for instance) prints the
            // letter of code 0 and is marked 'd'.
            bool real = (f2r[i] >= 1 && f2r[i] <= true_len);
            fprintf(fp, "%3d: %c %c  %3d %3d %3d %c\n", i, A->code_to_letter[real ? S[f2r[i]] : 0],
                    A->code_to_letter[fakeE->S[i]], c, 0, f2r[i], real ? 'm' : 'd');
        }
        for (Int4 k = 1; k <= c; k++) {
            Int4 r = f2r[i] + k;
            // Inserted residues past the real length print the lower-case letter of code 0 instead
            // of reading past S.
            unsigned char rc = (r >= 1 && r <= true_len) ? S[r] : 0;
            fprintf(fp, "%3d: %c .    :   - %3d %c\n", i, A->code_to_lower[rc], r, 'i');
        }
    }
    fprintf(fp, "num_insert=%d; num_del=%d; num_open=%d.\n", num_insert, num_del, num_open);
    fprintf(fp, "#### offset real = %d; offset fake = %d\n", (Int4)realE->offset,
            (Int4)fakeE->offset);
    PutFastaSeq(fp, realE, A);
    PutFastaSeq(fp, fakeE, A);
}

void gsq_typ::PutX(FILE *fp, a_type A)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n;
    const unsigned char *S = realE->S;
    // The rows match those of Put, with the result of RealToFake for f2r[i] added on each
    // non-deleted row.
    fprintf(fp, "     r f   ins del f2r state r2f \n");
    for (Int4 i = 0; i <= n; i++) {
        Int4 c = insert(i);
        if (deletion(i)) {
            fprintf(fp, "%3d: . %c  %3d %3d %3d  %c     -\n", i, A->code_to_letter[fakeE->S[i]], c,
                    (Int4)gseq_del_mask, f2r[i], 'd');
        } else {
            bool real = (f2r[i] >= 1 && f2r[i] <= true_len);
            fprintf(fp, "%3d: %c %c  %3d %3d %3d  %c   %3d\n", i,
                    A->code_to_letter[real ? S[f2r[i]] : 0], A->code_to_letter[fakeE->S[i]], c, 0,
                    f2r[i], real ? 'm' : 'd', RealToFake(f2r[i]));
        }
        for (Int4 k = 1; k <= c; k++) {
            Int4 r = f2r[i] + k;
            unsigned char rc = (r >= 1 && r <= true_len) ? S[r] : 0;
            fprintf(fp, "%3d: %c .    :   -(%3d) %c\n", i, A->code_to_lower[rc], r, 'i');
        }
    }
}

//============================ One-line ccm form ============================

void gsq_typ::Put_ccm_format(FILE *fp, char full, Int4 nblks, Int4 *start, Int4 *len, a_type A,
                             char newline)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n;
    const unsigned char *S = realE->S;
    Int4 len_real = 0;
    // The full form pads realE's offset with 'x' and writes the N-terminal residues in lower case.
    if (full) {
        for (UInt4 k = 0; k < realE->offset; k++) fputc('x', fp);
        for (Int4 k = 1; k <= insert(0); k++) fputc(A->code_to_lower[S[k]], fp);
    }
    len_real += insert(0);
    Int4 b = 0, col = 0;
    for (Int4 i = 1; i <= n; i++) {
        if (b < nblks && i == start[b + 1]) {
            b++;
            col = 1;
        } else col++;
        // inside holds for the first len[b] positions counted from the latest block start.
        bool inside = (b > 0 && col <= len[b]);
        if (deletion(i)) {
            if (full || inside) fputc('-', fp);
        } else {
            unsigned char rc = S[f2r[i]];
            // Residues in block columns are upper case; residues outside blocks appear in lower
            // case, and only in the full form.
            if (inside) fputc(A->code_to_letter[rc], fp);
            else if (full) fputc(A->code_to_lower[rc], fp);
            len_real++;
        }
        Int4 c = insert(i);
        // In the short form, only insertions inside a block and not after its last column are
        // printed; len_real counts every residue, so the assertion still checks the full length.
        if (full || (inside && col < len[b] && i < n)) {
            for (Int4 k = 1; k <= c; k++) fputc(A->code_to_lower[S[f2r[i] + k]], fp);
        }
        len_real += c;
    }
    if (newline) fputc('\n', fp);
    assert(len_real == true_len);
}
