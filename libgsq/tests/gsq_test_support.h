// gsq_test_support.h - helpers of the gapped-sequence tests: field-by-field
// comparison of two gapped forms and random operation strings.
#ifndef GSQ_TEST_SUPPORT_H
#define GSQ_TEST_SUPPORT_H
#include <string>
#include <vector>

#include "libgsq/gsq_typ.h"
#include "libzel/tests/test_support.h"

namespace gsqtest {

// Empty when a and b are the same form field by field (true sequence,
// counters, words and f2r over 0..n+2, the gapped sequence's record), else
// the name of the first field that differs.
inline std::string FormDifference(const gsq_typ &a, const gsq_typ &b)
{
    if (a.realE != b.realE) return "realE";
    if ((a.fakeE == nullptr) != (b.fakeE == nullptr)) return "fakeE";
    if (a.num_insert != b.num_insert) return "num_insert";
    if (a.num_del != b.num_del) return "num_del";
    if (a.num_open != b.num_open) return "num_open";
    if (a.fakeE == nullptr) return "";
    const std::string seq = testsupport::SeqDifference(a.fakeE, b.fakeE);
    if (!seq.empty()) return "fakeE " + seq;
    for (Int4 i = 0; i <= a.fakeE->n + 2; i++) {
        if (a.ins_word[i] != b.ins_word[i]) return "ins_word[" + std::to_string(i) + "]";
        if (a.f2r[i] != b.f2r[i]) return "f2r[" + std::to_string(i) + "]";
    }
    return "";
}

// A small linear congruential generator: tests draw from their own seed.
struct Draw {
    unsigned state;
    explicit Draw(unsigned seed) : state(seed) {}
    Int4 operator()(Int4 m)   // 0..m-1
    {
        state = state * 1103515245u + 12345u;
        return (Int4)((state >> 16) % (unsigned)m);
    }
};

// Random residue letters, length lo..hi.
inline std::string RandomLetters(Draw &draw, Int4 lo, Int4 hi)
{
    static const char amino[] = "ACDEFGHIKLMNPQRSTVWY";
    std::string s;
    for (Int4 k = lo + draw(hi - lo + 1); k > 0; k--) s += amino[draw(20)];
    return s;
}

// A random full-length operation string over a sequence of n residues, with
// blocks (M/D then m/d), insertions inside them (I, never at a block's end)
// and residues outside them (i); it uses at most n residues. The block
// lengths go into len[1..] (len[0] unused).
inline std::string RandomOperation(Draw &draw, Int4 n, std::vector<Int4> &len)
{
    std::string op = "E";
    len.assign(1, 0);
    Int4 used = 0;
    const Int4 nblks = 1 + draw(3);
    for (Int4 b = 1; b <= nblks; b++) {
        for (Int4 k = draw(3); k > 0 && used < n; k--, used++) op += 'i';
        const Int4 cols = 1 + draw(6);
        for (Int4 c = 1; c <= cols; c++) {
            const bool residue = used < n && draw(4) > 0;
            if (residue) used++;
            op += c == 1 ? (residue ? 'M' : 'D') : (residue ? 'm' : 'd');
            if (c < cols && draw(4) == 0)
                for (Int4 k = 1 + draw(3); k > 0 && used < n; k--, used++) op += 'I';
        }
        len.push_back(cols);
    }
    for (Int4 k = draw(3); k > 0 && used < n; k--, used++) op += 'i';
    return op + "E";
}

}  // namespace gsqtest
#endif
