// sma.cpp - the block-alignment text (".msa"): its record, reader, writer,
// release and file front-ends.
//
// Sections:
//   line scanning   reading lines, matching a line against a pattern
//   record          making and freeing a record
//   reader          ReadSMA
//   writer          PutSMA and its pieces
//   subsets         RmSMA
//   files           ReadSMAFile, ReadSMAs
#include "formats/sma.h"

#include <cassert>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libzel/afnio.h"
#include "scoring/smatrix.h"

namespace {

// Letter order of every record's alphabet; its codes take their background
// frequencies from the shared protein table.
const char kSMALetters[] = "XCGASTNDEQKRHWYFVILMP";

// Longest DE line and description line taken, newline included.
constexpr size_t kMaxDELine = 89;
constexpr size_t kMaxInfoLine = 989;

//======================== line scanning ========================

// Reads the rest of the current line into s without its newline; *newline
// tells whether one ended it. False at the end of input with nothing read.
bool GetLine(FILE *fp, std::string &s, bool *newline)
{
    s.clear();
    *newline = false;
    int c;
    while ((c = getc(fp)) != EOF) {
        if (c == '\n') {
            *newline = true;
            return true;
        }
        s.push_back((char)c);
    }
    return !s.empty();
}

// Skips white space, empty lines included.
void SkipSpace(FILE *fp)
{
    int c;
    while ((c = getc(fp)) != EOF && isspace(c)) {
    }
    if (c != EOF) ungetc(c, fp);
}

// Skips line ends only, so that the next line keeps its leading blanks.
void SkipNewlines(FILE *fp)
{
    int c;
    while ((c = getc(fp)) == '\n' || c == '\r') {
    }
    if (c != EOF) ungetc(c, fp);
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A read position inside one line.
struct Cursor {
    const char *p;
    explicit Cursor(const std::string &s) : p(s.c_str()) {}
    void Blanks()
    {
        while (IsBlank(*p)) p++;
    }
    // True when only blanks are left.
    bool Rest()
    {
        Blanks();
        return *p == 0;
    }
    bool Lit(char c)
    {
        if (*p != c) return false;
        p++;
        return true;
    }
    // An optionally signed decimal number within the range of Int4.
    bool Int(Int4 *v)
    {
        Blanks();
        const char *q = p;
        bool neg = false;
        if (*q == '+' || *q == '-') neg = (*q++ == '-');
        if (!isdigit((unsigned char)*q)) return false;
        long long x = 0;
        for (; isdigit((unsigned char)*q); q++) {
            x = x * 10 + (*q - '0');
            if (x > (long long)INT_MAX + 1) return false;
        }
        if (neg) x = -x;
        if (x > INT_MAX || x < INT_MIN) return false;
        *v = (Int4)x;
        p = q;
        return true;
    }
    bool Real(float *v)
    {
        Blanks();
        char *end = nullptr;
        const float x = strtof(p, &end);
        if (end == p) return false;
        *v = x;
        p = end;
        return true;
    }
    // A run of non-blank characters.
    bool Word(std::string *w)
    {
        Blanks();
        const char *q = p;
        while (*q != 0 && !IsBlank(*q)) q++;
        if (q == p) return false;
        w->assign(p, q);
        p = q;
        return true;
    }
};

// Matches pattern against the line at c as a scan format: a blank matches
// any run of blanks (none too), "%d" an Int4 and "%f" a float (each after
// blanks), any other character itself. Values are stored as they are read.
// Returns the number stored; *whole tells whether all of pattern matched.
Int4 Match(Cursor &c, const char *pattern, bool *whole, ...)
{
    va_list ap;
    va_start(ap, whole);
    Int4 stored = 0;
    *whole = false;
    const char *f = pattern;
    for (; *f != 0; f++) {
        if (*f == ' ') {
            c.Blanks();
        } else if (f[0] == '%' && f[1] == 'd') {
            if (!c.Int(va_arg(ap, Int4 *))) break;
            stored++;
            f++;
        } else if (f[0] == '%' && f[1] == 'f') {
            if (!c.Real(va_arg(ap, float *))) break;
            stored++;
            f++;
        } else if (!c.Lit(*f)) {
            break;
        }
    }
    if (*f == 0) *whole = true;
    va_end(ap);
    return stored;
}

// A keyword line "<key> <word>" with nothing after the word; the word must
// be shorter than width. False when the line does not match.
bool KeyWord(const std::string &line, const char *key, char *out, Int4 width)
{
    Cursor c(line);
    for (const char *k = key; *k != 0; k++)
        if (!c.Lit(*k)) return false;
    std::string word;
    if (!c.Word(&word) || !c.Rest()) return false;
    if (word.size() >= (size_t)width) return false;
    memcpy(out, word.c_str(), word.size() + 1);
    return true;
}

//======================== record ========================

struct SMADeleter {
    void operator()(comultaln_type *sma) const { NilSMA(sma); }
};
using SMAPtr = std::unique_ptr<comultaln_type, SMADeleter>;

}  // namespace

sma_typ NewSMA()
{
    sma_typ sma = NewZ<comultaln_type>(1);
    sma->A = MkAlpha(kSMALetters, BLOSUM62_TEXT);
    sma->freq = NewZ<double>((size_t)sma->A->n + 2);
    for (Int4 r = 0; r <= sma->A->n; r++) sma->freq[r] = ProteinBackgroundFreq(sma->A->code_to_letter[r]);
    return sma;
}

namespace {

// Sets the counts of an empty record and gives it its zeroed arrays: the
// per-block ones over 1..ntyps and, per block, the per-sequence ones over
// 1..N (residue codes and texts stay for the caller).
void AllocSMA(Int4 ntyps, Int4 N, sma_typ sma)
{
    sma->N = N;
    sma->ntyps = ntyps;
    const size_t nt = (size_t)ntyps + 2, ns = (size_t)N + 2;
    sma->gapped_len = NewZ<Int4>(nt);
    sma->raw_cols = NewZ<char *>(nt);
    sma->text = NewZ<char **>(nt);
    sma->marked = NewZ<char>(nt);
    sma->len = NewZ<Int4>(nt);
    sma->ncols = NewZ<Int4>(nt);
    sma->cols = NewZ<char *>(nt);
    sma->field_map = NewZ<float>(nt);
    sma->map_only = NewZ<float>(nt);
    sma->map_without = NewZ<float>(nt);
    sma->score = NewZ<float *>(nt);
    sma->start = NewZ<Int4 *>(nt);
    sma->end = NewZ<Int4 *>(nt);
    sma->seq = NewZ<unsigned char **>(nt);
    sma->info = NewZ<char *>(ns);
    sma->name = NewZ<char *>(ns);
    for (Int4 t = 1; t <= ntyps; t++) {
        sma->text[t] = NewZ<char *>(ns);
        sma->score[t] = NewZ<float>(ns);
        sma->start[t] = NewZ<Int4>(ns);
        sma->end[t] = NewZ<Int4>(ns);
        sma->seq[t] = NewZ<unsigned char *>(ns);
    }
}

// One block as read, before it goes into the record.
struct BlockIn {
    Int4 gapped = 0, len = 0, ncols = 0;
    float map[3] = {0, 0, 0};
    std::string raw, cols;
    std::vector<std::string> text, name;
    std::vector<float> score;
    std::vector<Int4> start, end;
    std::vector<unsigned char> codes;   // N rows of len codes
};

char *Dup(const std::string &s)
{
    char *p = NewZ<char>(s.size() + 2);
    memcpy(p, s.data(), s.size());
    return p;
}

// The fatal report of a residue line that does not parse.
[[noreturn]] void BadResidueLine(const char *rest, Int4 t, Int4 gapped, Int4 s, Int4 len,
                                 const std::string &text)
{
    fprintf(stderr, "%s\n", rest);
    fprintf(stderr, "gapped length (%d) = %d\n", t, gapped);
    fprintf(stderr, "  sq %d leng = %d\n", s, len);
    fprintf(stderr, "\nReadSMA() input error: %s\n\n", text.c_str());
    print_error("FATAL: input sequence defline not in msa format");
}

inline bool IsResidueChar(char c) { return isalpha((unsigned char)c) != 0 || c == '-' || c == '.'; }

// Reads block t's lines into b; false when the block is rejected.
bool ReadBlock(FILE *fp, Int4 t, Int4 N, a_type A, BlockIn &b)
{
    std::string line;
    bool nl;
    bool whole;

    SkipSpace(fp);
    GetLine(fp, line, &nl);
    Int4 t0 = 0;
    {
        Cursor c(line);
        Match(c, "BLK %d: %d residues (%d with gaps; %d columns).", &whole, &t0, &b.len, &b.gapped,
              &b.ncols);
        if (!(whole && c.Rest())) {
            Cursor u(line);
            Match(u, "BLK %d: %d residues (%d columns).", &whole, &t0, &b.len, &b.ncols);
            if (!(whole && u.Rest())) {
                fprintf(stderr, "t = %d; t0 = %d; length = %d; cols = %d\n", t, t0, b.len, b.ncols);
                fprintf(stderr, "%s\n", line.c_str());
                return false;
            }
            b.gapped = b.len;
        }
    }
    if (t0 != t) return false;
    if (b.gapped < b.len) print_error("ReadSMA( ) fatal error");

    SkipSpace(fp);
    GetLine(fp, line, &nl);
    {
        Cursor c(line);
        if (Match(c, "MAP %f (%f only; %f w/o).", &whole, &b.map[0], &b.map[1], &b.map[2]) < 3)
            return false;
    }

    SkipSpace(fp);
    GetLine(fp, line, &nl);
    {
        Cursor c(line);
        if (!c.Lit('A') || !c.Lit('L')) return false;
        c.Blanks();
        const char *q = c.p;
        while (*q != 0 && strchr(".*^!_", *q) != nullptr) q++;
        if (q == c.p) return false;
        b.raw.assign(c.p, q);
        c.p = q;
        if (!c.Rest()) return false;
    }
    if ((long long)b.raw.size() > (long long)b.gapped + 1)
        print_error("SMA file input error (check for adjacent deletions-insertions)\n");
    for (char ch : b.raw)
        if (ch != '_') b.cols.push_back(ch);
    if ((long long)b.cols.size() != (long long)b.len) return false;

    // N was bounded by the description lines read; the codes grow with the
    // residue lines, each of which covers the column string, so memory
    // follows the text actually read.
    b.text.assign((size_t)N + 1, std::string());
    b.name.assign((size_t)N + 1, std::string());
    b.score.assign((size_t)N + 1, 0.0f);
    b.start.assign((size_t)N + 1, 0);
    b.end.assign((size_t)N + 1, 0);
    b.codes.clear();
    for (Int4 s = 1; s <= N; s++) {
        SkipSpace(fp);
        GetLine(fp, line, &nl);
        Cursor c(line);
        c.Blanks();
        const char *q = c.p;
        while (IsResidueChar(*q)) q++;
        std::string &text = b.text[(size_t)s];
        text.assign(c.p, q);
        c.p = q;
        if (text.size() < b.raw.size() || (long long)text.size() > (long long)b.gapped + 1)
            BadResidueLine(c.p, t, b.gapped, s, b.len, text);
        if (Match(c, "%d-%d", &whole, &b.start[(size_t)s], &b.end[(size_t)s]) < 2 || !whole ||
            !c.Word(&b.name[(size_t)s]) || !c.Real(&b.score[(size_t)s]) || !c.Rest())
            BadResidueLine(c.p, t, b.gapped, s, b.len, text);
        // One code per position of the column string that is not an insert
        // position.
        for (size_t i = 0; i < b.raw.size(); i++) {
            if (b.raw[i] == '_') continue;
            const char ch = text[i];
            b.codes.push_back(isalpha((unsigned char)ch) ? (unsigned char)AlphaCode(ch, A) : 0);
        }
    }
    return true;
}

}  // namespace

//======================== reader ========================

sma_typ ReadSMA(FILE *fp)
{
    SMAPtr R(NewSMA());
    sma_typ sma = R.get();
    std::string line;
    bool nl;

    // "//", ID and AC.
    if (!GetLine(fp, line, &nl)) return nullptr;
    {
        Cursor c(line);
        if (!c.Lit('/') || !c.Lit('/') || !c.Rest()) return nullptr;
    }
    SkipSpace(fp);
    if (!GetLine(fp, line, &nl) || !KeyWord(line, "ID", sma->id, kSMAIdWidth)) return nullptr;
    SkipSpace(fp);
    if (!GetLine(fp, line, &nl) || !KeyWord(line, "AC", sma->ac, kSMAAccWidth)) return nullptr;

    // DE: printable text up to the line's end.
    SkipSpace(fp);
    if (!GetLine(fp, line, &nl) || !nl || line.size() + 1 > kMaxDELine) return nullptr;
    {
        Cursor c(line);
        if (!c.Lit('D') || !c.Lit('E')) return nullptr;
        while (*c.p == ' ' || *c.p == '\t') c.p++;
        const char *q = c.p;
        while (*q != 0 && isprint((unsigned char)*q)) q++;
        if (q == c.p || *q != 0) return nullptr;
        memcpy(sma->de, c.p, (size_t)(q - c.p));
        sma->de[q - c.p] = 0;
    }

    // LPR, NU and SQ.
    bool whole;
    SkipSpace(fp);
    GetLine(fp, line, &nl);
    {
        Cursor c(line);
        if (Match(c, "LPR %f", &whole, &sma->lpr) < 1) {
            fprintf(stderr, "READSMA error: LPR=%f\n", sma->lpr);
            print_error("fatal input error");
        }
        if (!c.Lit('.') || !c.Rest()) return nullptr;
    }
    Int4 ntyps = 0, total = 0, N = 0;
    SkipSpace(fp);
    GetLine(fp, line, &nl);
    {
        Cursor c(line);
        Match(c, "NU %d blocks; %d columns.", &whole, &ntyps, &total);
        if (!whole || !c.Rest() || ntyps < 0) {
            fprintf(stderr, "error: blks=%d; col=%d\n", ntyps, total);
            return nullptr;
        }
    }
    SkipSpace(fp);
    GetLine(fp, line, &nl);
    {
        Cursor c(line);
        Match(c, "SQ %d sequences.", &whole, &N);
        if (!whole || !c.Rest() || N < 0) return nullptr;
    }

    // Description lines, kept whole. Each is read before the next is
    // counted, so N allocates nothing that the text does not hold.
    SkipNewlines(fp);
    std::vector<std::string> info;
    for (Int4 s = 1; s <= N; s++) {
        if (!GetLine(fp, line, &nl)) return nullptr;
        if (nl) line.push_back('\n');
        // The record keeps the line as a C string: a zero byte would cut it
        // and its newline off, and the entry would not write back.
        if (line.size() > kMaxInfoLine || line.find('\0') != std::string::npos) return nullptr;
        info.push_back(line);
    }

    // Blocks, each read whole before the next.
    std::vector<BlockIn> blk;
    for (Int4 t = 1; t <= ntyps; t++) {
        blk.emplace_back();
        if (!ReadBlock(fp, t, N, sma->A, blk.back())) return nullptr;
    }
    SkipSpace(fp);

    // The record.
    sma->total_cols = total;
    AllocSMA(ntyps, N, sma);
    for (Int4 s = 1; s <= N; s++) {
        sma->info[s] = Dup(info[(size_t)s - 1]);
        // The name comes from block 1; later blocks' names are not compared.
        if (ntyps > 0) sma->name[s] = Dup(blk[0].name[(size_t)s]);
    }
    for (Int4 t = 1; t <= ntyps; t++) {
        BlockIn &b = blk[(size_t)t - 1];
        const size_t L = (size_t)b.len;
        sma->gapped_len[t] = b.gapped;
        sma->len[t] = b.len;
        sma->ncols[t] = b.ncols;
        sma->raw_cols[t] = Dup(b.raw);
        sma->cols[t] = Dup(b.cols);
        sma->marked[t] = (b.cols.find('^') != std::string::npos) ? 1 : 0;
        sma->field_map[t] = b.map[0];
        sma->map_only[t] = b.map[1];
        sma->map_without[t] = b.map[2];
        for (Int4 s = 1; s <= N; s++) {
            sma->text[t][s] = Dup(b.text[(size_t)s]);
            sma->score[t][s] = b.score[(size_t)s];
            sma->start[t][s] = b.start[(size_t)s];
            sma->end[t][s] = b.end[(size_t)s];
            unsigned char *codes = NewZ<unsigned char>(L + 2);
            if (L > 0) memcpy(codes + 1, &b.codes[(size_t)(s - 1) * L], L);
            sma->seq[t][s] = codes;
        }
    }
    sma->keep = nullptr;
    return R.release();
}

sma_typ NilSMA(sma_typ sma)
{
    if (sma == nullptr) return nullptr;
    const Int4 N = sma->N, ntyps = sma->ntyps;
    for (Int4 t = 1; t <= ntyps; t++) {
        for (Int4 s = 1; s <= N; s++) {
            if (sma->text != nullptr && sma->text[t] != nullptr) FreeZ(sma->text[t][s]);
            if (sma->seq != nullptr && sma->seq[t] != nullptr) FreeZ(sma->seq[t][s]);
        }
        if (sma->text != nullptr) FreeZ(sma->text[t]);
        if (sma->seq != nullptr) FreeZ(sma->seq[t]);
        if (sma->score != nullptr) FreeZ(sma->score[t]);
        if (sma->start != nullptr) FreeZ(sma->start[t]);
        if (sma->end != nullptr) FreeZ(sma->end[t]);
        if (sma->raw_cols != nullptr) FreeZ(sma->raw_cols[t]);
        if (sma->cols != nullptr) FreeZ(sma->cols[t]);
    }
    for (Int4 s = 1; s <= N; s++) {
        if (sma->info != nullptr) FreeZ(sma->info[s]);
        if (sma->name != nullptr) FreeZ(sma->name[s]);
    }
    FreeZ(sma->gapped_len);
    FreeZ(sma->raw_cols);
    FreeZ(sma->text);
    FreeZ(sma->freq);
    FreeZ(sma->marked);
    FreeZ(sma->len);
    FreeZ(sma->ncols);
    NilAlpha(sma->A);
    FreeZ(sma->cols);
    FreeZ(sma->field_map);
    FreeZ(sma->map_only);
    FreeZ(sma->map_without);
    FreeZ(sma->score);
    FreeZ(sma->info);
    FreeZ(sma->name);
    FreeZ(sma->start);
    FreeZ(sma->end);
    FreeZ(sma->seq);
    FreeZ(sma->keep);
    FreeZ(sma);
    return nullptr;
}

//======================== writer ========================

void PutHeadSMA(FILE *fp, const Int4 *order, Int4 n, sma_typ sma)
{
    if (order == nullptr) n = sma->N;
    fprintf(fp, "//\nID   %s\nAC   %s\nDE   %s\n", sma->id, sma->ac, sma->de);
    fprintf(fp, "LPR  %.2f.\n", sma->lpr);
    fprintf(fp, "NU   %d blocks; %d columns.\n", sma->ntyps, sma->total_cols);
    fprintf(fp, "SQ   %d sequences.\n", n);
    for (Int4 k = 1; k <= n; k++) fputs(sma->info[order != nullptr ? order[k] : k], fp);
}

void PutBlockSMA(FILE *fp, Int4 t, const Int4 *order, Int4 n, sma_typ sma)
{
    if (order == nullptr) n = sma->N;
    fprintf(fp, "BLK  %d: %d residues (%d columns).\n", t, sma->len[t], sma->ncols[t]);
    fprintf(fp, "MAP  %.1f (%.1f only; %.1f w/o).\n", sma->field_map[t], sma->map_only[t],
            sma->map_without[t]);
    fprintf(fp, "AL   %s\n", sma->cols[t]);
    for (Int4 k = 1; k <= n; k++) {
        const Int4 s = order != nullptr ? order[k] : k;
        fputs("     ", fp);
        const unsigned char *codes = sma->seq[t][s];
        for (Int4 i = 1; i <= sma->len[t]; i++) fputc(sma->A->code_to_letter[codes[i]], fp);
        fprintf(fp, " %d-%d %s %.2f\n", sma->start[t][s], sma->end[t][s],
                sma->name[s] != nullptr ? sma->name[s] : "", sma->score[t][s]);
    }
}

void PutSMA(FILE *fp, sma_typ sma)
{
    PutHeadSMA(fp, nullptr, 0, sma);
    for (Int4 t = 1; t <= sma->ntyps; t++) PutBlockSMA(fp, t, nullptr, 0, sma);
}

//======================== subsets ========================

namespace {

char *CopyStr(const char *s) { return s != nullptr ? AllocString(s) : nullptr; }

}  // namespace

sma_typ RmSMA(const char *flags, Int4 n, sma_typ sma)
{
    Int4 nseqs = 0;
    for (Int4 s = 1; s <= sma->N; s++)
        if (flags[s] != 0) nseqs++;
    assert(n == nseqs);
    sma_typ R = NewSMA();
    memcpy(R->id, sma->id, sizeof R->id);
    memcpy(R->ac, sma->ac, sizeof R->ac);
    memcpy(R->de, sma->de, sizeof R->de);
    R->lpr = sma->lpr;
    R->total_cols = sma->total_cols;
    const Int4 ntyps = sma->ntyps;
    AllocSMA(ntyps, n, R);
    for (Int4 t = 1; t <= ntyps; t++) {
        R->gapped_len[t] = sma->gapped_len[t];
        R->raw_cols[t] = CopyStr(sma->raw_cols[t]);
        R->marked[t] = sma->marked[t];
        R->len[t] = sma->len[t];
        R->ncols[t] = sma->ncols[t];
        R->cols[t] = CopyStr(sma->cols[t]);
        R->field_map[t] = sma->field_map[t];
        R->map_only[t] = sma->map_only[t];
        R->map_without[t] = sma->map_without[t];
    }
    Int4 k = 0;
    for (Int4 s = 1; s <= sma->N; s++) {
        if (flags[s] == 0) continue;
        k++;
        R->info[k] = CopyStr(sma->info[s]);
        R->name[k] = CopyStr(sma->name[s]);
        for (Int4 t = 1; t <= ntyps; t++) {
            R->text[t][k] = CopyStr(sma->text[t][s]);
            R->score[t][k] = sma->score[t][s];
            R->start[t][k] = sma->start[t][s];
            R->end[t][k] = sma->end[t][s];
            const size_t bytes = (size_t)sma->len[t] + 2;
            R->seq[t][k] = NewZ<unsigned char>(bytes);
            memcpy(R->seq[t][k], sma->seq[t][s], bytes);
        }
    }
    return R;
}

//======================== files ========================

sma_typ ReadSMAFile(const char *name)
{
    FilePtr fp(OpenFileSuffix(name, "", "r"));
    return ReadSMA(fp.get());
}

namespace {

// A piece of the file collected in an anonymous temporary file.
FilePtr NewPiece()
{
    return FilePtr(OpenTmpFile("ReadSMAs"));
}

// Reads the entry of piece, which is closed on every way out.
sma_typ ReadPiece(FilePtr piece)
{
    RewindTmpFile(piece.get(), "ReadSMAs");
    return ReadSMA(piece.get());
}

inline bool StartsEntry(const std::string &line) { return line.compare(0, 2, "//") == 0; }

}  // namespace

sma_typ *ReadSMAs(const char *name, Int4 *num)
{
    FilePtr in(OpenFileSuffix(name, "", "r"));
    FILE *fp = in.get();
    std::string line;
    bool nl;
    Int4 count = 0;
    while (GetLine(fp, line, &nl))
        if (StartsEntry(line)) count++;
    if (count == 0) {
        *num = 0;
        return nullptr;
    }
    // At most count + 1 pieces: the "//" lines and a first line without one.
    sma_typ *out = NewZ<sma_typ>((size_t)count + 3);
    rewind(fp);
    Int4 n = 0;
    FilePtr piece;
    while (GetLine(fp, line, &nl)) {
        if (piece == nullptr || StartsEntry(line)) {
            if (piece != nullptr) out[++n] = ReadPiece(std::move(piece));
            piece = NewPiece();
        }
        fwrite(line.data(), 1, line.size(), piece.get());
        if (nl) fputc('\n', piece.get());
    }
    if (piece != nullptr) out[++n] = ReadPiece(std::move(piece));
    *num = n;
    return out;
}
