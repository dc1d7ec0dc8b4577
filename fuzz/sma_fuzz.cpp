// sma_fuzz.cpp - fuzz target of the block-alignment (.msa) readers: entry
// after entry from a stream (ReadSMA) and every entry of a file (ReadSMAs).
// Every entry that is read must write (PutSMA), read back, and write the
// same text again.
#include <string>

#include "formats/sma.h"
#include "fuzz/fuzz_support.h"

namespace {

void WriteReadWrite(sma_typ sma)
{
    std::string first, second;
    if (!fuzz::Survives([&] { first = fuzz::Capture([&](FILE *fp) { PutSMA(fp, sma); }); }))
        fuzz::Finding("an entry the reader returned does not write", "", "");
    FILE *fp = fuzz::MemFile(first);
    const bool read = fuzz::Survives([&] {
        sma_typ back = ReadSMA(fp);
        if (back == nullptr) return;
        second = fuzz::Capture([&](FILE *out) { PutSMA(out, back); });
        NilSMA(back);
    });
    fclose(fp);
    if (!read || second.empty()) fuzz::Finding("a written entry does not read back", first, second);
    if (first != second) fuzz::Finding("a written entry reads back differently", first, second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        // A rejected entry leaves the stream after the lines it read; stop
        // when the stream is spent.
        for (Int4 k = 0; k < 64; k++) {
            sma_typ sma = ReadSMA(fp);
            if (sma != nullptr) {
                WriteReadWrite(sma);
                NilSMA(sma);
            }
            const int c = getc(fp);
            if (c == EOF) break;
            ungetc(c, fp);
        }
    });
    fclose(fp);

    const char *path = fuzz::DiskFile(data, size);
    fuzz::Survives([&] {
        Int4 n = 0;
        sma_typ *list = ReadSMAs(path, &n);
        if (list == nullptr) return;
        for (Int4 i = 1; i <= n; i++) NilSMA(list[i]);
        FreeZ(list);
    });
    return 0;
}
