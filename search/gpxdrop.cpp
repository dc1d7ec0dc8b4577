// gpxdrop.cpp - gapped X-drop extension with and without traceback.
//
// Sections:
//   makers and release      MkGapAlignGAB, MkGapAlignSeqGAB, NilGapAlignGAB, SetSubject*
//   state chain             GetStateGAB, ResetStateArraysGAB, NilStateArraysGAB
//   one-direction extension SemiGappedAlignGAB, AlignTracebackGAB
//   two-sided extension     PerformGappedAlignment, PerformGappedAlignmentWithTraceback
//   edit blocks             TracebackToEditBlockGAB, MkEditBlockGAB, EditBlockToGSeqAlign,
//                           ExtractAlnGAB
//   writers and helpers     PutGAB, MinIntGAB, ReverseCopyGAB, AdvanceStartGAB
#include "search/gpxdrop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr Int4 kMinf = kMinIntGAB;

// Values below minus infinity only ever occur in dead cells; holding them
// there keeps long runs of declines and gap extensions from wrapping.
inline Int4 Floor(Int4 x) { return x < kMinf ? kMinf : x; }

// Scores one DP column carries from row to row.
struct GapTriple {
    Int4 best;  // value of the cell
    Int4 vert;  // vertical (query residue against gap) value arriving one row down
    Int4 dec;   // decline value arriving one row down and one column right
};

// Traceback byte of one cell: the value the cell took in the low two bits,
// then which of the values it handed on were opened from it, and which of
// its incoming gap values came from the decline value.
enum : unsigned char {
    kTookPair = 0,
    kTookVert = 1,
    kTookHoriz = 2,
    kTookDecline = 3,
    kTakenMask = 3,
    kVertOpened = 1 << 2,   // vert handed on = cell value - G, not an extension
    kHorizOpened = 1 << 3,  // horizontal value handed on was opened here
    kDecOpened = 1 << 4,    // decline value handed on was opened here
    kVertFromDec = 1 << 5,  // the vertical value here was the decline value
    kHorizFromDec = 1 << 6, // the horizontal value here was the decline value
};

// Scores of row i of a one-direction extension: the matrix row of the
// residue, or the PSSM row of the query position it stands for.
struct RowSource {
    const gap_align_rec *gab;
    const unsigned char *a;
    BooLean reverse;
    const Int4 *Row(Int4 i) const
    {
        if (!gab->position_based) return gab->matrix[a[i - 1]];
        return reverse ? gab->pssm[gab->q_seed - i + 1] : gab->pssm[gab->q_seed + gab->seed_length + i];
    }
};

// Bytes of one traceback row in the state chain.
struct TraceRows {
    gsb_typ *chain;
    std::vector<unsigned char *> row;  // row[i]: byte of column j at row[i][j - first[i]]
    std::vector<Int4> first;
    gsb_typ block = nullptr;

    unsigned char *Open(Int4 i, Int4 bytes, Int4 band_first)
    {
        block = GetStateGAB(bytes, chain);
        row[i] = block->state_array + block->used;
        first[i] = band_first;
        return row[i];
    }
    void Close(Int4 width) { block->used += width + 1; }
};

// Steps of a traced path; gap steps consume one residue of one sequence.
enum class Step : char { Pair, Vert, Horiz, Decline };

// The one-direction extension; kTrace adds the traceback and the script.
template <bool kTrace>
Int4 Extend(const unsigned char *a, const unsigned char *b, Int4 M, Int4 N, Int4 *a_used,
            Int4 *b_used, BooLean reverse, gab_typ gab, std::vector<Int4> *script)
{
    *a_used = *b_used = 0;
    if (kTrace) ResetStateArraysGAB(gab->state_chain);
    if (M < 1 || N < 1) return 0;
    const Int4 go = gab->gap_open, ge = gab->gap_extend, G = go + ge;
    const Int4 dc = gab->decline_cost, X = gab->x_drop, Xp = std::max(X, G);
    const RowSource rows{gab, a, reverse};
    std::vector<GapTriple> T((size_t)N + 2);
    TraceRows tr{&gab->state_chain, {}, {}};
    if (kTrace) {
        tr.row.assign((size_t)M + 1, nullptr);
        tr.first.assign((size_t)M + 1, 0);
    }

    // Row 0: a leading horizontal gap, alive while within X' of the start.
    T[0] = {0, -G, Floor(-G - dc)};
    Int4 last = 1;
    for (Int4 j = 1; j <= N && (int64_t)G + (int64_t)(j - 1) * ge <= Xp; j++) {
        T[j].best = -go - j * ge;
        T[j].vert = T[j].best - G;
        T[j].dec = Floor(T[j].best - G - dc);
        last = j + 1;
    }
    if (kTrace) {
        unsigned char *r = tr.Open(0, ge > 0 ? Xp / ge + 5 : N + 3, 0);
        for (Int4 j = 0; j < last; j++) r[j] = kTookHoriz | kVertOpened | kDecOpened;
        tr.Close(last);
    }

    Int4 first = 0, best = 0, best_i = 0, best_j = 0;
    for (Int4 i = 1; i <= M; i++) {
        const Int4 *row = rows.Row(i);
        const Int4 row_first = first;
        unsigned char *bytes = nullptr;
        if (kTrace)
            bytes = tr.Open(i, ge > 0 ? Xp / ge + (last - first) + 5 : N - first + 3, row_first);
        Int4 h = kMinf, d = kMinf, carried_dec = kMinf, last_live = -1;
        for (Int4 j = row_first; j < last; j++) {
            GapTriple &t = T[j];
            const Int4 c = carried_dec;  // decline value of the previous row, column j-1
            carried_dec = t.dec;
            const Int4 old_best = t.best;
            unsigned char flags = 0;
            if (c > h) {
                h = c;
                flags |= kHorizFromDec;
            }
            Int4 v = t.vert;
            if (c > v) {
                v = c;
                flags |= kVertFromDec;
            }
            bool live;
            if (d >= v && d >= h) {
                live = best - d <= X;
                if (live) {
                    if (d > best) {
                        best = d;
                        best_i = i;
                        best_j = j;
                    }
                    const Int4 open = d - G, vext = Floor(v - ge), hext = Floor(h - ge);
                    if (open > vext) flags |= kVertOpened;
                    if (open > hext) flags |= kHorizOpened;
                    t.vert = std::max(vext, open);
                    h = std::max(hext, open);
                    if (d - go > c) {
                        flags |= kDecOpened;
                        t.dec = Floor(d - go - dc);
                    } else {
                        t.dec = Floor(c - dc);
                    }
                    t.best = d;
                    flags |= kTookPair;
                }
            } else {
                const bool take_v = v >= h;
                const Int4 g = take_v ? v : h;
                live = best - g <= X;
                if (live) {
                    t.vert = Floor(v - ge);
                    h = Floor(h - ge);
                    t.dec = Floor(c - dc);
                    t.best = g;
                    if (take_v) flags |= (flags & kVertFromDec) ? kTookDecline : kTookVert;
                    else flags |= (flags & kHorizFromDec) ? kTookDecline : kTookHoriz;
                }
            }
            if (live) {
                last_live = j;
                if (kTrace) bytes[j - row_first] = flags;
            } else {
                // The horizontal value passes a dead cell as it passes a gap
                // cell, paying its extension: carried for free it could feed the
                // band's extension (X' > X) a value no path has.
                h = Floor(h - ge);
                if (kTrace) bytes[j - row_first] = flags & kHorizFromDec;
                if (j == first) {
                    first = j + 1;
                } else {
                    // Kept, the decline value would be read again one row late,
                    // as if a query residue could be skipped for free.
                    t.best = kMinf;
                    t.dec = kMinf;
                }
            }
            d = j < N ? Floor(old_best + row[b[j]]) : kMinf;
        }
        if (last_live < 0) {  // the band is empty
            if (kTrace) tr.Close(last - row_first);
            break;
        }
        if (last_live < last - 1) {
            last = last_live + 1;
        } else {
            while (h >= best - Xp && last <= N) {
                T[last] = {h, Floor(h - G), Floor(h - go - dc)};
                if (kTrace) bytes[last - row_first] = kTookHoriz | kVertOpened | kDecOpened;
                last++;
                h = Floor(h - ge);
            }
        }
        if (last <= N) {
            T[last] = {kMinf, kMinf, kMinf};
            if (kTrace) bytes[last - row_first] = 0;
            last++;
        }
        if (kTrace) tr.Close(last - row_first);
    }
    *a_used = best_i;
    *b_used = best_j;
    if (!kTrace) return best;

    // Follow the path back from the best cell to row 0, column 0.
    enum class At { Cell, VertIn, HorizIn, DecIn };  // which value of cell (i, j) is followed
    std::vector<Step> path;
    Int4 i = best_i, j = best_j;
    At at = At::Cell;
    auto byte = [&tr](Int4 r, Int4 col) { return tr.row[r][col - tr.first[r]]; };
    while (i > 0) {
        const unsigned char f = byte(i, j);
        if (at == At::Cell) {
            switch (f & kTakenMask) {
            case kTookPair:
                path.push_back(Step::Pair);
                i--;
                j--;
                continue;
            case kTookVert: at = At::VertIn; break;
            case kTookHoriz: at = At::HorizIn; break;
            default: at = At::DecIn; break;
            }
        }
        if (at == At::VertIn) {  // query residue i against a gap; value made at (i-1, j)
            path.push_back(Step::Vert);
            i--;
            if (i == 0) break;
            const unsigned char g = byte(i, j);
            at = (g & kVertOpened) ? At::Cell : (g & kVertFromDec) ? At::DecIn : At::VertIn;
        } else if (at == At::HorizIn) {  // subject residue j against a gap; value made at (i, j-1)
            path.push_back(Step::Horiz);
            j--;
            const unsigned char g = byte(i, j);
            at = (g & kHorizOpened) ? At::Cell : (g & kHorizFromDec) ? At::DecIn : At::HorizIn;
        } else {  // declined pair (i, j); value made at (i-1, j-1)
            path.push_back(Step::Decline);
            i--;
            j--;
            if (i == 0) break;
            const unsigned char g = byte(i, j);
            at = (g & kDecOpened) ? At::Cell : At::DecIn;
        }
    }
    path.insert(path.end(), (size_t)j, Step::Horiz);  // row 0: a leading horizontal gap

    // Turn the path into the script in alignment order.
    for (size_t k = path.size(); k-- > 0;) {
        const Step s = path[k];
        if (s == Step::Pair) script->push_back(0);
        else if (s == Step::Decline) script->push_back(kMinf);
        else if (s == Step::Vert) {
            if (!script->empty() && script->back() < 0 && script->back() != kMinf) script->back()--;
            else script->push_back(-1);
        } else {
            if (!script->empty() && script->back() > 0) script->back()++;
            else script->push_back(1);
        }
    }
    return best;
}

Int4 SeedScore(const gap_align_rec *gab)
{
    Int4 sum = 0;
    for (Int4 t = 0; t < gab->seed_length; t++) {
        const Int4 qp = gab->q_seed + 1 + t, sp = gab->s_seed + 1 + t;
        const Int4 *row = gab->position_based ? gab->pssm[qp] : gab->matrix[gab->query[qp]];
        sum += row[gab->subject[sp]];
    }
    return sum;
}

void CheckSeed(const gap_align_rec *gab)
{
    assert(gab->q_seed >= 0 && gab->q_seed < gab->query_length);
    assert(gab->s_seed >= 0 && gab->s_seed < gab->subject_length);
    assert(gab->seed_length >= 0);
    assert(gab->q_seed + gab->seed_length < gab->query_length &&
           gab->s_seed + gab->seed_length < gab->subject_length);
}

// Both extensions and the seed; kTrace also builds the record's edit block.
template <bool kTrace> Int4 PerformBoth(gab_typ gab)
{
    if (gab == nullptr) return 0;
    CheckSeed(gab);
    const Int4 q = gab->q_seed, s = gab->s_seed, L = gab->seed_length;
    std::vector<Int4> script, right_script;
    if (kTrace) script.reserve((size_t)gab->query_length + gab->subject_length + 1);  // never a null script
    Int4 left = 0, right = 0, rows = 0, cols = 0;
    if (q != 0 && s != 0) {
        std::vector<unsigned char> qrev((size_t)q + 2), srev((size_t)s + 2);
        ReverseCopyGAB(gab->query, gab->query + q, qrev.data());
        ReverseCopyGAB(gab->subject, gab->subject + s, srev.data());
        if (kTrace) {
            left = AlignTracebackGAB(qrev.data(), srev.data(), q + 1, s + 1, &rows, &cols, TRUE, gab,
                                     script);
            std::reverse(script.begin(), script.end());
        } else {
            left = SemiGappedAlignGAB(qrev.data(), srev.data(), q + 1, s + 1, &rows, &cols, TRUE, gab);
        }
        gab->query_start = q + 1 - rows;
        gab->subject_start = s + 1 - cols;
    } else {
        gab->query_start = q + 1;
        gab->subject_start = s + 1;
    }
    const Int4 seed = SeedScore(gab);
    if (kTrace) script.insert(script.end(), (size_t)L, 0);
    if (q + L < gab->query_length && s + L < gab->subject_length) {
        const unsigned char *qa = gab->query + q + L + 1, *sb = gab->subject + s + L + 1;
        const Int4 M = gab->query_length - q - L - 1, N = gab->subject_length - s - L - 1;
        if (kTrace) {
            right = AlignTracebackGAB(qa, sb, M, N, &rows, &cols, FALSE, gab, right_script);
            script.insert(script.end(), right_script.begin(), right_script.end());
        } else {
            right = SemiGappedAlignGAB(qa, sb, M, N, &rows, &cols, FALSE, gab);
        }
        gab->query_end = q + L + rows;
        gab->subject_end = s + L + cols;
    } else {
        gab->query_end = q + L - 1;
        gab->subject_end = s + L - 1;
    }
    gab->score = left + seed + right;
    if (kTrace) {
        gab->edit_block = TracebackToEditBlockGAB(
            gab->query, gab->subject, gab->query_end - gab->query_start + 1,
            gab->subject_end - gab->subject_start + 1, script.data(), gab->query_start,
            gab->subject_start);
        gab->edit_block->query_length = gab->query_length;
        gab->edit_block->subject_length = gab->subject_length;
        gap_align_rec *gap_align = gab;
        assert(gap_align->edit_block->esp->num > 0);
    }
    return 1;
}

geo_typ NewOp(Int4 op_type, Int4 num)
{
    geo_typ op = NewZ<gap_edit_op>(1);
    op->op_type = op_type;
    op->num = num;
    return op;
}

}  // namespace

//======================== makers and release ========================

gab_typ MkGapAlignGAB(Int4 gap_open, Int4 gap_extend)
{
    gab_typ gab = NewZ<gap_align_rec>(1);
    gab->gap_open = gap_open;
    gab->gap_extend = gap_extend;
    gab->decline_cost = 32767;
    return gab;
}

gab_typ MkGapAlignSeqGAB(e_type E, Int4 gap_open, Int4 gap_extend, Int4 **matrix,
                         Int4 decline_cost, Int4 seed_length, double x_drop)
{
    gab_typ gab = MkGapAlignGAB(gap_open, gap_extend);
    gab->query = E->X + 1;
    gab->query_length = E->n;
    gab->matrix = matrix;
    gab->decline_cost = decline_cost;
    gab->seed_length = seed_length;
    gab->x_drop = (Int4)x_drop;
    return gab;
}

void NilGapAlignGAB(gab_typ gab)
{
    if (gab == nullptr) return;
    NilStateArraysGAB(gab->state_chain);
    FreeZ(gab);
}

void SetSubjectGAB(Int4 q_seed, Int4 s_seed, unsigned char *subject, Int4 subject_length,
                   gab_typ gab)
{
    gab->q_seed = q_seed;
    gab->s_seed = s_seed;
    gab->subject = subject;
    gab->subject_length = subject_length;
}

void SetSubjectSeqGAB(Int4 q_seed, Int4 s_seed, e_type subject, gab_typ gab)
{
    SetSubjectGAB(q_seed, s_seed, subject->S + 1, subject->n, gab);
}

Int4 ScoreGAB(gab_typ gab)
{
    return gab->score;
}

//======================== state chain ========================

gsb_typ GetStateGAB(Int4 n, gsb_typ *chain)
{
    assert(n >= 0);
    const int64_t want = std::max<int64_t>((int64_t)n + n / 3, kStateBlockGAB);
    assert(want < INT32_MAX);
    auto fresh_area = [want](gsb_typ b) {
        free(b->state_array);
        b->length = (Int4)want;
        b->used = 0;
        b->state_array = static_cast<unsigned char *>(calloc((size_t)want, 1));
    };
    gsb_typ *link = chain;
    for (gsb_typ b = *chain; b != nullptr; link = &b->next, b = b->next) {
        if (b->used == 0 && b->length <= n) fresh_area(b);
        if (b->length - b->used > n) {
            if (b->state_array == nullptr) print_error("state array is NULL");
            return b;
        }
    }
    gsb_typ b = NewZ<gap_state_block>(1);
    fresh_area(b);
    *link = b;
    if (b->state_array == nullptr) print_error("state array is NULL");
    return b;
}

void ResetStateArraysGAB(gsb_typ chain)
{
    for (gsb_typ b = chain; b != nullptr; b = b->next) {
        if (b->state_array != nullptr && b->used > 0)
            std::fill(b->state_array, b->state_array + std::min(b->used, b->length), 0);
        b->used = 0;
    }
}

void NilStateArraysGAB(gsb_typ chain)
{
    while (chain != nullptr) {
        gsb_typ next = chain->next;
        free(chain->state_array);
        FreeZ(chain);
        chain = next;
    }
}

//======================== one-direction extension ========================

Int4 SemiGappedAlignGAB(const unsigned char *a, const unsigned char *b, Int4 M, Int4 N,
                        Int4 *a_used, Int4 *b_used, BooLean reverse, gab_typ gab)
{
    return Extend<false>(a, b, M, N, a_used, b_used, reverse, gab, nullptr);
}

Int4 AlignTracebackGAB(const unsigned char *a, const unsigned char *b, Int4 M, Int4 N,
                       Int4 *a_used, Int4 *b_used, BooLean reverse, gab_typ gab,
                       std::vector<Int4> &script)
{
    return Extend<true>(a, b, M, N, a_used, b_used, reverse, gab, &script);
}

//======================== two-sided extension ========================

Int4 PerformGappedAlignment(gab_typ gab)
{
    return PerformBoth<false>(gab);
}

Int4 PerformGappedAlignmentWithTraceback(gab_typ gab)
{
    return PerformBoth<true>(gab);
}

//======================== edit blocks ========================

geb_typ TracebackToEditBlockGAB(const unsigned char *query, const unsigned char *subject, Int4 M,
                                Int4 N, const Int4 *script, Int4 query_start, Int4 subject_start)
{
    if (script == nullptr) return nullptr;
    geb_typ eb = MkEditBlockGAB(query_start, subject_start);
    if (M <= 0 && N <= 0) {
        eb->esp = NewOp(0, 0);
        return eb;
    }
    geo_typ *tail = &eb->esp;
    auto add = [&tail](Int4 op_type, Int4 num) {
        *tail = NewOp(op_type, num);
        tail = &(*tail)->next;
    };
    Int4 i = 0, j = 0, aligned = 0, declined = 0;
    auto close_runs = [&]() {
        if (aligned > 0) add(0, aligned);
        if (declined > 0) add(3, declined);
        aligned = declined = 0;
    };
    for (Int4 k = 0; i < M || j < N; k++) {
        const Int4 e = script[k];
        if (e == 0) {
            if (declined > 0) close_runs();
            aligned++;
            i++;
            j++;
        } else if (e == kMinf) {
            if (aligned > 0) close_runs();
            declined++;
            i++;
            j++;
        } else {
            close_runs();
            if (e < 0) {
                add(1, -e);
                i -= e;
            } else {
                add(2, e);
                j += e;
            }
        }
    }
    close_runs();
    return eb;
}

geb_typ MkEditBlockGAB(Int4 query_start, Int4 subject_start)
{
    geb_typ eb = NewZ<gap_edit_block>(1);
    eb->query_start = query_start;
    eb->subject_start = subject_start;
    return eb;
}

geb_typ MkUngappedEditBlockGAB(Int4 query_start, Int4 subject_start, Int4 length)
{
    geb_typ eb = MkEditBlockGAB(query_start, subject_start);
    eb->esp = NewOp(0, length);
    return eb;
}

void NilEditBlockGAB(geb_typ eb)
{
    if (eb == nullptr) return;
    for (geo_typ op = eb->esp; op != nullptr;) {
        geo_typ next = op->next;
        FreeZ(op);
        op = next;
    }
    FreeZ(eb);
}

sap_typ EditBlockToGSeqAlign(geb_typ eb, e_type subject, e_type query)
{
    Int4 numseg = 0;
    for (geo_typ op = eb->esp; op != nullptr; op = op->next) numseg++;
    Int4 *starts = NewZ<Int4>(2 * (size_t)numseg + 2), *lens = NewZ<Int4>((size_t)numseg + 1);
    Int4 qpos = eb->query_start, spos = eb->subject_start, k = 0;
    for (geo_typ op = eb->esp; op != nullptr; op = op->next, k++) {
        switch (op->op_type) {
        case 1:
            starts[2 * k] = AdvanceStartGAB(&qpos, op->num);
            starts[2 * k + 1] = -1;
            break;
        case 2:
            starts[2 * k] = -1;
            starts[2 * k + 1] = AdvanceStartGAB(&spos, op->num);
            break;
        default:
            starts[2 * k] = AdvanceStartGAB(&qpos, op->num);
            starts[2 * k + 1] = AdvanceStartGAB(&spos, op->num);
            break;
        }
        lens[k] = op->num;
    }
    sap_typ sap = MakeGSeqAlign(numseg, query, subject, starts, lens);
    MergeLikeSegsGSAP(sap);
    return sap;
}

sap_typ ExtractAlnGAB(gab_typ gap_align, double e_value, e_type subject, e_type query, double scale)
{
    assert(gap_align->edit_block != __null);
    assert(gap_align->edit_block->esp->num > 0);
    sap_typ sap = EditBlockToGSeqAlign(gap_align->edit_block, subject, query);
    NilEditBlockGAB(gap_align->edit_block);
    gap_align->edit_block = nullptr;
    sap->evalue = e_value;
    sap->score = gap_align->score;
    sap->bit_score = floor((double)gap_align->score / scale * 1.442695 + 0.5);
    return sap;
}

//======================== writers and helpers ========================

void PutGAB(FILE *fp, gab_typ gab)
{
    fprintf(fp, "query: %d..%d; subject %d..%d; score = %d\n", gab->query_start, gab->query_end,
            gab->subject_start, gab->subject_end, gab->score);
    fprintf(fp, "...query: %d(%d); subject %d\n", gab->q_seed, gab->seed_length, gab->s_seed);
}

Int4 MinIntGAB()
{
    return kMinf;
}

Int4 ReverseCopyGAB(const unsigned char *first, const unsigned char *last, unsigned char *buffer)
{
    const Int4 n = (Int4)(last - first) + 1;
    for (Int4 k = 0; k < n; k++) buffer[k] = last[-k];
    buffer[n > 0 ? n : 0] = 0;
    return n > 0 ? n : 0;
}

Int4 AdvanceStartGAB(Int4 *position, Int4 length)
{
    const Int4 p = *position;
    *position += length;
    return p;
}
