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

// Writes cma, reads the text back and writes that again, until the text
// stays the same. Descriptions may settle over a few cycles (a written tag
// brings its blanks, a line is cut at 200 characters); a text that does not
// read back, or keeps changing, loses or invents data.
void WriteReadWrite(cma_typ cma, a_type A)
{
    std::string text, next;
    if (!fuzz::Survives([&] { text = fuzz::Capture([&](FILE *fp) { PutCMSA(fp, cma); }); }))
        fuzz::Finding("an alignment the reader returned does not write", "", "");
    for (Int4 cycle = 1; cycle <= 4; cycle++) {
        if (!Cycle(text, A, &next)) fuzz::Finding("a written alignment does not read back", text, "");
        if (next == text) return;
        text.swap(next);
    }
    fuzz::Finding("a written alignment keeps changing when read and written", next, text);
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
