// ungapped_chain_test_support.h - a chain of block matrices over the
// alphabet "XABC" and a sequence, shared by the tests of the placements
// (ungapped and gapped) and of the chain scans.
#ifndef UNGAPPED_CHAIN_TEST_SUPPORT_H
#define UNGAPPED_CHAIN_TEST_SUPPORT_H
#include <string>
#include <vector>

#include "libzel/sequence.h"
#include "scoring/smatrix.h"

namespace ungapped_chain {

// Alphabet "XABC" (codes 0..3) and a chain of matrices M[1..nblks].
struct Chain {
    a_type A = MkAlphaLetters("XABC");
    std::vector<smatrix_type *> M{nullptr};
    unsigned char *seq = nullptr;
    Int4 len = 0;
    std::vector<unsigned char> field;   // for InField: the bytes around seq
    ~Chain()
    {
        for (size_t b = 1; b < M.size(); b++) NilSMatrix(M[b]);
        if (field.empty()) free_seq(seq);
        NilAlpha(A);
    }
    Int4 nblks() const { return (Int4)M.size() - 1; }
    smatrix_type **mats() { return M.data(); }
    // Adds a block whose rows give the scores of codes 0..3.
    void Add(const std::vector<std::vector<Int4>> &rows)
    {
        static const double freq[] = {0.0, 0.4, 0.3, 0.3};
        smatrix_type *S = MkSMatrix((Int4)rows.size(), freq, A, 2.0);
        for (Int4 i = 1; i <= S->K; i++)
            for (Int4 r = 0; r <= 3; r++) SetSMatrix(r, i, rows[i - 1][r], S);
        M.push_back(S);
    }
    // Sets the sequence from letters of "XABC" (guard bytes read 0).
    void Seq(const std::string &s)
    {
        free_seq(seq);
        len = (Int4)s.size();
        seq = alloc_seq(len);
        for (Int4 i = 1; i <= len; i++) seq[i] = (unsigned char)std::string("XABC").find(s[i - 1]);
    }
    // Moves the sequence into a field of code 3 (C) with only the 20 guard
    // bytes on either side zero, so a read past the guards changes a score.
    void InField()
    {
        std::vector<unsigned char> f(600, 3);
        for (Int4 i = -20; i <= len + 20; i++) f[300 + i] = (i < 1 || i > len) ? 0 : seq[i];
        free_seq(seq);
        field.swap(f);
        seq = field.data() + 300;
    }
};

// One column that scores 5 on its letter and -2 elsewhere (X scores 0).
inline std::vector<Int4> Col(char c)
{
    std::vector<Int4> row = {0, -2, -2, -2};
    row[std::string("XABC").find(c)] = 5;
    return row;
}

inline std::vector<std::vector<Int4>> Block(const std::string &letters)
{
    std::vector<std::vector<Int4>> rows;
    for (char c : letters) rows.push_back(Col(c));
    return rows;
}

}  // namespace ungapped_chain

#endif
