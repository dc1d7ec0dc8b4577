// cmsa_select.cpp - selections of the sequences of an alignment and column
// statistics.
// Sections: repeats; selections written as .cma text; sequence sets as
// FASTA; order by similarity; column statistics.
#include "formats/cmsa_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_put.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/dheap.h"
#include "libzel/dsets.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"

namespace {

using HeapPtr = std::unique_ptr<dheap_type, void (*)(dh_type)>;

// Longest identifier compared when grouping repeats into proteins.
constexpr Int4 kMaxRepeatID = 200;

// The set's members among 1..N in increasing order.
std::vector<Int4> Members(set_typ set, Int4 N)
{
    std::vector<Int4> m;
    for (Int4 s = 1; s <= N; s++)
        if (MemberSet(s, set)) m.push_back(s);
    return m;
}

// Skip array 1..N (N + 2 entries) leaving out the non-members of set.
std::vector<char> SkipNonMembers(set_typ set, Int4 N)
{
    // Every entry starts as 1 (left out); entry 0 is then cleared, entry N + 1 stays 1, and only
    // the set's members among 1..N are cleared.
    std::vector<char> skip((size_t)N + 2, 1);
    skip[0] = 0;
    for (Int4 s = 1; s <= N; s++)
        if (MemberSet(s, set)) skip[s] = 0;
    return skip;
}

}  // namespace

//======================== repeats ========================

std::vector<Int4> RepeatProteinsCMSA(cma_typ cma)
{
    const ss_type data = TrueDataCMSA(cma);
    const Int4 N = data->nent;
    std::vector<Int4> protein((size_t)N + 1, 0);
    char id[kMaxRepeatID + 1], prev[kMaxRepeatID + 1];
    Int4 p = 0;
    for (Int4 s = 1; s <= N; s++) {
        // StrSeqID writes the identifier cut to kMaxRepeatID characters, so identifiers that
        // differ only beyond that length fall into one protein.
        StrSeqID(id, kMaxRepeatID, data->seqs[s]);
        // A new protein number starts whenever the identifier differs from the one just before, so
        // only runs of equal identifiers group: identifiers A, A, B, A give proteins 1, 1, 2, 3.
        if (s == 1 || strcmp(id, prev) != 0) p++;
        protein[(size_t)s] = p;
        memcpy(prev, id, sizeof id);
    }
    return protein;
}

void TrueSiteSpanCMSA(Int4 s, Int4 *start, Int4 *end, const char *who, cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    // The lowest start among the sequence's block-1 sites is used; a result below 1 means the
    // sequence holds none, and print_error ends the run.
    const Int4 site = MinStartSites(1, s, S);
    if (site < 1) {
        char msg[160];
        snprintf(msg, sizeof msg, "%s( ) input error: sequence %d holds no site", who, s);
        print_error(msg);
    }
    *start = S->gss.TrueSite(s, site);
    *end = S->gss.TrueSite(s, site + LengthCMSA(1, cma) - 1);
}

//======================== selections written as .cma text ========================

void PutBestCMSA(FILE *fp, Int4 Num, char keep_first, cma_typ cma)
{
    // With keep_first set, sequence 1 never enters the heap, so the heap keeps one fewer: Num = 5
    // keeps the 4 best of sequences 2..N plus sequence 1.
    const Int4 keep = keep_first != 0 ? Num - 1 : Num;
    assert(keep >= 1);
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma);
    HeapPtr H(mkdheap(N, 4), Nildheap);
    for (Int4 s = keep_first != 0 ? 2 : 1; s <= N; s++) {
        double score = 0.0;
        for (Int4 t = 1; t <= B; t++) score += GetProbCMSA(t, s, cma);
        // A non-finite sum (an infinity or NaN) becomes a very low finite key, so the heap can
        // order it and such sequences are the first dropped.
        if (!std::isfinite(score)) score = -99999999999999.9;
        insrtHeap(s, score, H.get());
    }
    // delminHeap pops the lowest sum first, so popping until keep remain marks every lower scorer
    // skipped and leaves the highest sums; sequence 1 under keep_first was never inserted and
    // stays written.
    std::vector<char> skip((size_t)N + 2, 0);
    while (NumItemsHeap(H.get()) > keep) skip[(size_t)delminHeap(H.get())] = 1;
    PutSelectCMSA(fp, skip.data(), cma);
}

void PutGoodRptsCMSA(FILE *fp, Int4 min_rpts, Int4 max_gap, cma_typ cma)
{
    if (nBlksCMSA(cma) != 1) print_error("PutGoodRptsCMSA( ) input error");
    const Int4 N = NumSeqsCMSA(cma);
    const std::vector<Int4> protein = RepeatProteinsCMSA(cma);
    std::vector<char> close((size_t)N + 2, 0);
    Int4 prev_end = 0;
    for (Int4 s = 1; s <= N; s++) {
        Int4 start, end;
        TrueSiteSpanCMSA(s, &start, &end, "PutGoodRptsCMSA", cma);
        // prev_end is updated for every sequence but read only when s continues its predecessor's
        // protein. Example: the previous site ends at true position 120, this one starts at 130,
        // and max_gap 10 gives a gap of 10, so the repeat is close.
        if (s > 1 && protein[(size_t)s] == protein[(size_t)s - 1]) close[(size_t)s] = start - prev_end <= max_gap;
        prev_end = end;
    }
    // A repeat counts when it is close to its predecessor or its successor is close to it.
    std::vector<Int4> count((size_t)protein[(size_t)N] + 2, 0);
    // A protein's first repeat is never close itself, but it counts when its successor is close.
    // Example: repeats 1, 2, 3 with only repeat 2 close give a count of 2.
    for (Int4 s = 1; s <= N; s++)
        if (close[(size_t)s] || (s < N && protein[(size_t)s + 1] == protein[(size_t)s] && close[(size_t)s + 1]))
            count[(size_t)protein[(size_t)s]]++;
    std::vector<char> skip((size_t)N + 2, 0);
    // All repeats of one protein share the same count, so a protein is written whole or left out
    // whole.
    for (Int4 s = 1; s <= N; s++) skip[(size_t)s] = count[(size_t)protein[(size_t)s]] < min_rpts;
    PutSelectCMSA(fp, skip.data(), cma);
}

void PutGoodSeqsCMSA(FILE *fp, cma_typ cma, double cutoff)
{
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma);
    std::vector<char> skip((size_t)N + 2, 0);
    for (Int4 s = 1; s <= N; s++)
        for (Int4 t = 1; t <= B; t++)
            if (GetGappedProbCMSA(t, s, cma) < cutoff) {
                PutSeqSetE(stdout, s, TrueDataCMSA(cma));
                skip[(size_t)s] = 1;
                // Stopping at the first failing block writes each rejected sequence to the
                // standard output only once.
                break;
            }
    PutSelectCMSA(fp, skip.data(), cma);
}

void WriteGoodSeqsCMSA(const char *name, cma_typ cma, double cutoff)
{
    FILE *fp = OpenFileSuffix(name, ".cma", "w");
    PutGoodSeqsCMSA(fp, cma, cutoff);
    fclose(fp);
}

char *RtnRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *nkept, cma_typ cma)
{
    Int4 first = 1;
    if (percent_ident < 0) {   // sequence 1 stays a cluster of its own
        percent_ident = -percent_ident;
        first = 2;
    }
    assert(percent_ident >= 1 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma), L = TotalLenCMSA(cma);
    // Each sequence's codes of all block columns in one contiguous row.
    std::vector<unsigned char> rows((size_t)N * (size_t)L + 1, 0);
    for (Int4 s = 1; s <= N; s++) {
        unsigned char *row = rows.data() + (size_t)(s - 1) * (size_t)L;
        for (Int4 t = 1; t <= B; t++) {
            const Int4 len = LengthCMSA(t, cma);
            const unsigned char *p = SiteSeqPtrCMSA(t, s, cma);
            // The site's codes are read from p + 1 because its columns are numbered from 1.
            if (p != nullptr) memcpy(row, p + 1, (size_t)len);
            row += len;
        }
    }
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    // With first = 2 the inner loop starts at 3, so sequence 1 is never compared and stays a
    // cluster of its own. The last sequence needs no outer turn, having been compared with every
    // earlier one.
    for (Int4 m = first; m < N; m++) {
        if (fp != nullptr && m % 1000 == 0) fprintf(stderr, "\r%.1f", 100.0 * (double)m / (double)N);
        const unsigned char *x = rows.data() + (size_t)(m - 1) * (size_t)L;
        // rm tracks the current root of m's cluster; LinkDSets may return a different root, so it
        // is reassigned after each link.
        Int4 rm = FindDSets(m, D.get());
        for (Int4 i = m + 1; i <= N; i++) {
            const Int4 ri = FindDSets(i, D.get());
            // Pairs already in one cluster are skipped, since single linkage needs just one
            // qualifying pair to join two clusters.
            if (ri == rm) continue;
            const unsigned char *y = rows.data() + (size_t)(i - 1) * (size_t)L;
            Int4 same = 0;
            for (Int4 k = 0; k < L; k++) same += x[k] == y[k];
            // The percentage is rounded down before the test. Example: L = 7 and same = 6 give 600
            // / 7 = 85, which passes 85 but fails 86; the 64-bit product keeps 100 * same from
            // overflowing.
            if ((100 * (long long)same) / L >= percent_ident) rm = LinkDSets(rm, ri, D.get());
        }
    }
    // Each cluster keeps its member of highest total score: the root first,
    // then any member in sequence order that scores strictly higher.
    std::vector<Int4> root((size_t)N + 1), best((size_t)N + 1, 0);
    std::vector<double> score((size_t)N + 1), top((size_t)N + 1);
    for (Int4 s = 1; s <= N; s++) {
        root[(size_t)s] = FindDSets(s, D.get());
        score[(size_t)s] = GetTotalProbCMSA(s, cma);
    }
    // Seeding each cluster with its root's score means that in the next loop an equal score never
    // displaces the root.
    for (Int4 r = 1; r <= N; r++)
        if (root[(size_t)r] == r) {
            best[(size_t)r] = r;
            top[(size_t)r] = score[(size_t)r];
        }
    for (Int4 s = 1; s <= N; s++) {
        const size_t r = (size_t)root[(size_t)s];
        if (score[(size_t)s] > top[r]) {
            best[r] = s;
            top[r] = score[(size_t)s];
        }
    }
    char *skip = NewZ<char>((size_t)N + 2);
    Int4 kept = 0;
    // Everything starts skipped, then each cluster's best member is cleared, so kept equals the
    // number of clusters.
    for (Int4 s = 1; s <= N; s++) skip[s] = 1;
    for (Int4 r = 1; r <= N; r++)
        if (root[(size_t)r] == r) {
            skip[best[(size_t)r]] = 0;
            kept++;
        }
    *nkept = kept;
    return skip;
}

void PutRepSetCMSA(FILE *fpprogress, FILE *fpout, Int4 percent_ident, Int4 *nkept, cma_typ cma)
{
    // The skip array from RtnRepSetCMSA is released with FreeZ when this call returns, after the
    // alignment has been written.
    std::unique_ptr<char, void (*)(void *)> skip(RtnRepSetCMSA(fpprogress, percent_ident, nkept, cma), FreeZ);
    PutSelectCMSA(fpout, skip.get(), cma);
}

void PutRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *nkept, cma_typ cma)
{
    PutRepSetCMSA(nullptr, fp, percent_ident, nkept, cma);
}

void PutSplitCMSA(FILE *fpin, FILE *fpout, const char *name_in, const char *name_out, set_typ set,
                  cma_typ cma)
{
    // The name is copied before any renaming so it can be restored afterwards; a null name comes
    // back as the empty string.
    const std::string name = NameCMSA(cma) != nullptr ? NameCMSA(cma) : "";
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<char> skip_in = SkipNonMembers(set, N), skip_out((size_t)N + 2, 0);
    // skip_out is the complement of skip_in over 1..N only; its entries 0 and N + 1 stay 0.
    for (Int4 s = 1; s <= N; s++) skip_out[(size_t)s] = skip_in[(size_t)s] != 0 ? 0 : 1;
    if (fpin != nullptr) {
        if (name_in != nullptr) ReNameCMSA(name_in, cma);
        PutSelectCMSA(fpin, skip_in.data(), cma);
    }
    if (fpout != nullptr) {
        if (name_out != nullptr) ReNameCMSA(name_out, cma);
        PutSelectCMSA(fpout, skip_out.data(), cma);
    }
    // The original name is restored only when a renaming took place.
    if (name_in != nullptr || name_out != nullptr) ReNameCMSA(name.c_str(), cma);
}

void PutSplitCMSA(FILE *fpin, FILE *fpout, set_typ set, cma_typ cma)
{
    PutSplitCMSA(fpin, fpout, nullptr, nullptr, set, cma);
}

//======================== sequence sets as FASTA ========================

void PutSetFileCMSA(const char *name, Int4 number, set_typ leave_out, set_typ set, cma_typ cma)
{
    char suffix[32];
    // Negating through long long avoids overflow on the most negative Int4; number = -3 gives
    // suffix ".set3i".
    if (number < 0) snprintf(suffix, sizeof suffix, ".set%lldi", -(long long)number);
    else snprintf(suffix, sizeof suffix, ".set%d", number);
    const ss_type data = TrueDataCMSA(cma);
    FILE *fp = OpenFileSuffix(name, suffix, "w");
    for (Int4 s = 1; s <= data->nent; s++)
        if (MemberSet(s, set) && (leave_out == nullptr || !MemberSet(s, leave_out)))
            PutFastaSeq(fp, data->seqs[s], data->A);
    fputc('\n', fp);
    fclose(fp);
}

void PutSetSeqsCMSA(FILE *fp, set_typ set, cma_typ cma)
{
    // The alphabet is taken from the working data while the records written are the true
    // sequences.
    const a_type A = DataCMSA(cma)->A;
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 s = 1; s <= N; s++)
        if (MemberSet(s, set)) PutFastaSeq(fp, TrueDataCMSA(cma)->seqs[s], A);
}

//======================== order by similarity ========================

Int4 *SortByQueryOneCMSA(cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma);
    signed char **score = AlphabetCMSA(cma)->score;
    HeapPtr H(mkdheap(N, 4), Nildheap);
    for (Int4 i = 2; i <= N; i++) {
        Int4 sum = 0;
        for (Int4 t = 1; t <= B; t++) {
            const unsigned char *q = SiteSeqPtrCMSA(t, 1, cma), *p = SiteSeqPtrCMSA(t, i, cma);
            if (q == nullptr) continue;   // sequence 1 reads code 0 everywhere
            for (Int4 c = 1; c <= LengthCMSA(t, cma); c++)
                if (q[c] != 0) sum += score[q[c]][p != nullptr ? p[c] : 0];
        }
        // The sum is negated because the heap pops its lowest key first. Sums 10 and 4 become keys
        // -10 and -4, so the sequence scoring 10 is listed before the one scoring 4.
        insrtHeap(i, -(keytyp)sum, H.get());
    }
    Int4 *list = NewZ<Int4>((size_t)N + 2);
    list[1] = 1;
    for (Int4 k = 2; k <= N; k++) list[k] = delminHeap(H.get());
    list[N + 1] = 0;
    return list;
}

//======================== column statistics ========================

namespace {

// Relative entropy summed over the block columns of the sequences not left
// out, divided by the total block length; 0 when nothing is counted.
double AveRelEntropy(const char *skip, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma), nA = AlphabetCMSA(cma)->n;
    const double *freq = TrueDataCMSA(cma)->freq;
    const size_t row = (size_t)nA + 1;
    std::vector<Int4> cnt;
    double sum = 0.0;
    bool counted = false;
    for (Int4 t = 1; t <= B; t++) {
        const Int4 L = LengthCMSA(t, cma);
        // cnt is a flat table of one row of nA + 1 counts per column; row 0 and entry 0 of each
        // row stay unused.
        cnt.assign((size_t)(L + 1) * row, 0);   // cnt[c * row + r]
        for (Int4 s = 1; s <= N; s++) {
            if (skip != nullptr && skip[s] != 0) continue;
            const unsigned char *p = SiteSeqPtrCMSA(t, s, cma);
            if (p == nullptr) continue;
            for (Int4 c = 1; c <= L; c++)
                if (p[c] >= 1 && p[c] <= nA) cnt[(size_t)c * row + p[c]]++;
        }
        for (Int4 c = 1; c <= L; c++) {
            const Int4 *n = &cnt[(size_t)c * row];
            Int4 total = 0;
            for (Int4 r = 1; r <= nA; r++) total += n[r];
            if (total == 0) continue;   // a column without residues adds nothing
            counted = true;
            for (Int4 r = 1; r <= nA; r++)
                if (n[r] > 0) {
                    const double p = (double)n[r] / (double)total;
                    // Codes with no count are skipped, taking 0 ln 0 as 0, and log is the natural
                    // logarithm.
                    sum += p * log(p / freq[r]);
                }
        }
    }
    // Example: in two columns, one holds only a residue of frequency 0.1 (p = 1, ln 10 ≈ 2.303)
    // and the other holds no residues; the result is 2.303 / 2 ≈ 1.15.
    return counted ? sum / (double)TotalLenCMSA(cma) : 0.0;
}

// Largest alignment the set forms of the diversity take.
constexpr Int4 kMaxDiversitySeqs = 9999;

void CheckDiversityLimit(cma_typ cma)
{
    if (NumSeqsCMSA(cma) > kMaxDiversitySeqs) print_error("ResidueDiversityCMSA() limit exceeeded");
}

// The 0-terminated 1-based list of the sequences inside (or outside) set.
std::vector<Int4> ListBySet(set_typ set, bool inside, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    // Entry 0 is a placeholder so the list reads from 1; the 0 pushed at the end terminates it.
    std::vector<Int4> list(1, 0);
    for (Int4 s = 1; s <= N; s++)
        if ((MemberSet(s, set) != FALSE) == inside) list.push_back(s);
    list.push_back(0);
    return list;
}

}  // namespace

double AveRelEntropyCMSA(char *skip, cma_typ cma) { return AveRelEntropy(skip, cma); }

double AveRelEntropyCMSA(set_typ set, cma_typ cma)
{
    const std::vector<char> skip = SkipNonMembers(set, NumSeqsCMSA(cma));
    return AveRelEntropy(skip.data(), cma);
}

double AvePercentIdentityCMSA(set_typ set, unsigned char *codes, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    const ss_type data = DataCMSA(cma);
    signed char **score = data->A->score;
    const Int4 L = LengthCMSA(1, cma);
    long long sum = 0, count = 0;
    for (Int4 s : Members(set, data->nent)) {
        const e_type E = data->seqs[s];
        // The scan runs over the shorter of the block length and the sequence, so a short sequence
        // adds fewer positions; scores may be negative, making the mean negative.
        const Int4 end = std::min<Int4>(L, E->n);   // a shorter sequence ends first
        for (Int4 p = 1; p <= end; p++) {
            const unsigned char c = E->S[p];
            if (c == 0) continue;
            sum += score[codes[p]][c];
            count++;
        }
    }
    return count > 0 ? 100.0 * (double)sum / (double)count : 0.0;
}

double ResidueDiversityCMSA(Int4 *sqid, cma_typ cma)
{
    assert(sqid);
    assert(nBlksCMSA(cma) == 1);
    const Int4 L = LengthCMSA(1, cma), nA = AlphabetCMSA(cma)->n;
    const size_t row = (size_t)nA + 1;
    std::vector<char> seen((size_t)(L + 1) * row, 0);   // seen[c * row + r]
    for (Int4 k = 1; sqid[k] != 0; k++) {
        const unsigned char *p = SiteSeqPtrCMSA(1, sqid[k], cma);
        if (p == nullptr) continue;
        for (Int4 c = 1; c <= L; c++)
            if (p[c] >= 1 && p[c] <= nA) seen[(size_t)c * row + p[c]] = 1;
    }
    Int4 sum = 0;
    // Counting starts at row, skipping column 0's unused row; entry 0 of each row is never set.
    for (size_t k = row; k < seen.size(); k++) sum += seen[k];
    // Example: with L = 2, a column holding codes A, A, G has 2 kinds and a column of one code has
    // 1, giving (2 + 1) / 2 = 1.5.
    return (double)sum / (double)L;
}

double ResidueDiversityNotInSetCMSA(set_typ set, cma_typ cma)
{
    CheckDiversityLimit(cma);
    std::vector<Int4> list = ListBySet(set, false, cma);
    return ResidueDiversityCMSA(list.data(), cma);
}

double ResidueDiversityInSetCMSA(set_typ set, cma_typ cma)
{
    std::vector<Int4> list = ListBySet(set, true, cma);
    return ResidueDiversityCMSA(list.data(), cma);
}

double ResidueDiversitySkipSetCMSA(set_typ set, cma_typ cma)
{
    CheckDiversityLimit(cma);
    std::vector<char> skip = SkipNonMembers(set, NumSeqsCMSA(cma));
    // Passing a char pointer selects the skip-array form of ResidueDiversityCMSA, in which
    // non-members are left out.
    return ResidueDiversityCMSA(skip.data(), cma);
}
