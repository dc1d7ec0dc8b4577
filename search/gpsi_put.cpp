// gpsi_put.cpp - reports of the last pass of the iterated profile search:
// hit list, e-value histogram, per-position histograms, missed and found
// sequences, alignments, profile printout and copies of profile rows.
//
// Sections:
//   hit list and histograms  PutHitList, PutEvalueHist, Test
//   sequences                PutMissedSeq, FoundSeqs
//   alignments               PutAlignments (both forms), PutPosSearch, DelimitHits, PutRasMol
//   profile copies           ProfileFreqs, MatchWeights, WeightedMatchWeights,
//                            SeqCountFractions, RtnSeqCountFractions
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "libzel/histogram.h"
#include "libzel/seq_put.h"
#include "search/gpsi_typ.h"

namespace {

// Calls of PutHitList in this process; the first one also writes the score
// block's statistics.
std::atomic<Int4> hitlist_calls{0};

// -log10 E given to an e-value of 0: one above the largest finite value
// (323, from the smallest positive double).
constexpr Int4 kTopLog10E = 324;

// Marks in a new array [0..N+2] every subject identifier 1..N of list;
// identifiers outside that range (appended results) are skipped.
char *MarkSubjects(sap_typ list, Int4 N)
{
    char *mark = NewZ<char>((size_t)N + 3);
    for (sap_typ sap = list; sap != nullptr; sap = sap->next) {
        const Int4 id = sap->segs->subject_id;
        if (id >= 1 && id <= N) mark[id] = 1;
    }
    return mark;
}

// Per query position p a new row [0..n] from row(p, c), at entry p + 1 of a
// new array of len + 3 rows; a row for which keep(p) is false stays null.
template <class Value, class Keep> double **CopyRows(Int4 len, Int4 n, Value value, Keep keep)
{
    double **rows = NewZ<double *>((size_t)len + 3);
    for (Int4 p = 0; p < len; p++) {
        if (!keep(p)) continue;
        double *row = NewZ<double>((size_t)n + 1);
        for (Int4 c = 0; c <= n; c++) row[c] = value(p, c);
        rows[p + 1] = row;
    }
    return rows;
}

}  // namespace

//======================== hit list and histograms ========================

void gpsi_type::PutHitList(FILE *fp, Int4 width)
{
    const Int4 call = ++hitlist_calls;
    if (search == nullptr || search->hitlist == nullptr) return;
    assert(width >= 0);
    fprintf(fp, "\nQuery: ");
    PutSeqID(fp, query);
    fprintf(fp, "\n");
    fprintf(fp, "%*s  Score    E\n", (int)width, "   ");
    fprintf(fp, "%-*s  (bits) Value\n\n", (int)width, "Sequences producing significant alignments:");
    std::vector<char> info((size_t)width + 1);
    for (Int4 k = 0; k < search->hitlist_count; k++) {
        brh_typ result = search->hitlist[k];
        if (result == nullptr) continue;
        const Int4 full = SeqInfoWithTags(info.data(), width, result->subject);
        fputs(info.data(), fp);
        for (Int4 j = std::min(full, width); j < width; j++) fputc('.', fp);
        fprintf(fp, "  %5.0f %1.0lg\n", ScoreToBitsSBP(result->high_score, search->sbp),
                result->best_evalue);
    }
    if (call == 1) PutScoreBlkSBP(stderr, search->sbp);
}

void gpsi_type::PutEvalueHist(FILE *fp, Int4 width)
{
    if (search == nullptr || search->hitlist == nullptr) return;
    std::vector<Int4> v;
    for (Int4 k = 0; k < search->hitlist_count; k++) {
        if (search->hitlist[k] == nullptr) continue;
        const double x = -log10(search->hitlist[k]->best_evalue);
        v.push_back(x <= kTopLog10E ? (Int4)x : kTopLog10E);  // e-value 0: the top
    }
    if (v.empty()) return;  // no range to draw
    const Int4 lo = *std::min_element(v.begin(), v.end());
    Int4 hi = *std::max_element(v.begin(), v.end());
    if (hi == lo) hi = lo + 1;
    h_type H = MakeHist("-log10(E-value)", lo, hi, 1.0);
    for (Int4 x : v)
        for (Int4 y = x; y >= lo; y--) IncdHist((double)y, H);
    PutHist(fp, width, H);
    NilHist(H);
}

void gpsi_type::Test(char mode)
{
    if (mode != 'A' && mode != 'M') print_error("gpsi_type::Test( ) input error");
    if (alignments == nullptr) return;
    const Int4 len = query->n;
    h_type Hins = nullptr, Hdel = nullptr;
    if (mode == 'A') {
        Hins = MakeHist("Inserts by position", 0, len, 2);
        Hdel = MakeHist("Deletions by position", 0, len, 2);
    }
    h_type Hmat = MakeHist("Matches by position", 0, len, 2);
    // Query positions 1..len; an insertion after the last one lands on len + 1.
    std::vector<Int4> inserts((size_t)len + 2), deletions((size_t)len + 2), matches((size_t)len + 2);
    for (sap_typ sap = alignments; sap != nullptr; sap = sap->next) {
        const dense_seg *d = sap->segs;
        my_ncbi_detail::CheckSegs(d, len, -1, "gpsi_type::Test");
        Int4 t = d->starts[0] + 1;
        for (Int4 i = 0; i < d->numseg; i++) {
            const Int4 n = d->lens[i];
            const char kind = my_ncbi_detail::SegKind(d, i);
            if (kind == 'I') {
                inserts[(size_t)std::max(t, 0)] += n;
                continue;
            }
            std::vector<Int4> &count = kind == 'D' ? deletions : matches;
            for (Int4 j = 0; j < n; j++) count[(size_t)(t + j)]++;
            t += n;
        }
    }
    for (Int4 x = 0; x <= len + 1; x++) {
        if (Hins != nullptr && inserts[x] != 0) IncdMHist(x, inserts[x], Hins);
        if (Hdel != nullptr && deletions[x] != 0) IncdMHist(x, deletions[x], Hdel);
        if (matches[x] != 0) IncdMHist(x, matches[x], Hmat);
    }
    for (h_type H : {Hins, Hdel, Hmat}) {
        if (H == nullptr) continue;
        PutHist(stderr, 60, H);
        NilHist(H);
    }
}

//======================== sequences ========================

void gpsi_type::PutMissedSeq(FILE *fp)
{
    assert(((seqset)->nent) >= 1);
    const Int4 N = seqset->nent;
    char *found = MarkSubjects(alignments, N);
    for (Int4 i = 1; i <= N; i++)
        if (!found[i]) PutFastaSeq(fp, seqset->seqs[i], alphabet);
    FreeZ(found);
}

char *gpsi_type::FoundSeqs()
{
    if (alignments == nullptr) return nullptr;
    return MarkSubjects(alignments, seqset->nent);
}

//======================== alignments ========================

void gpsi_type::PutAlignments(FILE *fp, Int4 width, Int4 mode)
{
    PutAlignments(fp, width, mode, alignments);
}

void gpsi_type::PutAlignments(FILE *fp, Int4 width, Int4 mode, sap_typ list)
{
    if (list == nullptr) {
        fprintf(fp, "\n\n ***** No hits found ******\n\n");
        return;
    }
    if (mode == 4) PutMultiGSeqAlign(fp, list, width, alphabet);
    else if (mode == 1) PutGSeqAlignList(fp, list, width, alphabet);
}

void gpsi_type::PutPosSearch(FILE *fp)
{
    if (posItems != nullptr && posMatrix != nullptr)
        PutPosSearchItems(fp, posItems, compactSearch, alphabet);
    else fprintf(fp, "posMatrix does not exist!\n");
}

Int4 gpsi_type::DelimitHits(Int4 **sstart, Int4 **qstart, Int4 **send, Int4 **qend)
{
    return DelimitGSeqAlignList(alignments, sstart, qstart, send, qend);
}

void gpsi_type::PutRasMol(FILE *fp, sap_typ list)
{
    static const char *colors[12] = {"magenta", "magenta", "red",  "red",  "yellow", "yellow",
                                     "green",   "green",   "cyan", "cyan", "blue",   "blue"};
    PutRasMolGSAP(fp, list, 12, colors);
}

//======================== profile copies ========================

double **gpsi_type::ProfileFreqs()
{
    if (posItems == nullptr || posItems->posTargetFreqs == nullptr) return nullptr;
    double **freqs = posItems->posTargetFreqs;
    const Int4 n = alphabet->n;
    std::vector<double> sum((size_t)query->n);
    for (Int4 p = 0; p < query->n; p++)
        for (Int4 c = 0; c <= n; c++) sum[p] += freqs[p][c];
    return CopyRows(
        query->n, n, [&](Int4 p, Int4 c) { return freqs[p][c] / sum[p]; },
        [&](Int4 p) { return sum[p] != 0.0; });
}

double **gpsi_type::MatchWeights()
{
    if (posItems == nullptr || posItems->posMatchWeights == nullptr) return nullptr;
    double **w = posItems->posMatchWeights;
    return CopyRows(
        query->n, alphabet->n, [w](Int4 p, Int4 c) { return w[p][c]; }, [](Int4) { return true; });
}

double **gpsi_type::WeightedMatchWeights()
{
    if (posItems == nullptr || posItems->posMatchWeights == nullptr ||
        posItems->posColWeight == nullptr)
        return nullptr;
    double **w = posItems->posMatchWeights;
    const double *col = posItems->posColWeight;
    return CopyRows(
        query->n, alphabet->n, [w, col](Int4 p, Int4 c) { return w[p][c] * col[p]; },
        [](Int4) { return true; });
}

// A checkpoint's profile has no per-pass counts; those positions answer 0.
char gpsi_type::SeqCountFractions(double *out)
{
    if (posItems == nullptr || posMatrix == nullptr || posItems->posSeqCount == nullptr ||
        posItems->posUseRows == nullptr)
        return 0;
    Int4 k = 1;
    for (Int4 r = 1; r <= posItems->posNumHits; r++)
        if (posItems->posUseRows[r]) k++;
    for (Int4 p = 0; p < query->n; p++) out[p + 1] = (double)posItems->posSeqCount[p] / k;
    return 1;
}

double *gpsi_type::RtnSeqCountFractions()
{
    double *out = NewZ<double>((size_t)query->n + 2);
    if (SeqCountFractions(out)) return out;
    FreeZ(out);
    return nullptr;
}
