// qvd_test_support.h - helpers shared by the report object's tests: .cma
// texts of one-block alignments from rows, report runs from an argument
// list, runs in a child process, and a report released on scope exit.
#ifndef QVD_TEST_SUPPORT_H
#define QVD_TEST_SUPPORT_H
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/tests/cma_test_support.h"
#include "lib/libqvd/qvd_typ.h"
#include "report/tests/stat_test_support.h"

namespace qvdtest {

using cmatest::ReadFile;
using cmatest::WorkDir;

// One-block alignment text: each row's characters are its columns (letters
// residues, '-' deletions); info[n] (when given) is row n's description
// after the name s<n>, before[n] residues before the block; marks is the
// block's status line (all '*' when empty); bpps (when not empty) the
// header's BPPS values, e.g. "L,9,1:0.9500".
struct Aln {
    std::string name;
    std::vector<std::string> rows;
    std::vector<std::string> info = {};
    std::vector<std::string> before = {};
    std::string marks = "";
    std::string bpps = "";
};

inline std::string CmaText(const Aln &a)
{
    const size_t L = a.rows[0].size();
    const std::string marks = a.marks.empty() ? std::string(L, '*') : a.marks;
    std::string t = "[0_(1)=" + a.name + "(" + std::to_string(a.rows.size()) + "){go=19,gx=2,pn=5.0,lf=0,rf=0}" +
                    (a.bpps.empty() ? ":" : ";BPPS=(" + a.bpps + "):") + "\n(" + std::to_string(L) + ")" + marks +
                    "\n\n";
    for (size_t n = 0; n < a.rows.size(); n++) {
        const std::string pre = n < a.before.size() ? a.before[n] : "";
        Int4 res = (Int4)pre.size();
        for (char ch : a.rows[n]) res += ch != '-';
        const std::string info = n < a.info.size() ? a.info[n] : "";
        t += "$" + std::to_string(n + 1) + "=" + std::to_string(res) + "(" + std::to_string(L) + "):\n>s" +
             std::to_string(n + 1) + " " + info + "\n" + pre + "{()" + a.rows[n] + "()}*\n\n";
    }
    return t + "_0].\n";
}

// Writes text to the file path.
inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// nseq rows of len columns drawn under a fixed seed, the first (the query)
// without deletions.
inline std::vector<std::string> FamilyRows(Int4 nseq, Int4 len, unsigned seed)
{
    std::vector<std::string> rows = stattest::RandomRows(nseq, len, 3, 0.1, seed);
    for (char &c : rows[0])
        if (c == '-') c = 'A';
    return rows;
}

// The argument vector of a report run.
class Args {
public:
    explicit Args(std::vector<std::string> a) : s_(std::move(a))
    {
        for (auto &x : s_) p_.push_back(&x[0]);
        p_.push_back(nullptr);
    }
    Int4 argc() const { return (Int4)s_.size(); }
    char **argv() { return p_.data(); }

private:
    std::vector<std::string> s_;
    std::vector<char *> p_;
};

// A report set up by Init from an argument list and released on scope exit.
class Report {
public:
    explicit Report(std::vector<std::string> args) : args_(std::move(args))
    {
        Q.Init(args_.argc(), args_.argv(), 0, nullptr, 101.0, nullptr, nullptr);
    }
    ~Report() { Q.Free(); }
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;
    qvd_typ Q;

private:
    Args args_;
};

// Init from an argument list without keeping the object (for runs that end
// the process).
inline void InitOnly(std::vector<std::string> args)
{
    Args a(std::move(args));
    qvd_typ Q;
    Q.Init(a.argc(), a.argv(), 0, nullptr, 101.0, nullptr, nullptr);
    Q.Free();
}

// Runs fn in a child process (in the current directory) with its standard
// output and error going to the files out and err; returns its exit status,
// 100 when fn returns, -1 when it did not exit.
inline int RunChild(const std::function<void()> &fn, const std::string &out = "/dev/null",
                    const std::string &err = "/dev/null")
{
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen(out.c_str(), "w", stdout) == nullptr || freopen(err.c_str(), "w", stderr) == nullptr) _exit(98);
        fn();
        fflush(stdout);
        fflush(stderr);
        _exit(100);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Names of the alignments in a .cma stream, in order.
inline std::vector<std::string> AlnNames(const std::string &path)
{
    std::vector<std::string> names;
    FILE *fp = fopen(path.c_str(), "r");
    if (fp == nullptr) return names;
    while (cma_typ cma = ReadOneCMSA(fp, testsupport::Protein())) {
        names.push_back(NameCMSA(cma));
        TotalNilCMSA(cma);
    }
    fclose(fp);
    return names;
}

// Writes the report of Q as <output_name>.rtf and returns its text.
inline std::string WriteReport(qvd_typ &Q)
{
    Q.PutHierarchicalAln(Q.output_name);
    return ReadFile(std::string(Q.output_name) + ".rtf");
}

// Occurrences of needle in text.
inline size_t Count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t k = text.find(needle); k != std::string::npos; k = text.find(needle, k + 1)) n++;
    return n;
}

}  // namespace qvdtest
#endif
