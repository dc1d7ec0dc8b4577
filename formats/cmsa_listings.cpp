// cmsa_listings.cpp - repeat and block listings of an alignment.
// Sections: repeat spacing; block spacing; real and fake repeats; site
// scores; domain-table entries.
#include "formats/cmsa_listings.h"

#include <cmath>
#include <memory>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "alignment/sites.h"
#include "formats/cmsa_select.h"
#include "formats/sma_put.h"
#include "libzel/histogram.h"
#include "libzel/mheap.h"
#include "libzel/seq_put.h"

namespace {

using HistPtr = std::unique_ptr<histogram_type, void (*)(h_type)>;

// Width of the histograms' bars.
constexpr Int4 kHistWidth = 60;

}  // namespace

//======================== repeat spacing ========================

void PutRptSpacingCMSA(FILE * /*fp*/, cma_typ cma)
{
    // One block is required so that each sequence carries exactly one site, taken as one repeat;
    // print_error ends the run.
    if (nBlksCMSA(cma) != 1) print_error("PutRptSpacingCMSA( ) input error");
    const Int4 N = NumSeqsCMSA(cma);
    // The entries of protein are compared between neighbouring sequences, so a protein's repeats
    // are counted as consecutive sequence numbers.
    const std::vector<Int4> protein = RepeatProteinsCMSA(cma);
    HistPtr H(MakeHist("repeat spacing", -100, 250, 1), NilHist);
    Int4 prev_end = 0;
    for (Int4 s = 1; s <= N; s++) {
        Int4 start, end;
        TrueSiteSpanCMSA(s, &start, &end, "PutRptSpacingCMSA", cma);
        // Only a repeat whose predecessor belongs to the same protein is counted: a previous site
        // ending at 80 and this one starting at 95 adds 15, and overlapping sites give negative
        // values, which the range down to -100 keeps.
        if (s > 1 && protein[(size_t)s] == protein[(size_t)s - 1]) IncdHist(start - prev_end, H.get());
        // prev_end is set for every sequence, so the first repeat of the next protein is skipped
        // by the test above, not by a reset.
        prev_end = end;
    }
    PutHist(stdout, kHistWidth, H.get());
}

//======================== block spacing ========================

void PutBlkSpacingCMSA(FILE * /*fp*/, Int4 t, cma_typ cma)
{
    // t = 0 stands for the residues before block 1, so 0..B is the accepted range.
    if (t < 0 || t > nBlksCMSA(cma)) return;
    const Int4 N = NumSeqsCMSA(cma);
    char title[64];
    snprintf(title, sizeof title, "Spacing after block %d", t);
    HistPtr H(MakeHist(title, 0, 100, 2), NilHist);
    // With more than 19 sequences the N/4 largest gaps are kept as well.
    std::unique_ptr<mheap_type, void (*)(mh_type)> top(N > 19 ? MkMHeap(N / 4, 3) : nullptr, NilMHeap);
    for (Int4 s = 1; s <= N; s++) {
        const Int4 gap = GapBetweenSites(s, t, SitesCMSA(cma));
        IncdHist(gap, H.get());
        // Gaps go in negated, so a larger gap has a smaller key.
        if (top) InsertMHeap(-(keytyp)gap, top.get());
    }
    PutHist(stdout, kHistWidth, H.get());
    if (!top) return;
    snprintf(title, sizeof title, "Top 25%% largest gaps");
    HistPtr H2(MakeHist(title, 0, 100, 2), NilHist);
    // Slots are drawn until DelMinMHeap gives 0, and each key is negated back into its gap before
    // it is counted.
    for (Int4 slot; (slot = DelMinMHeap(top.get())) != 0;) IncdHist(-KeyOfMHeap(slot, top.get()), H2.get());
    PutHist(stdout, kHistWidth, H2.get());
}

//======================== real and fake repeats ========================

void PutRealFakeRptsCMSA(FILE *fp, cma_typ cma)
{
    // The message is the one PutRptSpacingCMSA prints.
    if (nBlksCMSA(cma) != 1) print_error("PutRptSpacingCMSA( ) input error");
    const ss_type data = TrueDataCMSA(cma);
    const Int4 N = data->nent, L = LengthCMSA(1, cma);
    const std::vector<Int4> protein = RepeatProteinsCMSA(cma);
    // The last sequence's protein number is taken as the number of proteins P, which sizes the
    // tallies 1..P.
    const Int4 P = protein[(size_t)N];
    std::vector<Int4> real((size_t)P + 1, 0), fake((size_t)P + 1, 0);
    for (Int4 s = 1; s <= N; s++) {
        const e_type E = data->seqs[s];
        Int4 start, end;
        TrueSiteSpanCMSA(s, &start, &end, "PutRealFakeRptsCMSA", cma);
        // Computed in 64 bits so that n + offset cannot overflow. Example: n = 300, offset 0, L =
        // 40 gives middle 150 and limit 130; a start of 100 is real, 200 fake.
        const Int4 middle = (Int4)(((long long)E->n + (long long)E->offset) / 2);
        // When L / 2 is not below middle the limit is 1, so only a start below 1 would count as
        // real.
        const Int4 limit = L / 2 < middle ? middle - L / 2 : 1;
        if (start < limit) real[(size_t)protein[(size_t)s]]++;
        else fake[(size_t)protein[(size_t)s]]++;
    }
    fprintf(fp, " Seq.: Real Fake\n");
    Int4 total_real = 0, total_fake = 0;
    for (Int4 p = 1; p <= P; p++) {
        fprintf(fp, " %4d: %4d %4d\n", p, real[(size_t)p], fake[(size_t)p]);
        total_real += real[(size_t)p];
        total_fake += fake[(size_t)p];
    }
    fprintf(fp, "Total: %4d %4d\n", total_real, total_fake);
}

//======================== site scores ========================

void PutBlkSitesCMSA(FILE *fp, Int4 t, double **scores, cma_typ cma)
{
    assert(t >= 1 && t <= nBlksCMSA(cma));
    std::vector<char> null = NullColsWorkCMSA(t, cma);
    PutSites(fp, t, SitesCMSA(cma), scores, null.data());
    PutFModel(fp, cma->mdl->Model(t));
}

void PutSiteScoresCMSA(FILE *fp, cma_typ cma)
{
    const ss_type data = DataCMSA(cma);
    const Int4 N = data->nent, B = nBlksCMSA(cma);
    std::vector<double> store;
    std::vector<double *> scores((size_t)N + 1, nullptr);
    std::vector<Int4> pos;
    std::vector<char> is_site;
    for (Int4 b = 1; b <= B; b++) {
        const Int4 L = LengthCMSA(b, cma);
        char title[32];
        snprintf(title, sizeof title, "MOTIF %c", (char)('A' + b - 1));
        // 23 blanks and then half of what the block's width exceeds the 7-character title by: L =
        // 21 adds 7 more blanks.
        fprintf(fp, "\n\n%*s%*s%s", 23, "", (L - 7) / 2, "", title);

        // One block of (length + 5) entries per sequence.
        size_t need = 0;
        // Every block rebuilds one buffer holding all sequences' rows; the row pointers in scores
        // are reset into it below.
        for (Int4 s = 1; s <= N; s++) need += (size_t)data->seqs[s]->n + 5;
        // Zeroing gives sc[0] a start of 0 for the sum and leaves 0 at every start that is not
        // scored.
        store.assign(need, 0.0);
        double *next = store.data();
        for (Int4 s = 1; s <= N; s++) {
            const e_type E = data->seqs[s];
            double *sc = scores[(size_t)s] = next;
            next += (size_t)E->n + 5;
            // Last start at which the whole block fits: n = 100 and L = 20 give 81; a sequence
            // shorter than L keeps a zero row.
            const Int4 last = E->n - L + 1;
            if (last < 1) continue;
            is_site.assign((size_t)last + 1, 0);
            pos.assign((size_t)SitesCMSA(cma)->nsites[b][s] + 2, 0);
            // Starts of sequence s's sites in block b arrive in pos[1..nsites]; those outside
            // 1..last are ignored.
            const Int4 nsites = PosSiteCMSA(b, s, pos.data(), cma);
            for (Int4 j = 1; j <= nsites; j++)
                if (pos[(size_t)j] >= 1 && pos[(size_t)j] <= last) is_site[(size_t)pos[(size_t)j]] = 1;
            // Other starts first, against the full model; then the sites, each
            // with its own residues taken out: the model is refreshed at most
            // once more per site.
            for (Int4 pass = 0; pass < 2; pass++)
                for (Int4 p = 1; p <= last; p++)
                    if (is_site[(size_t)p] == pass) {
                        sc[p] = SegmentLikelihoodCMSA(b, E->S, p, pass == 1, cma);
                        // sc[0] is the sum of the raw ratios, taken before the logarithm below.
                        sc[0] += sc[p];
                    }
            // Ratios of zero or below keep their raw value, since their logarithm is undefined.
            for (Int4 p = 1; p <= last; p++)
                if (sc[p] > 0.0) sc[p] = log10(sc[p]);
        }
        PutBlkSitesCMSA(fp, b, scores.data(), cma);
    }
}

void PutSiteScoresMapCMSA(FILE *fp, cma_typ cma)
{
    PutSiteScoresCMSA(fp, cma);
    for (Int4 b = 1; b <= nBlksCMSA(cma); b++) {
        fprintf(stderr, "\n(%d)\tsingle block NetMAP = %.2f\n", b, SingleBlkRelMapCMSA(cma, b));
        fprintf(stderr, "   \tNetMAP with block deleted = %.2f\n", RelMapMinusBlkCMSA(b, cma));
    }
}

//======================== domain-table entries ========================

void PutAsDomTypCMSA(FILE *fp, const char *name, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    assert(name != nullptr);
    const ss_type data = TrueDataCMSA(cma);
    const Int4 N = data->nent, L = LengthCMSA(1, cma);
    const std::vector<Int4> protein = RepeatProteinsCMSA(cma);
    for (Int4 i = 1; i <= N; i++) {
        // A new entry opens at the first sequence and at each change of protein; every entry
        // except the first closes the previous one.
        if (i == 1 || protein[(size_t)i] != protein[(size_t)i - 1]) {
            if (i != 1) fputs("};\n", fp);
            fprintf(fp, "->(%d)", i);
            PutSeqIDShort(fp, data->seqs[i]);
            fputs("={", fp);
        }
        Int4 start, end;
        TrueSiteSpanCMSA(i, &start, &end, "PutAsDomTypCMSA", cma);
        fprintf(fp, "[%d-%d->%s:%d-%d(0);%.2f]", start, end, name, 1, L, GetGappedProbCMSA(1, i, cma));
    }
    // Closes the last entry; with N = 0 the output is this line alone.
    fputs("};\n", fp);
}
