// cmsa_put_other.cpp - gapped FASTA and the other writers of an alignment.
//
// Sections:
//   helpers         first sites, safe description lines and names, block layouts
//   insert layout   AlignInsertsCMSA
//   gapped fasta    PutGappedFastaCMSA
//   one-block forms PutFastaAlnCMSA, PutStockholmCMSA
//   site listings   PutNumberedBlksCMSA, PutStuffedSeqSetCMSA, PutInterBlockCMSA
//   file writers    PutPhylipCMSA, PutMaxSeqCMSA
#include "formats/cmsa_put_other.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "alignment/sites.h"
#include "formats/cmsa_put.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/random.h"
#include "libzel/seq_put.h"

namespace {

//======================== helpers ========================

// First (lowest) start of block t in sequence n; a list of several starts
// is sorted in place.
Int4 FirstSite(Int4 t, Int4 n, st_type S)
{
    const Int4 k = S->nsites[t][n];
    assert(k > 0 && "every sequence must hold a site of every block");
    UInt4 *list = S->site_list[t][n];
    if (k >= 2) SortPosListSites(list);
    return (Int4)list[1];
}

// Every sequence must hold a site of every block: a sequence without one
// ends the run with "<writer>( ) input error: sequence %d holds no site".
void NeedAllSites(const char *writer, cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++)
        for (Int4 t = 1; t <= S->ntyp; t++)
            if (S->nsites[t][n] < 1) {
                char msg[160];
                snprintf(msg, sizeof msg, "%s( ) input error: sequence %d holds no site", writer, n);
                print_error(msg);
            }
}

// Characters that would end or corrupt a line of text.
inline bool BreaksLine(char c)
{
    return c != '\t' && iscntrl((unsigned char)c) != 0;
}

// Writes ">" and E's tagged description line (PutSeqInfoTagged) showing
// offset as its offset. E itself is not changed: the line is written from a
// shallow view of it. Control characters of the description are written as
// blanks so that the record's first line stays one line.
void PutTaggedDefline(FILE *fp, e_type E, UInt4 offset)
{
    sequence_type view = *E;
    view.offset = offset;
    std::string clean;
    if (E->info != nullptr) {
        const char *c = E->info;
        while (*c != 0 && !BreaksLine(*c)) c++;
        if (*c != 0) {
            clean = E->info;
            for (char &ch : clean)
                if (BreaksLine(ch)) ch = ' ';
            view.info = &clean[0];
        }
    }
    fputc('>', fp);
    PutSeqInfoTagged(fp, &view);
}

// s with every character that a Stockholm name cannot hold (white space,
// control characters) written as '_'; "_" for an empty or missing name.
std::string StockholmName(const char *s)
{
    std::string out = (s != nullptr) ? s : "";
    for (char &c : out)
        if (isgraph((unsigned char)c) == 0) c = '_';
    if (out.empty()) out = "_";
    return out;
}

// The laid-out text of one block: row[0] the mark line, row[1..N] the
// sequences' texts, all malloc'd and freed here; width the common width.
struct BlockLayout {
    std::vector<char *> row;
    Int4 width = 0;
    BlockLayout() = default;
    BlockLayout(const BlockLayout &) = delete;
    BlockLayout &operator=(const BlockLayout &) = delete;
    BlockLayout(BlockLayout &&other) noexcept : row(std::move(other.row)), width(other.width)
    {
        other.row.clear();
    }
    ~BlockLayout()
    {
        for (char *p : row) FreeZ(p);
    }
};

// Lays out block t of every sequence with the null-column flags null (from
// index 1, or null for all active).
void LayOutBlock(Int4 t, const char *null, cma_typ cma, BlockLayout &out)
{
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    const Int4 N = NumSeqsCMSA(cma);
    const Int4 L = LengthCMSA(t, cma);
    out.row.assign((size_t)N + 1, nullptr);
    for (Int4 s = 1; s <= N; s++) {
        const Int4 site = FirstSite(t, s, S);
        // Room for the L columns and the residues inserted after all but the last.
        size_t room = (size_t)L + 3;
        if (gss.GetGSQ(s) != nullptr)
            for (Int4 c = 0; c < L - 1; c++) room += (size_t)gss.Insertion(s, (UInt4)(site + c));
        out.row[s] = NewZ<char>(room);
        gss.Region(s, out.row[s], site, L);
    }
    out.width = AlignInsertsCMSA(L, N, out.row.data(), null);
}

// Null-column flags of every block, read from the block models (which must
// span their blocks), owned here.
struct NullCols {
    char **flag;
    Int4 nblks;
    explicit NullCols(cma_typ cma) : flag(NullColsCMSA(cma)), nblks(nBlksCMSA(cma))
    {
        for (Int4 t = 1; t <= nblks; t++)
            assert(cma->mdl->Model(t)->length == LengthCMSA(t, cma));
    }
    NullCols(const NullCols &) = delete;
    NullCols &operator=(const NullCols &) = delete;
    ~NullCols()
    {
        for (Int4 t = 1; t <= nblks; t++) FreeZ(flag[t]);
        FreeZ(flag);
    }
};

// True start of block t in sequence s for the walks between blocks: the true
// position of its first column, plus one when that column is a deletion (a
// deleted position maps to the residue before it).
Int4 TrueBlockStart(Int4 t, Int4 s, cma_typ cma)
{
    gss_typ &gss = SitesCMSA(cma)->gss;
    const Int4 site = FirstSite(t, s, SitesCMSA(cma));
    return gss.TruePos(s, site) + (gss.IsDeleted(s, (UInt4)site) ? 1 : 0);
}

Int4 CountLetters(const char *text)
{
    Int4 n = 0;
    for (const char *c = text; *c != 0; c++)
        if (isalpha((unsigned char)*c)) n++;
    return n;
}

}  // namespace

//======================== insert layout ========================

Int4 AlignInsertsCMSA(Int4 L, Int4 N, char **texts, const char *null)
{
    assert(L > 0 && N >= 0 && texts != nullptr);
    std::vector<const char *> cur((size_t)N + 1, nullptr);
    for (Int4 s = 1; s <= N; s++) {
        assert(texts[s] != nullptr);
        cur[s] = texts[s];
    }
    auto inserted = [](const char *c) { return islower((unsigned char)*c) != 0; };

    // The width: every run of inserted residues after a column takes as many
    // insertion columns as the longest run there.
    Int4 W = 0;
    for (Int4 k = 1; k <= L; k++) {
        for (;;) {
            bool any = false;
            for (Int4 s = 1; s <= N; s++)
                if (inserted(cur[s])) {
                    cur[s]++;
                    any = true;
                }
            if (!any) break;
            W++;
        }
        for (Int4 s = 1; s <= N; s++) {
            assert(*cur[s] != 0 && "aligned block text shorter than its block");
            cur[s]++;
        }
        W++;
    }

    // The layout: inserted residues left-justified in their insertion columns.
    char *mark = NewZ<char>((size_t)W + 3);
    std::vector<char *> out((size_t)N + 1, nullptr);
    for (Int4 s = 1; s <= N; s++) {
        out[s] = NewZ<char>((size_t)W + 3);
        cur[s] = texts[s];
    }
    Int4 col = 0;
    for (Int4 k = 0; k < L; col++) {
        bool any = false;
        for (Int4 s = 1; s <= N && !any; s++) any = inserted(cur[s]);
        if (any) {
            mark[col] = '_';
            for (Int4 s = 1; s <= N; s++) out[s][col] = inserted(cur[s]) ? *cur[s]++ : '.';
        } else {
            k++;
            mark[col] = (null != nullptr && null[k] != 0) ? '.' : '*';
            for (Int4 s = 1; s <= N; s++) out[s][col] = *cur[s]++;
        }
    }
    assert(col == W);

    FreeZ(texts[0]);
    texts[0] = mark;
    for (Int4 s = 1; s <= N; s++) {
        FreeZ(texts[s]);
        texts[s] = out[s];
    }
    return W;
}

//======================== gapped fasta ========================

Int4 PutGappedFastaCMSA(FILE *fp, cma_typ cma, Int4 /*unused*/)
{
    NeedAllSites("PutGappedFastaCMSA", cma);
    MkGappedSeqsCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    gss_typ &gss = SitesCMSA(cma)->gss;
    a_type A = AlphabetCMSA(cma);

    NullCols null(cma);
    std::vector<BlockLayout> blk((size_t)B + 1);
    Int4 total = 0;
    for (Int4 t = 1; t <= B; t++) {
        LayOutBlock(t, null.flag[t], cma, blk[t]);
        total += blk[t].width;
    }

    // Per sequence and block: its true block start and the letters of its
    // laid-out text, [t * (N + 1) + s].
    const size_t stride = (size_t)N + 1;
    std::vector<Int4> start(((size_t)B + 1) * stride, 0), letters(((size_t)B + 1) * stride, 0);
    for (Int4 t = 1; t <= B; t++)
        for (Int4 s = 1; s <= N; s++) {
            start[t * stride + s] = TrueBlockStart(t, s, cma);
            letters[t * stride + s] = CountLetters(blk[t].row[s]);
        }

    // The widest stretch of residues between every pair of blocks.
    std::vector<Int4> G((size_t)B + 1, 0);
    for (Int4 s = 1; s <= N; s++) {
        Int4 p = start[1 * stride + s];
        for (Int4 t = 1; t < B; t++) {
            p += letters[t * stride + s];
            const Int4 q = start[(t + 1) * stride + s];
            if (q > p) {
                G[t] = std::max(G[t], q - p);
                p = q;
            }
        }
    }

    std::string line;
    for (Int4 s = 1; s <= N; s++) {
        e_type E = gss.TrueSeq(s);
        const Int4 p0 = start[1 * stride + s];
        assert(p0 >= 1);
        assert((unsigned long long)E->offset + (unsigned long long)(p0 - 1) <= UINT32_MAX);
        PutTaggedDefline(fp, E, E->offset + (UInt4)(p0 - 1));
        line.clear();
        Int4 p = p0;
        for (Int4 t = 1; t <= B; t++) {
            line += blk[t].row[s];
            if (t == B) break;
            p += letters[t * stride + s];
            const Int4 q = start[(t + 1) * stride + s];
            Int4 written = 0;
            if (q > p) {
                assert(q - 1 <= E->n);
                for (Int4 i = p; i < q; i++) line += A->code_to_lower[E->S[i]];
                written = q - p;
                p = q;
            }
            line.append((size_t)(G[t] - written), '-');
        }
        line += "\n\n";
        fwrite(line.data(), 1, line.size(), fp);
    }
    return total;
}

//======================== one-block forms ========================

void PutFastaAlnCMSA(FILE *fp, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    NeedAllSites("PutFastaAlnCMSA", cma);
    MkGappedSeqsCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    gss_typ &gss = SitesCMSA(cma)->gss;
    NullCols null(cma);
    BlockLayout blk;
    LayOutBlock(1, null.flag[1], cma, blk);
    for (Int4 s = 1; s <= N; s++) {
        e_type E = gss.TrueSeq(s);
        PutTaggedDefline(fp, E, E->offset);
        for (char *c = blk.row[s]; *c != 0; c++)
            if (*c == '.') *c = '-';
        fputs(blk.row[s], fp);
        fputs("\n\n", fp);
    }
}

void PutStockholmCMSA(FILE *fp, cma_typ cma, set_typ set)
{
    assert(nBlksCMSA(cma) == 1);
    const Int4 N = NumSeqsCMSA(cma);
    if (N >= 1000000) print_error("FATAL: PutStockholmCMSA(): >= 1 million input sequences!");
    if (set != nullptr && set->N <= N) print_error("FATAL: PutStockholmCMSA() set size too small");
    NeedAllSites("PutStockholmCMSA", cma);
    MkGappedSeqsCMSA(cma);
    gss_typ &gss = SitesCMSA(cma)->gss;
    NullCols null(cma);
    BlockLayout blk;
    LayOutBlock(1, null.flag[1], cma, blk);
    const Int4 W = blk.width;

    // Labels first: the 48-character field always leaves a blank after them.
    std::vector<std::string> label((size_t)N + 1);
    for (Int4 s = 1; s <= N; s++) {
        char id[44];
        StrSeqID(id, 39, gss.TrueSeq(s));
        char buf[64];
        snprintf(buf, sizeof buf, "%d.%s", s, StockholmName(id).c_str());
        label[s] = buf;
        for (char *c = blk.row[s]; *c != 0; c++)
            if (*c == '-') *c = '.';
    }

    fprintf(fp, "# STOCKHOLM 1.0\n#=GF ID %s\n\n", StockholmName(NameCMSA(cma)).c_str());
    for (Int4 from = 0; from < W; from += 50) {
        const Int4 to = std::min(from + 50, W);
        for (Int4 s = 1; s <= N; s++) {
            fprintf(fp, "%-48s", label[s].c_str());
            fwrite(blk.row[s] + from, 1, (size_t)(to - from), fp);
            fputc('\n', fp);
        }
        if (to < W) fputc('\n', fp);
    }
    fputs("//\n", fp);
    fflush(fp);
}

//======================== site listings ========================

void PutNumberedBlksCMSA(FILE *fp, cma_typ cma)
{
    NeedAllSites("PutNumberedBlksCMSA", cma);
    MkGappedSeqsCMSA(cma);
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    a_type A = AlphabetCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    const Int4 N = data->nent;

    // Sites [t * (N + 1) + n] and the widest gap after every block.
    const size_t stride = (size_t)N + 1;
    std::vector<Int4> site(((size_t)B + 1) * stride, 0);
    for (Int4 t = 1; t <= B; t++)
        for (Int4 n = 1; n <= N; n++) site[t * stride + n] = FirstSite(t, n, S);
    std::vector<Int4> G((size_t)B + 1, 0);
    for (Int4 t = 1; t < B; t++)
        for (Int4 n = 1; n <= N; n++) {
            const Int4 end = site[t * stride + n] + LengthCMSA(t, cma) - 1;
            G[t] = std::max(G[t], site[(t + 1) * stride + n] - end - 1);
        }

    // The marks: the work array holds one block's flags, read alike for all.
    const char *work = cma->scratch_chr;
    const Int4 room = (cma->maxlen != nullptr) ? 2 * cma->maxlen[1] + 2 : 0;
    fputs("     ", fp);
    for (Int4 t = 1; t <= B; t++) {
        for (Int4 k = 1; k <= LengthCMSA(t, cma); k++) {
            char m = '*';
            if (work != nullptr && k < room) m = (work[k] == 1) ? '.' : (work[k] == 0 ? '*' : '^');
            fputc(m, fp);
        }
        if (t < B)
            for (Int4 g = 0; g < G[t]; g++) fputc(' ', fp);
    }
    fputc('\n', fp);

    for (Int4 n = 1; n <= N; n++) {
        e_type E = data->seqs[n];
        const Int4 off = (Int4)E->offset;
        fprintf(fp, "%4d ", site[1 * stride + n] + off);
        Int4 end = 0;
        for (Int4 t = 1; t <= B; t++) {
            const Int4 s = site[t * stride + n];
            end = s + LengthCMSA(t, cma) - 1;
            for (Int4 i = s; i <= end; i++)
                fputc((i >= 1 && i <= E->n) ? A->code_to_letter[E->S[i]] : ' ', fp);
            if (t == B) break;
            const Int4 next = site[(t + 1) * stride + n];
            for (Int4 i = end + 1; i <= end + G[t]; i++)
                fputc((i < next && i >= 1 && i <= E->n) ? A->code_to_lower[E->S[i]] : '.', fp);
        }
        fprintf(fp, " %-4d ", off + end);
        PutSeqIDShort(fp, E);
        fputc('\n', fp);
    }
    fputc('\n', fp);
}

void PutStuffedSeqSetCMSA(FILE *fp, Int4 pad, cma_typ cma)
{
    if (pad < 1) print_error("PutStuffedSeqSetCMSA( ) input error");
    NeedAllSites("PutStuffedSeqSetCMSA", cma);
    MkGappedSeqsCMSA(cma);
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    a_type A = AlphabetCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    std::string line;
    auto residues = [&](e_type E, Int4 from, Int4 to) {
        for (Int4 i = std::max<Int4>(from, 1); i <= std::min<Int4>(to, E->n); i++)
            line += A->code_to_letter[E->S[i]];
    };
    for (Int4 n = 1; n <= data->nent; n++) {
        e_type E = data->seqs[n];
        PutTaggedDefline(fp, E, E->offset);
        line.clear();
        Int4 end = 0;   // last position of the previous block
        for (Int4 t = 1; t <= B; t++) {
            const Int4 s = FirstSite(t, n, S);
            const Int4 region = s - 1 - end;
            if (pad > region) line.append((size_t)(pad - region), 'x');
            residues(E, end + 1, s - 1);
            end = s + LengthCMSA(t, cma) - 1;
            residues(E, s, end);
        }
        const Int4 tail = std::max<Int4>(E->n - end, 0);
        residues(E, end + 1, E->n);
        if (pad > tail) line.append((size_t)(pad - tail), 'x');
        line += "\n\n";
        fwrite(line.data(), 1, line.size(), fp);
    }
}

void PutInterBlockCMSA(FILE *fp, Int4 blk1, Int4 blk2, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    if (blk1 <= 0 || blk1 >= blk2 || blk2 > B) print_error("PutInterBlockCMSA( ) input error");
    NeedAllSites("PutInterBlockCMSA", cma);
    MkGappedSeqsCMSA(cma);
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    for (Int4 n = 1; n <= data->nent; n++) {
        const Int4 last = FirstSite(blk1, n, S) + LengthCMSA(blk1, cma) - 1;
        const Int4 first = FirstSite(blk2, n, S);
        if (last < first) PutSeqRegion(fp, last, first, data->seqs[n], AlphabetCMSA(cma));
    }
}

//======================== file writers ========================

void PutPhylipCMSA(const char *name, cma_typ cma)
{
    NeedAllSites("PutPhylipCMSA", cma);
    MkGappedSeqsCMSA(cma);
    NullCols null(cma);
    FILE *fp = OpenFileSuffix(name, ".phy", "w");
    PutPhylipSites(fp, SitesCMSA(cma), null.flag);
    fclose(fp);
}

void PutMaxSeqCMSA(const char *name, cma_typ cma)
{
    NeedAllSites("PutMaxSeqCMSA", cma);
    MkGappedSeqsCMSA(cma);
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    a_type A = AlphabetCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    const Int4 N = data->nent;
    assert(N > 0);

    // Mean length plus one of the N-terminal flank (r = 0), the regions
    // between blocks and the C-terminal flank (r = B).
    std::vector<long long> sum((size_t)B + 1, 0);
    for (Int4 n = 1; n <= N; n++) {
        Int4 end = 0;
        for (Int4 t = 1; t <= B; t++) {
            const Int4 s = FirstSite(t, n, S);
            sum[t - 1] += s - end - 1;
            end = s + LengthCMSA(t, cma) - 1;
        }
        sum[B] += data->seqs[n]->n - end;
    }
    std::vector<Int4> region((size_t)B + 1);
    long long want = 0;
    for (Int4 r = 0; r <= B; r++) {
        region[r] = (Int4)(sum[r] / N) + 1;
        want += region[r];
    }
    for (Int4 t = 1; t <= B; t++) want += cma->mdl->Model(t)->length;

    // A residue drawn from the working set's frequencies.
    const double *freq = data->freq;
    auto random_residue = [&]() -> unsigned char {
        double u = (double)Random() / 2147483647.0 - freq[0];
        if (u <= 0.0) return 0;
        for (Int4 r = 1; r <= A->n; r++) {
            u -= freq[r];
            if (u <= 0.0) return (unsigned char)r;
        }
        return (unsigned char)A->n;
    };

    std::vector<unsigned char> seq;
    std::vector<Int4> first((size_t)B + 1), last((size_t)B + 1);
    unsigned char consensus = 0;   // a column without residues repeats the previous one
    for (Int4 r = 0; r <= B; r++) {
        for (Int4 i = 0; i < region[r]; i++) seq.push_back(random_residue());
        if (r == B) break;
        const Int4 t = r + 1;
        first[t] = (Int4)seq.size() + 1;
        for (Int4 i = 0; i < LengthCMSA(t, cma); i++) {
            Int4 *cnt = ColResCountsSites(S, t, i);
            if (cnt != nullptr) {
                Int4 best = 0;
                // Deleted columns carry code 0 in the working set: only the
                // residues 1..n vote.
                for (Int4 c = 1; c <= A->n; c++)
                    if (cnt[c] > best) {
                        best = cnt[c];
                        consensus = (unsigned char)c;
                    }
                FreeZ(cnt);
            }
            seq.push_back(consensus);
        }
        last[t] = (Int4)seq.size();
    }
    if ((long long)seq.size() != want) print_error("Consensus length error");

    FILE *fp = OpenFileSuffix(name, ".csq", "w");
    fputs(">maxseq ", fp);
    for (Int4 t = 1; t <= B; t++) fprintf(fp, (t < B) ? "%d-%d;" : "%d-%d.", first[t], last[t]);
    fputc('\n', fp);
    for (size_t i = 0; i < seq.size(); i++) {
        fputc(A->code_to_letter[seq[i]], fp);
        if ((i + 1) % 60 == 0) fputc('\n', fp);
    }
    fputc('\n', fp);
    fclose(fp);
}
