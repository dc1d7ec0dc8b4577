// sequence.cpp - the sequence record: residue buffers with guard bytes,
// makers and copies, the masked view, description and tag helpers, list
// links, reversal and shuffling.
//
// Sections: Residue buffers; Makers; Release and masked view;
// Description, tags and links; Reversal and shuffling.
#include "libzel/sequence.h"

#include <cctype>
#include <cstring>

#include "libzel/dheap.h"
#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/rff_typ.h"

// Zero bytes kept before position 0 and after position n of a residue buffer.
static const Int4 SEQ_GUARD = 20;

// Prefixes the message with "Seq: " in a 512-byte buffer, so a message longer than 506 characters
// is cut, then hands it to print_error, which the header declares as ending the run.
void seq_error(const char *message)
{
    char buf[512];
    snprintf(buf, sizeof(buf), "Seq: %s", message);
    print_error(buf);
}

//============================ Residue buffers ============================
unsigned char *alloc_seq(Int4 n)
{
    assert(n >= 0);
    // The 20 guard bytes on each side, position 0, and 3 more bytes after the upper guard. For n =
    // 10 the block is 54 bytes, the returned pointer is block + 20, and positions 11..33 lie past
    // the residues.
    size_t size = static_cast<size_t>(n) + 2 * SEQ_GUARD + 4;   // n + 44
    unsigned char *block = static_cast<unsigned char *>(malloc(size));
    if (block == nullptr) {
        fprintf(stderr, "size memory block=%d\n", static_cast<Int4>(size));
        assert(!"Out of Memory.");
    }
    // Zeroes block[0..20], which are positions -20..0 as seen through the returned pointer.
    memset(block, 0, SEQ_GUARD + 1);                         // guards and position 0
    // Zeroes everything from position n+1 to the end of the block: 23 bytes for any n. Positions
    // 1..n are left unset.
    memset(block + SEQ_GUARD + 1 + n, 0, size - (SEQ_GUARD + 1 + n));   // after position n
    return block + SEQ_GUARD;
}

void free_seq(unsigned char *S)
{
    // alloc_seq returned block + SEQ_GUARD, so that offset is undone before the free. Passing a
    // pointer that alloc_seq did not return is invalid.
    if (S != nullptr) free(S - SEQ_GUARD);
}

// Copy of at most max characters of s in a new zero-filled buffer.
static char *copy_cut(const char *s, size_t max)
{
    size_t len = strnlen(s, max);
    // The zero-filled buffer is len + 2 bytes, so the copy ends in a NUL even when s was cut at
    // max.
    char *c = NewZ<char>(len + 2);
    memcpy(c, s, len);
    return c;
}

//============================ Makers ============================
e_type NewSeq(Int4 id, Int4 n)
{
    assert(n >= 0);
    e_type E = NewZ<sequence_type>(1);
    E->id = id;
    E->n = n;
    // FALSE means X is an alias of S, so NilSeq and UnXSeq must not free X on its own.
    E->x_separate = FALSE;
    E->S = alloc_seq(n);
    E->X = E->S;
    return E;
}

e_type EmptySeq(Int4 id, Int4 n)
{
    e_type E = NewSeq(id, n);
    // Code 0 is X, so every residue and position 0 start as X.
    memset(E->S, 0, static_cast<size_t>(n) + 1);
    return E;
}

e_type MkNullSeq(Int4 id, const char *info, Int4 n)
{
    e_type E = EmptySeq(id, n);
    if (info != nullptr) E->info = copy_cut(info, 199);
    return E;
}

namespace {

// True when slot already holds text (both may be null).
bool SameText(const char *slot, const char *text)
{
    // Two nulls count as the same text, and one null does not match any string.
    if (slot == nullptr || text == nullptr) return slot == text;
    return strcmp(slot, text) == 0;
}

}  // namespace

void CopySeqLabels(e_type C, e_type E, size_t pad)
{
    // When C already holds the same text, including when C and E are the same record, its buffer
    // is kept rather than freed and copied again.
    if (!SameText(C->info, E->info)) {
        FreeZ(C->info);
        C->info = nullptr;
        if (E->info != nullptr) {
            const size_t len = strlen(E->info);
            // The buffer is zero-filled and pad bytes longer than the text, so pad must be at
            // least 1 for the copy to end in a NUL. CopySeq passes 50 and CopySeqPlus passes 20.
            C->info = NewZ<char>(len + pad);
            memcpy(C->info, E->info, len);
        }
    }
    C->offset = E->offset;
    C->tag_extra = E->tag_extra;
    C->kingdom = E->kingdom;
    C->kingdom_num = E->kingdom_num;
    if (!SameText(C->phylum, E->phylum)) {
        FreeZ(C->phylum);
        C->phylum = E->phylum != nullptr ? AllocString(E->phylum) : nullptr;
    }
}

e_type CopySeq(e_type E)
{
    assert(E != nullptr);
    e_type C = NewSeq(E->id, E->n);
    CopySeqLabels(C, E, 50);
    // Only positions 1..n are copied, because the guard bytes of C are already zero from
    // alloc_seq.
    memcpy(C->S + 1, E->S + 1, static_cast<size_t>(E->n));
    // Without a separate masked buffer, C->X already aliases C->S from NewSeq.
    if (E->x_separate) {
        AllocXSeq(C);
        memcpy(C->X + 1, E->X + 1, static_cast<size_t>(E->n));
    }
    // The feature record is duplicated through the rff_typ copy constructor, so C owns its own
    // record.
    if (E->rff != nullptr) C->rff = new rff_typ(*E->rff);
    return C;
}

e_type CopySeqPlus(e_type E, Int4 p, Int4 k)
{
    assert(E != nullptr);
    assert(E->info != nullptr);
    assert(p >= 0 && p <= E->n && k >= 0);
    Int4 n = E->n;
    e_type C = NewSeq(E->id, n + k);
    CopySeqLabels(C, E, 20);
    // positions 1..p, then k X residues, then p+1..n of the source
    memcpy(C->S + 1, E->S + 1, static_cast<size_t>(p));
    // Example with n = 5, p = 2, k = 3: C has length 8. C[1..2] = E[1..2], C[3..5] = 0 (X) and
    // C[6..8] = E[3..5].
    memset(C->S + p + 1, 0, static_cast<size_t>(k));
    memcpy(C->S + p + k + 1, E->S + p + 1, static_cast<size_t>(n - p));
    if (E->x_separate) {
        AllocXSeq(C);
        memcpy(C->X + 1, E->X + 1, static_cast<size_t>(p));
        memset(C->X + p + 1, 0, static_cast<size_t>(k));
        memcpy(C->X + p + k + 1, E->X + p + 1, static_cast<size_t>(n - p));
    }
    return C;
}

e_type MkSubSeq(Int4 start, Int4 end, e_type E)
{
    if (start < 1 || end > E->n) {
        fprintf(stderr, "MkSubSeq(): start=%d; end = %d\n", start, end);
        fprintf(stderr, "SubSeq out of range\n");
        assert(!(start < 1 || end > E->n));
    }
    // The offset tag is 32-bit unsigned; a cut beyond it cannot be labelled.
    uint64_t new_offset = static_cast<uint64_t>(E->offset) + static_cast<uint64_t>(start) - 1;
    if (new_offset > UINT32_MAX) seq_error("MkSubSeq( ) - offset out of range.");
    const UInt4 offset = static_cast<UInt4>(new_offset);

    // Description with the new position tag after the first word. The word and
    // the tag are kept whole; the rest of the description is cut at 200.
    char text[512];
    if (E->info != nullptr) {
        const char *info = E->info;
        size_t w = 0;
        while (w < 201 && isgraph(static_cast<unsigned char>(info[w]))) w++;
        // Skips the single character that ends the first word, unless that character is the end of
        // the string.
        const char *rest = (info[w] != 0) ? info + w + 1 : info + w;
        int t = snprintf(text, sizeof(text), "%.*s {|%u(%u)|}", static_cast<int>(w), info, offset,
                         E->tag_extra);
        size_t used = static_cast<size_t>(t);
        // If the word and tag already take 200 or more characters, none of the remaining
        // description is kept.
        size_t room = (used < 200) ? 200 - used : 0;
        size_t rlen = strnlen(rest, room);
        memcpy(text + used, rest, rlen);
        text[used + rlen] = 0;
    } else {
        // With no description, the text is "random<id>" followed by the position tag.
        snprintf(text, sizeof(text), "random%d {|%u(%u)|}\n", E->id, offset, E->tag_extra);
    }

    Int4 n = end - start + 1;
    e_type Sub = NewSeq(1, n);
    // The built text goes to ParseSeqInfoTags, and its result becomes the description.
    Sub->info = ParseSeqInfoTags(Sub, text);
    if (n > 0) memcpy(Sub->S + 1, E->S + start, static_cast<size_t>(n));
    Sub->kingdom = E->kingdom;
    Sub->kingdom_num = E->kingdom_num;
    // Any phylum set while parsing is replaced by a copy of E's phylum.
    FreeZ(Sub->phylum);
    Sub->phylum = (E->phylum != nullptr) ? AllocString(E->phylum) : nullptr;
    // An empty cut has no features to carry.
    if (E->rff != nullptr && n > 0) Sub->rff = new rff_typ(E->rff, start, end);
    return Sub;
}

e_type CatSeqs(e_type *E)
{
    assert(E != nullptr && E[0] != nullptr);
    Int4 num = 0;
    while (E[num] != nullptr) num++;
    if (num == 1) return CopySeq(E[0]);
    Int4 len = 0, max_id = E[0]->id;
    for (Int4 i = 0; i < num; i++) {
        assert(len <= INT32_MAX - E[i]->n);
        len += E[i]->n;
        if (E[i]->id > max_id) max_id = E[i]->id;
    }
    // Example: ids 3 and 7 with lengths 10 and 5 give id 8 and length 15, with E[1] at positions
    // 11..15.
    e_type C = EmptySeq(max_id + 1, len);
    if (E[0]->info != nullptr) C->info = copy_cut(E[0]->info, 199);
    Int4 pos = 1;
    for (Int4 i = 0; i < num; i++) {
        memcpy(C->S + pos, E[i]->S + 1, static_cast<size_t>(E[i]->n));
        pos += E[i]->n;
    }
    return C;
}

e_type CopySeqReplaceRFF(e_type E, char *rff_str)
{
    e_type C = CopySeq(E);
    // The copied feature record is deleted before the new one from rff_str takes its place.
    delete C->rff;
    C->rff = new rff_typ(rff_str);
    return C;
}

//============================ Release and masked view ============================
void NilSeq(e_type E)
{
    if (E == nullptr) return;
    // Only a separate masked buffer is freed here. An aliased X is S, which is freed on the next
    // line.
    if (E->x_separate) free_seq(E->X);
    free_seq(E->S);
    FreeZ(E->info);
    delete E->rff;
    FreeZ(E->phylum);
    FreeZ(E);
}

unsigned char *AllocXSeq(e_type E)
{
    if (E->x_separate) print_error("AllocXSeq( ): already allocated!");
    // The new buffer's positions 1..n are unset, and InitXSeq fills them from S.
    E->X = alloc_seq(E->n);
    E->x_separate = TRUE;
    return E->X;
}

void InitXSeq(e_type E)
{
    if (E->x_separate) return;
    AllocXSeq(E);
    memcpy(E->X + 1, E->S + 1, static_cast<size_t>(E->n));
}

void UnXSeq(e_type E)
{
    if (E == nullptr) seq_error("UnXSeq( ) can't UnX null sequence.");
    if (E->x_separate) {
        free_seq(E->X);
        E->x_separate = FALSE;
    }
    // X is reset even when it was already an alias, so X always equals S afterwards.
    E->X = E->S;
}

void MaskSeq(Int4 start, Int4 end, e_type E)
{
    if (start < 1 || start > end || end > E->n) seq_error("MaskSeq( ) - out of range.");
    // Masking goes to a separate copy, so S keeps the original residues.
    InitXSeq(E);
    memset(E->X + start, 0, static_cast<size_t>(end - start + 1));
}

//============================ Description, tags and links ============================
char *copy_seq_info(e_type E)
{
    assert(E->info != nullptr);
    size_t len = strlen(E->info);
    // Twenty spare zero bytes follow the copied text.
    char *c = NewZ<char>(len + 20);
    memcpy(c, E->info, len);
    return c;
}

void ChangeInfoSeq(const char *new_info, e_type E)
{
    assert(isprint(static_cast<unsigned char>(new_info[0])));
    FreeZ(E->info);
    E->info = AllocString(new_info);
}

void ShortenSeqInfo(e_type E)
{
    if (E->info == nullptr) return;
    const char *info = E->info;
    const char *after_slash = nullptr;     // first character after the last '/'
    // Only the first word is scanned. Example: "db/sub/P12345 kinase" becomes "P12345 kinase".
    for (const char *p = info; *p != 0 && !isspace(static_cast<unsigned char>(*p)); p++) {
        if (*p == '/') {
            if (isspace(static_cast<unsigned char>(p[1]))) print_error("SeqInfo error in ShortenSeqInfo()");
            after_slash = p + 1;
        }
    }
    if (after_slash == nullptr) return;
    if (strlen(after_slash) > 500) print_error("ShortenSeqInfo() error");
    char *c = AllocString(after_slash);
    FreeZ(E->info);
    E->info = c;
}

void AdjustOffsetSeq(Int4 diff, e_type E)
{
    // Checked in 64 bits: the sum must be a valid 32-bit unsigned offset.
    int64_t sum = static_cast<int64_t>(E->offset) + diff;
    assert(sum >= 0 && sum <= static_cast<int64_t>(UINT32_MAX));
    E->offset = static_cast<UInt4>(sum);
}

void LabelSeq(e_type E)
{
    if (E->kingdom != 0) {
        E->kingdom = static_cast<char>(tolower(static_cast<unsigned char>(E->kingdom)));
    } else {
        // Without a kingdom letter the phylum must still be null, so the allocation below cannot
        // overwrite a held string.
        assert(E->phylum == 0);
        E->kingdom = 'u';
        E->phylum = AllocString("Unknown");
    }
}

void UnLabelSeq(e_type E)
{
    if (E->kingdom != 0) {
        E->kingdom = static_cast<char>(toupper(static_cast<unsigned char>(E->kingdom)));
    } else {
        assert(E->phylum == 0);
        E->kingdom = 'U';
        E->phylum = AllocString("Unknown");
    }
}

void SetPhylumSeq(const char *phylum, char kingdom, e_type E)
{
    FreeZ(E->phylum);
    E->phylum = (phylum != nullptr) ? AllocString(phylum) : nullptr;
    E->kingdom = kingdom;
}

BooLean FindInfoSeq(const char *str, e_type E)
{
    if (E->info == nullptr) return FALSE;
    return strstr(E->info, str) != nullptr ? TRUE : FALSE;
}

void AddRFF2Seq(e_type E, rff_typ *rff)
{
    assert(rff);
    // Passing E's current record again leaves it in place instead of deleting it.
    if (E->rff != rff) delete E->rff;
    E->rff = rff;
}

Int4 ConcatSeqList(e_type headE, e_type tailE)
{
    assert(headE != 0 && tailE != 0);
    Int4 num = 1;
    e_type E = headE;
    // Walks to the last record. A head list of 3 sequences returns 3, and tailE's list follows it.
    while (E->next != nullptr) {
        E = E->next;
        num++;
    }
    E->next = tailE;
    return num;
}

void ClearNextSeq(e_type E) { E->next = nullptr; }

//============================ Reversal and shuffling ============================
void ReverseSeq(e_type E)
{
    // The masked copy is dropped so that X, now an alias of S, shows the reversed order.
    UnXSeq(E);
    for (Int4 i = 1, j = E->n; i < j; i++, j--) {
        unsigned char r = E->S[i];
        E->S[i] = E->S[j];
        E->S[j] = r;
    }
    // The reversed residues keep no position tag or feature record.
    E->offset = 0;
    E->tag_extra = 0;
    delete E->rff;
    E->rff = nullptr;
}

void ShuffleSubSeq(Int4 start, Int4 end, e_type E)
{
    // Returns before any change, so the masked view, description and tags stay as they were.
    if (start >= end) return;
    UnXSeq(E);
    start = (start < 1) ? 1 : start;
    end = (end > E->n) ? E->n : end;
    // The clamped range can still be empty, for example when start > n. The description and tags
    // below are dropped anyway.
    if (start <= end) {
        // Each non-X position gets a random key; taking the positions back in
        // key order gives a uniform permutation of the non-X residues.
        unsigned char *S = E->S;
        unsigned char *keep = NewZ<unsigned char>(static_cast<size_t>(E->n) + 2);
        dh_type H = mkdheap(E->n + 1, 4);
        for (Int4 i = start; i <= end; i++) {
            keep[i] = S[i];
            // X residues (code 0) get no key, so they never move.
            if (S[i] != 0) insrtHeap(i, static_cast<keytyp>(Random()), H);
        }
        for (Int4 i = start; i <= end; i++) {
            // Example: positions 3..5 hold a, X, c. If position 5 drew the smaller key, position 3
            // gets c, position 5 gets a, and position 4 stays X.
            if (S[i] != 0) S[i] = keep[delminHeap(H)];
        }
        Nildheap(H);
        FreeZ(keep);
    }
    FreeZ(E->info);
    E->info = nullptr;
    E->offset = 0;
    E->tag_extra = 0;
    delete E->rff;
    E->rff = nullptr;
}

// A sequence of length 0 or 1 gives start >= end, so nothing changes.
void ShuffleSeq(e_type E) { ShuffleSubSeq(1, E->n, E); }
