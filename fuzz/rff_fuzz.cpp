// rff_fuzz.cpp - fuzz target of the residue-feature line readers: from a
// stream, from a string, and the skipper of the set reader's first pass. A
// record that is read must write and read back with the same codes.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "libzel/rff_typ.h"

namespace {

std::string Codes(const rff_typ &r) { return std::string(r.ss + 1, r.len_ss); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        rff_typ r(fp);
        const std::string text = fuzz::Capture([&](FILE *out) { r.Put(out, 1, (Int4)r.len_ss); });
        FILE *back = fuzz::MemFile(text);
        std::string codes;
        if (!fuzz::Survives([&] { codes = Codes(rff_typ(back)); }))
            fuzz::Finding("a written feature line does not read back", text, "");
        fclose(back);
        if (codes != Codes(r)) fuzz::Finding("a written feature line reads back differently", Codes(r), codes);
    });
    fclose(fp);

    // The string form reads up to the first zero byte.
    const std::string str(reinterpret_cast<const char *>(data), size);
    fuzz::Survives([&] { rff_typ r(str.c_str()); });

    fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        if (getc(fp) == '+') SkipRFF(fp);
    });
    fclose(fp);
    return 0;
}
