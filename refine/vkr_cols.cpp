// vkr_cols.cpp - the column edits of the refinement sampler: marking the
// columns of the block by their context BILD scores, deletions and the
// insertions around them, growing the block where insertions are frequent,
// and turning weak, gappy or short stretches of columns into insertions.
//
// Sections: column lists; marking; adding columns; removing columns.
#include <math.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_operations.h"
#include "libzel/inner_threads.h"
#include "refine/cma_edit.h"
#include "refine/cma_stats.h"
#include "refine/vkr_typ.h"

namespace {

// Segment state of a column: a stretch runs from a "start" column to the
// next "end" column, which is followed by many insertions.
enum SegState : char { kStart = 0, kMiddle = 1, kEnd = 2, kSentinel = 3 };

struct ListDeleter {
    void operator()(char_list_typ *p) const { delete p; }
};

}  // namespace

// ================================================================ column lists

char_list_typ::~char_list_typ()
{
    if (prev != nullptr && prev->next == this) prev->next = nullptr;
    // One node at a time: a list as long as a block must not recurse.
    char_list_typ *p = next;
    next = nullptr;
    while (p != nullptr) {
        char_list_typ *n = p->next;
        p->next = nullptr;
        p->prev = nullptr;
        delete p;
        p = n;
    }
}

char_list_typ *char_list_typ::Insert(char c)
{
    char_list_typ *n = new char_list_typ(c);
    n->next = next;
    n->prev = this;
    if (next != nullptr) next->prev = n;
    next = n;
    return n;
}

char *char_list_typ::String() const
{
    size_t n = 0;
    for (const char_list_typ *p = this; p != nullptr; p = p->next) n++;
    char *s = NewZ<char>(n + 9);
    n = 0;
    for (const char_list_typ *p = this; p != nullptr; p = p->next) s[n++] = p->letter;
    return s;
}

void char_list_typ::Put(FILE *fp) const
{
    for (const char_list_typ *p = this; p != nullptr; p = p->next) fputc(p->letter, fp);
    fputc('\n', fp);
}

// ================================================================ marking

char *vkr_typ::FindBlocks(ssx_typ *model, char mode, double frq_cut, double bild_cut, Int4 min_keep)
{
    cma_typ cma = model->CMA;
    assert((((((cma))->sites))->ntyp) == 1);
    const Int4 L = LengthCMSA(1, cma);
    const double aligned = NumAlignedSeqsCMSA(cma);
    char *marks = NewZ<char>((size_t)L + 3);
    marks[0] = marks[L + 1] = ' ';
    std::vector<double> s((size_t)L + 3, 0.0);
    std::vector<char> SITE((size_t)L + 3, kEnd);
    double **bild = model->BildScores();
    for (Int4 i = 1; i <= L; i++) {
        marks[i] = ' ';
        s[(size_t)i] = model->ContextBILD(1, i, bild[1], 0.2);
        Int4 total = 0;
        const Int4 nins = NumInsertsAtColCMSA(1, i, cma, &total);
        const bool end = mode == 'A' ? nins / aligned >= frq_cut : total > 10;
        SITE[(size_t)i] = end ? kEnd : (SITE[(size_t)i - 1] == kEnd ? kStart : kMiddle);
    }
    FreeZ(bild[1]);
    FreeZ(bild);
    SITE[(size_t)L] = kEnd;
    SITE[(size_t)L + 1] = kSentinel;

    if (mode == 'A') {
        for (Int4 i = 1; i <= L; i++) {
            switch (SITE[(size_t)i]) {
            case kEnd: marks[i] = 'A'; break;
            case kStart: marks[i] = 'B'; break;
            case kMiddle: break;
            default: print_error("FindBlocks(): This should not happen");
            }
        }
    } else if (mode == 'R') {
        // Deletion cut-off C and BILD cut-off D, the tighter one relaxed
        // until min_keep columns pass both.
        assert(frq_cut > 0);
        std::vector<double> del((size_t)L + 2, 0.0);
        for (Int4 i = 1; i <= L; i++) del[(size_t)i] = NumDeletionsCMSA(1, i, cma) / aligned;
        double D = bild_cut, C = frq_cut, E = 1.0, S = 0.0;
        do {
            Int4 n = 0, k = 0, g = 0;
            for (Int4 i = 1; i <= L; i++) {
                const bool b = s[(size_t)i] >= D, c = del[(size_t)i] <= C;
                n += b;
                k += c;
                g += b && c;
            }
            if (g >= min_keep) break;
            if (n >= k) {
                E += 0.05;
                C = frq_cut * E;
            } else {
                S += 0.05;
                D = bild_cut - fabs(D) * S;
            }
        } while (S < 10 && C <= 0.75);
        for (Int4 i = 1; i <= L; i++) {
            if (s[(size_t)i] >= D || SITE[(size_t)i] == kMiddle) continue;
            if (SITE[(size_t)i] == kStart) {
                Int4 j = i;
                while (SITE[(size_t)j] != kSentinel && s[(size_t)j] < D) marks[j++] = '*';
                i = j - 1;
            } else if (SITE[(size_t)i] == kEnd) {
                marks[i] = '*';
                for (Int4 j = i - 1; j >= 1 && s[(size_t)j] < D && marks[j] != '*'; j--) marks[j] = '*';
            } else print_error("FindBlocks(): This should not happen");
        }
        if (C > 0)
            for (Int4 i = 1; i <= L; i++)
                if (del[(size_t)i] > C) marks[i] = '*';
    } else {
        const char middle = kMiddle;
        Int4 u = 0;   // columns of the current stretch before this one
        for (Int4 i = 1; i <= L; i++) {
            switch (SITE[(size_t)i]) {
            case kStart: u = 1; break;
            case kMiddle: u++; break;
            case kEnd:
                if (u <= 2)
                    for (Int4 j = i - u; j <= i; j++) marks[j] = '*';
                u = 0;
                break;
            default: assert(SITE[i] == middle);
            }
        }
    }
    return marks;
}

// ================================================================ adding columns

bool vkr_typ::ScoreCandidate(cma_typ R, Int4 col, double prior_wt, double &score)
{
    vkr_typ scratch;
    scratch.init(x_io, x_do, x_ie, x_de, R, dmp, prior_wt, nullptr, true);   // counts only
    const ssx_typ &m = *scratch.SSX;
    const UInt4 *cnt = m.WtCnts[1][col];
    double total = 0.0;
    for (Int4 r = 0; r <= m.nAB; r++) total += cnt[r];
    const double share = 100.0 * cnt[0] / total;   // code 0: X or deleted
    score = m.DMS->ColumnLLR(m.WtCnts[1][col]);
    scratch.Free();
    if (share < 50) return true;
    NilCMSA(R);
    return false;
}

cma_typ vkr_typ::TryGap(cma_typ U, Int4 g, Int4 L, Int4 right, Int4 left, double prior_wt,
                        double bild_cut, Int4 &k)
{
    for (k = 1; k <= 4; k++) {
        cma_typ R = nullptr;
        double S = -99999999.0;
        if (g >= 1 && g <= right) {
            R = g == L ? ExtendBlkCMSA(U, 1, 0, k) : InsertColumnsCMSA(U, 1, g, k);
            if (!ScoreCandidate(R, g + k, prior_wt, S)) {
                R = nullptr;
                S = -9999999.0;
            }
        }
        if (g + 1 >= left && g + 1 <= L) {
            cma_typ Q = g == 0 ? ExtendBlkCMSA(U, 1, k, 0) : InsertColumnsCMSA(U, 1, g + 1, -k);
            double Sq;
            if (ScoreCandidate(Q, g + 1, prior_wt, Sq)) {
                if (S > Sq) NilCMSA(Q);
                else {   // ties go to the left side
                    if (R != nullptr) NilCMSA(R);
                    R = Q;
                    S = Sq;
                }
            }
        }
        if (R == nullptr) break;
        if (S < bild_cut) {
            NilCMSA(R);
            continue;
        }
        return R;
    }
    k = 0;
    return nullptr;
}

cma_typ vkr_typ::AddColumns(double bild_cut, char ends, set_typ Set, double frq_cut, char mode)
{
    (void)Set;
    (void)mode;
    cma_typ A0 = Alignment();
    assert((((((A0))->sites))->ntyp) == 1);
    Int4 L = LengthCMSA(1, A0);
    std::unique_ptr<char_list_typ, ListDeleter> head(new char_list_typ('E'));
    {
        if (AddOp != nullptr) {
            const cma_typ cma = A0;
            const Int4 blk = 1, x = (Int4)strlen(AddOp);
            assert(x == ((((cma)->sites)->len_elem[((blk))])+2));
        }
        char_list_typ *p = head.get();
        for (Int4 i = 1; i <= L; i++) p = p->Insert(AddOp != nullptr ? AddOp[i] : 'm');
        p->Insert('E');
    }
    if (SSX->dirty) SSX->CalcSMX(0);
    const double prior_wt = SSX->NDL->PriorWt();

    cma_typ U = A0;
    std::vector<char_list_typ *> node;   // node[g]: list node of column g, the head for 0
    for (bool again = true; again;) {
        again = false;
        char *marks;
        {
            vkr_typ scratch;
            // FindBlocks reads counts and column scores only.
            scratch.init(x_io, x_do, x_ie, x_de, U, dmp, prior_wt, nullptr, true);
            marks = FindBlocks(scratch.SSX, 'A', frq_cut, 0.0, 0);
            scratch.Free();
        }
        L = LengthCMSA(1, U);
        node.assign((size_t)L + 1, nullptr);
        char_list_typ *p = head.get();
        for (Int4 g = 0; g <= L; g++, p = p->next) node[(size_t)g] = p;
        // Gaps after columns 1..right take columns on their right side,
        // columns left..L on their left side.
        const Int4 right = ends ? L : L - 1, left = ends ? 1 : 2;
        // The gaps worth trying, from the last. The first whose candidate
        // passes wins. The ends of the block (which widen U's flanks) are
        // tried alone; gaps inside the block are tried a batch at a time on
        // several threads, and taken in order as if one by one.
        std::vector<Int4> gaps;
        for (Int4 g = L; g >= 0; g--)
            if (marks[g + 1] == 'B' || marks[g] == 'A') gaps.push_back(g);
        cma_typ R = nullptr;
        Int4 won = -1, wk = 0;
        const int nt = InnerThreads(gaps.size(), 1);
        std::vector<cma_typ> got;
        std::vector<Int4> got_k;
        for (size_t x = 0; x < gaps.size() && R == nullptr;) {
            const Int4 g = gaps[x];
            if (g == L || g == 0 || nt <= 1) {
                R = TryGap(U, g, L, right, left, prior_wt, bild_cut, wk);
                if (R != nullptr) won = g;
                x++;
                continue;
            }
            size_t end = x;
            while (end < gaps.size() && end - x < (size_t)nt && gaps[end] != 0) end++;
            // Only gaps inside the block share U: at gap 0 or L TryGap extends
            // the block, which widens U's flanks in place.
            for (size_t i = x; i < end; i++) assert(gaps[i] > 0 && gaps[i] < L);
            const Int4 n = (Int4)(end - x);
            got.assign((size_t)n, nullptr);
            got_k.assign((size_t)n, 0);
            ParallelFor(n, nt, 1, [&](Int4 i) {
                got[(size_t)i] = TryGap(U, gaps[x + (size_t)i], L, right, left, prior_wt, bild_cut,
                                        got_k[(size_t)i]);
            });
            for (Int4 i = 0; i < n; i++) {
                if (got[(size_t)i] == nullptr) continue;
                if (R == nullptr) {
                    R = got[(size_t)i];
                    won = gaps[x + (size_t)i];
                    wk = got_k[(size_t)i];
                } else {
                    NilCMSA(got[(size_t)i]);   // beyond the winner: never tried one by one
                }
            }
            x = end;
        }
        if (R != nullptr) {
            for (Int4 i = 0; i < wk; i++) node[(size_t)won]->Insert('d');
            if (U != A0) NilCMSA(U);
            U = R;
            again = true;
        }
        FreeZ(marks);
    }
    FreeZ(AddOp);
    AddOp = head->String();
    AddOp[1] = (char)toupper((unsigned char)AddOp[1]);
    return U == A0 ? nullptr : U;
}

// ================================================================ removing columns

cma_typ vkr_typ::RemoveMarked(const char *marks, Int4 from, Int4 to, Int4 keep, const char *right_msg,
                              const char *left_msg, bool &refused)
{
    cma_typ A0 = Alignment(), U = A0;
    refused = false;
    for (Int4 f = from; f >= to; f--) {
        if (marks[f] != '*') continue;
        Int4 s = f;
        while (s > 1 && marks[s - 1] == '*') s--;
        const Int4 len = LengthCMSA(1, U), run = f - s + 1;
        cma_typ X = nullptr;
        const char *msg = left_msg;
        if (f == len) {
            X = ::TrimBlkCMSA(U, 1, 0, run, keep);
            msg = right_msg;
        } else if (s == 1) X = ::TrimBlkCMSA(U, 1, f, 0, keep);
        else if (len - run >= keep) X = ConvertColsToInsertsCMSA(U, 1, s, f);
        if (X == nullptr) {
            // A refused removal leaves the alignment as it was.
            fprintf(stderr, "%s\n", msg);
            if (U != A0) NilCMSA(U);
            refused = true;
            return nullptr;
        }
        if (U != A0) NilCMSA(U);
        U = X;
        f = s;   // column numbers left of the run stay as they were
    }
    return U == A0 ? nullptr : U;
}

cma_typ vkr_typ::RmColumns(double bild_cut, char ends, double frq_cut)
{
    cma_typ A0 = Alignment();
    assert((((((A0))->sites))->ntyp) == 1);
    if (SSX->dirty) SSX->CalcSMX(0);
    const Int4 L0 = LengthCMSA(1, A0);
    char *marks = FindBlocks(SSX, 'R', frq_cut, bild_cut, 3);
    assert(this->AddOp == 0);
    bool refused;
    cma_typ U = RemoveMarked(marks, ends ? L0 : L0 - 1, ends ? 1 : 2, 3,
                             "vkr_typ::RmColumns(): too many aligned columns removed",
                             "vkr_typ::RmColumns(): too many columns removed from alignment", refused);
    if (refused) {   // the stage goes on with the alignment it has
        FreeZ(marks);
        return nullptr;
    }
    if (!ends) {
        if (L0 <= 2) AddOp = AllocString("EMmE");
        else {
            AddOp = NewZ<char>((size_t)L0 + 3);
            AddOp[0] = AddOp[L0 + 1] = 'E';
            AddOp[1] = 'M';
            for (Int4 i = 2; i < L0; i++) AddOp[i] = marks[i] == '*' ? 'd' : 'm';
            AddOp[L0] = 'm';
        }
    }
    FreeZ(marks);
    assert(NumColumnsCMSA(U != nullptr ? U : A0) >= 3);
    return U;
}

cma_typ vkr_typ::TrimBlkCMSA(char ends)
{
    cma_typ cma = Alignment();
    assert((((((cma))->sites))->ntyp) == 1);
    if (SSX->dirty) SSX->CalcSMX(0);
    const Int4 L = LengthCMSA(1, cma);
    const Int4 from = ends ? L : L - 1, to = ends ? 1 : 2;
    if (from <= to) return nullptr;
    char *marks = FindBlocks(SSX, 'T', 0.0, 0.0, 0);
    bool refused;
    cma_typ U = RemoveMarked(marks, from, to, 1, "TrimBlkCMSA(): too many columns removed from alignment",
                             "TrimBlkCMSA(): too many columns removed from alignment", refused);
    FreeZ(marks);
    return U;
}
