// qvd_fuzz.cpp - fuzz target of the report object's reading: the input as
// the .qvd file of its analyses (read, weighted and turned into statistic
// objects by qvd_typ::Init, also without weights and with the binomial
// statistic), as the .cma of a standard-alignment report, and as a .qvd file
// split into its alignments by qvd_typ::PutAln. Every run either finishes or
// ends with a message, and the object is released either way; a report that
// is made writes a sound RTF document (rtftest::CheckRtf).
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/libqvd/qvd_typ.h"
#include "report/tests/rtf_test_support.h"

namespace {

std::string scratch_dir;

void RemoveScratchDir()
{
    if (DIR *d = opendir(scratch_dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') unlink((scratch_dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(scratch_dir.c_str());
}

// A directory of this process for the input and the side files, removed at
// exit.
const std::string &ScratchDir()
{
    if (scratch_dir.empty()) {
        const char *dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/tarvo-qvd-fuzz-XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) abort();
        scratch_dir = tmpl;
        atexit(RemoveScratchDir);
    }
    return scratch_dir;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr || fwrite(data, 1, size, fp) != size || fclose(fp) != 0) abort();
}

// Init from args and, when that succeeds, the document of the report (its
// head without a time, so that a finding repeats); Free afterwards, also
// after an Init that a fatal error stopped half-way.
void Report(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    qvd_typ Q;
    if (fuzz::Survives([&] { Q.Init((Int4)args.size(), argv.data(), 0, nullptr, 101.0, nullptr, nullptr); })) {
        std::string doc;
        const bool written = fuzz::Survives([&] {
            doc = fuzz::Capture([&](FILE *fp) {
                Q.PutCHA_HEADER(fp, nullptr);
                Q.PutCHA(fp, Q.ColorString);
                Q.PutCHA_TRAILER(fp);
            });
        });
        const std::string fault = written ? rtftest::CheckRtf(doc) : "";
        if (!fault.empty()) fuzz::Finding("a report's document is not sound RTF", fault, doc);
    }
    Q.Free();
}

// A report over a fixed alignment, made once, whose PutAln splits files.
qvd_typ *Splitter()
{
    static qvd_typ *Q = nullptr;
    if (Q != nullptr) return Q;
    const std::string base = ScratchDir() + "/fixed";
    std::string text = "[0_(1)=fixed(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(12)************\n\n";
    for (int n = 1; n <= 3; n++)
        text += "$" + std::to_string(n) + "=12(12):\n>s" + std::to_string(n) + " \n{()ACDEFGHIKLMN()}*\n\n";
    text += "_0].\n";
    WriteFile(base + ".cma", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    std::vector<std::string> args = {"qvd", base, "-S", "-concise"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    Q = new qvd_typ;
    Q->Init((Int4)args.size(), argv.data(), 0, nullptr, 101.0, nullptr, nullptr);
    return Q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string base = ScratchDir() + "/in";
    WriteFile(base + ".qvd", data, size);
    WriteFile(base + ".cma", data, size);
    Report({"qvd", base, "-concise"});
    Report({"qvd", base, "-concise", "-D", "-method=B"});
    Report({"qvd", base, "-S", "-concise"});
    std::string name = base;
    qvd_typ *Q = Splitter();
    fuzz::Survives([&] { Q->PutAln(&name[0], 'W'); });
    return 0;
}
