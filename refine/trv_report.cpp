// trv_report.cpp - the RTF report of a finished run.
#include "refine/trv_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lib/libqvd/qvd_typ.h"
#include "libzel/stdinc.h"

namespace {

// Raised in place of ending the run when the report meets a fatal error.
struct ReportFailed {};

[[noreturn]] void ThrowReportFailed() { throw ReportFailed(); }

}  // namespace

void PutRtfReportTarvo(const char *program, const char *input)
{
    const char *const args[] = {program, input, "-S", "-F7", "-S=P", "-N=6", "-Q"};
    constexpr Int4 n = 7;
    char **argv = NewZ<char *>(n + 1);
    for (Int4 i = 0; i < n; i++) argv[i] = AllocString(args[i]);
    argv[n] = nullptr;
    qvd_typ report;
    // The alignment and its FASTA text are written already: a report that
    // cannot be made must not end the run, so its fatal errors come back here.
    const FatalHandler old = SetFatalHandler(ThrowReportFailed);
    try {
        report.Init(n, argv, 0, nullptr, 101.0, nullptr, nullptr);
        report.PutHierarchicalAln(report.output_name);
    } catch (const ReportFailed &) {
        // A regular file of that name goes; a folder, a link or a device
        // there is the user's and stays.
        const std::string rtf = std::string(input) + ".rtf";
        struct stat st;
        if (lstat(rtf.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(rtf.c_str());
        fprintf(stderr, "%s.rtf: no report written\n", input);
    }
    SetFatalHandler(old);
    for (Int4 i = 0; i < n; i++) FreeZ(argv[i]);
    FreeZ(argv);
    report.Free();
}
