// vkr_cols.cpp - the column edits of the refinement sampler: marking the
// columns of the block by their context BILD scores, deletions and the
// insertions around them, growing the block where insertions are frequent,
// and turning weak, gappy or short stretches of columns into insertions.
//
// Sections: column lists; marking.
#include <math.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_operations.h"
#include "refine/vkr_typ.h"

namespace {

// Segment state of a column: a stretch runs from a "start" column to the
// next "end" column, which is followed by many insertions.
enum SegState : char { kStart = 0, kMiddle = 1, kEnd = 2, kSentinel = 3 };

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
    const double aligned = NumAligned(cma);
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
