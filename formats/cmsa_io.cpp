// cmsa_io.cpp - reading the .cma text of an alignment.
// Sections: scanning helpers; full-sequence section; header and block lines;
// ReadCMSA; front-ends.
#include "formats/cmsa_io.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/cmsa_operations.h"
#include "alignment/dom_typ.h"
#include "alignment/sites.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/fasta.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"

//======================== scanning helpers ========================

[[noreturn]] static void cma_input_error(const char *what)
{
    char msg[256];
    snprintf(msg, sizeof msg, "ReadCMSA( ) input error: %s", what);
    print_error(msg);
}

// Reads white space and pushes the first other character back.
static void skip_space(FILE *fp)
{
    int c;
    while ((c = getc(fp)) != EOF && isspace(c)) {}
    if (c != EOF) ungetc(c, fp);
}

// Consumes the characters of lit; false (the mismatching character pushed
// back) when the stream holds something else.
static bool match_literal(FILE *fp, const char *lit)
{
    for (const char *p = lit; *p != 0; p++) {
        const int c = getc(fp);
        if (c != (unsigned char)*p) {
            if (c != EOF) ungetc(c, fp);
            return false;
        }
    }
    return true;
}

//======================== full-sequence section ========================

// What the optional full-sequence section gave; frees whatever has not been
// handed to an alignment.
struct FullSection {
    bool present = false;
    std::vector<e_type> seqs{nullptr};     // [1..F]
    std::vector<UInt2> length{0};          // [1..F]
    std::vector<UInt2> rpts{0};            // [1..F]
    dom_typ *domains = nullptr;
    ~FullSection()
    {
        for (e_type E : seqs) NilSeq(E);
        if (domains != nullptr) {
            domains->Free();
            delete domains;
        }
    }
    Int4 F() const { return (Int4)seqs.size() - 1; }
};

// Reads "len(rpts)" after its lead character; both in 1..65535.
static void read_full_entry(FILE *fp, const char *form, Int4 i, FullSection &fs)
{
    unsigned long len = 0, rpts = 0;
    if (fscanf(fp, form, &len, &rpts) != 2 || len < 1 || len > 65535 || rpts < 1 || rpts > 65535) {
        char what[96];
        snprintf(what, sizeof what, "full sequence %d: length and count must lie in 1..65535", i);
        cma_input_error(what);
    }
    fs.length.push_back((UInt2)len);
    fs.rpts.push_back((UInt2)rpts);
}

// Before the domain table allocates for the count its header announces,
// checks that count against the full sequences (F) when fp can be
// repositioned; on a stream that cannot, the table's own bound applies and
// the count is checked after reading.
static void check_domain_header(FILE *fp, Int4 F)
{
    fpos_t at;
    if (fgetpos(fp, &at) != 0) return;
    bool got = false;
    unsigned long n = 0;
    if (match_literal(fp, "<Domains(")) {
        int c;
        while ((c = getc(fp)) != EOF && isdigit(c)) {
            got = true;
            if (n <= 4294967295UL) n = 10 * n + (unsigned long)(c - '0');
        }
    }
    if (fsetpos(fp, &at) != 0) cma_input_error("cannot reposition the stream at the domain section");
    if (got && n != (unsigned long)F) {
        char what[128];
        snprintf(what, sizeof what, "domain section lists %lu sequences for %d full sequences", n, F);
        cma_input_error(what);
    }
}

// After "<FullSeqs(F)=": the length list, the F FASTA records, ">." and an
// optional domain section.
static void read_full_section(FILE *fp, Int4 F, a_type A, FullSection &fs)
{
    if (F < 1) cma_input_error("full-sequence section lists no sequence");
    fs.present = true;
    // Entries are stored as they are read, so a wrong F costs nothing.
    for (Int4 i = 1; i <= F; i++) read_full_entry(fp, i == 1 ? "{%lu(%lu)" : ",%lu(%lu)", i, fs);
    if (!match_literal(fp, "};")) cma_input_error("full-sequence list does not end with \"};\"");
    skip_space(fp);
    for (Int4 i = 1; i <= F; i++) {
        e_type E = ReadSeq(fp, i, fs.length[i], A);
        if (E == nullptr) {
            char what[96];
            snprintf(what, sizeof what, "full sequence %d of %d is missing", i, F);
            cma_input_error(what);
        }
        fs.seqs.push_back(E);
    }
    if (!match_literal(fp, ">.")) cma_input_error("full sequences do not end with \">.\"");
    skip_space(fp);
    const int c = getc(fp);
    if (c == EOF) return;
    ungetc(c, fp);
    if (c != '<') return;
    check_domain_header(fp, F);
    fs.domains = new dom_typ(fp);
    // The alignment takes only a table with one entry per full sequence whose
    // hits lie inside their sequences.
    if (fs.domains->NumSeq() != (UInt4)F) {
        char what[128];
        snprintf(what, sizeof what, "domain section lists %u sequences for %d full sequences",
                 fs.domains->NumSeq(), F);
        cma_input_error(what);
    }
    for (Int4 s = 1; s <= F; s++)
        for (UInt4 d = 1; d <= fs.domains->NumDomains((UInt4)s); d++) {
            char what[128];
            if (fs.domains->SqEnd((UInt4)s, d) > fs.length[s]) {
                snprintf(what, sizeof what, "domain %u of full sequence %d ends past its end", d, s);
                cma_input_error(what);
            }
            // A name cut to nothing (by a zero byte) would be written as a
            // hit that the domain reader refuses.
            const char *name = fs.domains->DomName((UInt4)s, d);
            if (name == nullptr || *name == 0) {
                snprintf(what, sizeof what, "domain %u of full sequence %d has no name", d, s);
                cma_input_error(what);
            }
        }
}

//======================== header and block lines ========================

struct Header {
    Int4 level = 0, nblks = 0, nseq = 0, open = 0, extend = 0, lflank = 0, rflank = 0;
    double pernats = 0.0;
    char category = ' ';
    Int4 a0 = -1, b0 = -1;
    double alpha = -1.0;
    char name[kMaxCMSAHeader + 1];
};

// Reads and parses the header line; false at the end of input or when the
// line parses in neither form. A line longer than the limit is an input error.
static bool read_header(FILE *fp, Header &h)
{
    char line[kMaxCMSAHeader + 1];
    if (fgets(line, sizeof line, fp) == nullptr) return false;
    const size_t n = strlen(line);
    if (n == (size_t)kMaxCMSAHeader && line[n - 1] != '\n') {
        const int c = getc(fp);
        if (c != EOF) {
            char what[96];
            snprintf(what, sizeof what, "header line longer than %d characters", kMaxCMSAHeader);
            cma_input_error(what);
        }
    }
    // The name buffer is as long as the line, so no name can overrun it.
    if (sscanf(line, "[%d_(%d)=%[^(](%d){go=%d,gx=%d,pn=%lf,lf=%d,rf=%d};BPPS=(%c,%d,%d:%lf):",
               &h.level, &h.nblks, h.name, &h.nseq, &h.open, &h.extend, &h.pernats, &h.lflank,
               &h.rflank, &h.category, &h.a0, &h.b0, &h.alpha) < 13) {
        h.category = ' ';
        h.a0 = h.b0 = -1;
        h.alpha = -1.0;
        if (sscanf(line, "[%d_(%d)=%[^(](%d){go=%d,gx=%d,pn=%lf,lf=%d,rf=%d}", &h.level, &h.nblks,
                   h.name, &h.nseq, &h.open, &h.extend, &h.pernats, &h.lflank, &h.rflank) < 9)
            return false;
    }
    char what[96];
    if (h.nblks < 1 || h.nblks > MAX_SITES_TYPES) {
        snprintf(what, sizeof what, "number of blocks %d outside 1..%d", h.nblks, MAX_SITES_TYPES);
        cma_input_error(what);
    }
    if (h.nseq < 1) {
        snprintf(what, sizeof what, "number of sequences %d below 1", h.nseq);
        cma_input_error(what);
    }
    return true;
}

// Reads "(len)" and its marks for block t; returns the marks.
static std::string read_block_line(FILE *fp, Int4 t)
{
    char what[96];
    Int4 len = 0;
    int end = -1;
    if (fscanf(fp, "(%d)%n", &len, &end) != 1 || end < 0) {
        snprintf(what, sizeof what, "block %d: line does not begin with \"(length)\"", t);
        cma_input_error(what);
    }
    std::string marks;
    int c;
    while ((c = getc(fp)) == '*' || c == '.' || c == '!' || c == '^') marks.push_back((char)c);
    if (c != EOF) ungetc(c, fp);
    if (marks.empty() || (Int4)marks.size() != len) {
        snprintf(what, sizeof what, "block %d: %d marks for length %d", t, (Int4)marks.size(), len);
        cma_input_error(what);
    }
    // A block model needs three active columns.
    Int4 active = 0;
    for (char m : marks) active += (m == '*' || m == '!') ? 1 : 0;
    if (active < 3) {
        snprintf(what, sizeof what, "block %d has %d active columns; 3 are needed", t, active);
        cma_input_error(what);
    }
    return marks;
}

// The writer shows the residues inserted after position i in lower case
// right after it; the record reader takes them back as insertions only after
// a block column that is not its block's last, or after a deletion outside
// blocks (elsewhere they read as positions, and the record no longer matches
// its number line). The last position's residues are C-terminal and always
// read back.
static void check_insertions(Int4 s, const gsq_typ &g, const Int4 *pos, const Int4 *lens, Int4 B)
{
    const Int4 n = g.fakeE->n;
    Int4 t = 1;   // first block not yet passed
    for (Int4 i = 1; i < n; i++) {
        while (t <= B && i >= pos[t] + lens[t]) t++;
        if (g.Insertion((UInt4)i) == 0) continue;
        const bool inside = (t <= B && i >= pos[t]);
        const bool shown = inside ? (i < pos[t] + lens[t] - 1) : (g.IsDeleted((UInt4)i) != 0);
        if (!shown) {
            char what[128];
            snprintf(what, sizeof what,
                     "sequence %d: residues inserted after position %d cannot be written back", s, i);
            cma_input_error(what);
        }
    }
}

//======================== ReadCMSA ========================

cma_typ ReadCMSA(FILE *fp, char **status, a_type A)
{
    assert(A != __null);
    skip_space(fp);

    FullSection fs;
    Int4 F = 0;
    char eq = 0;
    if (fscanf(fp, "<FullSeqs(%d)%c", &F, &eq) == 2 && eq == '=') read_full_section(fp, F, A, fs);

    Header h;
    if (!read_header(fp, h)) return nullptr;
    const Int4 B = h.nblks;

    // Block lines: lengths and null-column flags (1 for "." and "^").
    std::vector<Int4> lens((size_t)B + 2, 0);
    std::unique_ptr<char *, void (*)(char **)> nullcols(NewZ<char *>((size_t)B + 2), [](char **p) {
        for (Int4 t = 0; p != nullptr && p[t + 1] != nullptr; t++) FreeZ(p[t + 1]);
        FreeZ(p);
    });
    std::string status_marks;
    if (status != nullptr && B != 1) print_error("Fatal error: input alignment is block based!");
    for (Int4 t = 1; t <= B; t++) {
        const std::string marks = read_block_line(fp, t);
        lens[t] = (Int4)marks.size();
        char *null = NewZ<char>((size_t)lens[t] + 2);
        for (Int4 i = 1; i <= lens[t]; i++) null[i] = (marks[i - 1] == '.' || marks[i - 1] == '^') ? 1 : 0;
        nullcols.get()[t] = null;
        if (status != nullptr) status_marks = marks;
        skip_space(fp);
    }

    // Records: one gapped form and B + 2 site starts each, stored as read.
    std::vector<gsq_typ *> forms;
    std::vector<Int4> starts;
    const size_t stride = (size_t)B + 2;
    for (Int4 s = 1; s <= h.nseq; s++) {
        forms.push_back(new gsq_typ);
        starts.resize((size_t)s * stride, 0);
        forms.back()->read(fp, B, lens.data(), &starts[(size_t)(s - 1) * stride], A);
    }

    Int4 end_level = 0;
    if (fscanf(fp, "\n_%d].\n", &end_level) != 1) print_error("ReadCMSA(): cma input error");
    if (end_level != h.level)
        fprintf(stderr, "Warning: CMA file level inconsistency! (%d != %d)\n", h.level, end_level);

    // Every record must place each block, in order, without overlap and
    // within its positions; the sites layer treats anything else as a broken
    // invariant (or pads the sequence with deletions).
    for (Int4 s = 1; s <= h.nseq; s++) {
        const Int4 *pos = &starts[(size_t)(s - 1) * stride];
        const Int4 n = forms[(size_t)s - 1]->fakeE->n;
        for (Int4 t = 1; t <= B; t++) {
            char what[128];
            if (pos[t] < 1) {
                snprintf(what, sizeof what, "sequence %d holds no site of block %d", s, t);
                cma_input_error(what);
            }
            if (t > 1 && pos[t] < pos[t - 1] + lens[t - 1]) {
                snprintf(what, sizeof what, "sequence %d: block %d overlaps block %d", s, t, t - 1);
                cma_input_error(what);
            }
            if ((int64_t)pos[t] + lens[t] - 1 > n) {
                snprintf(what, sizeof what, "sequence %d: block %d runs past its last position", s, t);
                cma_input_error(what);
            }
        }
        check_insertions(s, *forms[(size_t)s - 1], pos, lens.data(), B);
    }

    // The gapped set takes the forms and makes the true set from their
    // sequences; the alignment keeps that set (TotalNilCMSA frees it).
    gsq_typ **gsq = NewZ<gsq_typ *>((size_t)h.nseq + 2);
    for (Int4 s = 1; s <= h.nseq; s++) gsq[s] = forms[(size_t)s - 1];
    forms.clear();
    gss_typ gss;
    gss.FromArray(h.nseq, gsq, h.open, h.extend, h.pernats, h.lflank, h.rflank, h.name, A);
    st_type sites = MkSitesFromGSS(B, lens.data(), gss);
    cma_typ cma = SitesToCMSA(sites, nullcols.get());
    cma->level = h.level;
    if (h.alpha > 0.0 && h.alpha <= 1.0) SetBPPSValuesCMSA(h.a0, h.b0, h.category, h.alpha, cma);
    if (fs.present) {
        const Int4 nfull = fs.F();
        e_type *seqs = NewZ<e_type>((size_t)nfull + 2);
        UInt2 *rpts = NewZ<UInt2>((size_t)nfull + 2);
        for (Int4 i = 1; i <= nfull; i++) {
            seqs[i] = fs.seqs[i];
            rpts[i] = fs.rpts[i];
        }
        fs.seqs.assign(1, nullptr);
        AddFullCountsCMSA(Array2SeqSet(seqs, nfull, "full_seqs", A), rpts, cma);
        if (fs.domains != nullptr) {
            AddDomainsCMSA(fs.domains, cma);
            fs.domains = nullptr;
        }
    }
    gss.Free();   // the sites hold their own copy

    for (Int4 s = 1; s <= h.nseq; s++) {
        const Int4 *pos = &starts[(size_t)(s - 1) * stride];
        for (Int4 t = 1; t <= B; t++) AddSiteCMSA(t, s, pos[t], cma);
    }

    if (status != nullptr) {
        char *str = NewZ<char>(status_marks.size() + 2);
        str[0] = ' ';
        memcpy(str + 1, status_marks.data(), status_marks.size());
        *status = str;
    }
    return cma;
}

//======================== front-ends ========================

cma_typ ReadOneCMSA(FILE *fp, a_type A) { return ReadCMSA(fp, nullptr, A); }

cma_typ ReadCMSAFile(const char *name, a_type A)
{
    FILE *fp = OpenFileSuffix(name, "", "r");
    cma_typ cma = ReadOneCMSA(fp, A);
    fclose(fp);
    return cma;
}

cma_typ *MultiReadWithStatusCMSA(FILE *fp, Int4 *N, char ***status, a_type A)
{
    std::vector<cma_typ> list;
    std::vector<char *> marks;
    for (;;) {
        char *str = nullptr;
        cma_typ cma = ReadCMSA(fp, status != nullptr ? &str : nullptr, A);
        if (cma == nullptr) break;
        list.push_back(cma);
        marks.push_back(str);
    }
    const size_t n = list.size();
    cma_typ *out = NewZ<cma_typ>(n + 3);
    for (size_t i = 0; i < n; i++) out[i + 1] = list[i];
    if (status != nullptr) {
        char **st = NewZ<char *>(n + 3);
        for (size_t i = 0; i < n; i++) st[i + 1] = marks[i];
        *status = st;
    }
    *N = (Int4)n;
    return out;
}

cma_typ *MultiReadCMSA(FILE *fp, Int4 *N, a_type A)
{
    return MultiReadWithStatusCMSA(fp, N, nullptr, A);
}
