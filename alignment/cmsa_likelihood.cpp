// cmsa_likelihood.cpp - site likelihoods, field counts, consensus and column
// frequencies of an alignment.
// Sections: leave-one-out likelihoods; field counts; consensus; column
// frequencies; other block statistics.
#include "alignment/cmsa_likelihood.h"

#include <cassert>
#include <cmath>

#include "alignment/fmodel.h"
#include "alignment/mdl_typ.h"
#include "libzel/fasta.h"

// First start of block t in n, 0 when n holds none. A list of two or more
// starts is sorted in place first.
static Int4 FirstStartCMSA(Int4 t, Int4 n, st_type S)
{
    // Position lists are indexed from 1, so after the sort list[1] is the first start; a single
    // start needs no sort.
    if (S->nsites[t][n] < 1) return 0;
    UInt4 *list = S->site_list[t][n];
    if (S->nsites[t][n] >= 2) SortPosListSites(list);
    return (Int4)list[1];
}

// ================================================================ leave-one-out likelihoods

// Start of n's site of block t; ends the run on any index out of range or a
// missing site (taking out a site that is not there would corrupt the counts).
static Int4 ProbSiteCMSA(Int4 t, Int4 n, cma_typ cma)
{
    const Int4 N = DataCMSA(cma)->nent;
    // print_error ends the run, and both GetProbCMSA and GetGappedProbCMSA report under the
    // GetProbCMSA name.
    if (t < 1 || t > nBlksCMSA(cma) || n < 1 || n > N) print_error("GetProbCMSA( ) input error");
    const Int4 s = FirstStartCMSA(t, n, cma->sites);
    if (s < 1) print_error("GetProbCMSA( ) input error");
    return s;
}

// log10 of the ratio of the site at s with the site left out of model t.
static double LeaveOneOutCMSA(Int4 t, Int4 n, Int4 s, cma_typ cma)
{
    mdl_typ *mdl = cma->mdl;
    assert(mdl != nullptr);
    unsigned char *seq = DataCMSA(cma)->seqs[n]->S;
    // The site's counts come out before the likelihood is taken and go back afterwards, so the
    // model is left as it was; the model is only refreshed when the removal marked it changed.
    mdl->RmSiteCounts(t, seq, s);
    fm_type M = mdl->fmodel[t];
    if (M->changed) UpdateFModel(M);
    const double LR = LikelihoodFModel(seq + s, M->end - M->start, M->likelihood + M->start);
    mdl->AddSiteCounts(t, seq, s);
    // A ratio of zero or less gives minus infinity rather than a log10 domain error.
    return LR > 0.0 ? log10(LR) : -HUGE_VAL;
}

// log10 leave-one-out ratio for n's first site of block t; the block's counts are unchanged on
// return.
double GetProbCMSA(Int4 t, Int4 n, cma_typ cma)
{
    const Int4 s = ProbSiteCMSA(t, n, cma);
    return LeaveOneOutCMSA(t, n, s, cma);
}

double GetGappedProbCMSA(Int4 t, Int4 n, cma_typ cma)
{
    const Int4 s = ProbSiteCMSA(t, n, cma);
    double p = LeaveOneOutCMSA(t, n, s, cma);
    gss_typ &gss = cma->sites->gss;
    if (gss.Gapped()) {
        Int4 nins = 0, inslen = 0;
        const Int4 e = s + LengthCMSA(t, cma) - 1;
        // The indels are read over the ungapped span of the site, e.g. s = 5 in a 10-column block
        // gives positions 5..14; the penalty is only taken when that span has a deletion or a
        // non-zero inserted length.
        const Int4 d = gss.InDels(n, (UInt4)s, (UInt4)e, &nins, &inslen);
        if (d != 0 || inslen != 0) p -= gss.LogIndelPenalty((UInt4)d, (UInt4)nins, (UInt4)inslen);
    }
    return p;
}

double GetTotalProbCMSA(Int4 n, cma_typ cma)
{
    assert(n > 0 && n <= NumSeqsCMSA(cma));
    // With no blocks the result is 0 before the membership assertion is reached; otherwise each
    // block's missing site ends the run inside GetProbCMSA.
    if (nBlksCMSA(cma) == 0) return 0.0;
    assert(SeqIsInCMSA(n,cma));
    double p = 0.0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) p += GetProbCMSA(t, n, cma);
    return p;
}

double GetTotalGappedProbCMSA(Int4 n, cma_typ cma)
{
    assert(n > 0 && n <= NumSeqsCMSA(cma));
    double p = 0.0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) p += GetGappedProbCMSA(t, n, cma);
    return p;
}

// ================================================================ field counts

Int4 *CntsFieldCMSA(Int4 t, Int4 *len, cma_typ cma)
{
    const Int4 ntyp = nBlksCMSA(cma);
    assert(t > 0 && t <= ntyp);
    ss_type data = DataCMSA(cma);
    const Int4 nA = data->A->n;
    Int4 *cnts = NewZ<Int4>((size_t)nA + 2);
    // With one block the field is the whole sequence, so the data's overall residue counts and
    // every sequence length are copied.
    if (ntyp == 1) {
        for (Int4 r = 0; r <= nA + 1; r++) cnts[r] = data->counts[r];
        for (Int4 n = 1; n <= data->nent; n++) len[n] = data->seqs[n]->n;
        return cnts;
    }
    st_type S = cma->sites;
    for (Int4 n = 1; n <= data->nent; n++) {
        // Each sequence must have exactly one site in block t and in each neighbouring block, else
        // the run ends.
        if (S->nsites[t][n] != 1 || (t > 1 && S->nsites[t - 1][n] != 1) ||
            (t < ntyp && S->nsites[t + 1][n] != 1))
            print_error("CntsFieldCMSA( ) error");
        const e_type E = data->seqs[n];
        Int4 e = 1, b;
        // The field runs from just after block t-1's site to the start of block t+1's site. E.g. a
        // site at 10 of length 5 gives e = 15, and a next site at 30 gives b = 30: residues 15..29
        // are counted and len[n] is 16.
        if (t > 1) e = (Int4)S->site_list[t - 1][n][1] + S->len_elem[t - 1];
        if (t < ntyp) b = (Int4)S->site_list[t + 1][n][1];
        else b = E->n;
        for (Int4 p = e; p < b; p++) cnts[E->S[p]]++;
        len[n] = b - e + 1;
    }
    return cnts;
}

// ================================================================ consensus

char *ConsensusSeqStrCMSA(cma_typ cma)
{
    st_type S = cma->sites;
    a_type A = AlphabetCMSA(cma);
    const Int4 nA = A->n;
    // The string is used from index 1, so index 0 stays unused and callers read from str + 1; the
    // 3 extra entries cover that, the terminator and one more.
    char *str = NewZ<char>((size_t)TotalLenCMSA(cma) + 3);
    Int4 k = 1;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        for (Int4 i = 1; i <= LengthCMSA(t, cma); i++, k++) {
            // Columns are passed 0-based to the counting call.
            Int4 *cnt = ColResCountsSites(S, t, i - 1);
            assert(cnt != nullptr);
            // Ties keep the lowest code, and a column with no counts above 0 gives the letter of
            // code 0.
            Int4 best = 0, max = 0;
            for (Int4 r = 1; r <= nA; r++)
                if (cnt[r] > max) { max = cnt[r]; best = r; }
            str[k] = AlphaLetter(best, A);
            FreeZ(cnt);
        }
    }
    str[k] = 0;
    return str;
}

e_type MkConsensusSeqCMSA(cma_typ cma)
{
    char *str = ConsensusSeqStrCMSA(cma);
    e_type E = MkSeqFromStr(str + 1, "consensus seq", 1, AlphabetCMSA(cma));
    FreeZ(str);
    return E;
}

char *ConsensusSeqCMSA(Int4 t, set_typ set, cma_typ cma)
{
    assert(t > 0 && t <= nBlksCMSA(cma));
    st_type S = cma->sites;
    a_type A = AlphabetCMSA(cma);
    const Int4 nA = A->n;
    const double *freq = DataCMSA(cma)->freq;
    // m is the set's size, or every sequence when no set is given.
    const double m = (set != nullptr) ? (double)CardSet(set) : (double)NumSeqsCMSA(cma);
    const Int4 len = LengthCMSA(t, cma);
    char *str = NewZ<char>((size_t)len + 2);
    for (Int4 i = 1; i <= len; i++) {
        Int4 *cnt = (set != nullptr) ? ColResCountsSetSites(S, set, t, i - 1)
                                     : ColResCountsSites(S, t, i - 1);
        assert(cnt != nullptr);
        Int4 best = 0;
        double max = 0.0;
        for (Int4 r = 1; r <= nA; r++) {
            // The score is the column frequency over background, e.g. 6 of m = 10 with freq 0.05
            // gives 12; residues with zero background are never chosen.
            const double score = freq[r] > 0.0 ? (double)cnt[r] / m / freq[r] : 0.0;
            if (score > max) { max = score; best = r; }
        }
        // Unlike ConsensusSeqStrCMSA, this string is 0-based.
        str[i - 1] = AlphaLetter(best, A);
        FreeZ(cnt);
    }
    str[len] = 0;
    return str;
}

e_type MkConsensusCMSA(set_typ set, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    char *str = ConsensusSeqCMSA(1, set, cma);
    e_type E = MkSeqFromStr(str, "consensus seq", 1, AlphabetCMSA(cma));
    FreeZ(str);
    return E;
}

// ================================================================ column frequencies

// Count rows over the members of set, or the sequences not flagged in skip,
// or all sequences; frequencies count / m with m the number counted (0 when
// none is counted, rather than a division by zero).
static double **FreqRowsCMSA(Int4 t, set_typ set, const char *skip, Int4 ***counts, cma_typ cma)
{
    assert(t > 0 && t <= nBlksCMSA(cma));
    st_type S = cma->sites;
    const Int4 nA = AlphabetCMSA(cma)->n;
    const Int4 N = NumSeqsCMSA(cma);
    // A set takes precedence over skip; with skip, m counts the unflagged sequences, e.g. N = 20
    // with 3 flagged gives 17.
    Int4 m = N;
    if (set != nullptr) {
        m = CardSet(set);
    } else if (skip != nullptr) {
        for (Int4 n = 1; n <= N; n++)
            if (skip[n] != 0) m--;
    }
    const Int4 len = LengthCMSA(t, cma);
    // Rows 1..len are filled and row 0 stays null; FreeRowsCMSA frees the same range.
    Int4 **cnt = NewZ<Int4 *>((size_t)len + 3);
    double **freq = NewZ<double *>((size_t)len + 3);
    for (Int4 i = 1; i <= len; i++) {
        if (set != nullptr) cnt[i] = ColResCountsSetSites(S, set, t, i - 1);
        else if (skip != nullptr) cnt[i] = ColResCountsSkipSites(S, const_cast<char *>(skip), t, i - 1);
        else cnt[i] = ColResCountsSites(S, t, i - 1);
        assert(cnt[i] != nullptr);
        freq[i] = NewZ<double>((size_t)nA + 3);
        // With m = 0 the rows stay all zero.
        if (m > 0)
            for (Int4 r = 0; r <= nA; r++) freq[i][r] = (double)cnt[i][r] / (double)m;
    }
    *counts = cnt;
    return freq;
}

static void FreeRowsCMSA(Int4 **rows, Int4 len)
{
    for (Int4 i = 1; i <= len; i++) FreeZ(rows[i]);
    FreeZ(rows);
}

// Double copies (nA + 3 entries per row) of the count rows.
static double **DblRowsCMSA(Int4 **cnt, Int4 len, Int4 nA)
{
    double **d = NewZ<double *>((size_t)len + 3);
    for (Int4 i = 1; i <= len; i++) {
        d[i] = NewZ<double>((size_t)nA + 3);
        // Entries 0..nA+1 of each count row are copied; NewZ leaves the last of the nA + 3 entries
        // at zero.
        for (Int4 r = 0; r <= nA + 1; r++) d[i][r] = (double)cnt[i][r];
    }
    return d;
}

double **ColResFreqsCMSA(Int4 t, set_typ set, Int4 ***counts, cma_typ cma)
{
    return FreqRowsCMSA(t, set, nullptr, counts, cma);
}

double **ColResFreqsCMSA(Int4 t, char *skip, Int4 ***counts, cma_typ cma)
{
    return FreqRowsCMSA(t, nullptr, skip, counts, cma);
}

double **ColResFreqsOnlyCMSA(Int4 t, cma_typ cma)
{
    return ColResFreqsOnlySkipCMSA(t, nullptr, cma);
}

double **ColResFreqsOnlySkipCMSA(Int4 t, char *skip, cma_typ cma)
{
    Int4 **cnt = nullptr;
    double **freq = FreqRowsCMSA(t, nullptr, skip, &cnt, cma);
    // Only the frequencies are returned, so the count rows are freed here.
    FreeRowsCMSA(cnt, LengthCMSA(t, cma));
    return freq;
}

double **ColResFreqsDblCntsCMSA(Int4 t, double ***dcounts, cma_typ cma)
{
    return ColResFreqsDblCntsSubCMSA(t, nullptr, dcounts, cma);
}

double **ColResFreqsDblCntsSubCMSA(Int4 t, char *skip, double ***dcounts, cma_typ cma)
{
    Int4 **cnt = nullptr;
    double **freq = FreqRowsCMSA(t, nullptr, skip, &cnt, cma);
    const Int4 len = LengthCMSA(t, cma);
    *dcounts = DblRowsCMSA(cnt, len, AlphabetCMSA(cma)->n);
    FreeRowsCMSA(cnt, len);
    return freq;
}

// ================================================================ other block statistics

float *InfoColsCMSA(Int4 t, cma_typ cma)
{
    assert(t > 0 && t <= nBlksCMSA(cma));
    return InfoColsFModel(cma->mdl->fmodel[t]);
}

smatrix_type *SiteSMatrixCMSA(Int4 t, Int4 n, cma_typ cma)
{
    assert(t > 0 && t <= nBlksCMSA(cma));
    assert(n > 0 && n <= NumSeqsCMSA(cma));
    const Int4 s = FirstStartCMSA(t, n, cma->sites);
    assert(s > 0);
    ss_type data = DataCMSA(cma);
    a_type A = data->A;
    const Int4 len = LengthCMSA(t, cma);
    smatrix_type *M = MkSMatrix(len, data->freq, A, 2.0);
    // site points one before the start so that site[i] is the residue of column i.
    const unsigned char *site = data->seqs[n]->S + s - 1;
    for (Int4 i = 1; i <= len; i++) {
        // Column i of the matrix takes the score row of the site's residue at i, scoring each code
        // r against it.
        const signed char *row = A->score[site[i]];
        for (Int4 r = 0; r <= A->n; r++) SetSMatrix(r, i, row[r], M);
    }
    return M;
}

Int4 ConsensusScoreCMSA(cma_typ cma, e_type E, Int4 open, Int4 extend, Int4 n)
{
    assert(nBlksCMSA(cma) == 1);
    const Int4 len = LengthCMSA(1, cma);
    assert(E->n == len);
    if (n < 1 || n > NumSeqsCMSA(cma)) return 0;
    const Int4 s = FirstStartCMSA(1, n, cma->sites);
    if (s < 1) return 0;
    gss_typ &gss = cma->sites->gss;
    const bool gapped = gss.Gapped() != FALSE;
    a_type A = AlphabetCMSA(cma);
    const unsigned char *site = DataCMSA(cma)->seqs[n]->S + s - 1;
    // A deletion run that follows a match is charged open + extend for its first column and extend
    // for each further one; a deletion in the blank state before any match is not charged.
    enum { kBlank, kMatch, kDeletion } state = kBlank;
    Int4 score = 0;
    for (Int4 j = 1; j <= len; j++) {
        const UInt4 pos = (UInt4)(s + j - 1);
        if (gapped && gss.IsDeleted(n, pos)) {
            if (state == kDeletion) score -= extend;
            else if (state == kMatch) score -= open + extend;
            state = kDeletion;
            continue;
        }
        if (gapped) {
            // An insertion at a position costs open + k * extend, e.g. k = 3 with open 10 and
            // extend 1 takes 13.
            const Int4 k = gss.Insertion(n, pos);
            if (k > 0) score -= open + k * extend;
        }
        score += A->score[E->S[j]][site[j]];
        state = kMatch;
    }
    // A trailing deletion run is credited back with open plus extend per deleted end column. E.g.
    // two trailing deletions charged 10 + 1 + 1 = 12 are credited 10 + 2 = 12.
    if (state == kDeletion) {
        score += open;
        for (Int4 j = len; j >= 1 && gss.IsDeleted(n, (UInt4)(s + j - 1)); j--) score += extend;
    }
    return score;
}
