// dom_typ.cpp - domain hits (pdl_typ) and the domain table (dom_typ).
// Sections: hit lists; table making, copy and release; reading the section;
// writing the section; queries; colours.
#include "alignment/dom_typ.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libzel/dsets.h"

namespace {

// Default colour strings, used when Init is given null and when a table holds no colour strings of
// its own; Color pairs a letter of the second string with a letter of the first.
const char kDefaultColor1[] = "REHODtTPI";
const char kDefaultColor2[] = "YGVMYC";
// Largest value a UInt2 holds; it bounds hit ids, hits per sequence and model positions and
// lengths.
constexpr UInt4 kMaxUInt2 = 65535;

// Allocates with nothrow new so that a failed allocation goes through OutOfMemory instead of
// throwing; the constructor asserts that name is non-null and copies it.
pdl_typ *NewHit(UInt4 sq_st, UInt4 sq_end, UInt2 dm_st, UInt2 dm_end, UInt2 dm_len, float score,
                const char *name)
{
    pdl_typ *h = new (std::nothrow) pdl_typ(sq_st, sq_end, dm_st, dm_end, dm_len, score, name);
    if (h == nullptr) OutOfMemory();
    return h;
}

// Prefixes the message and truncates it to fit the 256-byte buffer before handing it to
// print_error, which does not return.
[[noreturn]] void DomError(const char *msg)
{
    char buf[256];
    snprintf(buf, sizeof(buf), "dom_typ input error: %s", msg);
    print_error(buf);
}

// Writes the rest of the current line (at most 189 characters) and a newline
// to the standard error, then ends the run with "dom_typ input error".
[[noreturn]] void InputError(FILE *fp)
{
    char line[190];
    if (fgets(line, sizeof(line), fp) == nullptr) line[0] = 0;
    size_t n = strlen(line);
    // Drops the trailing newline so the printed line ends in exactly one newline.
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    fprintf(stderr, "%s\n", line);
    print_error("dom_typ input error");
}

// Consumes whitespace and pushes back the first other character so the next read sees it; at end
// of input nothing is pushed back.
void SkipSpace(FILE *fp)
{
    int c;
    while ((c = getc(fp)) != EOF && isspace(c)) {}
    if (c != EOF) ungetc(c, fp);
}

// Reads the next character and requires it to be want; anything else (end of
// input included) is an input error.
void Expect(FILE *fp, int want)
{
    int c = getc(fp);
    if (c == want) return;
    // The wrong character is pushed back so InputError prints it as the start of the offending
    // line.
    if (c != EOF) ungetc(c, fp);
    InputError(fp);
}

}  // namespace

// ================================================================ hit lists

pdl_typ::pdl_typ()
    : sq_st(0), sq_end(0), dm_st(0), dm_end(0), dm_len(0), name(nullptr), id(0), score(0.0f),
      next(nullptr), color1(0), color2(0)
{
}

// A new hit gets id 1, the head of a list; Append numbers the hits that follow it.
pdl_typ::pdl_typ(UInt4 sq_st, UInt4 sq_end, UInt2 dm_st, UInt2 dm_end, UInt2 dm_len, float score,
                 const char *name)
    : sq_st(sq_st), sq_end(sq_end), dm_st(dm_st), dm_end(dm_end), dm_len(dm_len), name(nullptr),
      id(1), score(score), next(nullptr), color1(0), color2(0)
{
    assert(name != nullptr);
    this->name = AllocString(name);
}

// Each node's next is cut before it is deleted, so that node's destructor does not walk the rest
// again; a list of k hits is freed in one loop rather than k nested calls.
pdl_typ::~pdl_typ()
{
    FreeZ(name);
    // Release the rest of the list without recursing once per node.
    pdl_typ *p = next;
    next = nullptr;
    while (p != nullptr) {
        pdl_typ *q = p->next;
        p->next = nullptr;
        delete p;
        p = q;
    }
}

// Assignment of single hits is blocked by the assertion; Copy duplicates a whole list.
pdl_typ &pdl_typ::operator=(const pdl_typ &other)
{
    (void)other;
    assert(!"don't use this routine");
    return *this;
}

// Walks to the tail and gives the new hit the tail's id + 1, so ids along a list run 1, 2, 3, …
// from a head of id 1; returning the new hit lets Init append from the tail in one step.
pdl_typ *pdl_typ::Append(UInt4 sq_st, UInt4 sq_end, UInt2 dm_st, UInt2 dm_end, UInt2 dm_len,
                         float score, const char *name)
{
    pdl_typ *last = this;
    while (last->next != nullptr) last = last->next;
    assert(last->id < kMaxUInt2);
    pdl_typ *h = NewHit(sq_st, sq_end, dm_st, dm_end, dm_len, score, name);
    h->id = static_cast<UInt2>(last->id + 1);
    last->next = h;
    return h;
}

// Deep copy of the list from this node on: names are duplicated, and ids, scores and colour
// letters are kept, so lookups by id give the same answers on the copy.
pdl_typ *pdl_typ::Copy() const
{
    pdl_typ *head = nullptr, *tail = nullptr;
    for (const pdl_typ *p = this; p != nullptr; p = p->next) {
        pdl_typ *h = new (std::nothrow) pdl_typ();
        if (h == nullptr) OutOfMemory();
        h->sq_st = p->sq_st;
        h->sq_end = p->sq_end;
        h->dm_st = p->dm_st;
        h->dm_end = p->dm_end;
        h->dm_len = p->dm_len;
        h->name = p->name != nullptr ? AllocString(p->name) : nullptr;
        h->id = p->id;
        h->score = p->score;
        h->color1 = p->color1;
        h->color2 = p->color2;
        if (tail == nullptr) head = h;
        else tail->next = h;
        tail = h;
    }
    return head;
}

// Linear search by id from this node; null when no hit has that id.
const pdl_typ *pdl_typ::Find(UInt4 id) const
{
    for (const pdl_typ *p = this; p != nullptr; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

UInt4 pdl_typ::FindSqStart(UInt4 id) const { return SqStart(Find(id)); }

UInt4 pdl_typ::FindSqEnd(UInt4 id) const { return SqEnd(Find(id)); }

const char *pdl_typ::FindName(UInt4 id) const
{
    const pdl_typ *h = Find(id);
    return h != nullptr ? h->name : nullptr;
}

float pdl_typ::FindScore(UInt4 id) const
{
    const pdl_typ *h = Find(id);
    // -9999 marks an id that no hit in the list has.
    return h != nullptr ? h->score : -9999.0f;
}

// One bracketed record per hit, skipping hits named skip_name; the parenthesised field is dm_len -
// dm_end, the model columns after the hit, which Init adds back to dm_end. Example: dm_end 80,
// dm_len 100 writes (20), and reading gives 80 + 20 = 100.
void pdl_typ::Put(FILE *fp, const char *skip_name) const
{
    for (const pdl_typ *p = this; p != nullptr; p = p->next) {
        const char *nm = p->name != nullptr ? p->name : "";
        if (skip_name != nullptr && strcmp(nm, skip_name) == 0) continue;
        fprintf(fp, "[%d-%d->%s:%d-%d(%d);%.1f]", static_cast<Int4>(p->sq_st),
                static_cast<Int4>(p->sq_end), nm, static_cast<Int4>(p->dm_st),
                static_cast<Int4>(p->dm_end),
                static_cast<Int4>(p->dm_len) - static_cast<Int4>(p->dm_end),
                static_cast<double>(p->score));
    }
}

// ================================================================ table making, copy and release

void dom_typ::Clear()
{
    // Resets every member without freeing anything: call it only on a fresh object or right after
    // Free.
    N = 0;
    seq_name = nullptr;
    domains = nullptr;
    colored = 0;
    color1_str = color2_str = nullptr;
    color1_len = color2_len = 0;
    num_doms = nullptr;
    nsets = 0;
    set_name = nullptr;
    set_color1 = set_color2 = nullptr;
    set_count = nullptr;
    set_mean_len = nullptr;
}

dom_typ::dom_typ() { Clear(); }

dom_typ::dom_typ(FILE *fp)
{
    Clear();
    Init(fp, kDefaultColor1, kDefaultColor2);
}

dom_typ::dom_typ(FILE *fp, const char *color1, const char *color2)
{
    Clear();
    Init(fp, color1, color2);
}

// Clear runs first so that the Free inside operator= sees null pointers rather than uninitialised
// ones.
dom_typ::dom_typ(const dom_typ &other)
{
    Clear();
    *this = other;
}

dom_typ::~dom_typ() { Free(); }

// Copies the count, names, hit lists and domain counts; the colour strings and set tables stay
// empty in the copy, while its hits keep their colour letters.
dom_typ &dom_typ::operator=(const dom_typ &other)
{
    if (this == &other) return *this;
    Free();
    N = other.N;
    colored = other.colored;
    if (other.domains != nullptr) {
        seq_name = NewZ<char *>(static_cast<size_t>(N) + 2);
        domains = NewZ<pdl_typ *>(static_cast<size_t>(N) + 2);
        num_doms = NewZ<UInt2>(static_cast<size_t>(N) + 2);
        for (UInt4 s = 1; s <= N; s++) {
            if (other.seq_name[s] != nullptr) seq_name[s] = AllocString(other.seq_name[s]);
            if (other.domains[s] != nullptr) domains[s] = other.domains[s]->Copy();
            num_doms[s] = other.num_doms[s];
        }
    }
    return *this;
}

// Releases only the per-set tables that Color builds, leaving the hits and names in place.
void dom_typ::FreeSets()
{
    FreeZ(set_name);
    FreeZ(set_color1);
    FreeZ(set_color2);
    FreeZ(set_count);
    FreeZ(set_mean_len);
    set_name = nullptr;
    set_color1 = set_color2 = nullptr;
    set_count = nullptr;
    set_mean_len = nullptr;
    nsets = 0;
}

// Deleting each list head frees its whole list through the destructor; Clear afterwards makes a
// second Free or a later Init harmless.
void dom_typ::Free()
{
    if (domains != nullptr)
        for (UInt4 s = 1; s <= N; s++) delete domains[s];
    if (seq_name != nullptr)
        for (UInt4 s = 1; s <= N; s++) FreeZ(seq_name[s]);
    FreeZ(domains);
    FreeZ(seq_name);
    FreeZ(num_doms);
    FreeZ(color1_str);
    FreeZ(color2_str);
    FreeSets();
    Clear();
}

// ================================================================ reading the section

void dom_typ::Init(FILE *fp, const char *color1, const char *color2)
{
    // Free first, so reading into a table that is already filled releases its old contents.
    Free();
    color1_str = AllocString(color1 != nullptr ? color1 : kDefaultColor1);
    color2_str = AllocString(color2 != nullptr ? color2 : kDefaultColor2);
    color1_len = static_cast<Int4>(strlen(color1_str));
    color2_len = static_cast<Int4>(strlen(color2_str));

    UInt4 n = 0;
    int end = -1;
    // %n is stored only when the whole literal matched, so an end still at -1 means the header was
    // only partly present.
    if (fscanf(fp, "<Domains(%u)=%n", &n, &end) < 1 || end < 0)
        DomError("no \"<Domains(N)=\" header");
    char msg[160];
    if (n > kMaxDomSeqs) {   // checked before anything is allocated
        snprintf(msg, sizeof(msg), "%u sequences exceeds limit of %u", n, kMaxDomSeqs);
        DomError(msg);
    }
    SkipSpace(fp);
    N = n;
    seq_name = NewZ<char *>(static_cast<size_t>(N) + 2);
    domains = NewZ<pdl_typ *>(static_cast<size_t>(N) + 2);
    num_doms = NewZ<UInt2>(static_cast<size_t>(N) + 2);

    static_assert(kMaxDomName == 999, "hit format below holds the name bound");
    std::vector<char> name(kMaxDomName + 1), dname(kMaxDomName + 1);
    // The i-th entry must be numbered i; the loop ends at the first character that is not '-',
    // which must begin ">.". There may be fewer entries than N, and the sequences without one keep
    // no name and no hits.
    for (UInt4 i = 1;; i++) {
        int c = getc(fp);
        if (c != '-') {   // no further entry: the section is over
            if (c != EOF) ungetc(c, fp);
            break;
        }
        ungetc(c, fp);
        Int4 num = 0;
        end = -1;
        if (fscanf(fp, "->(%d)%n", &num, &end) < 1 || end < 0) InputError(fp);
        // Rejects a number outside 1..N and any entry out of order, so sequence i can never be
        // filled twice.
        if (num < 1 || static_cast<UInt4>(num) > N || static_cast<UInt4>(num) != i) {
            snprintf(msg, sizeof(msg), "sequence entry %d out of order (expected %u of 1..%u)", num,
                     i, N);
            DomError(msg);
        }
        Int4 len = 0;
        // The sequence name runs up to '=' and may hold at most kMaxDomName characters; reaching
        // the end of input before '=' is an input error.
        while ((c = getc(fp)) != EOF && c != '=') {
            if (len >= kMaxDomName) {
                ungetc(c, fp);
                InputError(fp);
            }
            name[len++] = static_cast<char>(c);
        }
        if (c == EOF) InputError(fp);
        name[len] = 0;
        Expect(fp, '{');
        seq_name[i] = AllocString(name.data());

        pdl_typ *tail = nullptr;
        UInt4 nhits = 0;
        for (;;) {
            c = getc(fp);
            if (c == EOF) InputError(fp);
            if (c == '}') {
                Expect(fp, ';');
                SkipSpace(fp);
                break;
            }
            ungetc(c, fp);
            UInt4 st = 0, en = 0, ms = 0, me = 0, left = 0;
            float sc = 0.0f;
            end = -1;
            // The %999 bound on the model name matches kMaxDomName, as the static_assert above
            // checks. Fewer than 7 fields means a field failed to parse, and end < 0 means the
            // closing ']' was missing.
            Int4 got = fscanf(fp, "[%u-%u->%999[^:]:%u-%u(%u);%f]%n", &st, &en, dname.data(), &ms,
                              &me, &left, &sc, &end);
            if (got < 7 || end < 0) InputError(fp);
            // The sum is unsigned, so it wraps modulo 2^32, and the range check below applies to
            // the wrapped length.
            const UInt4 mlen = me + left;   // left may have been written negative
            if (ms > kMaxUInt2 || me > kMaxUInt2 || mlen > kMaxUInt2) {
                snprintf(msg, sizeof(msg), "model positions %u-%u of length %u in sequence %u "
                         "exceed 65535", ms, me, mlen, i);
                DomError(msg);
            }
            // Caps the hits per sequence so that num_doms (UInt2) and the ids handed out by Append
            // both fit.
            if (nhits >= kMaxUInt2) {
                snprintf(msg, sizeof(msg), "more than 65535 hits in sequence %u", i);
                DomError(msg);
            }
            // The first hit becomes the list head with id 1, and later hits go after the current
            // tail.
            if (tail == nullptr)
                tail = domains[i] = NewHit(st, en, static_cast<UInt2>(ms), static_cast<UInt2>(me),
                                           static_cast<UInt2>(mlen), sc, dname.data());
            else
                tail = tail->Append(st, en, static_cast<UInt2>(ms), static_cast<UInt2>(me),
                                    static_cast<UInt2>(mlen), sc, dname.data());
            nhits++;
        }
        num_doms[i] = static_cast<UInt2>(nhits);
    }
    // The section must close with ">." right after the last entry.
    Expect(fp, '>');
    Expect(fp, '.');
    SkipSpace(fp);
}

// ================================================================ writing the section

void dom_typ::Put(FILE *fp, const char *skip, const char *name, Int4 offset) const
{
    // A negative offset ends the run through print_error.
    if (offset < 0) {
        char msg[80];
        snprintf(msg, sizeof(msg), "dom_typ::Put( ) input error: negative offset %d", offset);
        print_error(msg);
    }
    // The non-skipped sequences are counted first because the header comes before the entries.
    // Entries are renumbered offset + 1, offset + 2, … with no gaps. Example: N = 4, skip[2] set,
    // offset 0 writes a header of 3 and entries 1, 2, 3 for sequences 1, 3, 4.
    UInt4 n = 0;
    for (UInt4 s = 1; s <= N; s++)
        if (skip == nullptr || skip[s] == 0) n++;
    fprintf(fp, "<Domains(%u)=\n", n);
    UInt4 j = 0;
    for (UInt4 s = 1; s <= N; s++) {
        if (skip != nullptr && skip[s] != 0) continue;
        j++;
        const char *nm = seq_name != nullptr && seq_name[s] != nullptr ? seq_name[s] : "";
        fprintf(fp, "->(%u)%s={", static_cast<UInt4>(offset) + j, nm);
        if (domains != nullptr && domains[s] != nullptr) domains[s]->Put(fp, name);
        fprintf(fp, "};\n");
    }
    fprintf(fp, ">.\n");
}

// ================================================================ queries

UInt4 dom_typ::NumDomains(UInt4 s) const
{
    // Returns 0 for s outside 1..N or a table that holds nothing.
    if (s == 0 || s > N || num_doms == nullptr) return 0;
    return num_doms[s];
}

// Hit d of sequence s, or null when s, d or the list is missing.
const pdl_typ *dom_typ::Hit(UInt4 s, UInt4 d) const
{
    if (s == 0 || s > N || domains == nullptr) return nullptr;
    // Checks d against the stored count before walking the list.
    if (d == 0 || d > num_doms[s] || domains[s] == nullptr) return nullptr;
    return domains[s]->Find(d);
}

UInt4 dom_typ::SqStart(UInt4 s, UInt4 d) const { return pdl_typ::SqStart(Hit(s, d)); }

UInt4 dom_typ::SqEnd(UInt4 s, UInt4 d) const { return pdl_typ::SqEnd(Hit(s, d)); }

const char *dom_typ::DomName(UInt4 s, UInt4 d) const
{
    const pdl_typ *h = Hit(s, d);
    return h != nullptr ? h->name : nullptr;
}

// Returns 0 for a missing sequence or hit number; within a list, FindScore gives -9999 for an
// absent id.
float dom_typ::DomScore(UInt4 s, UInt4 d) const
{
    if (s == 0 || s > N || domains == nullptr) return 0.0f;
    if (d == 0 || d > num_doms[s] || domains[s] == nullptr) return 0.0f;
    return domains[s]->FindScore(d);
}

// Colours are assigned on the first request; the assertion requires the hit to exist.
char dom_typ::DomColor1(UInt4 s, UInt4 d)
{
    if (!colored) Color();
    const pdl_typ *h = Hit(s, d);
    assert(h != nullptr);
    return h->color1;
}

char dom_typ::DomColor2(UInt4 s, UInt4 d)
{
    if (!colored) Color();
    const pdl_typ *h = Hit(s, d);
    assert(h != nullptr);
    return h->color2;
}

// The set accessors are valid only after Color has run; sets are numbered 1..nsets in the order
// Color first met their names.
const char *dom_typ::SetName(Int4 t) const
{
    assert(t >= 1 && t <= nsets);
    return set_name[t];
}

char dom_typ::SetColor1(Int4 t) const
{
    assert(t >= 1 && t <= nsets);
    return set_color1[t];
}

char dom_typ::SetColor2(Int4 t) const
{
    assert(t >= 1 && t <= nsets);
    return set_color2[t];
}

UInt4 dom_typ::SetCount(Int4 t) const
{
    assert(t >= 1 && t <= nsets);
    return set_count[t];
}

UInt4 dom_typ::SetMeanLength(Int4 t) const
{
    assert(t >= 1 && t <= nsets);
    return set_mean_len[t];
}

// ================================================================ colours

Int4 dom_typ::Color()
{
    // Each call recomputes every set from scratch, dropping the tables of an earlier call.
    FreeSets();
    colored = 1;
    // A copied table carries no colour strings: it takes the defaults.
    const char *first = color1_len > 0 ? color1_str : kDefaultColor1;
    const char *second = color2_len > 0 ? color2_str : kDefaultColor2;
    const Int4 len1 = static_cast<Int4>(strlen(first));
    const Int4 len2 = static_cast<Int4>(strlen(second));

    // Every hit, numbered 1..H: sequence by sequence, each list from its
    // highest id down (ids rise along a list).
    std::vector<pdl_typ *> hit(1, nullptr), row;
    for (UInt4 s = 1; s <= N; s++) {
        if (domains == nullptr || domains[s] == nullptr) continue;
        row.clear();
        for (pdl_typ *p = domains[s]; p != nullptr; p = p->next) row.push_back(p);
        hit.insert(hit.end(), row.rbegin(), row.rend());
    }
    // With no hits the table counts as coloured with zero sets.
    const Int4 H = static_cast<Int4>(hit.size()) - 1;
    if (H == 0) return 0;

    // Unite hits of equal names; a map to the first hit of each name finds the
    // partner of every later hit in one pass.
    ds_type D = MakeDSets(H);
    std::unordered_map<std::string_view, Int4> first_of;
    first_of.reserve(static_cast<size_t>(H));
    Int4 unions = 0;
    for (Int4 j = 1; j <= H; j++) {
        assert(hit[j]->name != nullptr);
        auto res = first_of.emplace(std::string_view(hit[j]->name), j);
        if (res.second) continue;
        // Each union that actually merges two sets is counted, so the number of distinct names is
        // H minus the unions.
        Int4 ri = FindDSets(res.first->second, D), rj = FindDSets(j, D);
        if (ri != rj) {
            LinkDSets(ri, rj, D);
            unions++;
        }
    }
    nsets = H - unions;
    set_name = NewZ<const char *>(static_cast<size_t>(nsets) + 2);
    set_color1 = NewZ<char>(static_cast<size_t>(nsets) + 2);
    set_color2 = NewZ<char>(static_cast<size_t>(nsets) + 2);
    set_count = NewZ<UInt4>(static_cast<size_t>(nsets) + 2);
    set_mean_len = NewZ<UInt4>(static_cast<size_t>(nsets) + 2);
    std::vector<uint64_t> sum(static_cast<size_t>(nsets) + 2, 0);
    std::vector<Int4> set_of(static_cast<size_t>(H) + 1, 0);   // by root hit

    // t numbers the sets as they are found. O and P step through the second and first strings like
    // an odometer: P moves on when O wraps. R is a separate cursor for "_rich" names. Example:
    // with a six-letter second string, sets 1..6 take its letters 0..5 with letter 0 of the first,
    // and set 7 takes letter 0 of the second with letter 1 of the first.
    Int4 t = 0, O = 0, P = 0, R = 0;
    for (Int4 i = 1; i <= H; i++) {
        Int4 r = FindDSets(i, D);
        if (set_of[r] == 0) {
            set_of[r] = ++t;
            assert(t <= nsets);
            // The set name points into the root hit's name without a copy, so it stays valid only
            // while the hits live.
            const char *nm = hit[r]->name;
            set_name[t] = nm;
            char c1, c2;
            const char *rich = strstr(nm, "_rich");
            if (strcmp(nm, "TM_helix") == 0) {
                c1 = 'Y';
                c2 = 'r';
            } else if (strcmp(nm, "coiled_coil") == 0) {
                c1 = 'B';
                c2 = 'r';
            } else if (rich != nullptr && rich[5] == 0) {
                c1 = second[R];
                if (++R >= len2) R = 0;
                c2 = 'e';
            } else {
                c1 = second[O];
                c2 = first[P];
                if (++O >= len2) {
                    O = 0;
                    if (++P >= len1) P = 0;
                }
            }
            set_color1[t] = c1;
            set_color2[t] = c2;
        }
        Int4 k = set_of[r];
        set_count[k]++;
        // The lengths are summed in 64 bits so that many long hits cannot overflow the sum.
        sum[k] += hit[i]->dm_len;
        hit[i]->color1 = set_color1[k];
        hit[i]->color2 = set_color2[k];
    }
    assert(t == nsets);
    // The mean is truncated by integer division; every set counts at least its root hit, so the
    // divisor is never 0.
    for (Int4 k = 1; k <= nsets; k++) set_mean_len[k] = static_cast<UInt4>(sum[k] / set_count[k]);
    NilDSets(D);
    return nsets;
}
