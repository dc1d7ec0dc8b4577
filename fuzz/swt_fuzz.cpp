// swt_fuzz.cpp - fuzz target of the binary weight-file reader of the
// Henikoff weights. The input is read into the weights of a small one-block
// alignment made once; a file that is read must be at least as long as the
// layout says, and its tables must write back as the bytes that were read.
#include <string>

#include "formats/cmsa_io.h"
#include "fuzz/fuzz_support.h"
#include "report/swt_typ.h"

namespace {

// Five sequences over one block of 24 columns.
const char kAlignment[] =
    "[0_(1)=wts(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(24)************************\n\n"
    "$1=24(24):\n>s1 \n{()ACDEFGHIKLMNPQRSTVWYACDE()}*\n\n"
    "$2=23(24):\n>s2 \n{()ACDEFG-IKLMWPQRSTVWYSCDE()}*\n\n"
    "$3=24(24):\n>s3 \n{()SCDEYGHIRLMNPERSTIWYACNE()}*\n\n"
    "$4=22(24):\n>s4 \n{()AC-EFGHIK-MNPQKSTVFYACDQ()}*\n\n"
    "$5=22(24):\n>s5 \n{()GCDEFAHIKLMNAQRSLVWY--DE()}*\n\n"
    "_0].\n";

// The weights object every input is read into, made once; it and its
// alignment live as long as the process.
swt_typ &Weights()
{
    static swt_typ *w = [] {
        FILE *fp = fuzz::MemFile(kAlignment);
        cma_typ cma = ReadOneCMSA(fp, fuzz::Protein());
        fclose(fp);
        if (cma == nullptr) abort();
        swt_typ *s = new swt_typ(cma);
        s->SetVerbose(0);
        return s;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    swt_typ &w = Weights();
    const size_t L = (size_t)w.GetLength(), N = (size_t)w.GetNumSeq();
    const size_t nA = (size_t)fuzz::Protein()->n;
    const size_t layout = 12 + 16 * L * (nA + 1) + 8 * (N + 1) + 8 * (L + 1);

    FILE *fp = fuzz::MemFile(data, size);
    const bool read = fuzz::Survives([&] { w.FReadHenikoffWeights(fp); });
    fclose(fp);
    if (!read) return 0;
    if (size < layout)
        fuzz::Finding("a file shorter than the layout was read", std::to_string(size), std::to_string(layout));
    const std::string in(reinterpret_cast<const char *>(data), layout);
    std::string out;
    if (!fuzz::Survives([&] { out = fuzz::Capture([&](FILE *o) { w.FWriteHenikoffWeights(o); }); }))
        fuzz::Finding("weights that were read do not write", "", "");
    if (out != in) {
        size_t at = 0;
        while (at < out.size() && at < in.size() && out[at] == in[at]) at++;
        fuzz::Finding("weights that were read write back differently", "first difference at byte " + std::to_string(at),
                      "written " + std::to_string(out.size()) + " bytes, read " + std::to_string(in.size()));
    }
    return 0;
}
