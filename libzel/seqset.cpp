// seqset.cpp - sets of sequences with their joint residue statistics.
// Sections: Statistics helpers; Makers from arrays; File readers; Copies and
// merges; Release and editing; Shuffles; Queries; Printers.
#include "libzel/seqset.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/dheap.h"
#include "libzel/fasta.h"
#include "libzel/histogram.h"
#include "libzel/random.h"
#include "libzel/rff_typ.h"
#include "libzel/seg.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"

void seqset_error(const char *message)
{
    char buf[512];
    snprintf(buf, sizeof buf, "Seq_Set: %s", message);
    print_error(buf);
}

namespace {

//============================ Statistics helpers ============================

// Number of count slots: codes 0..n and the gap code n + 1.
inline Int4 NumSlots(a_type A) { return A->n + 2; }

// Adds (sign +1) or removes (sign -1) the residues of E to or from P->counts.
void CountMember(e_type E, Int4 sign, ss_type P)
{
    // The count array has NumSlots = n + 2 entries, so top = n + 1 (the gap code) is the largest
    // index the assertion lets through.
    const Int4 top = P->A->n + 1;
    Int4 *counts = P->counts;
    const unsigned char *s = E->S;
    for (Int4 i = 1; i <= E->n; i++) {
        assert(s[i] <= top);
        counts[s[i]] += sign;
    }
}

[[noreturn]] void TooManySeqs()
{
    fprintf(stderr, "greater than %d sequences in input file\n", MAX_NUMBER_SEQS);
    seqset_error("too many sequences; reset MAX_NUMBER_SEQS");
}

// Returns total + n after checking it against the residue limit.
Int4 AddToTotal(long long total, Int4 n)
{
    // total is a long long, so the sum cannot wrap before the check; for example, 1999999990 + 20
    // = 2000000010 exceeds the limit and ends the run. Any value returned is at most
    // MAX_NUMBER_RESIDUES, so it fits in Int4.
    total += n;
    if (total > MAX_NUMBER_RESIDUES) seqset_error("MAX_NUMBER_RESIDUES overflow error. (exiting...)");
    return static_cast<Int4>(total);
}

// Recomputes max_len, min_len and total over the members (min_len is 0
// without members); the residue limit is checked when check is set.
void RecountLengths(ss_type P, bool check)
{
    Int4 maxl = 0, minl = INT32_MAX;
    long long total = 0;
    for (Int4 i = 1; i <= P->nent; i++) {
        const Int4 n = P->seqs[i]->n;
        if (n > maxl) maxl = n;
        if (n < minl) minl = n;
        total += n;
    }
    // The removal callers pass false because removing members can only lower the total.
    if (check && total > MAX_NUMBER_RESIDUES) seqset_error("MAX_NUMBER_RESIDUES overflow error. (exiting...)");
    P->max_len = maxl;
    P->min_len = P->nent > 0 ? minl : 0;
    P->total = static_cast<Int4>(total);
}

// freq = counts / total over every slot (0 when the set holds no residue).
void ComputeFreq(ss_type P)
{
    const Int4 slots = NumSlots(P->A);
    // freq is allocated on the first call and reused afterwards; every slot, including the gap
    // code, is divided by total, which counts all codes.
    if (P->freq == nullptr) P->freq = NewZ<double>(slots);
    for (Int4 c = 0; c < slots; c++) {
        P->freq[c] = P->total > 0 ? static_cast<double>(P->counts[c]) / static_cast<double>(P->total) : 0.0;
    }
}

// Record with the common fields of every maker: a copy of name, alphabet A,
// zero counts; the caller fills the members.
ss_type NewSeqSetRecord(const char *name, Int4 max_nent, a_type A)
{
    ss_type P = NewZ<seqset_type>(1);
    P->name = AllocString(name);
    P->A = A;
    P->max_nent = max_nent;
    P->max_len = 0;
    // INT32_MAX lets the first member taken or the first record counted set min_len through a
    // plain comparison; FillMembers resets it to 0 when no member arrives.
    P->min_len = INT32_MAX;
    P->counts = NewZ<Int4>(NumSlots(A));
    P->indel_penalty = 0.0;
    P->seg_masked = FALSE;
    return P;
}

// Takes E as the next member P->seqs[++nent] (the array must have room) and
// adds it to the statistics.
void TakeMember(e_type E, ss_type P)
{
    // Pre-incrementing leaves seqs[0] unused, so member k sits at seqs[k].
    P->seqs[++P->nent] = E;
    if (E->n > P->max_len) P->max_len = E->n;
    if (E->n < P->min_len) P->min_len = E->n;
    P->total = AddToTotal(P->total, E->n);
    CountMember(E, +1, P);
}

// Fills P from the sequences E[1..N] (taken over) and computes freq.
void FillMembers(e_type *E, Int4 N, ss_type P)
{
    if (N > MAX_NUMBER_SEQS) TooManySeqs();
    // The array has N + 2 slots: index 0 is unused, members go at 1..N, and one slot is spare.
    P->seqs = NewZ<e_type>(static_cast<size_t>(N) + 2);
    P->nent = 0;
    for (Int4 i = 1; i <= N; i++) TakeMember(E[i], P);
    // Without this line an empty set would report INT32_MAX as its minimum length.
    if (P->nent == 0) P->min_len = 0;
    ComputeFreq(P);
    P->seg_masked = FALSE;
}

// Masks E as SEGSeqSet masks its members.
void SegMember(e_type E, a_type A)
{
    // Members of length zero are not passed to SEGMaskSeq.
    if (E->n > 0) SEGMaskSeq(17, 100, E, A, 2.2, 2.5);
}

}  // namespace

//============================ Makers from arrays ============================
ss_type Array2SeqSet(e_type *EList, Int4 N, const char *name, a_type A)
{
    assert(N > 0);
    ss_type P = NewSeqSetRecord(name, MAX_NUMBER_SEQS, A);
    FillMembers(EList, N, P);
    // Only the array is freed here; the sequences it pointed to now belong to P.
    FreeZ(EList);
    return P;
}

ss_type Seq2SeqSet(const char *name, e_type E, a_type A)
{
    ss_type P = NewSeqSetRecord(name, 0, A);
    // one[0] is a placeholder because FillMembers reads E[1..N].
    e_type one[2] = {nullptr, CopySeq(E)};
    FillMembers(one, 1, P);
    return P;
}

//============================ File readers ============================
namespace {

[[noreturn]] void NoFile(const char *name, int err)
{
    // When PutOpenError returns true, seqset_error ends the run; otherwise FatalExit does, so this
    // function never returns.
    if (PutOpenError(name, "r", err)) seqset_error("File does not exist!\n");
    FatalExit();
}

FILE *OpenSeqFile(const char *name)
{
    FILE *fp = fopen(name, "r");
    if (fp == nullptr) NoFile(name, errno);
    return fp;
}

// First pass: checks the records of fp and appends their lengths to
// lengths[1..] (lengths[0] is unused); updates P's max_len and min_len.
// Returns the number of records.
Int4 count_seqset(FILE *fp, std::vector<Int4> &lengths, ss_type P)
{
    int c;
    // Anything before the first '>' is skipped; a stream without a '>' has no records and is an
    // error.
    while ((c = getc_unlocked(fp)) != EOF && c != '>') {}
    if (c == EOF) seqset_error("no sequences in input file.");
    lengths.assign(1, 0);
    Int4 k = 0;
    long long total = 0;
    while (c == '>') {
        // k counts the records seen so far and is checked against the set's own max_nent, not
        // directly against MAX_NUMBER_SEQS.
        if (++k > P->max_nent) {
            fprintf(stderr, "greater than %d sequences in input file\n", P->max_nent);
            seqset_error("too many sequences; reset MAX_NUMBER_SEQS");
        }
        // The description line is consumed. The loop below then skips each line starting with '+'
        // through SkipRFF and leaves c on the first character of the first residue line.
        while ((c = getc_unlocked(fp)) != EOF && c != '\n') {}   // description line
        if (c != EOF) {
            while ((c = getc_unlocked(fp)) == '+') SkipRFF(fp);   // feature lines
        }
        Int4 len = 0;
        // The scan stops at the next '>' with c still holding it, so the outer loop begins the
        // next record without reading again.
        for (; c != EOF && c != '>'; c = getc_unlocked(fp)) {
            if (isalpha(c)) {
                len++;
            } else if (c == '-') {
                // A '-' still counts toward the length, because the second pass reads it as a
                // residue.
                fprintf(stderr, "WARNING: '-' character! (Convert to 'X'?)\n");
                len++;
            } else if (isspace(c)) {
                continue;
            } else {
                fprintf(stderr, "seq %d: illegal character -> %c", k, c);
                // Up to 12 more characters, stopping at end of line or white space, are echoed to
                // show where the bad character stands.
                for (Int4 j = 0; j < 12; j++) {
                    c = getc_unlocked(fp);
                    if (c == EOF || c == '\n') break;
                    fputc(c, stderr);
                    if (isspace(c)) break;
                }
                fputc('\n', stderr);
                seqset_error("input file error - fatal.");
            }
            // The residue limit bounds every length, so len cannot overflow.
            if (++total > MAX_NUMBER_RESIDUES) {
                seqset_error("MAX_NUMBER_RESIDUES overflow error. (exiting...)");
            }
        }
        // Because of the placeholder at lengths[0], record k's length lands at lengths[k], which
        // is the index read_seqset uses.
        lengths.push_back(len);
        if (len > P->max_len) P->max_len = len;
        if (len < P->min_len) P->min_len = len;
    }
    return k;
}

// Second pass: reads records 1..N of fp at their recorded lengths into P.
void read_seqset(FILE *fp, Int4 N, const std::vector<Int4> &lengths, ss_type P)
{
    P->seqs = NewZ<e_type>(static_cast<size_t>(N) + 2);
    P->nent = 0;
    P->total = 0;
    for (Int4 k = 1; k <= N; k++) {
        // Each record is read at the exact length counted in the first pass, so the two passes
        // must see the same content.
        e_type E = ReadSeq(fp, k, lengths[k], P->A);
        // The first pass saw N records; fewer here means the file changed.
        if (E == nullptr) seqset_error("input file error - fatal.");
        P->seqs[++P->nent] = E;
        P->total = AddToTotal(P->total, E->n);
        CountMember(E, +1, P);
    }
    ComputeFreq(P);
    P->seg_masked = FALSE;
}

}  // namespace

ss_type SeqSetFile(const char *filename, a_type A)
{
    ss_type P = NewSeqSetRecord(filename, MAX_NUMBER_SEQS, A);
    std::vector<Int4> lengths;
    FilePtr fp(OpenSeqFile(filename));
    const Int4 N = count_seqset(fp.get(), lengths, P);
    // The file is opened again so that the second pass starts at its first record.
    fp.reset(OpenSeqFile(filename));
    read_seqset(fp.get(), N, lengths, P);
    return P;
}

ss_type SeqSet(const char *filename, a_type A) { return SeqSetFile(filename, A); }

ss_type SeqSet1(const char *filename, a_type A) { return SeqSetFile(filename, A); }

ss_type SeqSet_SEG(const char *filename, a_type A) { return SEGSeqSet(SeqSet(filename, A)); }

ss_type ReadSeqSetFP(FILE *fp, a_type A)
{
    ss_type P = NewSeqSetRecord("temp_file", MAX_NUMBER_SEQS, A);
    std::vector<Int4> lengths;
    const Int4 N = count_seqset(fp, lengths, P);
    // This reader has only a stream, so rewind takes the place of the reopen that SeqSetFile does.
    rewind(fp);
    read_seqset(fp, N, lengths, P);
    return P;
}

ss_type MakeSeqSet(const char *filename, Int4 capacity, a_type A)
{
    assert(capacity > 0);
    ss_type P = NewSeqSetRecord(filename, MAX_NUMBER_SEQS, A);
    // One buffer of capacity + 2 codes is reused for every record; ReadSeqStrII returns a separate
    // sequence for each.
    std::vector<unsigned char> seq(static_cast<size_t>(capacity) + 2);
    char info[504];
    std::vector<e_type> E(1, nullptr);
    FilePtr fp(OpenSeqFile(filename));
    for (Int4 k = 1;; k++) {
        e_type S = ReadSeqStrII(fp.get(), k, info, seq.data(), capacity, A);
        if (S == nullptr) break;
        // The limit is checked after a successful read, so k is the number of records actually
        // read.
        if (k > MAX_NUMBER_SEQS) TooManySeqs();
        E.push_back(S);
    }
    fp.reset();
    // E[0] is the placeholder that FillMembers skips, so the member count is one less than the
    // vector size.
    const Int4 N = static_cast<Int4>(E.size()) - 1;
    if (N == 0) seqset_error("no sequences in input file.");
    FillMembers(E.data(), N, P);
    assert(P->nent > 0);
    return P;
}

//============================ Copies and merges ============================
ss_type CopySeqSet(ss_type P)
{
    ss_type Q = NewSeqSetRecord(P->name, 0, P->A);
    const Int4 slots = NumSlots(P->A);
    Q->seqs = NewZ<e_type>(static_cast<size_t>(P->nent) + 2);
    for (Int4 i = 1; i <= P->nent; i++) Q->seqs[i] = CopySeq(P->seqs[i]);
    Q->nent = P->nent;
    // The counts are copied instead of recounted; the copied members have the same residues.
    memcpy(Q->counts, P->counts, sizeof(Int4) * static_cast<size_t>(slots));
    // freq is copied only when P has one, so the copy stays without freq exactly when P does.
    if (P->freq != nullptr) {
        Q->freq = NewZ<double>(slots);
        memcpy(Q->freq, P->freq, sizeof(double) * static_cast<size_t>(slots));
    }
    Q->total = P->total;
    Q->max_len = P->max_len;
    Q->min_len = P->min_len;
    Q->seg_masked = P->seg_masked;
    Q->indel_penalty = P->indel_penalty;
    return Q;
}

ss_type MergeSeqSets(ss_type P1, ss_type P2)
{
    FILE *fp = tmpfile();
    if (fp == nullptr)
        seqset_error((std::string("MergeSeqSets( ): could not open a temporary file: ") + strerror(errno)).c_str());
    for (ss_type P : {P1, P2}) {
        for (Int4 i = 1; i <= P->nent; i++) {
            // Members with id 0 are not written, so they are absent from the merged set; the
            // re-read gives the rest fresh ids 1..N.
            if (P->seqs[i]->id != 0) PutFastaSeq(fp, P->seqs[i], P->A);
        }
    }
    RewindTmpFile(fp, "MergeSeqSets");
    // Members of both sets are read with P1's alphabet.
    ss_type P = ReadSeqSetFP(fp, P1->A);
    fclose(fp);
    return P;
}

//============================ Release and editing ============================
void NilSeqSet(ss_type P)
{
    if (P == nullptr) return;
    if (P->seqs != nullptr) {
        for (Int4 i = 1; i <= P->nent; i++) NilSeq(P->seqs[i]);
    }
    FreeZ(P->seqs);
    FreeZ(P->name);
    FreeZ(P->counts);
    FreeZ(P->freq);
    FreeZ(P);
}

e_type *NilSeqSetKeepSeqs(ss_type P)
{
    if (P == nullptr) return nullptr;
    e_type *seqs = P->seqs;
    FreeZ(P->name);
    FreeZ(P->counts);
    FreeZ(P->freq);
    FreeZ(P);
    return seqs;
}

void ReNameSeqSet(const char *name, ss_type P)
{
    // The copy is made before the old name is freed, so passing P->name itself as name still
    // works.
    char *copy = AllocString(name);
    FreeZ(P->name);
    P->name = copy;
}

void SetIndelPenaltySeqSet(double penalty, ss_type P) { P->indel_penalty = penalty; }

void FreqSeqSet(ss_type P) { ComputeFreq(P); }

ss_type SEGSeqSet(ss_type P)
{
    // The flag keeps members from being masked twice, while freq is recomputed on every call.
    if (!P->seg_masked) {
        P->seg_masked = TRUE;
        for (Int4 i = 1; i <= P->nent; i++) SegMember(P->seqs[i], P->A);
    }
    ComputeFreq(P);
    return P;
}

e_type ReplaceSeqSet(Int4 i, e_type E, ss_type P)
{
    if (i < 1 || i > P->nent) return nullptr;
    e_type old = P->seqs[i];
    // The old member's residues leave the counts before E's are added, so the counts never include
    // both at once.
    CountMember(old, -1, P);
    const Int4 total = P->total - old->n;
    if (P->seg_masked) SegMember(E, P->A);
    P->total = AddToTotal(total, E->n);
    CountMember(E, +1, P);
    P->seqs[i] = E;
    // Only a member at either extreme can move an extreme inward.
    if (old->n == P->max_len || old->n == P->min_len) {
        RecountLengths(P, false);
    } else {
        if (E->n > P->max_len) P->max_len = E->n;
        if (E->n < P->min_len) P->min_len = E->n;
    }
    ComputeFreq(P);
    return old;
}

void AddSeqSeqSet(e_type E, ss_type P)
{
    if (P->nent >= MAX_NUMBER_SEQS) TooManySeqs();
    e_type C = CopySeq(E);
    // The copy's id becomes its index; E itself keeps its own id.
    C->id = P->nent + 1;
    P->total = AddToTotal(P->total, C->n);
    // The array grows from nent + 2 to nent + 3 slots, keeping the spare slot past the last
    // member.
    P->seqs = ReNewZ<e_type>(P->seqs, static_cast<size_t>(P->nent) + 2, static_cast<size_t>(P->nent) + 3);
    P->seqs[++P->nent] = C;
    CountMember(C, +1, P);
    // The old extremes stay valid; the new member can only widen them.
    if (P->nent == 1 || C->n > P->max_len) P->max_len = C->n;
    if (P->nent == 1 || C->n < P->min_len) P->min_len = C->n;
    ComputeFreq(P);
}

void RmSeqSeqSet(Int4 i, ss_type P)
{
    assert(i >= 1 && i <= P->nent);
    e_type E = P->seqs[i];
    CountMember(E, -1, P);
    NilSeq(E);
    for (Int4 j = i; j < P->nent; j++) P->seqs[j] = P->seqs[j + 1];
    // The vacated last slot is cleared and nent drops by one.
    P->seqs[P->nent--] = nullptr;
    RecountLengths(P, false);
    ComputeFreq(P);
}

void RmSeqsLikeSeqSet(e_type E, ss_type P)
{
    for (Int4 i = 1; i <= P->nent;) {
        e_type S = P->seqs[i];
        if (!IdentXSeqs(S, E)) {
            i++;
            continue;
        }
        CountMember(S, -1, P);
        NilSeq(S);
        // i is not advanced here, and nent shrinks on each removal, so the loop still ends.
        P->seqs[i] = P->seqs[P->nent];   // the moved member is tested next
        P->seqs[P->nent--] = nullptr;
    }
    RecountLengths(P, false);
    ComputeFreq(P);
}

void ReNumberSeqSet(ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) P->seqs[i]->id = i;
}

void ReverseSeqSet(ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) ReverseSeq(P->seqs[i]);
}

//============================ Shuffles ============================
void ShuffleSeqSet(ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) {
        ShuffleSeq(P->seqs[i]);
        P->seqs[i]->id = i;
    }
}

void shuffleSeqSet2(ss_type P)
{
    const Int4 T = P->total;
    std::vector<unsigned char> res(static_cast<size_t>(T) + 1);
    // The heap holds one entry per residue, each with a Random() key; the extra room over T is
    // slack.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(T + 2, 4), Nildheap);
    Int4 p = 0;
    for (Int4 i = 1; i <= P->nent; i++) {
        const e_type E = P->seqs[i];
        for (Int4 j = 1; j <= E->n; j++) {
            // res[1..T] collects every residue in member order, with position p as its heap item.
            res[++p] = E->S[j];
            insrtHeap(p, static_cast<keytyp>(Random()), H.get());
        }
    }
    for (Int4 i = 1; i <= P->nent; i++) {
        e_type E = P->seqs[i];
        for (Int4 j = 1; j <= E->n; j++) {
            // delminHeap returns positions in order of their random keys, which yields a random
            // permutation of 1..T. A zero means the heap ran out before T residues were placed.
            const Int4 q = delminHeap(H.get());
            if (q == 0) seqset_error("shuffleSeqSet2 error");
            E->S[j] = res[q];
        }
        E->id = i;
    }
}

//============================ Queries ============================
BooLean IsSeqIDInSeqSet(ss_type P, const char *id)
{
    char buf[101];
    for (Int4 i = 1; i <= P->nent; i++) {
        StrSeqID(buf, 100, P->seqs[i]);
        // Both sides are compared over at most 100 characters, the same bound StrSeqID was given.
        if (strncmp(buf, id, 100) == 0) return TRUE;
    }
    return FALSE;
}

char *FlagSharedIDsSeqSet(ss_type P, ss_type Q)
{
    // One hash lookup per member of P instead of a scan of Q.
    char buf[101];
    // Duplicate identifiers in Q collapse into one entry, which does not change the flags.
    std::unordered_set<std::string> ids;
    ids.reserve(static_cast<size_t>(Q->nent));
    for (Int4 j = 1; j <= Q->nent; j++) {
        StrSeqID(buf, 100, Q->seqs[j]);
        ids.emplace(buf);
    }
    // flag[0] is unused; flag[i] is written for each member below.
    char *flag = NewZ<char>(static_cast<size_t>(P->nent) + 2);
    for (Int4 i = 1; i <= P->nent; i++) {
        StrSeqID(buf, 100, P->seqs[i]);
        flag[i] = ids.count(buf) > 0 ? 1 : 0;
    }
    return flag;
}

BooLean InSeqSetX(e_type E, ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) {
        if (IdentXSeqs(P->seqs[i], E)) return TRUE;
    }
    return FALSE;
}

Int4 *LengthsSeqSet(ss_type P)
{
    Int4 *len = NewZ<Int4>(static_cast<size_t>(P->nent) + 2);
    for (Int4 i = 1; i <= P->nent; i++) len[i] = P->seqs[i]->n;
    return len;
}

Int4 MeanLenSeqSet(ss_type P)
{
    if (P->nent < 1) return 0;
    // The mean is rounded up; for example, total 10 over 3 members gives (10 + 2) / 3 = 4.
    return static_cast<Int4>((static_cast<long long>(P->total) + P->nent - 1) / P->nent);
}

double EntropySeqSet(ss_type P)
{
    if (P->freq == nullptr) ComputeFreq(P);
    double H = 0.0;
    // Codes 0 and n + 1 are left out, while freq was divided by a total that includes them, so
    // these frequencies can sum to less than 1.
    for (Int4 c = 1; c <= P->A->n; c++) {
        const double f = P->freq[c];
        if (f > 0.0) H += f * log(f);
    }
    // 1.442695041 is 1 / ln 2, which turns the natural-log sum into bits; the minus sign makes the
    // entropy non-negative.
    return -1.442695041 * H;
}

double LogProbSeqSet(ss_type P)
{
    if (P->freq == nullptr) ComputeFreq(P);
    double L = 0.0;
    for (Int4 c = 1; c <= P->A->n; c++) {
        if (P->counts[c] > 0) L += static_cast<double>(P->counts[c]) * log(P->freq[c]);
    }
    // The same nats-to-bits factor is used here, rounded to 1.4427.
    return 1.4427 * L;
}

// The name must be a path that can be opened; readers store the file name, while sets read from a
// stream are named "temp_file".
FILE *FileSeqSet(ss_type P) { return OpenSeqFile(P->name); }

//============================ Printers ============================
void PutSeqSetEs(FILE *fp, ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) {
        if (P->seqs[i]->id != 0) PutFastaSeq(fp, P->seqs[i], P->A);
    }
    // The two newlines are written even when no member is printed.
    fputs("\n\n", fp);
}

void PutSeqSetE(FILE *fp, Int4 i, ss_type P)
{
    if (i >= 1 && i <= P->nent) PutFastaSeq(fp, P->seqs[i], P->A);
}

void PutTrimmedSeqSet(FILE *fp, Int4 k, ss_type P)
{
    if (k == 0) {
        PutSeqSetEs(fp, P);
        return;
    }
    for (Int4 i = 1; i <= P->nent; i++) {
        e_type E = P->seqs[i];
        if (k > 0) {
            // For k = 3 and a member of length 10, residues 4..10 are written; for k = -3,
            // residues 1..7.
            PutSeqRegion(fp, k + 1, E->n, E, P->A);
        } else {
            PutSeqRegion(fp, 1, E->n + k, E, P->A);
        }
    }
}

void PutSeqSetPIDs(FILE *fp, ss_type P)
{
    for (Int4 i = 1; i <= P->nent; i++) {
        e_type E = P->seqs[i];
        if (E->id == 0) continue;
        // Members with id 0 are skipped, as in PutSeqSetEs.
        fprintf(fp, "#%-3d ", E->id);
        PutSeqInfoTagged(fp, E);
    }
    fputs("\n\n", fp);
}

void PutSeqSet(FILE *fp, ss_type P)
{
    fprintf(fp, "\n  input file:\n");
    fprintf(fp, "\tname: \"%s\"\n\ttotal sequences: %d (Seg = %d)", P->name, P->nent,
            P->seg_masked ? 1 : 0);
    fprintf(fp, "\n\tsequence lengths: %d-%d residues\n", P->min_len, P->max_len);
    fprintf(fp, "\tindel_penalty: %.2f\n", P->indel_penalty);
    fprintf(fp, "\n\ttotal residues: %d\n", P->total);
}

void PutCompositionSeqSet(FILE *fp, ss_type P)
{
    if (P->freq == nullptr) ComputeFreq(P);
    fprintf(fp, "RES    %-6s %-s\n", "NUM", "FREQ");
    double sum = 0.0;
    // The gap code n + 1 is not listed, so the printed sum can be below 1.
    for (Int4 c = 0; c <= P->A->n; c++) {
        fprintf(fp, "%c(%2d): %-6d %-2.3f\n", AlphaLetter(c, P->A), c, P->counts[c], P->freq[c]);
        sum += P->freq[c];
    }
    fprintf(fp, "TOTAL: %-6d %-2.3f\n\n", P->total, sum);
}

void PutLengthsSeqSet(FILE *fp, ss_type P)
{
    std::unique_ptr<histogram_type, void (*)(h_type)> H(
        MakeHist("sequence lengths", 0, P->max_len + 1, 10.0), NilHist);
    for (Int4 i = 1; i <= P->nent; i++) IncdHist(static_cast<double>(P->seqs[i]->n), H.get());
    PutHist(fp, 60, H.get());
}
