// scanheap_put.cpp - writers of the scan heap.
//
// Sections:
//   helpers         letters, insert widths
//   hit list        PutScanHeap
//   block text      PutMSAScanHeap
//   repeats         PutRptsScanHeapFull and its short forms
//   aligned rows    PutAlnScanHeap, PutFastaAlnScanHeap
//   whole hits      PutMaskedScanHeap, PutBlkSeqsScanHeap
//   histograms      PutGapsScanHeap
//   structures      PutRasMolScanHeap
//   selections      PutSeqsScanHeap, PutTopSeqsScanHeap, PutRejectSeqsScanHeap, AddSetScanHeap
#include "search/scanheap_put.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/seq_put.h"

namespace {

//======================== helpers ========================

constexpr Int4 kFastaAlnWidth = 70;     // characters per line of the split-insert FASTA
// PutMaskedScanHeap breaks its lines after every 60th residue position.
constexpr Int4 kMaskedWidth = 60;       // residues per line of the whole-hit FASTA
// The pdb buffer holds this many characters plus the terminating zero.
constexpr size_t kMaxPdbId = 31;        // longest structure identifier taken

// Code at position pos of E; X outside 1..n.
inline Int4 CodeAt(e_type E, Int4 pos)
{
    return (pos >= 1 && pos <= E->n) ? E->S[pos] : 0;
}

inline char Upper(e_type E, Int4 pos, a_type A)
{
    Int4 c = CodeAt(E, pos);
    // The code indexes the alphabet's letter tables, so it must stay within 0..A->n + 1.
    assert(c <= A->n + 1);
    return A->code_to_letter[c];
}

inline char Lower(e_type E, Int4 pos, a_type A)
{
    Int4 c = CodeAt(E, pos);
    assert(c <= A->n + 1);
    return A->code_to_lower[c];
}

// Residues between block match i and the next one.
inline Int4 InsertAfter(Int4 i, sni_typ I, Int4 len)
{
    // For example, start[i] = 10, len 5 and start[i + 1] = 20 give 5 residues (15..19). The value
    // is negative when matches overlap, so callers clamp it with max(0, ...).
    return I->start[i + 1] - I->start[i] - len;
}

// Match indices run over all repeats in turn; with b = 3, match 5 belongs to block 2 of repeat 2.
inline Int4 BlockOf(Int4 i, Int4 b) { return (i - 1) % b + 1; }

// M[1..b-1]: the longest insert between block k and block k + 1 over every
// repeat of all sorted hits (0 when none is longer).
std::vector<Int4> InsertWidths(snh_typ H)
{
    const Int4 b = H->nblks;
    std::vector<Int4> M(b + 1, 0);
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        for (Int4 i = 1; i < I->nblks; i++) {
            const Int4 k = BlockOf(i, b);
            // When k == b the next match starts a new repeat, so the stretch between repeats is
            // not an insert and is skipped.
            if (k < b) M[k] = std::max(M[k], InsertAfter(i, I, H->blk_len[k]));
        }
    }
    return M;
}

// Writes ">" and the description line of E.
void PutHeader(FILE *fp, e_type E)
{
    fputc('>', fp);
    PutSeqInfoTagged(fp, E);
}

// Writes the characters of one split-insert FASTA record, breaking lines
// after every kFastaAlnWidth characters.
struct LineWriter {
    FILE *fp;
    Int4 col = 0;
    void Put(char c)
    {
        fputc(c, fp);
        // col runs across the whole record, so a line break falls after every 70th character no
        // matter which block or insert wrote it.
        if (++col % kFastaAlnWidth == 0) fputc('\n', fp);
    }
};

}  // namespace

//======================== hit list ========================

void PutScanHeap(FILE *fp, snh_typ H, BooLean brief, a_type A)
{
    CheckSortScanHeap(H);
    Int4 gapped = 0;
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        PutHeadScanInfo(fp, I, brief);
        PutBlocksScanInfo(fp, I, H->blk_len, H->nblks, brief, TRUE, H->blk_on, A);
        // A lower-case method letter marks a hit scored with a gapped E-value; such hits are
        // counted for the closing note.
        if (islower((unsigned char)I->method)) {
            fputs("  (gapped E-value used)", fp);
            gapped++;
        }
        // Rejected hits are still listed, but each is marked at the end of its line.
        fputs(PassScanHeap(h, H) ? "\n" : "  (rejected)\n", fp);
    }
    // The note is printed only when some block is off, since only then can a block be flagged.
    if (NumBlksScanHeap(H) < H->nblks) fputs(" (note: '*' = block rejected)", fp);
    if (gapped > 0) fprintf(fp, "\n (%d additional sequences detected by gap function)\n\n", gapped);
    else fputs("\n\n", fp);
}

//======================== block text ========================

void PutMSAScanHeap(FILE *fp, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    for (Int4 h = 1; h <= H->count; h++) {
        // Every hit is checked before anything is written, so a malformed hit stops the run
        // without leaving a partial block file.
        if (H->sorted[h]->nblks != b * H->sorted[h]->nrpts) print_error("PutMSAScanHeap( ) error");
    }
    Int4 columns = 0, rows = 0;
    for (Int4 k = 1; k <= b; k++) columns += H->blk_len[k];
    // One row is counted for each repeat, because each repeat gets its own defline and its own
    // line in every block.
    for (Int4 h = 1; h <= H->count; h++) rows += H->sorted[h]->nrpts;
    fputs("//\nID   XXX\nAC   A00000\nDE   xxx\nLPR  100.00.\n", fp);
    fprintf(fp, "NU   %d blocks; %d columns.\n", b, columns);
    fprintf(fp, "SQ   %d sequences.\n", rows);
    for (Int4 h = 1; h <= H->count; h++) {
        for (Int4 r = 1; r <= H->sorted[h]->nrpts; r++) {
            fputs("     ", fp);
            PutSeqDefline(fp, H->sorted[h]->seq);
        }
    }
    for (Int4 k = 1; k <= b; k++) {
        const Int4 len = H->blk_len[k];
        fprintf(fp, "BLK  %d: %d residues (%d columns).\n", k, len, len);
        fputs("MAP  100.0 (50.0 only; 50.0 w/o).\nAL   ", fp);
        for (Int4 c = 0; c < len; c++) fputc('*', fp);
        fputc('\n', fp);
        for (Int4 h = 1; h <= H->count; h++) {
            sni_typ I = H->sorted[h];
            for (Int4 r = 1; r <= I->nrpts; r++) {
                // This is the match index of block k in repeat r. Rows keep the same hit and
                // repeat order as the deflines above.
                const Int4 i = (r - 1) * b + k;
                PutSeqRegionScores(fp, I->start[i], len, I->seq, A, I->blk_score[i]);
            }
        }
    }
    fputc('\n', fp);
}

//======================== repeats ========================

void PutRptsScanHeapFull(FILE *fp, Int4 left, Int4 right, Int4 max, UInt4 min_rpt, snh_typ H,
                         a_type A)
{
    assert(min_rpt > 0);
    CheckSortScanHeap(H);
    // For example, a negative max writes nothing, and a max above count is cut to count.
    const Int4 b = H->nblks, last = std::min(std::max(max, 0), H->count);
    for (Int4 h = 1; h <= last; h++) {
        sni_typ I = H->sorted[h];
        if (I->nblks != b * I->nrpts) print_error("PutRptsScanHeap( ) input error");
        if (I->nrpts < min_rpt) continue;
        for (Int4 r = 1; r <= I->nrpts; r++) {
            // Here a repeat passes when at most maxfail of its blocks fail, whereas
            // DomainsScanHeap requires that none fail.
            if (FailedBlksScanHeap(r, I, H) > H->maxfail) continue;
            // s is the start of the repeat's first block and t the start of its last block; the
            // last block's length is added to t below.
            const Int4 s = I->start[(r - 1) * b + 1], t = I->start[r * b];
            PutSeqRegion(fp, s - left, t + H->blk_len[b] - 1 + right, I->seq, A);
        }
    }
}

void PutRptsScanHeap(FILE *fp, Int4 left, Int4 right, Int4 max, snh_typ H, a_type A)
{
    PutRptsScanHeapFull(fp, left, right, max, 1, H, A);
}

void PutAllRptsScanHeap(FILE *fp, Int4 left, Int4 right, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    PutRptsScanHeapFull(fp, left, right, H->count, 1, H, A);
}

void PutMinRptsScanHeap(FILE *fp, Int4 left, Int4 right, UInt4 min_rpt, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    PutRptsScanHeapFull(fp, left, right, H->count, min_rpt, H, A);
}

//======================== aligned rows ========================

void PutAlnScanHeap(FILE *fp, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    const std::vector<Int4> M = InsertWidths(H);
    for (Int4 h = 1; h <= H->count; h++) {
        // Only passing hits get rows.
        if (!PassScanHeap(h, H)) continue;
        sni_typ I = H->sorted[h];
        PutSeqIDPadded(fp, I->seq, 20);
        for (Int4 i = 1; i <= I->nblks; i++) {
            const Int4 k = BlockOf(i, b), s = I->start[i], len = H->blk_len[k];
            for (Int4 p = s; p < s + len; p++) fputc(Upper(I->seq, p, A), fp);
            if (i == I->nblks) break;
            if (k < b) {
                const Int4 g = std::max(0, InsertAfter(i, I, len));
                for (Int4 p = s + len; p < s + len + g; p++) fputc(Lower(I->seq, p, A), fp);
                // The insert plus dashes always fills M[k] + 1 columns. For example, M[k] = 4 with
                // a 2-residue insert prints 2 lower-case residues and 3 dashes, so at least one
                // dash separates the blocks.
                for (Int4 c = g; c <= M[k]; c++) fputc('-', fp);
            } else {
                // At a repeat boundary the row ends, and the next repeat starts a new row under
                // the same padded identifier.
                fputc('\n', fp);
                PutSeqIDPadded(fp, I->seq, 20);
            }
        }
        fputc('\n', fp);
    }
    fputs("\n\n", fp);
}

void PutFastaAlnScanHeap(FILE *fp, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    const std::vector<Int4> M = InsertWidths(H);
    for (Int4 h = 1; h <= H->count; h++) {
        // Every sorted hit is written here, rejected ones included, unlike PutAlnScanHeap.
        sni_typ I = H->sorted[h];
        PutHeader(fp, I->seq);
        LineWriter out{fp};
        for (Int4 i = 1; i <= I->nblks; i++) {
            const Int4 k = BlockOf(i, b), s = I->start[i], len = H->blk_len[k];
            for (Int4 p = s; p < s + len; p++) out.Put(Upper(I->seq, p, A));
            if (i == I->nblks) break;
            if (k < b) {
                const Int4 g = std::max(0, InsertAfter(i, I, len)), half = g / 2;
                Int4 p = s + len;
                for (; p < s + len + half; p++) out.Put(Upper(I->seq, p, A));
                // The dashes go between the two halves of the insert. For example, M[k] = 5 and g
                // = 3 give half 1, then 1 residue, 2 dashes and 2 residues.
                for (Int4 c = half; c < M[k] / 2 + 1; c++) out.Put('-');
                for (; p < s + len + g; p++) out.Put(Upper(I->seq, p, A));
            } else {
                fputs("\n\n", fp);
                PutHeader(fp, I->seq);
                // Each repeat becomes its own FASTA record, so the line counter starts again.
                out.col = 0;
            }
        }
        fputs("\n\n", fp);
    }
    fputs("\n\n", fp);
}

//======================== whole hits ========================

void PutMaskedScanHeap(FILE *fp, snh_typ H, BooLean show_blocks, a_type A)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    std::vector<char> in_block;
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        const Int4 n = I->seq->n;
        // The flags are reset for each hit because every hit's sequence has its own length.
        in_block.assign(n + 1, 0);
        for (Int4 i = 1; i <= I->nblks; i++) {
            const Int4 s = I->start[i], e = s + H->blk_len[BlockOf(i, b)] - 1;
            // Block positions past either end of the sequence are clipped, so only real residues
            // are flagged.
            for (Int4 p = std::max(1, s); p <= std::min(n, e); p++) in_block[p] = 1;
        }
        PutHeader(fp, I->seq);
        for (Int4 p = 1; p <= n; p++) {
            char c;
            // With show_blocks, block residues are upper case and the rest lower case; without it,
            // block residues become 'x' and the rest stay upper case.
            if (show_blocks) c = in_block[p] ? Upper(I->seq, p, A) : Lower(I->seq, p, A);
            else c = in_block[p] ? 'x' : Upper(I->seq, p, A);
            fputc(c, fp);
            if (p % kMaskedWidth == 0) fputc('\n', fp);
        }
        fputs("\n\n", fp);
    }
}

void PutBlkSeqsScanHeap(char *name, Int4 left, Int4 right, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    std::vector<FILE *> out(b + 1, nullptr);
    for (Int4 k = 1; k <= b; k++) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%dsq", k);
        // There is one output file per block. For example, name "out" gives "out.2sq" for block 2.
        out[k] = OpenFileSuffix(name, suffix, "w");
    }
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        for (Int4 i = 1; i <= I->nblks; i++) {
            // Each block match of every repeat of every sorted hit, rejected ones included, goes
            // to its block's file, with the flanks cut at the sequence's ends.
            const Int4 k = BlockOf(i, b), s = I->start[i];
            const Int4 from = std::max(1, s - left);
            const Int4 to = std::min(I->seq->n, s + H->blk_len[k] - 1 + right);
            PutHeader(out[k], I->seq);
            for (Int4 p = from; p <= to; p++) fputc(Upper(I->seq, p, A), out[k]);
            fputs("\n\n", out[k]);
        }
    }
    for (Int4 k = 1; k <= b; k++) fclose(out[k]);
}

//======================== histograms ========================

void PutGapsScanHeap(FILE *fp, snh_typ H)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    // hist[0] collects the residues before the first block, hist[k] for k < b the inserts after
    // block k, and hist[b] the residues after each repeat's last block.
    std::vector<h_type> hist(b + 1);
    for (Int4 k = 0; k <= b; k++) {
        char title[64];
        snprintf(title, sizeof title, "gaps: motif %d", k);
        hist[k] = MakeHist(title, 0, 200, 5);
    }
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        if (I->nblks > 0) IncdHist(I->start[1] - 1, hist[0]);
        for (Int4 i = 1; i <= I->nblks; i++) {
            const Int4 k = BlockOf(i, b), len = H->blk_len[k];
            // For example, n = 100, start 70 and len 20 give 11 trailing residues. This is counted
            // once per repeat.
            if (k == b) IncdHist(I->seq->n - (I->start[i] + len - 1), hist[b]);
            else if (i < I->nblks) IncdHist(InsertAfter(i, I, len), hist[k]);
        }
    }
    for (Int4 k = 0; k <= b; k++) {
        PutHist(fp, 60, hist[k]);
        NilHist(hist[k]);
    }
}

//======================== structures ========================

void PutRasMolScanHeap(FILE *fp, snh_typ H)
{
    static const char *const kColour[7] = {"magenta", "red",  "orange", "yellow",
                                           "green",   "cyan", "blue"};
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    for (Int4 h = 1; h <= H->count; h++) {
        sni_typ I = H->sorted[h];
        const char *info = I->seq->info;
        // Only hits whose description contains "pdb|" get a script; all others are skipped.
        const char *p = (info != nullptr) ? strstr(info, "pdb|") : nullptr;
        if (p == nullptr) continue;
        p += 4;
        // The identifier names the structure file, so only letters and digits
        // are taken; it ends at '|', white space or the end of the text. A
        // chain letter may follow a second '|'.
        size_t len = 0;
        while (p[len] != 0 && p[len] != '|' && !isspace((unsigned char)p[len])) len++;
        // An empty identifier, or one longer than 31 characters, is skipped so that it always fits
        // the buffer.
        if (len == 0 || len > kMaxPdbId) continue;
        char pdb[kMaxPdbId + 1];
        bool ok = true;
        for (size_t c = 0; c < len; c++) {
            // A single character that is not a letter or digit rejects the whole identifier,
            // because it becomes part of the file path below.
            if (!isalnum((unsigned char)p[c])) ok = false;
            pdb[c] = (char)tolower((unsigned char)p[c]);
        }
        pdb[len] = 0;
        if (!ok) continue;
        const char chain = (p[len] == '|' && isalpha((unsigned char)p[len + 1])) ? p[len + 1] : 0;
        fprintf(fp, "\nload ~/fasta/pdb/full/pdb%s.ent\n", pdb);
        fputs("set background white\nrenumber 1\n", fp);
        fputs("select all\nbackbone off\nwireframe off\n", fp);
        if (chain) fprintf(fp, "select *%c\ncenter *%c\n", chain, chain);
        fputs("set strands 1\nstrands on\ncolor gray\n", fp);
        for (Int4 i = 1; i <= I->nblks; i++) {
            const Int4 k = BlockOf(i, b), s = I->start[i], e = s + H->blk_len[k] - 1;
            if (chain) fprintf(fp, "select *%c and %d-%d\n", chain, s, e);
            else fprintf(fp, "select %d-%d\n", s, e);
            fputs("strands off\ncartoons on\n", fp);
            // Colours cycle by block number, so block 7 takes entry 0. A block is coloured only
            // when its score reaches log_cut, whether or not the block is on.
            if (I->blk_score[i] >= H->log_cut) fprintf(fp, "color %s\n", kColour[k % 7]);
            else fputs("color gray\n", fp);
        }
        fputc('\n', fp);
    }
    fputs("\n\n", fp);
}

//======================== selections ========================

Int4 PutSeqsScanHeap(FILE *fp, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    return PutTopSeqsScanHeap(fp, H->count, H, A);
}

Int4 PutTopSeqsScanHeap(FILE *fp, Int4 max, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    Int4 written = 0;
    // max limits sorted positions, not hits written. For example, max 5 with hit 3 rejected writes
    // 4 sequences.
    for (Int4 h = 1; h <= H->count && h <= max; h++) {
        if (!PassScanHeap(h, H)) continue;
        PutFastaSeq(fp, H->sorted[h]->seq, A);
        written++;
    }
    return written;
}

Int4 PutRejectSeqsScanHeap(FILE *fp, snh_typ H, a_type A)
{
    CheckSortScanHeap(H);
    Int4 written = 0;
    for (Int4 h = 1; h <= H->count; h++) {
        if (PassScanHeap(h, H)) continue;
        PutFastaSeq(fp, H->sorted[h]->seq, A);
        written++;
    }
    return written;
}

Int4 AddSetScanHeap(snh_typ H, set_typ S, BooLean all)
{
    CheckSortScanHeap(H);
    Int4 added = 0;
    for (Int4 h = 1; h <= H->count; h++) {
        // With all set, every sorted hit's id is added, rejected ones included.
        if (!all && !PassScanHeap(h, H)) continue;
        AddSet(H->sorted[h]->id, S);
        added++;
    }
    return added;
}
