// dirmix_fuzz.cpp - fuzz target of the Dirichlet-mixture reader. A mixture
// that is read must give finite residue probabilities summing to 1, write
// (PutDirichletMix) and read back to the same text; the one exception is
// a value that the six decimals of the text write as 0.000000, which the
// reader then refuses.
#include <cmath>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scoring/dirmix.h"

namespace {

// The text PutDirichletMix writes for the mixture text reads as; false when
// text does not read back.
bool Cycle(const std::string &text, std::string *out)
{
    FILE *fp = fuzz::MemFile(text);
    const bool read = fuzz::Survives([&] {
        dirmix_typ back = ReadDirichletMix(fp);
        *out = fuzz::Capture([&](FILE *w) { PutDirichletMix(w, back); });
        NilDirichletMix(back);
    });
    fclose(fp);
    return read;
}

// A value the text keeps as zero.
bool WritesAZero(const std::string &text)
{
    return text.find("= 0.000000") != std::string::npos ||
           text.find(" 0.000000 ") != std::string::npos;
}

// Writes D, reads the text back and writes that again: the two texts are
// the same. A text that does not read back, or reads back as another,
// loses or invents data.
void WriteReadWrite(dirmix_typ D)
{
    std::string text, next;
    if (!fuzz::Survives([&] { text = fuzz::Capture([&](FILE *fp) { PutDirichletMix(fp, D); }); }))
        fuzz::Finding("a mixture the reader returned does not write", "", "");
    if (!Cycle(text, &next)) {
        if (WritesAZero(text)) return;
        fuzz::Finding("a written mixture does not read back", text, "");
    }
    if (next != text) fuzz::Finding("a written mixture reads back as another text", text, next);
}

// Residue probabilities of counts drawn from the input's bytes.
void Posterior(dirmix_typ D, const uint8_t *data, size_t size)
{
    double counts[21] = {0.0}, out[21] = {0.0};
    for (int r = 1; r <= 20; r++) counts[r] = size > 0 ? data[(size_t)r % size] % 8 : 0;
    DirichletMixPosterior(counts, out, D, fuzz::Protein());
    double sum = 0.0;
    for (int r = 1; r <= 20; r++) {
        if (!std::isfinite(out[r]) || out[r] < 0.0)
            fuzz::Finding("a residue probability is not a finite number >= 0", std::to_string(r),
                          std::to_string(out[r]));
        sum += out[r];
    }
    if (std::fabs(sum - 1.0) > 1e-9)
        fuzz::Finding("residue probabilities do not sum to 1", std::to_string(sum), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        dirmix_typ D = ReadDirichletMix(fp);
        Posterior(D, data, size);
        WriteReadWrite(D);
        NilDirichletMix(D);
    });
    fclose(fp);
    return 0;
}
