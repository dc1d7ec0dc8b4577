// test_support.h - small helpers shared by the test programs of every folder:
// capturing what a writer prints, the protein alphabet, owning handles.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "libzel/alphabet.h"
#include "libzel/fasta.h"
#include "libzel/sequence.h"

namespace testsupport {

// Runs fn on an in-memory stream and returns every byte it wrote.
inline std::string Capture(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    fn(fp);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

struct AlphaDeleter {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
struct SeqDeleter {
    void operator()(sequence_type *E) const { NilSeq(E); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDeleter>;
using SeqPtr = std::unique_ptr<sequence_type, SeqDeleter>;

// The protein alphabet with BLOSUM62, made once per test program.
inline alphabet_type *Protein()
{
    static AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    return A.get();
}

// A sequence of the given residue letters with the given description.
inline SeqPtr Seq(const char *letters, const char *info = "sq1 test seq", Int4 id = 1)
{
    return SeqPtr(MkSeqFromStr(letters, info, id, Protein()));
}

}  // namespace testsupport
#endif
