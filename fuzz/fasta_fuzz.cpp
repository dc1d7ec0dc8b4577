// fasta_fuzz.cpp - fuzz target of the FASTA readers: the two-pass reader of
// a file and of a stream, the whole-file and one-pass set makers, the
// single-record readers and the structure scan. A set that the two-pass
// reader accepts must write as FASTA and read back with the same residues,
// and the two passes must agree when they drop gaps.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libzel/fasta.h"
#include "libzel/seqset.h"

namespace {

// Residues of every member, one string per member.
std::string Residues(ss_type P)
{
    std::string s;
    for (Int4 i = 1; i <= P->nent; i++) {
        e_type E = P->seqs[i];
        s.append(reinterpret_cast<const char *>(E->S + 1), (size_t)E->n);
        s.push_back('|');
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    a_type A = fuzz::Protein();
    const char *path = fuzz::DiskFile(data, size);

    // First pass, then record by record at the lengths it found.
    fuzz::Survives([&] {
        e_type *E = ReadFastaSeqs(path, A, 0);
        for (Int4 i = 1; E[i] != nullptr; i++) NilSeq(E[i]);
        FreeZ(E);
    });
    fuzz::Survives([&] { NilSeq(ReadSeqFA(path, 1, A)); });

    // The program's own input, gaps dropped: a file the first pass accepts
    // reads record by record at the lengths it found (feature lines aside,
    // which only the second pass checks).
    Int4 *counts = nullptr, *len = nullptr, N = 0;
    if (fuzz::Survives([&] { N = GetFastaInfo(path, 1 << 20, &counts, &len, A, true); }) &&
        memchr(data, '+', size) == nullptr) {
        FILE *fp = fopen(path, "r");
        if (!fuzz::Survives([&] {
                for (Int4 i = 1; i <= N; i++) NilSeq(ReadSeq(fp, i, len[i], A, true));
                if (ReadSeq(fp, N + 1, 0, A, true) != nullptr) fuzz::Finding("a record after the last", "", "");
            }))
            fuzz::Finding("the passes over an input with gaps dropped disagree", "", "");
        fclose(fp);
    }
    FreeZ(counts);
    FreeZ(len);

    // Sets: the two-pass file reader with a write-back, the stream reader
    // and the one-pass maker.
    fuzz::Survives([&] {
        ss_type P = SeqSet(path, A);
        const std::string text = fuzz::Capture([&](FILE *out) { PutSeqSetEs(out, P); });
        const std::string first = Residues(P);
        NilSeqSet(P);
        FILE *fp = fuzz::MemFile(text);
        std::string second;
        if (!fuzz::Survives([&] {
                ss_type Q = ReadSeqSetFP(fp, A);
                second = Residues(Q);
                NilSeqSet(Q);
            }))
            fuzz::Finding("a written set does not read back", text, "");
        fclose(fp);
        if (first != second) fuzz::Finding("a written set reads back other residues", first, second);
    });
    {
        FILE *fp = fuzz::MemFile(data, size);
        fuzz::Survives([&] { NilSeqSet(ReadSeqSetFP(fp, A)); });
        fclose(fp);
    }
    fuzz::Survives([&] { NilSeqSet(MakeSeqSet(path, 1 << 16, A)); });

    // Single-record readers into the caller's buffers, record after record.
    {
        std::vector<unsigned char> seq((1 << 16) + 2);
        char info[512];
        FILE *fp = fuzz::MemFile(data, size);
        fuzz::Survives([&] {
            while (ReadSeqStr(fp, info, seq.data(), 1 << 16, A) > 0) {
            }
        });
        fclose(fp);
        fp = fuzz::MemFile(data, size);
        fuzz::Survives([&] {
            for (Int4 k = 1;; k++) {
                e_type E = ReadSeqStrII(fp, k, info, seq.data(), 1 << 16, A);
                if (E == nullptr) break;
                NilSeq(E);
            }
        });
        fclose(fp);
        fp = fuzz::MemFile(data, size);
        Int4 maxlen = 0;
        fuzz::Survives([&] { ScanFastaSeq(fp, &maxlen); });
        fclose(fp);
    }
    return 0;
}
