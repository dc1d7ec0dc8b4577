// fasta.cpp - FASTA input: the two-pass reader of whole files, single-record
// readers, makers from strings and codes, and the description-tag parser.
//
// Sections: Character tables; Description tags; Makers from strings and
// codes; First pass; Record readers; Structure check.
#include "libzel/fasta.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/rff_typ.h"

// Stream buffer of the whole-file readers.
static const size_t FASTA_BUFFER_SIZE = 1638400;
// Longest description kept from a FASTA line.
static const Int4 MAX_INFO = 200;

//============================ Character tables ============================
// Character classes, built at compile time so that any byte (0..255) can be
// looked up; bytes from 127 up are "other" characters, never letters.
enum : unsigned char { CH_OTHER = 0, CH_LETTER, CH_DASH, CH_SPACE, CH_GT };

static constexpr std::array<unsigned char, 256> make_char_class()
{
    std::array<unsigned char, 256> t{};
    for (int c = 'A'; c <= 'Z'; c++) t[c] = CH_LETTER;
    for (int c = 'a'; c <= 'z'; c++) t[c] = CH_LETTER;
    t['-'] = CH_DASH;
    t[' '] = t['\t'] = t['\n'] = t['\v'] = t['\f'] = t['\r'] = CH_SPACE;
    t['>'] = CH_GT;
    return t;
}
static constexpr std::array<unsigned char, 256> CharClass = make_char_class();

static inline bool is_space(int c) { return c >= 0 && c < 256 && CharClass[c] == CH_SPACE; }
static inline bool is_letter(int c) { return c >= 0 && c < 256 && CharClass[c] == CH_LETTER; }
static inline bool is_print(int c) { return c >= 32 && c < 127; }

// Residue table of one reader call: entry c is the code of byte c when c is a
// letter (its alphabet code) or '-' (X, code 0), else NOT_RESIDUE. With
// drop_gaps, '-' and '.' are GAP_CHAR instead: dropped from the sequence.
enum : short { NOT_RESIDUE = -1, GAP_CHAR = -2 };
struct ResidueTable {
    short code[256];
    explicit ResidueTable(const alphabet_type *A, bool drop_gaps = false)
    {
        for (int c = 0; c < 256; c++) {
            if (CharClass[c] == CH_LETTER) code[c] = static_cast<unsigned char>(A->letter_to_code[c]);
            else if (c == '-') code[c] = 0;
            else code[c] = NOT_RESIDUE;
        }
        if (drop_gaps) code[static_cast<unsigned char>('-')] = code[static_cast<unsigned char>('.')] = GAP_CHAR;
    }
};

// A stream with the readers' large buffer; the buffer outlives the stream.
struct BufferedFile {
    FILE *fp = nullptr;
    std::unique_ptr<char[]> buf;
    ~BufferedFile()
    {
        if (fp != nullptr) fclose(fp);
    }
    // Sets the large buffer; returns false when the stream refuses it.
    bool SetBuffer()
    {
        buf.reset(new char[FASTA_BUFFER_SIZE]);
        return setvbuf(fp, buf.get(), _IOFBF, FASTA_BUFFER_SIZE) == 0;
    }
    void Close()
    {
        if (fp != nullptr) fclose(fp);
        fp = nullptr;
    }
};

//============================ Description tags ============================
// Values read by one tag format.
struct TagValues {
    UInt4 u[2] = {0, 0};
    char phylum[MAX_PHYLUM_TAG + 1] = {0};
    char kingdom = 0;
    Int4 knum = 0;
};

// Matches s against fmt as sscanf would and returns the number of values
// read. fmt knows ' ' (any white space), literal characters, "%u" (an
// unsigned 32-bit number), "%d" (the kingdom number, 0..255), "%[^(]" (the
// phylum, 1..MAX_PHYLUM_TAG characters, none of "<>{}|") and "%c". A number out of its range
// fails its conversion, like any other unreadable value.
static Int4 scan_tag(const char *s, const char *fmt, TagValues &v)
{
    Int4 nread = 0, nu = 0;
    const char *f = fmt;
    while (*f != 0) {
        if (*f == ' ') {
            while (is_space(static_cast<unsigned char>(*s))) s++;
            f++;
            continue;
        }
        if (*f != '%') {
            if (*s != *f) return nread;
            s++;
            f++;
            continue;
        }
        f++;
        if (*f == 'u' || *f == 'd') {
            while (is_space(static_cast<unsigned char>(*s))) s++;
            bool neg = false;
            if (*s == '+' || *s == '-') neg = (*s++ == '-');
            if (*s < '0' || *s > '9') return nread;
            uint64_t val = 0;
            bool too_big = false;
            for (; *s >= '0' && *s <= '9'; s++) {
                val = val * 10 + static_cast<uint64_t>(*s - '0');
                if (val > UINT32_MAX) {
                    too_big = true;
                    val = UINT32_MAX;
                }
            }
            if (*f == 'u') {
                if (too_big || (neg && val != 0)) return nread;
                v.u[nu++] = static_cast<UInt4>(val);
            } else {
                if (too_big || (neg && val != 0) || val > 255) return nread;
                v.knum = static_cast<Int4>(val);
            }
            f++;
        } else if (*f == 'c') {
            if (*s == 0) return nread;
            v.kingdom = *s++;
            f++;
        } else {                                  // "%[^(]"
            assert(strncmp(f, "[^(]", 4) == 0);
            // The characters of the tag syntax cannot stand in a phylum: a
            // tag holding one would not read back as written.
            Int4 k = 0;
            while (*s != 0 && *s != '(' && k < MAX_PHYLUM_TAG) {
                if (strchr("<>{}|", *s) != nullptr) return nread;
                v.phylum[k++] = *s++;
            }
            if (k == 0) return nread;
            v.phylum[k] = 0;
            f += 4;
        }
        nread++;
    }
    return nread;
}

char *ParseSeqInfoTags(e_type E, const char *info)
{
    if (info == nullptr) return nullptr;
    const Int4 L = static_cast<Int4>(strnlen(info, MAX_INFO));
    E->kingdom = 0;
    E->kingdom_num = 0;
    FreeZ(E->phylum);
    E->phylum = nullptr;

    bool tagged = false;
    TagValues v;
    if (const char *t = strstr(info, " {|")) {
        if (scan_tag(t, " {|%u(%u)|<%[^(](%c%d)>}", v) == 5) {
            tagged = true;
            E->kingdom_num = static_cast<unsigned char>(v.knum);
        } else if (scan_tag(t, " {|%u(%u)|<%[^(](%c)>}", v) == 4) {
            tagged = true;
        }
        if (tagged) {
            E->phylum = AllocString(v.phylum);
            E->kingdom = v.kingdom;
            E->offset = v.u[0];
            E->tag_extra = v.u[1];
        } else {
            TagValues p2, p1;
            if (scan_tag(t, " {|%u(%u)|}", p2) == 2) {
                tagged = true;
                E->offset = p2.u[0];
                E->tag_extra = p2.u[1];
            } else if (scan_tag(t, " {|%u|}", p1) == 1) {
                tagged = true;
                E->offset = p1.u[0];
                E->tag_extra = 0;
            } else {
                E->offset = 0;
                E->tag_extra = 0;
            }
        }
    } else {
        E->offset = 0;
        E->tag_extra = 0;
        if (const char *t = strstr(info, " {<")) {
            if (scan_tag(t, " {<%[^(](%c%d)>}", v) == 3) {
                tagged = true;
                E->kingdom_num = static_cast<unsigned char>(v.knum);
            } else if (scan_tag(t, " {<%[^(](%c)>}", v) == 2) {
                tagged = true;
            }
            if (tagged) {
                E->phylum = AllocString(v.phylum);
                E->kingdom = v.kingdom;
            }
        }
    }

    char *d = NewZ<char>(static_cast<size_t>(L) + 3);
    Int4 j = 0;
    if (tagged) {
        // First word, one blank, then the text after the tag's closing "|}"
        // (or ">}"); what stands between the first blank and the tag's end is
        // dropped.
        while (j < L && info[j] != ' ' && info[j] != 0) {
            d[j] = info[j];
            j++;
        }
        const char *blank = strchr(info, ' ');   // a tag holds one, so it exists
        d[j++] = ' ';
        const char *rest = strstr(blank, "|}");
        if (rest == nullptr) rest = strstr(blank, ">}");
        if (rest != nullptr) {
            for (rest += 2; j < L && is_print(static_cast<unsigned char>(*rest)); rest++) d[j++] = *rest;
        }
        if (d[j - 1] != ' ') d[j++] = ' ';
    } else {
        while (j < L && is_print(static_cast<unsigned char>(info[j]))) {
            d[j] = info[j];
            j++;
        }
    }
    d[j] = 0;
    return d;
}

//============================ Makers from strings and codes ============================
// Description as taken by the makers: printable characters up to the first
// other one or 201 of them, and a blank when the last one kept is not one.
static void maker_info(const char *info, char *d)
{
    Int4 j = 0;
    while (j < MAX_INFO + 1 && is_print(static_cast<unsigned char>(info[j]))) {
        d[j] = info[j];
        j++;
    }
    if (j > 0 && d[j - 1] != ' ') d[j++] = ' ';
    d[j] = 0;
}

e_type MkSeqFromCodes(const unsigned char *seq, Int4 n, const char *info, Int4 I)
{
    e_type E = NewSeq(I, n);
    if (n > 0) memcpy(E->S + 1, seq + 1, static_cast<size_t>(n));
    if (info != nullptr) {
        char d[MAX_INFO + 4];
        maker_info(info, d);
        E->info = ParseSeqInfoTags(E, d);
    }
    return E;
}

e_type MkSeqFromStr(const char *str, const char *info, Int4 I, a_type A)
{
    Int4 n = 0;
    while (is_letter(static_cast<unsigned char>(str[n]))) n++;
    e_type E = NewSeq(I, n);
    for (Int4 i = 0; i < n; i++) E->S[i + 1] = static_cast<unsigned char>(AlphaCode(str[i], A));
    if (info != nullptr) {
        char d[MAX_INFO + 4];
        maker_info(info, d);
        E->info = ParseSeqInfoTags(E, d);
    }
    return E;
}

e_type StringToSeq(const char *info, Int4 n, const unsigned char *seq)
{
    e_type E = NewSeq(1, n);
    if (n > 0) memcpy(E->S + 1, seq + 1, static_cast<size_t>(n));
    E->info = ParseSeqInfoTags(E, info);
    return E;
}

// Makes the tagged text with snprintf into a buffer of the right size.
template <class... Args> static std::unique_ptr<char[]> tagged_text(const char *fmt, Args... args)
{
    int len = snprintf(nullptr, 0, fmt, args...);
    assert(len >= 0);
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(len) + 1]);
    snprintf(text.get(), static_cast<size_t>(len) + 1, fmt, args...);
    return text;
}

// Decimal digits of v >= 0.
static size_t decimal_digits(Int4 v)
{
    size_t d = 1;
    for (; v >= 10; v /= 10) d++;
    return d;
}

// The description ParseSeqInfoTags makes of the text "NAME {|offset(extra)|}INFO"
// (NAME = name[0..name_len), INFO = info[0..info_len)), written into d, when
// the tag reads back as written (numbers not negative) and is the text's
// first " {|" (no blank in the name): the name, one blank, the printable start
// of info and a closing blank, within the first MAX_INFO characters of the
// text. Returns the size of the buffer the parser gives it (L + 3), or 0 when
// the text has to be parsed.
static size_t tagged_info(char *d, const char *name, size_t name_len, const char *info,
                          size_t info_len, Int4 offset, Int4 extra)
{
    if (offset < 0 || extra < 0 || memchr(name, ' ', name_len) != nullptr) return 0;
    const size_t tag_len = 7 + decimal_digits(offset) + decimal_digits(extra);   // " {|o(e)|}"
    const size_t L = std::min<size_t>(name_len + tag_len + info_len, MAX_INFO);
    size_t j = std::min(name_len, L);
    memcpy(d, name, j);
    d[j++] = ' ';
    for (size_t k = 0; j < L && k < info_len; k++) {
        if (!is_print(static_cast<unsigned char>(info[k]))) break;
        d[j++] = info[k];
    }
    if (d[j - 1] != ' ') d[j++] = ' ';
    d[j] = 0;
    return L + 3;
}

bool TaggedInfoN(char *d, const char *name, size_t name_len, const char *info, size_t info_len,
                 Int4 offset, Int4 extra)
{
    return tagged_info(d, name, name_len, info, info_len, offset, extra) > 0;
}

e_type MkSeqTaggedN(const char *name, size_t name_len, const char *info, size_t info_len,
                    Int4 offset, Int4 extra, Int4 n, const unsigned char *seq)
{
    char d[MAX_INFO + 4];
    const size_t room = tagged_info(d, name, name_len, info, info_len, offset, extra);
    if (room == 0) {
        auto text = tagged_text("%.*s {|%d(%d)|}%.*s", static_cast<int>(name_len), name, offset,
                                extra, static_cast<int>(info_len), info);
        return StringToSeq(text.get(), n, seq);
    }
    // The record StringToSeq makes of the text, built without it.
    e_type E = NewSeq(1, n);
    if (n > 0) memcpy(E->S + 1, seq + 1, static_cast<size_t>(n));
    E->offset = static_cast<UInt4>(offset);
    E->tag_extra = static_cast<UInt4>(extra);
    E->info = NewZ<char>(room);
    strcpy(E->info, d);
    return E;
}

e_type MkSeqTagged(const char *name, const char *info, Int4 offset, Int4 extra, Int4 n,
                   const unsigned char *seq)
{
    if (info == nullptr) info = "";
    return MkSeqTaggedN(name, strlen(name), info, strlen(info), offset, extra, n, seq);
}

e_type MkSeqTaggedPhylum(const char *name, const char *info, Int4 offset, Int4 extra, Int4 n,
                         const unsigned char *seq, const char *phylum, char kingdom)
{
    if (phylum == nullptr) return MkSeqTagged(name, info, offset, extra, n, seq);
    auto text = tagged_text("%s {|%d(%d)|<%s(%c)>}%s", name, offset, extra, phylum, kingdom,
                            info != nullptr ? info : "");
    return StringToSeq(text.get(), n, seq);
}

//============================ First pass ============================
// The first pass shared by both forms of GetFastaInfo and by ReadFastaSeqs.
// With max >= 1 or want_lengths the lengths go into an array that grows with
// the records found (a large limit allocates nothing); with max >= 1 more
// than max records are an error. With drop_gaps, '-' and '.' are dropped and
// their number is reported once.
static Int4 fasta_first_pass(const char *infile, Int4 max, Int4 **counts, Int4 **lengths, bool want_lengths,
                             bool second_form, bool drop_gaps, a_type A)
{
    BufferedFile in;
    in.fp = fopen(infile, "r");
    if (in.fp == nullptr) {
        if (PutOpenError(infile, "r", errno)) print_error("File does not exist.");
        FatalExit();
    }
    if (!in.SetBuffer()) print_error("GetFastaInfo() buffer error");
    FILE *fp = in.fp;

    Int4 *len = nullptr;
    size_t len_cap = 0;
    if (max >= 1 || want_lengths) {
        len_cap = 1024;
        len = NewZ<Int4>(len_cap);
    }
    const Int4 ncounts = A->n + 3;
    std::vector<int64_t> cnt(static_cast<size_t>(ncounts), 0);
    const ResidueTable tab(A, drop_gaps);
    int64_t gaps = 0;       // gap characters dropped
    Int4 gapped = 0;        // records that held any

    int c, last = '\n';    // the start of the file counts as the start of a line
    while ((c = getc_unlocked(fp)) != EOF && is_space(c)) last = c;
    if (c != '>' || last != '\n') print_error("File not in fasta format!");

    Int4 k = 0;
    std::string name;   // the record's first word, for the message of an empty record
    while (c == '>') {
        k++;
        name.clear();
        bool in_name = true;
        while ((c = getc_unlocked(fp)) != EOF && c != '\n') {   // description line
            if (in_name && is_print(c) && !is_space(c) && name.size() < MAX_INFO) name += static_cast<char>(c);
            else in_name = false;
        }
        int64_t n = 0;
        const int64_t gaps_before = gaps;
        last = '\n';
        if (c != EOF) {
            c = getc_unlocked(fp);
            while (c == '+') {                                       // feature lines
                SkipRFF(fp);
                c = getc_unlocked(fp);
            }
            for (; c != EOF; last = c, c = getc_unlocked(fp)) {
                const short r = tab.code[c];
                if (r >= 0) {
                    n++;
                    cnt[r]++;
                } else if (r == GAP_CHAR) {
                    gaps++;
                } else if (c == '>') {
                    if (last == '\n') break;
                    if (second_form) print_error("fasta input error: last_c != rtn && c != EOF");
                    fprintf(stderr, "last_c=%c (sequence #%d)\n", last, k);
                    fputc(c, stderr);
                    for (Int4 i = 0; i < 202 && (c = getc_unlocked(fp)) != EOF; i++) fputc(c, stderr);
                    fputc('\n', stderr);
                    FatalExit();
                } else if (!is_space(c)) {
                    fprintf(stderr, "sequence %d: %c undefined ", k, c);
                    fprintf(stderr, " (ignored)\n");
                }
            }
        }
        if (gaps > gaps_before) gapped++;
        if (n == 0) {
            if (second_form) print_error("fasta input error: length==0");
            std::string msg = "GetFastaInfo(): fasta input error: length = 0 (sequence #" + std::to_string(k);
            msg += name.empty() ? ")" : ": " + name + ")";
            print_error(msg.c_str());
        }
        if (n > INT32_MAX) {
            char msg[80];
            snprintf(msg, sizeof(msg), "GetFastaInfo(): sequence %d too long", k);
            print_error(msg);
        }
        if (max >= 1 && k > max) {
            fprintf(stderr, "%d sequences exceeds limit of %d\n", k, max);
            print_error("reset maximum for GetFastaInfo( )");
        }
        if (len != nullptr) {
            if (static_cast<size_t>(k) + 2 > len_cap) {
                len = ReNewZ<Int4>(len, len_cap, 2 * len_cap);
                len_cap *= 2;
            }
            len[k] = static_cast<Int4>(n);
        }
    }
    in.Close();
    if (gaps > 0)
        fprintf(stderr, "dropped %lld gap characters ('-', '.') from %d of %d sequences\n",
                static_cast<long long>(gaps), gapped, k);

    Int4 *out = NewZ<Int4>(static_cast<size_t>(ncounts));
    for (Int4 r = 0; r < ncounts; r++) {
        if (cnt[r] > INT32_MAX) print_error("GetFastaInfo(): residue count overflow");
        out[r] = static_cast<Int4>(cnt[r]);
    }
    *counts = out;
    *lengths = len;
    return k;
}

Int4 GetFastaInfo(const char *infile, Int4 max, Int4 **counts, Int4 **lengths, a_type A, bool drop_gaps)
{
    return fasta_first_pass(infile, max, counts, lengths, false, false, drop_gaps, A);
}

Int4 GetFastaInfo(const char *infile, Int4 max, Int4 **counts, UInt4 **lengths, a_type A)
{
    static_assert(sizeof(Int4) == sizeof(UInt4), "lengths share one layout");
    Int4 *len = nullptr;
    Int4 N = fasta_first_pass(infile, max, counts, &len, false, true, false, A);
    // Lengths are at most 2147483647, so the array reads the same as UInt4.
    *lengths = reinterpret_cast<UInt4 *>(len);
    return N;
}

//============================ Record readers ============================
// Skips white space up to a '>' that is the first character read or follows a
// newline. Returns true at that '>', false at the end of the stream. Any other
// character returns true with *bad set to it (the '>' is then not consumed
// as the start of a record).
static bool find_record(FILE *fp, int *bad)
{
    int c, last = '\n';
    *bad = 0;
    while ((c = getc_unlocked(fp)) != EOF) {
        if (c == '>' && last == '\n') return true;
        if (!is_space(c)) {
            *bad = c;
            return true;
        }
        last = c;
    }
    return false;
}

// Reads the description line after its '>' into d (at least 201 bytes): the
// printable characters up to the first other one or 200 of them; the rest of
// the line is skipped. Returns the character that ended the line ('\n' or EOF).
static int read_description(FILE *fp, char *d)
{
    int c;
    Int4 j = 0;
    while ((c = getc_unlocked(fp)) != EOF && c != '\n') {
        if (j < MAX_INFO && is_print(c)) {
            d[j++] = static_cast<char>(c);
        } else {
            while ((c = getc_unlocked(fp)) != EOF && c != '\n') {}
            break;
        }
    }
    d[j] = 0;
    return c;
}

// Reads the feature lines that follow a description; each replaces the one
// before it. Returns the last record read (or null) with the stream standing
// at the first character of the residue lines.
static rff_typ *read_feature_lines(FILE *fp)
{
    rff_typ *rff = nullptr;
    int c;
    while ((c = getc_unlocked(fp)) == '+') {
        ungetc(c, fp);
        delete rff;
        rff = new rff_typ(fp);
    }
    if (c != EOF) ungetc(c, fp);
    return rff;
}

e_type ReadSeq(FILE *fptr, Int4 I, Int4 size, a_type A, bool drop_gaps)
{
    int bad;
    if (!find_record(fptr, &bad)) return nullptr;
    if (bad != 0) print_error("ReadSeq( ): fasta input error 1");
    char desc[MAX_INFO + 1];
    read_description(fptr, desc);
    e_type E = NewSeq(I, size);
    rff_typ *rff = read_feature_lines(fptr);
    int c = getc_unlocked(fptr);
    if (c == EOF) print_error("ReadSeq( )-> fasta input error 2");
    ungetc(c, fptr);

    const ResidueTable tab(A, drop_gaps);
    unsigned char *S = E->S;
    Int4 pos = 0;
    int sep = '\n';     // last non-residue character of this record
    while ((c = getc_unlocked(fptr)) != EOF) {
        const short r = tab.code[c];
        if (r >= 0) {
            if (pos < size) S[++pos] = static_cast<unsigned char>(r);
            else if (pos < INT32_MAX) pos++;           // counted, not stored
        } else if (c == '>') {
            if (sep != '\n') print_error("ReadSeq( ): fasta input error 3");
            ungetc(c, fptr);
            break;
        } else {
            sep = c;
        }
    }
    if (pos != size) {
        fprintf(stderr, "I=%d; size = %d; length = %d\n", I, size, pos);
        print_error("possible database mung!");
    }
    E->info = ParseSeqInfoTags(E, desc);
    if (rff != nullptr) {
        E->rff = rff;
        if (rff->len_ss != static_cast<UInt4>(E->n)) print_error("ReadSeq( )-> rff input error");
    }
    return E;
}

e_type *ReadFastaSeqs(const char *infile, a_type A, Int4 max)
{
    Int4 *counts = nullptr, *len = nullptr;
    // The lengths are needed whatever the limit.
    Int4 N = fasta_first_pass(infile, max, &counts, &len, true, false, false, A);
    BufferedFile in;
    in.fp = OpenFileSuffix(infile, "", "r");
    if (!in.SetBuffer()) print_error("GetFastaInfo() buffer error");
    e_type *E = NewZ<e_type>(static_cast<size_t>(N) + 3);
    for (Int4 i = 1; i <= N; i++) E[i] = ReadSeq(in.fp, i, len[i], A);
    FreeZ(counts);
    FreeZ(len);
    in.Close();
    return E;
}

e_type ReadSeqFA(const char *infile, Int4 I, a_type A)
{
    FilePtr in(OpenFileSuffix(infile, "", "r"));
    FILE *fp = in.get();
    int bad;
    if (!find_record(fp, &bad) || bad != 0) print_error("ReadSeqFA( ) fasta input error");
    int c = '\n';
    while ((c = getc_unlocked(fp)) != EOF && c != '\n') {}          // description line
    if (c != EOF) {
        while ((c = getc_unlocked(fp)) == '+') SkipRFF(fp);       // feature lines
    }
    Int4 n = 0;
    int last = '\n';
    for (; c != EOF; last = c, c = getc_unlocked(fp)) {
        if (CharClass[c] == CH_LETTER || c == '-') {
            if (n == INT32_MAX) print_error("fasta input error");
            n++;
        } else if (c == '>') {
            if (last != '\n') print_error("fasta input error");
            break;
        } else if (!is_space(c)) {
            fprintf(stderr, "seq %d: illegal character -> %c", I, c);
            while ((c = getc_unlocked(fp)) != EOF && c != '\n') fputc(c, stderr);
            fputc('\n', stderr);
            seq_error("fatal error.");
        }
    }
    if (n == 0) print_error("fasta input error");
    in.reset(OpenFileSuffix(infile, "", "r"));
    return ReadSeq(in.get(), I, n, A);
}

// Reads the residue lines of one record into seq[1..] for the string readers:
// a '>' ends the record only right after a newline (bad_gt otherwise), at most
// max - 2 residues. Returns the length.
static Int4 read_residues_into(FILE *fp, unsigned char *seq, Int4 max, const char *desc, const char *bad_gt,
                               a_type A)
{
    const ResidueTable tab(A);
    Int4 n = 0;
    int c, last = '\n';
    for (; (c = getc_unlocked(fp)) != EOF; last = c) {
        const short r = tab.code[c];
        if (r >= 0) {
            if (n + 1 >= max - 1) {
                fprintf(stderr, ">%s\n", desc);
                print_error("input sequence too long");
            }
            seq[++n] = static_cast<unsigned char>(r);
        } else if (c == '>') {
            if (last != '\n') print_error(bad_gt);
            ungetc(c, fp);
            break;
        }
    }
    return n;
}

Int4 ReadSeqStr(FILE *fptr, char *info, unsigned char *seq, Int4 max, a_type A)
{
    int bad;
    if (!find_record(fptr, &bad)) return 0;
    if (bad != 0) print_error("ReadSeqStr( ): fasta input error");
    int c = read_description(fptr, info);
    if (c == EOF) print_error("ReadSeqStr( )-> fasta input error");
    while ((c = getc_unlocked(fptr)) == '+') SkipRFF(fptr);
    if (c == EOF) print_error("ReadSeqStr( )-> fasta input error");
    ungetc(c, fptr);
    Int4 n = read_residues_into(fptr, seq, max, info, "ReadSeqStr( )-> fasta input error", A);
    if (n == 0) print_error("ReadSeqStr( )-> fasta input error");
    return n;
}

e_type ReadSeqStrII(FILE *fptr, Int4 I, char *info, unsigned char *seq, Int4 max, a_type A)
{
    int bad;
    if (!find_record(fptr, &bad)) return nullptr;
    if (bad != 0) {
        fputc(bad, stderr);
        int c;
        while ((c = getc_unlocked(fptr)) != EOF && c != '\n') fputc(c, stderr);
        fputc('\n', stderr);
        print_error("ReadSeqStrII( ): fasta input error1");
    }
    int c = read_description(fptr, info);
    if (c == EOF) print_error("ReadSeqStrII( )-> fasta input error2");
    std::unique_ptr<rff_typ> rff(read_feature_lines(fptr));
    c = getc_unlocked(fptr);
    if (c == EOF) print_error("ReadSeqStrII( )-> fasta input error2");
    ungetc(c, fptr);
    Int4 n = read_residues_into(fptr, seq, max, info, "ReadSeqStrII( )-> fasta input error3", A);
    if (n == 0) print_error("ReadSeqStrII( )-> fasta input error4");
    e_type E = MkSeqFromCodes(seq, n, info, I);
    if (rff) {
        if (rff->len_ss != static_cast<UInt4>(n)) print_error("ReadSeqStrII( )-> rff input error5");
        AddRFF2Seq(E, rff.release());
    }
    return E;
}

//============================ Structure check ============================
Int4 ScanFastaSeq(FILE *fp, Int4 *maxlen)
{
    Int4 N = 0, longest = 0, first_len = -1;
    bool gapped = false, unequal = false;
    int c;
    *maxlen = 0;
    while ((c = getc_unlocked(fp)) != EOF && c != '>') {
        if (!is_space(c)) return 0;
    }
    while (c == '>') {
        N++;
        while ((c = getc_unlocked(fp)) != EOF && c != '\n') {}   // description line
        Int4 n = 0;
        while (c != EOF && (c = getc_unlocked(fp)) != EOF && c != '>') {
            const unsigned char cl = CharClass[c];
            if (cl == CH_LETTER || cl == CH_DASH) {
                if (n == INT32_MAX) return 0;
                n++;
                if (cl == CH_DASH) gapped = true;
            } else if (cl != CH_SPACE) {
                return 0;
            }
        }
        if (n == 0) return 0;
        if (n > longest) longest = n;
        *maxlen = longest;
        if (first_len < 0) first_len = n;
        else if (n != first_len) unequal = true;
    }
    if (gapped) return unequal ? 0 : -N;
    return N;
}
