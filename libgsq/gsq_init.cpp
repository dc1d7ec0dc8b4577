// gsq_init.cpp - building gapped sequences and asking them questions.
//   Making and release: constructors, copy, Free, the ungapped form
//   Builders from operation strings: full-length strings, flanked traces, sites
//   Queries: positions, insertions, regions, transitions, trace comparison, penalties
//   Gap insertion
//   Operation strings of a gapped form
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"
#include "libzel/idp_typ.h"
#include "libzel/seq_put.h"

// Position checks compare unsigned positions with sequence lengths, which are
// never negative; the assertions keep the expressions that they report.
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace {

// Counts, from the second letter of operation to its closing 'E' (or its
// end), the steps that make a fake position (M m D d i) and those that use a
// residue (M m i I).
void CountSteps(const char *operation, Int4 &npos, Int4 &nres)
{
    npos = nres = 0;
    for (const char *s = operation + 1; *s != 0 && *s != 'E'; s++) {
        switch (*s) {
        // An 'i' step counts as both a position and a residue; for example, EMmIdE gives npos 3 (M
        // m d) and nres 3 (M m I).
        case 'M': case 'm': case 'i': npos++; nres++; break;
        case 'D': case 'd': npos++; break;
        case 'I': nres++; break;
        default: break;
        }
    }
}

}  // namespace

//============================ Making and release ============================

gsq_typ::gsq_typ() { init(); }

gsq_typ::gsq_typ(const gsq_typ &other)
{
    // init first, so copy sees null pointers and zero counters before it allocates its own arrays.
    init();
    copy(other);
}

gsq_typ &gsq_typ::operator=(const gsq_typ &other)
{
    if (this == &other) return *this;
    // Reuses this object's buffers when copy_in_place can; otherwise they are released and
    // allocated afresh by copy.
    if (!copy_in_place(other)) {
        Free();
        copy(other);
    }
    return *this;
}

gsq_typ::~gsq_typ() { Free(); }

// Only clears pointers and counters and frees nothing, so it is called on a new object or after
// Free has released the buffers.
void gsq_typ::init()
{
    realE = nullptr;
    fakeE = nullptr;
    ins_word = nullptr;
    f2r = nullptr;
    num_insert = num_del = num_open = 0;
}

// Releases the gapped sequence and both arrays but not realE, which the object only points to.
void gsq_typ::Free()
{
    NilSeq(fakeE);
    FreeZ(ins_word);
    FreeZ(f2r);
    init();
}

void gsq_typ::copy(const gsq_typ &other)
{
    // realE is taken as a pointer and stays shared with other; the arrays get their own storage
    // below.
    realE = other.realE;
    num_insert = other.num_insert;
    num_del = other.num_del;
    num_open = other.num_open;
    // With no gapped sequence only realE and the counters are taken, and the arrays stay null.
    if (other.fakeE == nullptr) return;
    fakeE = CopySeq(other.fakeE);
    Int4 n = fakeE->n;
    alloc_arrays(n);
    // Entries 0..n are copied; the two spare entries n+1 and n+2 keep their allocation values.
    memcpy(ins_word, other.ins_word, sizeof(UInt4) * (size_t)(n + 1));
    memcpy(f2r, other.f2r, sizeof(Int4) * (size_t)(n + 1));
}

bool gsq_typ::copy_in_place(const gsq_typ &other)
{
    // The buffers are taken over when the gapped sequences have the same
    // length and are plain (one residue buffer, no features); the result is
    // the deep copy copy() makes.
    const e_type C = fakeE, E = other.fakeE;
    // Buffers sized for another length cannot be reused, so a length mismatch or a missing
    // sequence on either side falls back to Free and copy.
    if (C == nullptr || E == nullptr || C->n != E->n) return false;
    if (C->x_separate || E->x_separate || C->rff != nullptr || E->rff != nullptr) return false;
    const Int4 n = E->n;
    C->id = E->id;
    memcpy(C->S + 1, E->S + 1, (size_t)n);
    CopySeqLabels(C, E, 50);   // as CopySeq copies them
    C->next = nullptr;
    memcpy(ins_word, other.ins_word, sizeof(UInt4) * (size_t)(n + 1));
    memcpy(f2r, other.f2r, sizeof(Int4) * (size_t)(n + 1));
    // The spare entries past n are cleared, the state SameWhenRebuilt expects of them.
    ins_word[n + 1] = ins_word[n + 2] = 0;
    f2r[n + 1] = f2r[n + 2] = 0;
    realE = other.realE;
    num_insert = other.num_insert;
    num_del = other.num_del;
    num_open = other.num_open;
    return true;
}

void gsq_typ::alloc_arrays(Int4 n)
{
    // Each array has n+3 entries: index 0 for what precedes fake position 1, positions 1..n, and
    // two spare entries.
    ins_word = NewZ<UInt4>((size_t)n + 3);
    f2r = NewZ<Int4>((size_t)n + 3);
}

namespace {

// The name and description of E as StrSeqID and StrSeqInfo would copy them
// with a limit of 200, read in place; false when E has no description (its
// name is then made up).
bool NameSpans(e_type E, const char *&id, size_t &id_len, const char *&desc, size_t &desc_len)
{
    const char *info = E->info;
    if (info == nullptr) return false;
    id = info;
    id_len = 0;
    while (id_len < 200 && info[id_len] != 0 && !isspace((unsigned char)info[id_len])) id_len++;
    const char *c = info;
    while (*c != 0 && !isspace((unsigned char)*c) && isprint((unsigned char)*c)) c++;
    desc = c;
    desc_len = 0;
    // The description starts only after a whitespace character that ends the first word; a name
    // with nothing after it leaves the description empty.
    if (*c != 0 && isspace((unsigned char)*c)) {
        desc = c + 1;
        while (desc_len < 200 && desc[desc_len] != 0 && desc[desc_len] != '\n') desc_len++;
    }
    return true;
}

}  // namespace

// fakeE = a tagged sequence of codes[1..n] with realE's identifier,
// description and full-length tag at the given offset.
void gsq_typ::make_fake(Int4 offset, Int4 n, const unsigned char *codes)
{
    const char *id, *desc;
    size_t id_len, desc_len;
    // Reads realE's name and description in place when it has a description; otherwise StrSeqID
    // and StrSeqInfo fill 200-character buffers, which 204 bytes hold with room to spare.
    if (NameSpans(realE, id, id_len, desc, desc_len)) {
        fakeE = MkSeqTaggedN(id, id_len, desc, desc_len, offset, (Int4)realE->tag_extra, n, codes);
        return;
    }
    char idbuf[204], descbuf[204];
    StrSeqID(idbuf, 200, realE);
    StrSeqInfo(descbuf, 200, realE);
    fakeE = MkSeqTagged(idbuf, descbuf, offset, (Int4)realE->tag_extra, n, codes);
}

void gsq_typ::initialize(e_type E)
{
    assert(realE == __null);
    assert(fakeE == __null);
    realE = E;
    Int4 n = E->n;
    alloc_arrays(n);
    // The ungapped form maps each fake position to the same real position; ins_word is not written
    // here.
    for (Int4 i = 0; i <= n; i++) f2r[i] = i;
    make_fake((Int4)E->offset, n, E->S);
}

void gsq_typ::ResetFromSeq(e_type E)
{
    // Unlike initialize(E), it releases any current form first and copies E with CopySeq instead
    // of building a tagged record with make_fake.
    Free();
    realE = E;
    fakeE = CopySeq(E);
    Int4 n = E->n;
    alloc_arrays(n);
    for (Int4 i = 0; i <= n; i++) f2r[i] = i;
}

//============================ Builders from operation strings ============================

// Applies the letters of operation from its second to its closing 'E',
// starting after fake position i and real position j. Writes the positions'
// words, f2r and codes, the block starts into pos (when not null), updates
// the counters and j, and returns the last fake position.
Int4 gsq_typ::apply_steps(const char *operation, Int4 i, Int4 &j, Int4 *pos, unsigned char *codes)
{
    // b counts block starts: each M or D opens a block, and its fake position i+1 goes into
    // pos[b].
    Int4 b = 0;
    char state = 'E';
    Int4 t = 1;
    while (operation[t] != 'E') {
        char c = operation[t];
        switch (c) {
        case 'M': case 'D':
            if (pos != nullptr) pos[++b] = i + 1;
            break;
        default: break;
        }
        switch (c) {
        case 'D': case 'd':
            i++;
            codes[i] = 0;
            // A deletion takes no residue: code 0, the deletion flag as its word, and f2r set to
            // the real position just before the gap.
            ins_word[i] = gseq_del_mask;
            f2r[i] = j;
            num_del++;
            // Only the first of a run of D/d letters opens a gap.
            if (state != 'D' && state != 'd') num_open++;
            t++;
            break;
        case 'M': case 'm': case 'i':
            i++;
            j++;
            assert(j <= ((realE)->n));
            // M, m and i each take the next real residue.
            codes[i] = realE->S[j];
            ins_word[i] = 0;
            f2r[i] = j;
            t++;
            break;
        case 'I': {
            // The run is consumed whole, so an 'I' step never follows another.
            assert(state != 'I');
            Int4 L = 0;
            while (operation[t + L] == 'I') L++;
            num_open++;
            num_insert += L;
            j += L;
            if (state == 'D' || state == 'd') ins_word[i] += (UInt4)L;
            else ins_word[i] = (UInt4)L;
            t += L;
            break;
        }
        default:
            fprintf(stderr, "operations = %s\n", operation);
            print_error("gsq_typ::initialize( ): input error");
        }
        assert(j <= ((realE)->n));
        state = c;
    }
    // Worked: EMIImE from i = j = 0 puts real 1 at fake 1, writes 2 into word 1 for reals 2 and 3,
    // puts real 4 at fake 2, and returns 2 with j = 4.
    return i;
}

void gsq_typ::initialize(const char *operation, e_type E, Int4 *pos)
{
    Int4 trace_length = (Int4)strlen(operation);
    assert(operation[0]=='E');
    assert(operation[trace_length-1]=='E');
    assert(realE == __null);
    assert(fakeE == __null);
    realE = E;
    Int4 npos, nres;
    CountSteps(operation, npos, nres);
    // Room for every position the string makes plus any real residues it leaves unused; for
    // example, EMmIE on 5 residues gives 2 + (5 - 3) = 4.
    Int4 nmax = npos + std::max<Int4>(0, E->n - nres);
    alloc_arrays(nmax);
    std::vector<unsigned char> codes((size_t)nmax + 2, 0);
    Int4 j = 0;
    Int4 i = apply_steps(operation, 0, j, pos, codes.data());
    while (j < E->n) {   // residues after the last step stand outside every block
        i++;
        j++;
        codes[i] = E->S[j];
        ins_word[i] = 0;
        f2r[i] = j;
    }
    if (j != E->n) {
        fprintf(stderr, "operation=%s\n", operation);
        fprintf(stderr, "offset realE=%d; ", (Int4)E->offset);
        fprintf(stderr, "j=%d; LenSeq=%d\n", j, E->n);
    }
    assert(j == ((realE)->n));
    // Keeps only the deletion flag of the last position, clearing any insertion count it held.
    ins_word[i] &= gseq_del_mask;
    make_fake((Int4)E->offset, i, codes.data());
}

e_type gsq_typ::initialize(Int4 leftflank, Int4 rightflank, const char *operation,
                           Int4 trace_length, Int4 start, Int4 *pos)
{
    assert(trace_length > 1 && start > 0);
    assert(leftflank >= 0 && rightflank >= 0);
    assert(realE != __null);
    assert(start <= ((realE)->n) + 1);
    assert(operation[1]!='i');
    assert(operation[0]=='E');
    assert(operation[trace_length-2]!='i');
    if (operation[trace_length-1] != 'E') fprintf(stderr, "operation = %s\n", operation);
    assert(operation[trace_length-1]=='E');

    // The current gapped sequence is detached, not released, and handed back to the caller; the
    // arrays and counters are rebuilt from scratch.
    e_type oldE = fakeE;
    fakeE = nullptr;
    FreeZ(ins_word);
    FreeZ(f2r);
    ins_word = nullptr;
    f2r = nullptr;
    num_insert = num_del = num_open = 0;

    const Int4 len = realE->n;
    // Worked: start 10 and leftflank 3 give a = 3 flank residues (reals 7..9) and off = 6 real
    // residues before them; with start 2 the flank is cut to 1.
    Int4 a = std::min(leftflank, start - 1);
    Int4 off = start - a - 1;
    Int4 npos, nres;
    CountSteps(operation, npos, nres);
    // The right flank is cut to the residues left after the string's own nres, and never goes
    // below 0.
    Int4 right = std::min(rightflank, std::max<Int4>(0, len - (start - 1 + nres)));
    Int4 nmax = a + npos + right;
    alloc_arrays(nmax);
    std::vector<unsigned char> codes((size_t)nmax + 2, 0);
    // Word 0 records the off real residues that precede fake position 1.
    ins_word[0] = (UInt4)off;
    for (Int4 k = 1; k <= a; k++) {
        codes[k] = realE->S[off + k];
        f2r[k] = off + k;
    }
    Int4 j = start - 1;
    Int4 i = apply_steps(operation, a, j, pos, codes.data());
    for (Int4 k = 0; k < rightflank && j < len; k++) {
        i++;
        j++;
        codes[i] = realE->S[j];
        ins_word[i] = 0;
        f2r[i] = j;
    }
    // The last word records how many real residues follow the last one kept, and keeps its
    // deletion flag.
    ins_word[i] = (ins_word[i] & gseq_del_mask) | (UInt4)(len - j);
    make_fake((Int4)realE->offset + off, i, codes.data());
    return oldE;
}

e_type gsq_typ::initializeX(Int4 leftflank, Int4 rightflank, const char *operation,
                            Int4 trace_length, Int4 start, Int4 *pos)
{
    // Same as the flanked initialize; the caller owns the returned old sequence.
    return initialize(leftflank, rightflank, operation, trace_length, start, pos);
}

void gsq_typ::InitFromOperation(Int4 leftflank, Int4 rightflank, const char *operation,
                                Int4 trace_length, Int4 start, e_type E, Int4 *pos)
{
    Free();
    realE = E;
    // Free cleared realE, so it is set again before initialize; the old sequence handed back is
    // the null that Free left.
    NilSeq(initialize(leftflank, rightflank, operation, trace_length, start, pos));
}

void gsq_typ::InitFromOperation(Int4 leftflank, Int4 rightflank, const char *operation,
                                Int4 trace_length, Int4 start, e_type E)
{
    InitFromOperation(leftflank, rightflank, operation, trace_length, start, E, nullptr);
}

char *gsq_typ::FromSitesOperation(Int4 nblks, Int4 *len, Int4 *start, e_type E)
{
    if (nblks > 0) {
        Int4 j = start[nblks] + len[nblks] - 1;
        assert(j <= ((E)->n));
    }
    char *operation = NewZ<char>((size_t)E->n + 10);
    Int4 t = 0, b = 0, column = 0;
    operation[t++] = 'E';
    for (Int4 i = 1; i <= E->n; i++) {
        // Block starts are real positions in increasing order: an M opens block b, the next
        // len[b]-1 residues become m, and every other residue becomes i. Worked: 6 residues with
        // one block at 2 of length 3 give EiMmmiiE.
        if (b < nblks && i == start[b + 1]) {
            b++;
            operation[t++] = 'M';
            column = 2;
        } else {
            operation[t++] = (b > 0 && column <= len[b]) ? 'm' : 'i';
            column++;
        }
    }
    operation[t++] = 'E';
    return operation;
}

void gsq_typ::InitFromSites(Int4 nblks, Int4 *len, Int4 *start, e_type E)
{
    char *operation = FromSitesOperation(nblks, len, start, E);
    initialize(operation, E, start);
    FreeZ(operation);
}

char gsq_typ::SameWhenRebuilt(Int4 nblks, const Int4 *start, const Int4 *len) const
{
    // Returns 1 only when the string that Operation(nblks, start, len) writes, read back by
    // initialize(operation, E, pos), would give this same form; the walk mirrors Operation's block
    // logic and checks each position, the counters and the fake record.
    if (fakeE == nullptr || realE == nullptr) return 0;
    const Int4 n = fakeE->n, true_len = realE->n;
    // The rebuilt string opens with word 0's residues as positions.
    if (ins_word[0] != 0 || f2r[0] != 0) return 0;
    Int4 ndel = 0, nins = 0, nopen = 0;
    Int4 b = 0, k = 0, j = 0;
    bool prev_del = false, prev_ins = false;
    for (Int4 i = 1; i <= n; i++) {
        if (b < nblks && i == start[b + 1]) {
            b++;
            k = 1;
        } else k++;
        const bool inside = (b > 0 && k <= len[b]);
        const bool del = deletion(i);
        const Int4 c = insert(i);
        if (del) {
            if (!inside) return 0;   // the string drops it
            // A deletion keeps f2r at the real position before it and code 0.
            if (f2r[i] != j || fakeE->S[i] != 0) return 0;
            ndel++;
            // A deletion run opens unless the position before is a deletion with no insertion
            // after it, as apply_steps counts.
            if (i == 1 || prev_ins || !prev_del) nopen++;
        } else {
            if (j >= true_len) return 0;
            j++;
            // A residue position must take the next real residue and hold its code.
            if (f2r[i] != j || fakeE->S[i] != realE->S[j]) return 0;
        }
        if (c > 0) {
            // Only a run inside a block, before its last column, stays an
            // insertion; any other becomes positions.
            if (!(inside && k < len[b] && i < n)) return 0;
            // The run may not reach past the real sequence's end.
            if (c > true_len - j) return 0;
            nopen++;
            nins += c;
            j += c;
        }
        prev_del = del;
        prev_ins = c > 0;
    }
    if (j != true_len) return 0;   // the rest would become positions
    if (ndel != num_del || nins != num_insert || nopen != num_open) return 0;
    if (ins_word[n + 1] != 0 || ins_word[n + 2] != 0 || f2r[n + 1] != 0 || f2r[n + 2] != 0) return 0;
    // The record make_fake gives at realE's offset.
    const e_type F = fakeE;
    // The record must look as make_fake leaves it: id 1, codes in one buffer with zero sentinels
    // at 0 and n+1, no kingdom, phylum or features, and info built the same way at realE's offset.
    if (F->id != 1 || F->x_separate || F->X != F->S || F->S[0] != 0 || F->S[n + 1] != 0) return 0;
    if (F->offset != realE->offset || F->tag_extra != realE->tag_extra) return 0;
    if (F->kingdom != 0 || F->kingdom_num != 0 || F->phylum != nullptr || F->rff != nullptr) return 0;
    if (F->next != nullptr || F->info == nullptr) return 0;
    const char *id, *desc;
    size_t id_len, desc_len;
    if (!NameSpans(realE, id, id_len, desc, desc_len)) return 0;
    char want[204];
    if (!TaggedInfoN(want, id, id_len, desc, desc_len, (Int4)realE->offset, (Int4)realE->tag_extra))
        return 0;
    return strcmp(F->info, want) == 0 ? 1 : 0;
}

//============================ Queries ============================

char gsq_typ::IsDeleted(UInt4 p) const
{
    assert(fakeE != __null);
    assert(p <= ((fakeE)->n));
    return deletion((Int4)p);
}

Int4 gsq_typ::Insertion(UInt4 p) const
{
    assert(fakeE != __null);
    assert(p <= ((fakeE)->n));
    return insert((Int4)p);
}

Int4 gsq_typ::FakeToReal(Int4 i) const
{
    assert(fakeE != __null);
    assert(i >= 0 && i <= ((fakeE)->n));
    // For a deletion this is the real position just before the gap, as apply_steps sets it.
    return f2r[i];
}

Int4 gsq_typ::RealToFake(Int4 r) const
{
    assert(fakeE != __null);
    // A linear search for the first fake position mapped to r; an inserted or flanking residue has
    // no such position and gives 0.
    for (Int4 i = 1; i <= fakeE->n; i++) if (f2r[i] == r) return i;
    return 0;
}

Int4 gsq_typ::OverHangN() const
{
    assert(fakeE != __null);
    // After a flanked initialize, which builds the record at realE's offset plus off, this is off.
    return (Int4)fakeE->offset - (Int4)realE->offset;
}

Int4 gsq_typ::InDels(UInt4 s, UInt4 e, Int4 *ins_opens, Int4 *ins_residues) const
{
    assert(fakeE != __null);
    assert(s > 0 && e <= ((fakeE)->n));
    Int4 nd = 0, no = 0, nr = 0;
    // Deletions are counted over s..e but insertions only after s..e-1, so residues inserted after
    // e are left out; the insertion counts go back through the pointers.
    for (Int4 i = (Int4)s; i <= (Int4)e; i++) {
        if (deletion(i)) nd++;
        if (i < (Int4)e) {
            Int4 c = insert(i);
            if (c > 0) {
                no++;
                nr += c;
            }
        }
    }
    *ins_opens = no;
    *ins_residues = nr;
    return nd;
}

char gsq_typ::Identical(const gsq_typ &other) const
{
    assert(fakeE != __null && other.fakeE != __null);
    // Equal only for the same realE pointer, length, offset, words 0..n and codes 1..n; f2r is not
    // compared.
    if (realE != other.realE) return 0;
    Int4 n = fakeE->n;
    if (n != other.fakeE->n || fakeE->offset != other.fakeE->offset) return 0;
    for (Int4 i = 0; i <= n; i++) {
        if (ins_word[i] != other.ins_word[i]) return 0;
        if (i > 0 && fakeE->S[i] != other.fakeE->S[i]) return 0;
    }
    return 1;
}

Int4 gsq_typ::InsertBalance() const
{
    assert(fakeE != __null);
    Int4 sum = 0;
    // 0 when num_insert agrees with the insertion counts in words 0..n.
    for (Int4 i = 0; i <= fakeE->n; i++) sum += insert(i);
    return num_insert - sum;
}

Int4 gsq_typ::Region(char *buf, Int4 site, Int4 len_align, a_type A)
{
    assert(fakeE != __null);
    assert(site > 0 && site <= ((fakeE)->n));
    // buf must hold len_align letters, every residue inserted before end, and a terminator; the
    // length without the terminator is returned.
    Int4 end = site + len_align - 1;
    Int4 t = 0;
    for (Int4 i = site; i <= end; i++) {
        // Running past the gapped sequence prints the context and then fails the assertion.
        if (i > fakeE->n) {
            buf[t] = 0;
            Put(stderr, A);
            PutFastaSeq(stderr, fakeE, A);
            fprintf(stderr, "site = %d; len_align = %d\n", site, len_align);
            fprintf(stderr, "%s: i = %d\n", buf, i);
            char id[104];
            StrSeqID(id, 100, realE);
            fprintf(stderr, "len_align = %d (%s)\n", len_align, id);
            assert(i <= ((fakeE)->n));
        }
        // Positions give upper-case letters or '-', inserted residues lower case; for example,
        // site 3 over 2 positions, where 3 holds K with 2 inserted residues and 4 is a deletion,
        // yields K, two lower-case letters and '-', returning 4.
        if (deletion(i)) buf[t++] = '-';
        else buf[t++] = A->code_to_letter[realE->S[f2r[i]]];
        if (i < end) {
            Int4 c = insert(i);
            const unsigned char *r = realE->S + f2r[i];
            for (Int4 k = 1; k <= c; k++) buf[t++] = A->code_to_lower[r[k]];
        }
    }
    buf[t] = 0;
    return t;
}

void gsq_typ::FindIndels(Int4 nblks, Int4 *start, Int4 *len, UInt4 &m2m, UInt4 &m2i,
                         UInt4 &m2d, UInt4 &i2i, UInt4 &i2m, UInt4 &d2d, UInt4 &d2m,
                         UInt4 &d2i, UInt4 &i2d, UInt4 &s2d, UInt4 &s2m)
{
    assert(fakeE != __null);
    // Counts add to the caller's totals; each block starts in state S, and an insertion after its
    // last column is not counted.
    for (Int4 b = 1; b <= nblks; b++) {
        Int4 end = start[b] + len[b] - 1;
        assert(end <= ((fakeE)->n));
        char state = 'S';
        for (Int4 i = start[b]; i <= end; i++) {
            if (deletion(i)) {
                switch (state) {
                case 'S': s2d++; break;
                case 'M': m2d++; break;
                case 'D': d2d++; break;
                case 'I': i2d++; break;
                default: {
                    char id[104];
                    StrSeqID(id, 100, realE);
                    fprintf(stderr, "state = %c; sq=%s\n", state, id);
                    print_error("gsq_typ::FindIndels 'D' input error");
                }
                }
                state = 'D';
            } else {
                switch (state) {
                case 'S': s2m++; break;
                case 'M': m2m++; break;
                case 'D': d2m++; break;
                case 'I': i2m++; break;
                default: {
                    char id[104];
                    StrSeqID(id, 100, realE);
                    fprintf(stderr, "state = %c; sq=%s\n", state, id);
                    print_error("gsq_typ::FindIndels 'M' input error");
                }
                }
                state = 'M';
            }
            if (i < end) {
                Int4 c = insert(i);
                if (c > 0) {
                    if (state == 'D') d2i++;
                    else m2i++;
                    i2i += (UInt4)(c - 1);
                    state = 'I';
                }
            }
        }
    }
}

void gsq_typ::AddTransitions(Int4 nblks, Int4 *start, Int4 *len, UInt4 *m2m, UInt4 *m2i,
                             UInt4 *m2d, UInt4 *i2i, UInt4 *i2m, UInt4 *d2d, UInt4 *d2m,
                             UInt4 *d2i, UInt4 *i2d, UInt4 *s2d, UInt4 *s2m, char wt)
{
    assert(fakeE != __null);
    const UInt4 w = (UInt4)(Int4)wt;   // modular: a negative weight subtracts
    Int4 c = 0;                        // global column
    // Columns run on across blocks, so block 2's first column follows block 1's last; the arrays
    // are indexed from 1 by that number.
    for (Int4 b = 1; b <= nblks; b++) {
        Int4 end = start[b] + len[b] - 1;
        assert(end <= ((fakeE)->n));
        char state = 'S';
        for (Int4 i = start[b]; i <= end; i++) {
            c++;
            if (deletion(i)) {
                switch (state) {
                case 'S': s2d[c] += w; break;
                case 'M': m2d[c] += w; break;
                case 'I': i2d[c] += w; break;
                default: d2d[c] += w; break;
                }
                state = 'D';
            } else {
                switch (state) {
                case 'S': s2m[c] += w; break;
                case 'M': m2m[c] += w; break;
                case 'I': i2m[c] += w; break;
                default: d2m[c] += w; break;
                }
                state = 'M';
            }
            if (i < end) {
                const Int4 k = insert(i);
                if (k > 0) {
                    if (state == 'D') d2i[c] += w;
                    else m2i[c] += w;
                    i2i[c] += w * (UInt4)(k - 1);
                    state = 'I';
                }
            }
        }
    }
}

char gsq_typ::NewAlign(Int4 leftflank, Int4 rightflank, const char *operation,
                       Int4 trace_length, Int4 start)
{
    // Returns 0 only when initialize with these arguments would rebuild the current form, and 1
    // when it differs or there is no form; a malformed string ends the program.
    if (fakeE == nullptr) return 1;
    Int4 measured = (Int4)strlen(operation);
    if (trace_length < 2 || trace_length > measured || operation[1] == 'i' ||
        operation[0] != 'E' || operation[trace_length - 2] == 'i' ||
        operation[trace_length - 1] != 'E') {
        fprintf(stderr, "operation = %s\n trace_length=%d(%d)\nstart=%d\n", operation,
                trace_length, measured, start);
        print_error("gsq_typ::IsMatch( ) input error");
    }
    const Int4 n = fakeE->n, len = realE->n;
    Int4 lf = std::min(leftflank, start - 1);
    if (lf > n) return 1;
    for (Int4 k = 1; k <= lf; k++) {
        // Each left-flank position must be a plain residue mapped to the matching real position
        // before start.
        if (ins_word[k] != 0 || f2r[k] != start - lf + k - 1) return 1;
    }
    Int4 i = lf, j = start - 1;
    for (Int4 t = 1; operation[t] != 'E';) {
        switch (operation[t]) {
        case 'M': case 'm':
            i++;
            j++;
            if (i > n || deletion(i) || f2r[i] != j) return 1;
            t++;
            break;
        case 'i':
            i++;
            j++;
            if (i > n || ins_word[i] != 0 || f2r[i] != j) return 1;
            t++;
            break;
        case 'D': case 'd':
            i++;
            if (i > n || !deletion(i) || f2r[i] != j) return 1;
            t++;
            break;
        case 'I': {
            Int4 L = 0;
            while (operation[t + L] == 'I') L++;
            // The run must equal the insertion count stored at the position before it.
            if (insert(i) != L) return 1;
            j += L;
            t += L;
            break;
        }
        default:
            fprintf(stderr, "operations = %s\n", operation);
            print_error("gsq_typ::IsMatch( ): input error");
        }
    }
    for (Int4 k = 0; k < rightflank && j < len; k++) {
        i++;
        j++;
        if (i > n || deletion(i) || f2r[i] != j) return 1;
        // Right-flank residues carry no insertions, except the last position, whose word holds the
        // residues left over.
        if (i < n && insert(i) != 0) return 1;
    }
    if (i != n) return 1;
    Int4 x = len - j;
    assert(x < gseq_ins_mask);
    // Worked: 100 residues with j ending at 90 need word n to record 10.
    if (insert(n) != x) return 1;
    return 0;
}

Int4 gsq_typ::GapPenalty(UInt4 start, Int4 b, idp_typ *idp)
{
    assert(fakeE != __null);
    assert(start > 0);
    Int4 nblk = idp->NumBlks();
    assert(b > 0 && b <= nblk);
    const Int4 s = idp->StartBlk(b), e = idp->EndBlk(b);
    assert(start + (e - s) <= ((fakeE)->n));
    // Holds the residue penalty table and releases it with FreeZ when the method returns.
    std::unique_ptr<Int4, void (*)(void *)> respen(nullptr, FreeZ);
    Int4 penalty = 0;
    char state = 'M';
    for (Int4 x = s; x <= e; x++) {
        Int4 p = (Int4)start + (x - s);
        // A zero word is a plain residue with nothing inserted after it: it has no cost, and the
        // next deletion opens anew.
        if (ins_word[p] == 0) {
            state = 'M';
            continue;
        }
        if (deletion(p)) {
            // Opening a deletion run costs M2D plus D2D; each further deletion costs D2D.
            if (state != 'D') penalty += idp->M2D(x) + idp->D2D(x);
            else penalty += idp->D2D(x);
            state = 'D';
        }
        Int4 c = insert(p);
        if (c > 0) {
            // An insertion of c residues costs M2I plus c times I2I at that column.
            penalty += idp->M2I(x) + c * idp->I2I(x);
            state = 'I';
            if (idp->ResPen() != nullptr) {
                // Only the last inserted residue's term counts, as the model
                // has always scored it; the table is made once per call.
                if (respen == nullptr) respen.reset(idp->InsertPenalties(realE->S, realE->n, 0));
                Int4 term = 0;
                for (Int4 k = 1; k <= c; k++) term = respen.get()[f2r[p] + k];
                penalty += term;
            }
        }
    }
    return penalty;
}

//============================ Gap insertion ============================

e_type gsq_typ::InsertGap(Int4 p, UInt2 n)
{
    assert(fakeE != __null);
    assert(p >= 0 && p <= ((fakeE)->n));
    if (p == 0) assert(!deletion(0));
    const Int4 oldN = fakeE->n;
    const Int4 newN = oldN + n;
    // The old sequence is returned to the caller; the old arrays are freed once the new ones are
    // filled.
    e_type oldE = fakeE;
    UInt4 *oldW = ins_word;
    Int4 *oldF = f2r;
    fakeE = CopySeqPlus(oldE, p, n);
    alloc_arrays(newN);
    Int4 N = 0, f;
    if (p > 0) {
        memcpy(ins_word, oldW, sizeof(UInt4) * (size_t)(p + 1));
        memcpy(f2r, oldF, sizeof(Int4) * (size_t)(p + 1));
        // The residues inserted after p stay with p, so the new deletions
        // follow them in the real sequence.
        Int4 fdel = oldF[p] + (Int4)(oldW[p] & gseq_ins_mask);
        // Worked: oldF[p] = 7 with 2 residues inserted after p gives the new deletions f2r 9.
        for (f = p + 1; N < n; f++, N++) {
            ins_word[f] = gseq_del_mask;
            f2r[f] = fdel;
        }
        num_del += n;
        // A gap opens only when neither p nor the position after it is already a deletion, since
        // otherwise the new run joins an existing one.
        if (n > 0 && !(oldW[p] & gseq_del_mask)) {
            if (p == oldN || !(oldW[p + 1] & gseq_del_mask)) num_open++;
        }
    } else {
        Int4 over = (Int4)(oldW[0] & gseq_ins_mask);
        // At the front, real residues counted in word 0 are pulled in first, nearest ones last,
        // and only the shortfall becomes deletions. Worked: 3 such residues and n = 5 give
        // deletions at fake 1..2, reals 1..3 at fake 3..5, word 0 = 0, and AdjustOffsetSeq called
        // with -3.
        Int4 take = std::min<Int4>(over, n);
        Int4 ndel = n - take;
        Int4 r0 = over - take;   // real position before the first residue taken
        for (f = 1; f <= ndel; f++, N++) {
            ins_word[f] = gseq_del_mask;
            f2r[f] = 0;
        }
        for (Int4 k = 1; k <= take; k++, f++, N++) {
            ins_word[f] = 0;
            f2r[f] = r0 + k;
            fakeE->S[f] = realE->S[r0 + k];
        }
        ins_word[0] = (UInt4)(over - take);
        f2r[0] = 0;
        if (take > 0) AdjustOffsetSeq(-take, fakeE);
        if (ndel > 0) {
            num_open++;
            num_del += ndel;
        }
    }
    // The rest of the old form follows, shifted up by n.
    for (Int4 i = p + 1; i <= oldN; i++, f++) {
        ins_word[f] = oldW[i];
        f2r[f] = oldF[i];
    }
    f--;
    FreeZ(oldW);
    FreeZ(oldF);
    assert(n==N && f==((fakeE)->n));
    // Residue positions and all counts still account for every real residue.
    Int4 nres = 0;
    for (Int4 i = 0; i <= f; i++) nres += insert(i) + ((i > 0 && !deletion(i)) ? 1 : 0);
    assert(nres == ((realE)->n));
    return oldE;
}

void gsq_typ::InsertGap(Int4 p, UInt2 n, e_type E)
{
    assert(p <= ((E)->n));
    Free();
    realE = E;
    fakeE = CopySeqPlus(E, p, n);
    Int4 N = E->n + n;
    alloc_arrays(N);
    // Builds a fresh form of E with n deletions after real position p, all mapped to p, and every
    // other position mapped to its real residue.
    for (Int4 i = 0; i <= p; i++) f2r[i] = i;
    for (Int4 i = p + 1; i <= p + n; i++) {
        ins_word[i] = gseq_del_mask;
        f2r[i] = p;
    }
    for (Int4 i = p + n + 1; i <= N; i++) f2r[i] = i - n;
    num_del = n;
    num_insert = 0;
    num_open = (n > 0) ? 1 : 0;
}

//============================ Operation strings of a gapped form ============================

char *gsq_typ::Operation(Int4 nblks, Int4 *start, Int4 *len)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n;
    // Room for every position and inserted residue, the two E letters and the terminator.
    char *operation = NewZ<char>((size_t)true_len + n + 3);
    Int4 t = 0;
    operation[t++] = 'E';
    // Residues counted in word 0 become leading i steps, so a flanked form is written as its whole
    // sequence.
    for (Int4 k = insert(0); k > 0; k--) operation[t++] = 'i';
    Int4 b = 0, k = 0;
    for (Int4 i = 1; i <= n; i++) {
        bool first = false;
        if (b < nblks && i == start[b + 1]) {
            b++;
            k = 1;
            first = true;
        } else k++;
        bool inside = (b > 0 && k <= len[b]);
        if (inside) {
            if (deletion(i)) operation[t++] = first ? 'D' : 'd';
            else {
                assert(f2r[i] > 0 && f2r[i] <= true_len);
                operation[t++] = first ? 'M' : 'm';
            }
        } else if (!deletion(i)) operation[t++] = 'i';
        // Worked: one block at 1 of length 2 over three residues, with 1 residue inserted after
        // position 1, gives EMImiE.
        char ins = (inside && k < len[b] && i < n) ? 'I' : 'i';
        for (Int4 c = insert(i); c > 0; c--) operation[t++] = ins;
    }
    operation[t++] = 'E';
    operation[t] = 0;
    return operation;
}

char *gsq_typ::Operation(FILE *fp, a_type A)
{
    assert(fakeE != __null);
    const Int4 n = fakeE->n, true_len = realE->n;
    char *operation = NewZ<char>((size_t)true_len + n + 3);
    if (fp != nullptr) fprintf(fp, "     r f   ins f2r oper\n");
    Int4 t = 0;
    operation[t++] = 'E';
    for (Int4 i = 1; i <= n; i++) {
        char step;
        Int4 c = insert(i);
        // Without blocks every position becomes M/m or D/d, capital only at position 1, and
        // insertions become I; word 0 is not written.
        if (deletion(i)) {
            step = (i == 1) ? 'D' : 'd';
            if (fp != nullptr)
                fprintf(fp, "%3d: . %c  %3d %3d %c\n", i, A->code_to_letter[fakeE->S[i]], c,
                        f2r[i], step);
        } else {
            bool real = (f2r[i] > 0 && f2r[i] <= true_len);
            if (real) step = (i == 1) ? 'M' : 'm';
            else step = (i == 1) ? 'D' : 'd';
            if (fp != nullptr) {
                unsigned char rc = real ? realE->S[f2r[i]] : 0;
                fprintf(fp, "%3d: %c %c  %3d %3d %c\n", i, A->code_to_letter[rc],
                        A->code_to_letter[fakeE->S[i]], c, f2r[i], step);
            }
        }
        operation[t++] = step;
        for (Int4 k = 1; k <= c; k++) {
            operation[t++] = 'I';
            if (fp != nullptr) {
                Int4 r = f2r[i] + k;
                unsigned char rc = (r > 0 && r <= true_len) ? realE->S[r] : 0;
                fprintf(fp, "%3d: %c .    :   - %c\n", i, A->code_to_lower[rc], 'I');
            }
        }
    }
    while (t > 1 && operation[t - 1] == 'I') t--;
    operation[t++] = 'E';
    operation[t] = 0;
    if (fp != nullptr) {
        fprintf(fp, "num_insert=%d; num_del=%d; num_open=%d.\n", num_insert, num_del, num_open);
        fprintf(fp, "#### offset real = %d; offset fake = %d\n", (Int4)realE->offset,
                (Int4)fakeE->offset);
        PutFastaSeq(fp, fakeE, A);
    }
    return operation;
}

char *gsq_typ::Operation3(FILE *fp, a_type A) { return Operation(fp, A); }
