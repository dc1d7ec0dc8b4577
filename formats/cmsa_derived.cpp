// cmsa_derived.cpp - alignments, sets and values derived from an alignment.
// Sections: representative sets; consensus; simulated and shuffled
// alignments (random texts among them); overhangs; indel penalty; residue table.
#include "formats/cmsa_derived.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/sites.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_put_other.h"
#include "formats/cmsa_text.h"
#include "formats/sma.h"
#include "formats/sma_put.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/dheap.h"
#include "libzel/fasta.h"
#include "libzel/histogram.h"
#include "libzel/random.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"
#include "scoring/smatrix.h"

namespace {

struct HistDeleter {
    void operator()(histogram_type *H) const { NilHist(H); }
};
using HistPtr = std::unique_ptr<histogram_type, HistDeleter>;

// Number of non-zero bytes of x.
inline Int4 NonZeroBytes(uint64_t x)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    // Each byte's low 7 bits plus 0x7F carry into bit 7 exactly when those bits are non-zero, and
    // never into the next byte, since the sum is at most 0xFE. OR-ing in x adds bytes whose own
    // bit 7 is set. The mask and shift then leave 0 or 1 in each byte.
    const uint64_t y = ((((x & low7) + low7) | x) & ~low7) >> 7;   // 1 per non-zero byte
    // Multiplying by 0x0101010101010101 adds all eight bytes into the top byte, which the shift
    // brings down. Example: x = 0xFF0001 has two non-zero bytes and gives 2.
    return (Int4)((y * 0x0101010101010101ULL) >> 56);
}

// Members of set among 1..N (elements below set->N), in increasing order.
std::vector<Int4> MembersOf(set_typ set, Int4 N)
{
    std::vector<Int4> m;
    // The bound e < set->N keeps the membership test within the set's elements when N is larger.
    for (Int4 e = 1; e <= N && e < set->N; e++)
        if (MemberSet(e, set)) m.push_back(e);
    return m;
}

}  // namespace

//======================== representative sets ========================

Int4 *SortColsByEntropyCMSA(set_typ set, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma), total = TotalLenCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    std::vector<Int4> seqs;
    if (set != nullptr) seqs = MembersOf(set, N);
    else
        for (Int4 n = 1; n <= N; n++) seqs.push_back(n);

    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(total, 4), Nildheap);
    // Indexed by residue code. Code 0 is tallied in cnt[0] but left out of m and the sum, so a
    // column holding only code 0 gets m = 0 and entropy 0 without dividing.
    std::vector<Int4> cnt((size_t)nA + 2);
    Int4 col = 0;
    for (Int4 t = 1; t <= B; t++)
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) {
            std::fill(cnt.begin(), cnt.end(), 0);
            for (Int4 n : seqs) cnt[ResidueCMSA(t, n, c, cma)]++;
            Int4 m = 0;
            for (Int4 r = 1; r <= nA; r++) m += cnt[r];
            double entropy = 0.0;
            for (Int4 r = 1; r <= nA; r++)
                if (cnt[r] > 0) {
                    // Example: four sequences reading A, A, C, C give p = 0.5 twice and entropy ln
                    // 2 ≈ 0.693; a fully conserved column gives 0.
                    const double p = (double)cnt[r] / (double)m;
                    entropy -= p * log(p);
                }
            // The key is negated so the min-heap releases the most variable column first; col runs
            // on across blocks.
            insrtHeap(++col, -entropy, H.get());
        }
    Int4 *order = NewZ<Int4>((size_t)total + 3);
    // Each delminHeap removes the smallest key, so order[1] is the column of highest entropy.
    for (Int4 k = 1; k <= total; k++) order[k] = delminHeap(H.get());
    return order;
}

ds_type ClusterBlkAln(Int4 from, Int4 to, Int4 words, Int4 max_mismatch, set_typ set,
                      Int4 *edges, uint64_t **rows)
{
    // Disjoint sets over 1..to; elements below from, and non-members, stay singletons.
    ds_type D = MakeDSets(to);
    std::vector<Int4> member;
    for (Int4 e = std::max(from, 1); e <= to && e < set->N; e++)
        if (MemberSet(e, set)) member.push_back(e);
    const size_t m = member.size();
    // Pairs are visited in increasing member order, and pairs already joined are skipped, so the
    // edge counts depend on this order.
    for (size_t i = 0; i + 1 < m; i++) {
        const Int4 a = member[i];
        const uint64_t *x = rows[a];
        for (size_t j = i + 1; j < m; j++) {
            const Int4 b = member[j];
            const Int4 ra = FindDSets(a, D), rb = FindDSets(b, D);
            if (ra == rb) continue;   // joined already: edges count joins only
            const uint64_t *y = rows[b];
            Int4 diff = 0;
            // Compares words + 1 words. XOR leaves a non-zero byte exactly where the letters
            // differ, so equal words cost nothing, and the loop stops once the limit is passed.
            for (Int4 w = 0; w <= words; w++)
                if (x[w] != y[w]) {
                    diff += NonZeroBytes(x[w] ^ y[w]);
                    if (diff > max_mismatch) break;
                }
            // The break above leaves only the word loop, so the limit is tested again here.
            if (diff > max_mismatch) continue;
            edges[a]++;
            edges[b]++;
            // Joins the two roots found above; the edges grow only on such a join.
            LinkDSets(ra, rb, D);
        }
    }
    return D;
}

set_typ RtnFastRepSetCMSA(FILE *fp, Int4 percent_ident, set_typ set, cma_typ cma)
{
    const Int4 nblk = nBlksCMSA(cma);
    assert(nblk == 1);
    assert(percent_ident >= 0 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma), ncols = LengthCMSA(1, cma);
    const char *letter = AlphabetCMSA(cma)->code_to_letter;
    const Int4 nA = AlphabetCMSA(cma)->n;
    // Example: 20 columns at 90 percent identity give max_mismatch floor(0.1 × 20) = 2 and words
    // ceil(20 / 8) = 3. Words 0..3 (32 bytes) are then compared, within the rowlen of 20 / 7 + 2 =
    // 4 words per row.
    const Int4 max_mismatch = (Int4)floor(((double)(100 - percent_ident) / 100.0) * (double)ncols);
    const Int4 words = (Int4)ceil((double)ncols * 0.125);
    // Columns come in decreasing entropy, so the most variable columns fill the first bytes of
    // each row and dissimilar pairs tend to pass the mismatch limit in early words.
    std::unique_ptr<Int4, void (*)(void *)> order(SortColsByEntropyCMSA(set, cma), FreeZ);
    const std::vector<Int4> member = MembersOf(set, N);

    // Rows of the members in one zeroed block: the letter at the k-th column
    // of the order in byte k - 1.
    const size_t rowlen = (size_t)(ncols / 7 + 2);
    // Zeroed, so bytes past ncols are equal in every row and add no mismatch.
    std::vector<uint64_t> store(member.size() * rowlen, 0);
    // Indexed by sequence number. Non-members stay null; ClusterBlkAln reads rows only for
    // members.
    std::vector<uint64_t *> rows((size_t)N + 2, nullptr);
    for (size_t i = 0; i < member.size(); i++) {
        const Int4 n = member[i];
        rows[n] = store.data() + i * rowlen;
        unsigned char *byte = reinterpret_cast<unsigned char *>(rows[n]);
        for (Int4 k = 1; k <= ncols; k++) {
            const Int4 r = ResidueCMSA(1, n, order.get()[k], cma);
            byte[k - 1] = (unsigned char)letter[r <= nA ? r : 0];   // a gap code reads as X
        }
    }
    if (fp != nullptr) fprintf(fp, "NumBlks=%d; MaxMisMatch=%d\n", words, max_mismatch);

    std::vector<Int4> edges((size_t)N + 2, 0);
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(
        ClusterBlkAln(1, N, words, max_mismatch, set, edges.data(), rows.data()), NilDSets);
    if (fp != nullptr) {
        HistPtr H(MakeHist("number of edges", 0, 25, 1));
        // Non-members keep 0 edges and land in bin 0, together with members that were never
        // joined.
        for (Int4 i = 1; i <= N; i++) IncdHist(edges[i], H.get());
        PutHist(fp, 50, H.get());
    }
    // The row store is released once clustering is done; the pointers in rows must not be followed
    // after this.
    store.clear();
    store.shrink_to_fit();

    // Members of each set, grouped by root in sequence order (counting sort).
    std::vector<Int4> root((size_t)N + 2, 0), first((size_t)N + 2, 0), next((size_t)N + 2, 0),
        size((size_t)N + 2, 0);
    // Walking the members backwards and pushing each onto the front of its root's list leaves
    // every list in increasing sequence order. next = 0 ends a list, as sequence numbers start at
    // 1.
    for (auto it = member.rbegin(); it != member.rend(); ++it) {
        const Int4 i = *it, r = FindDSets(i, D.get());
        root[i] = r;
        next[i] = first[r];
        first[r] = i;
        size[r]++;
    }

    // Same capacity as set, so the two can be used side by side.
    set_typ rep = MakeSet(set->N);
    ClearSet(rep);
    HistPtr Hsize, Hsets, Hdiff;
    if (fp != nullptr) {
        Hsize.reset(MakeHist("seqs set sizes", 0, 30, 1));
        Hsets.reset(MakeHist("number of seqs in each set", 0, 100, 1));
        Hdiff.reset(MakeHist("number of edge difference", 0, 25, 1));
    }
    Int4 running = 0;
    std::map<Int4, Int4> nedges;   // edge count -> members with it, per set
    for (Int4 r : member) {
        // Only roots start a set; non-members never appear in member.
        if (root[r] != r) continue;
        Int4 best = r;
        for (Int4 i = first[r]; i != 0; i = next[i])
            if (edges[i] > edges[best]) best = i;
        AddSet(best, rep);
        if (fp == nullptr) continue;
        running++;
        IncdHist(size[r], Hsize.get());
        // The bin for the set's rank among roots gets weight size[r]. Only sets of more than two
        // members are recorded, though running advances for every set.
        if (size[r] > 2) IncdMHist(running, size[r], Hsets.get());
        // |edges[i] - edges[j]| over ordered pairs of distinct members, added
        // per pair of edge counts with its multiplicity.
        nedges.clear();
        for (Int4 i = first[r]; i != 0; i = next[i]) nedges[edges[i]]++;
        for (const auto &u : nedges)
            for (const auto &v : nedges) {
                // Example: edge counts 1, 1, 3 give {1:2, 3:1}. The pair (1,1) adds 2 × 1 = 2 at
                // difference 0; (1,3) and (3,1) add 2 each at difference 2; (3,3) gives 0 and is
                // skipped. That makes 6 ordered pairs, 3 × 2.
                const Int4 pairs = u.first == v.first ? u.second * (u.second - 1) : u.second * v.second;
                if (pairs > 0) IncdMHist(std::abs(u.first - v.first), pairs, Hdiff.get());
            }
    }
    if (fp != nullptr) {
        PutHist(fp, 50, Hsize.get());
        PutHist(fp, 50, Hsets.get());
        PutHist(fp, 50, Hdiff.get());
    }
    return rep;
}

//======================== consensus ========================

cma_typ AddConsensusCMSA(cma_typ cma, const char *name)
{
    if (nBlksCMSA(cma) != 1) print_error("AddConsensusCMSA( ) input error");
    const a_type A = AlphabetCMSA(cma);
    Int4 n = 0;
    cma_typ *in = nullptr;
    {
        // The consensus record is written first and then the alignment's own records, so one file
        // reads back as n alignments with the consensus first.
        TmpFile tmp("AddConsensusCMSA");
        PutConsensusSeqCMSA(tmp.fp, cma, name);
        PutCMSA(tmp.fp, cma);
        // The file was just written, so it must be rewound before it can be read.
        tmp.Rewind();
        in = MultiReadCMSA(tmp.fp, &n, A);
    }
    cma_typ out;
    {
        TmpFile tmp("AddConsensusCMSA");
        // Merges the n alignments into one text, consensus first; each scope closes its temporary
        // file once it has been read.
        PutMergedCMSA(tmp.fp, (UInt2)n, in);
        tmp.Rewind();
        out = ReadOneCMSA(tmp.fp, A);
    }
    // The alignments from MultiReadCMSA sit at 1..n.
    for (Int4 i = 1; i <= n; i++) TotalNilCMSA(in[i]);
    FreeZ(in);
    return out;
}

//======================== simulated and shuffled alignments ========================

cma_typ SimSeqToCMSA(e_type *EList, Int4 N, a_type A)
{
    assert(N > 0);
    // The length is taken from the first sequence; the assertions hold every other one to it.
    Int4 Len = EList[1]->n;
    for (Int4 n = 1; n <= N; n++) assert(Len == ((EList[n])->n));
    ss_type data = Array2SeqSet(EList, N, "simulated", A);
    // len_elem is 1-based: block 1 has length Len.
    Int4 len_elem[2] = {0, Len};
    st_type sites = MkSites(1, len_elem, data, 10, 5, 5.0, 0, 0);
    cma_typ cma = SitesToCMSA(sites, nullptr);
    // Each sequence is exactly Len long, so position 1 is its only possible site start, and the
    // site covers every residue.
    for (Int4 n = 1; n <= N; n++) AddSiteCMSA(1, n, 1, cma);
    return cma;
}

cma_typ OneSeqToCMSA(e_type seq, const char *name, a_type A)
{
    // Three entries, of which only E[1] is used. The array and the copy pass to the true set built
    // by SimSeqToCMSA.
    e_type *E = NewZ<e_type>(3);
    E[1] = CopySeq(seq);
    cma_typ cma = SimSeqToCMSA(E, 1, A);
    ReNameCMSA(name, cma);
    return cma;
}

cma_typ ShuffleSeqCMSA(double fraction, cma_typ cma)
{
    assert((((((cma))->sites))->ntyp) == 1);
    const Int4 N = NumSeqsCMSA(cma), L = LengthCMSA(1, cma);
    const a_type A = AlphabetCMSA(cma);
    const ss_type data = TrueDataCMSA(cma);
    e_type *EList = NewZ<e_type>((size_t)N + 2);
    // 1-based; codes[0] stays 0.
    std::vector<unsigned char> codes((size_t)L + 2, 0);
    // One heap serves every sequence; it is drained after each.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(L, 4), Nildheap);
    for (Int4 n = 1; n <= N; n++) {
        for (Int4 c = 1; c <= L; c++) codes[c] = (unsigned char)ResidueCMSA(1, n, c, cma);
        if (fraction > 0.0) {
            // One random sequence of length L per source sequence, drawn from the true set's
            // residue frequencies.
            e_type R = RandomSeq(L, n, data->freq, A);
            if (fraction >= 1.0) {
                // With fraction >= 1 every position is replaced, deletions included.
                for (Int4 c = 1; c <= L; c++) codes[c] = R->S[c];
            } else {
                for (Int4 c = 1; c <= L; c++)
                    if (codes[c] != 0) insrtHeap(c, (keytyp)Random(), H.get());
                Int4 replaced = 0, c;
                // Example: L = 10 and fraction 0.25 stop after 3 replacements (0.3 ≥ 0.25). If
                // only 2 positions hold residues, delminHeap returns 0 after them and the loop
                // stops at 2.
                while ((double)replaced / (double)L < fraction && (c = delminHeap(H.get())) != 0) {
                    codes[c] = R->S[c];
                    replaced++;
                }
                // Empties the heap so the next sequence starts with none of this one's positions.
                while (delminHeap(H.get()) != 0) { }
            }
            NilSeq(R);
        }
        // Takes the description of true sequence n.
        EList[n] = MkSeqFromCodes(codes.data(), L, data->seqs[n]->info, n);
    }
    return SimSeqToCMSA(EList, N, A);
}

void ShuffleColumnsCMA(cma_typ cma)
{
    assert((((((cma))->sites))->ntyp) == 1);
    const Int4 N = NumSeqsCMSA(cma), L = LengthCMSA(1, cma);
    // A reference to the gapped set, so TrueSeq gives the real sequences that are then written.
    gss_typ &gss = SitesCMSA(cma)->gss;
    std::vector<unsigned char> res((size_t)N + 2, 0);
    std::unique_ptr<dheap_type, void (*)(dh_type)> heap(mkdheap(N, 4), Nildheap);
    dh_type dH = heap.get();
    for (Int4 c = 1; c <= L; c++) {
        Int4 m = 0;
        for (Int4 n = 1; n <= N; n++) {
            // All residues of column c are read before any is written in this column.
            res[n] = (unsigned char)ResidueCMSA(1, n, c, cma);
            insrtHeap(n, (keytyp)Random(), dH);
            m++;
        }
        // Each sequence is queued once per column, so the heap holds exactly N entries.
        assert(((dH)->n) == m);
        for (Int4 k = 1; k <= m; k++) {
            // The k-th sequence released in random key order receives the k-th residue read, so
            // the column is randomly permuted.
            const Int4 s = delminHeap(dH);
            e_type E = gss.TrueSeq(s);
            // FakeToRealCMA counts the offset; the residue array does not.
            const Int4 r = FakeToRealCMA(s, c, cma) - (Int4)E->offset;
            assert(r >= 1 && r <= E->n);
            // Only the real sequence's residue array is written.
            E->S[r] = res[k];
        }
    }
}

void PutRandomCMA(FILE *fp, double *freq, Int4 L, Int4 N, a_type A)
{
    const Int4 n = A->n;
    double total = 0.0;
    // Only codes 1..n are summed; freq[0] is never read.
    for (Int4 r = 1; r <= n; r++) total += freq[r];
    // The negated test also stops on a NaN sum.
    if (!(total > 0.0)) print_error("PutRandomCMA( ) input error: residue frequencies sum to 0");
    // Cumulative shares of the codes of non-zero frequency; a draw takes the
    // first that reaches it, the last when rounding leaves the sum below 1.
    std::vector<double> cum;
    std::vector<char> letter;
    double running = 0.0;
    for (Int4 r = 1; r <= n; r++) {
        if (freq[r] == 0.0) continue;
        // Running share of the total, so the last entry is 1 up to rounding.
        running += freq[r] / total;
        cum.push_back(running);
        // Kept parallel to cum; a positive total guarantees at least one entry, so letter.size() -
        // 1 below is valid.
        letter.push_back(A->code_to_letter[r]);
    }
    // Header, then a column line of one '*' per column, which marks every column active.
    fprintf(fp, "[0_(1)=Random(%d){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(%d)", N, L);
    for (Int4 k = 1; k <= L; k++) fputc('*', fp);
    fputs("\n\n", fp);
    for (Int4 i = 1; i <= N; i++) {
        fprintf(fp, "$%d=%d(%d):\n>Random%d {<simulated(S)>} \n{()", i, L, L, i);
        for (Int4 k = 1; k <= L; k++) {
            const double u = (double)Random() / 2147483647.0;
            // Example: frequency 1 for A and 3 for C give cum {0.25, 1.0}, so u = 0.1 takes A and
            // u = 0.6 takes C. A u above the last share gives c = size, which is clamped to the
            // last letter.
            const size_t c = (size_t)(std::lower_bound(cum.begin(), cum.end(), u) - cum.begin());
            fputc(letter[std::min(c, letter.size() - 1)], fp);
        }
        fputs("()}*\n\n", fp);
    }
    fputs("_0].\n\n", fp);
}

cma_typ AddRandomSeqsCMSA(cma_typ cma, Int4 n, cma_typ *rnd)
{
    const a_type A = AlphabetCMSA(cma);
    std::vector<double> freq((size_t)A->n + 2, 0.0);
    // Frequencies are looked up by letter for codes 0..n; PutRandomCMA ignores entry 0.
    for (Int4 r = 0; r <= A->n; r++) freq[(size_t)r] = ProteinBackgroundFreq(A->code_to_letter[r]);
    cma_typ random;
    {
        TmpFile tmp("AddRandomSeqsCMSA");
        PutRandomCMA(tmp.fp, freq.data(), LengthCMSA(1, cma), n, A);
        tmp.Rewind();
        random = ReadOneCMSA(tmp.fp, A);
    }
    cma_typ merged;
    {
        TmpFile tmp("AddRandomSeqsCMSA");
        // PutMergedCMSA takes its alignments from index 1 on.
        cma_typ both[3] = {nullptr, cma, random};
        PutMergedCMSA(tmp.fp, 2, both);
        tmp.Rewind();
        merged = ReadOneCMSA(tmp.fp, A);
    }
    *rnd = random;
    return merged;
}

cma_typ AddRandomSeqsCMSA(cma_typ cma, Int4 n)
{
    cma_typ random = nullptr;
    cma_typ merged = AddRandomSeqsCMSA(cma, n, &random);
    TotalNilCMSA(random);
    return merged;
}

//======================== overhangs ========================

namespace {

const size_t kMaxOverhangLine = 1000000;

// Reads the next line of fp without its line break into line; false at the
// end of input. A line over kMaxOverhangLine characters ends the run.
bool ReadOverhangLine(FILE *fp, std::vector<char> &buf, std::string &line)
{
    // fgets reads at most buf.size() - 1 characters.
    if (fgets(buf.data(), (int)buf.size(), fp) == nullptr) return false;
    size_t k = strlen(buf.data());
    if (k > 0 && buf[k - 1] == '\n') buf[--k] = 0;
    else if (k == buf.size() - 1) {
        const int c = getc(fp);
        if (c != EOF && c != '\n') print_error("RemoveOverhangsCMSA(): sequence too long!!!");
    }
    // Drops a carriage return so that CRLF lines compare the same.
    if (k > 0 && buf[k - 1] == '\r') buf[--k] = 0;
    line.assign(buf.data(), k);
    return true;
}

inline bool IsGapChar(char c) { return c == '-' || c == '.'; }

}  // namespace

cma_typ RemoveOverhangsCMSA(cma_typ cma, BooLean x_ends)
{
    const a_type A = AlphabetCMSA(cma);
    TmpFile in("RemoveOverhangsCMSA"), out("RemoveOverhangsCMSA");
    // Each non-defline line read below is taken as one record's whole sequence.
    PutGappedFastaCMSA(in.fp, cma, 0);
    in.Rewind();

    std::vector<char> buf(kMaxOverhangLine + 2);
    std::string line, cols, text;   // cols: 'm' column, 'd' none, per line position
    size_t first_m = 0, last_m = 0;
    Int4 ncols = 0, I = 0;
    // Holds the current record from its defline until its line is written; NilSeq frees it.
    std::unique_ptr<sequence_type, void (*)(e_type)> E(nullptr, NilSeq);
    while (ReadOverhangLine(in.fp, buf, line)) {
        if (line.empty()) continue;
        if (line[0] == '>') {
            if (E != nullptr) print_error("Input error 3");   // defline without sequence
            // The header goes out once, before the first record.
            if (I == 0) PutMinimalHeaderCMA(out.fp, NameCMSA(cma), NumSeqsCMSA(cma));
            E.reset(StringToSeq(line.c_str() + 1, 0, nullptr));
            continue;
        }
        // A sequence line needs a pending defline: before any record this is error 1, later (two
        // sequence lines in a row) error 3.
        if (E == nullptr) print_error(I == 0 ? "Input error 1" : "Input error 3");
        // Applied before the column map, so with x_ends the end gaps of the first sequence become
        // columns too.
        if (x_ends) {
            if (IsGapChar(line.front())) line.front() = 'X';
            if (IsGapChar(line.back())) line.back() = 'X';
        }
        if (I == 0) {   // the first sequence defines the columns
            cols.assign(line.size(), 'd');
            bool any = false;
            for (size_t p = 0; p < line.size(); p++) {
                const char c = line[p];
                if (isalpha((unsigned char)c)) {
                    cols[p] = 'm';
                    if (!any) first_m = p;
                    last_m = p;
                    any = true;
                    ncols++;
                } else if (!IsGapChar(c)) {
                    char msg[64];
                    snprintf(msg, sizeof msg, "Input error 2 ('%c')", c);
                    print_error(msg);
                }
            }
            if (!any) print_error("Input error 3");
            // The column line: (ncols), then one '*' per column.
            fprintf(out.fp, "(%d)", ncols);
            for (Int4 k = 0; k < ncols; k++) fputc('*', out.fp);
            fputs("\n\n", out.fp);
        } else if (line.size() != cols.size()) {
            print_error("Input error 3");
        }
        // Letters before the span are counted into the offset; letters after last_m are dropped.
        Int4 before = 0, written = 0;
        for (size_t p = 0; p < first_m; p++)
            if (isalpha((unsigned char)line[p])) before++;
        text.clear();
        // Example: a first line "-AB.C-" gives cols "dmmdmd", span 1..4 and 3 columns. A line
        // "GA-TCK" then gives before 1, text "A-tC" and written 3; the K is dropped.
        for (size_t p = first_m; p <= last_m; p++) {
            const char c = line[p];
            if (isalpha((unsigned char)c)) {
                text += (char)(cols[p] == 'm' ? toupper((unsigned char)c) : tolower((unsigned char)c));
                written++;
            } else if (cols[p] == 'm') {
                text += '-';
            }
        }
        AdjustOffsetSeq(before, E.get());
        fprintf(out.fp, "$%d=%d(%d):\n>", ++I, written, ncols);
        PutSeqInfoTagged(out.fp, E.get());
        fprintf(out.fp, "{()%s()}*\n\n", text.c_str());
        // Clears the record, so a further sequence line without a defline stops with error 3.
        E.reset();
    }
    // A defline left at the end had no sequence line.
    if (E != nullptr) print_error("Input error 3");
    fputs("\n_0].\n\n", out.fp);
    out.Rewind();
    return ReadOneCMSA(out.fp, A);
}

//======================== indel penalty ========================

double HMM_PenaltyCMA(FILE *fp, cma_typ cma)
{
    gss_typ *gss = &SitesCMSA(cma)->gss;
    assert(gss->Gapped());
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
    Int4 *len = SitesCMSA(cma)->len_elem;
    UInt4 Nmm = 0, Nmi = 0, Nmd = 0, Nii = 0, Nim = 0, Ndd = 0, Ndm = 0, Ndi = 0, Nid = 0;
    UInt4 Nsd = 0, Nsm = 0;
    std::vector<Int4> pos;
    for (Int4 sq = 1; sq <= N; sq++) {
        Int4 nsites = 0;
        for (Int4 t = 1; t <= ntyp; t++) nsites += SitesCMSA(cma)->nsites[t][sq];
        pos.assign((size_t)nsites + 2, 0);
        // PosSites fills pos with the sequence's site positions; its count must equal the number
        // of blocks.
        assert(PosSites(sq,pos.data(),((cma)->sites)) == (((((cma))->sites))->ntyp));
        gsq_typ *g = gss->GetGSQ(sq);
        if (g != nullptr) {
            // Adds this sequence's transition counts to the totals, which are passed by reference.
            g->FindIndels(ntyp, pos.data(), len, Nmm, Nmi, Nmd, Nii, Nim, Ndd, Ndm, Ndi, Nid, Nsd, Nsm);
        } else {   // an ungapped sequence: a match path through every block
            // A block of len residues has len - 1 match-to-match steps, e.g. 3 for a block of 4.
            for (Int4 t = 1; t <= ntyp; t++) Nmm += (UInt4)(len[t] - 1);
        }
    }
    // lgamma_r returns ln|Γ(x)| and reports the sign through its argument instead of the shared
    // signgam; every argument here is positive.
    auto lnG = [](double x) {
        int sign;
        return lgamma_r(x, &sign);
    };
    // Summed in double so large unsigned counts cannot wrap.
    const double Nm = (double)Nmm + (double)Nmi + (double)Nmd;
    // Dirichlet-multinomial marginal: the sum of ln Γ(n_k + α_k), minus ln Γ(n + Σα), plus ln
    // Γ(Σα), minus the sum of ln Γ(α_k). Here α = 10, 10, 9980 sums to 10000. With all counts 0,
    // every term cancels and the value is 0.
    const double match = lnG(Nmi + 10.0) + lnG(Nmd + 10.0) + lnG(Nmm + 9980.0) + lnG(10000.0) -
                         lnG(Nm + 10000.0) - 2.0 * lnG(10.0) - lnG(9980.0);
    const double insert = lnG(Nii + 20.0) + lnG(Nim + 80.0) + lnG(100.0) -
                          lnG((double)Nii + (double)Nim + 100.0) - lnG(20.0) - lnG(80.0);
    const double del = lnG(Ndd + 50.0) + lnG(Ndm + 50.0) + lnG(100.0) -
                       lnG((double)Ndd + (double)Ndm + 100.0) - 2.0 * lnG(50.0);
    const double penalty = match + insert + del;
    if (fp == nullptr) return penalty;

    // No random number is drawn here: a report must not shift the random
    // sequence of a seeded run, and the value was never used.
    printf("Nmm = %d; Nmi = %d; Nmd = %d; Nm=%d; Nii = %d; Nim = %d\n", (Int4)Nmm, (Int4)Nmi,
           (Int4)Nmd, (Int4)Nm, (Int4)Nii, (Int4)Nim);
    printf("Ndd = %d; Ndm = %d; Ndi = %d; Nid = %d\n", (Int4)Ndd, (Int4)Ndm, (Int4)Ndi, (Int4)Nid);
    fprintf(stderr, "penalty=%g; Nmm = %d\n", penalty, (Int4)Nmm);
    // Printed with its sign flipped.
    fprintf(stderr, "current indel_penalty = %g\n", -DataCMSA(cma)->indel_penalty);
    return penalty;
}

//======================== residue table ========================

void PutTableOfCMSA(FILE *fp, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    assert(N <= 100);
    sma_typ sma;
    {
        TmpFile tmp("PutTableOfCMSA");
        PutAsSMACMSA(tmp.fp, cma);
        tmp.Rewind();
        // A text that does not parse yields null, checked below.
        sma = ReadSMA(tmp.fp);
    }
    if (sma == nullptr) print_error("PutTableOfCMSA( ) input error: alignment text unreadable");
    const Int4 nsq = sma->N;
    std::vector<Int4> pos((size_t)nsq + 1), tlen((size_t)nsq + 1);
    for (Int4 t = 1; t <= sma->ntyps; t++) {
        for (Int4 s = 1; s <= nsq; s++) {
            // "%-5.5s" pads to five characters and cuts longer names to five.
            if (t == 1) fprintf(fp, "%-5.5s ", sma->name[s]);
            else fprintf(fp, "mtf%d ", t);
        }
        fputc('\n', fp);
        char **text = sma->text[t];
        for (Int4 s = 1; s <= nsq; s++) {
            // Running residue numbers start at each sequence's start position in the block.
            pos[(size_t)s] = sma->start[t][s];
            tlen[(size_t)s] = (Int4)strlen(text[s]);
        }
        // The residue text of s at position k; "." past its end.
        auto at = [&](Int4 s, Int4 k) { return k < tlen[(size_t)s] ? text[s][k] : '.'; };
        const char *raw = sma->raw_cols[t];
        // One raw_cols character per position; '_' marks an insert position.
        for (Int4 k = 0; raw[k] != 0; k++) {
            const bool insert = raw[k] == '_';
            // Sparse insert positions are hidden only in a one-block alignment.
            if (insert && sma->ntyps == 1) {
                Int4 held = 0;
                for (Int4 s = 1; s <= nsq; s++) held += isalpha((unsigned char)at(s, k)) ? 1 : 0;
                // Example: with 5 sequences and an insert position held by 2, no row is printed,
                // but those 2 counters still advance.
                if (held <= 2) {
                    for (Int4 s = 1; s <= nsq; s++)
                        if (isalpha((unsigned char)at(s, k))) pos[(size_t)s]++;
                    continue;
                }
            }
            for (Int4 s = 1; s <= nsq; s++) {
                const char c = at(s, k);
                // Example: 'L' at running number 5 prints "L5    " and the counter moves on to 6.
                if (isalpha((unsigned char)c)) fprintf(fp, "%c%-4d ", c, pos[(size_t)s]++);
                else fprintf(fp, "%c     ", insert ? c : '-');
            }
            fputc('\n', fp);
        }
        fputc('\n', fp);
    }
    // Frees the parsed block-alignment text.
    NilSMA(sma);
}
