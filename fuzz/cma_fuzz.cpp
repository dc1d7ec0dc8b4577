// cma_fuzz.cpp - fuzz target of the .cma readers: a stream of alignments
// (MultiReadCMSA), the same with the raw marks of one-block alignments, and
// the record reader of one-block files on its own. Every alignment that is
// read must write (PutCMSA), read back, and settle on one text.
#include <string>

#include "alignment/cmsa.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "fuzz/fuzz_support.h"
#include "libgsq/gsq_typ.h"

namespace {

// The text PutCMSA writes for the alignment that text reads as; false when
// text does not read back as an alignment.
bool Cycle(const std::string &text, a_type A, std::string *out)
{
    FILE *fp = fuzz::MemFile(text);
    const bool read = fuzz::Survives([&] {
        cma_typ back = ReadOneCMSA(fp, A);
        if (back == nullptr) return;
        *out = fuzz::Capture([&](FILE *w) { PutCMSA(w, back); });
        TotalNilCMSA(back);
    });
    fclose(fp);
    return read && !out->empty();
}

// Writes cma, reads the text back and writes that again. The texts must be
// equal, but for a description whose blanks settle in one more cycle (a
// lenient tag gains the blank that a written tag carries); a text that keeps
// changing loses or invents data.
void WriteReadWrite(cma_typ cma, a_type A)
{
    std::string first, second, third;
    if (!fuzz::Survives([&] { first = fuzz::Capture([&](FILE *fp) { PutCMSA(fp, cma); }); }))
        fuzz::Finding("an alignment the reader returned does not write", "", "");
    if (!Cycle(first, A, &second)) fuzz::Finding("a written alignment does not read back", first, "");
    if (first == second) return;
    if (!Cycle(second, A, &third)) fuzz::Finding("a written alignment does not read back", second, "");
    if (second != third) fuzz::Finding("a written alignment reads back differently", second, third);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    a_type A = fuzz::Protein();

    FILE *fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        Int4 n = 0;
        cma_typ *list = MultiReadCMSA(fp, &n, A);
        for (Int4 i = 1; i <= n; i++) {
            WriteReadWrite(list[i], A);
            TotalNilCMSA(list[i]);
        }
        FreeZ(list);
    });
    fclose(fp);

    fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        Int4 n = 0;
        char **marks = nullptr;
        cma_typ *list = MultiReadWithStatusCMSA(fp, &n, &marks, A);
        for (Int4 i = 1; i <= n; i++) {
            TotalNilCMSA(list[i]);
            FreeZ(marks[i]);
        }
        FreeZ(list);
        FreeZ(marks);
    });
    fclose(fp);

    // One record of a one-block file, found by its number line.
    fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        gsq_typ g;
        Int4 pos[4] = {0, 0, 0, 0};
        g.read(fp, pos, A);
        NilSeq(g.realE);
    });
    fclose(fp);
    return 0;
}
