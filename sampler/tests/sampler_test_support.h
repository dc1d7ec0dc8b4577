// sampler_test_support.h - helpers shared by the tests of the sampler folder:
// a scratch directory, argument vectors and a family of alignments that
// share one true sequence set.
#ifndef SAMPLER_TEST_SUPPORT_H
#define SAMPLER_TEST_SUPPORT_H
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "formats/tests/cma_test_support.h"

namespace smptest {

// A directory of its own under the temporary directory, removed with its
// files at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        const char *tmp = getenv("TMPDIR");
        std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/sampler_testXXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~ScratchDir()
    {
        if (path_.empty()) return;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") unlink((path_ + "/" + n).c_str());
            }
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Writes text to the file name and returns its path.
    std::string Write(const std::string &name, const std::string &text) const
    {
        const std::string p = File(name);
        FILE *fp = fopen(p.c_str(), "w");
        if (fp != nullptr) {
            fputs(text.c_str(), fp);
            fclose(fp);
        }
        return p;
    }
    bool ok() const { return !path_.empty(); }
private:
    std::string path_;
};

// Whole contents of a file, or "<missing>".
inline std::string Slurp(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "r");
    if (fp == nullptr) return "<missing>";
    std::string s;
    int c;
    while ((c = getc(fp)) != EOF) s += static_cast<char>(c);
    fclose(fp);
    return s;
}

// An argument vector that owns its strings; argv() stays valid while it lives.
class Args {
public:
    explicit Args(std::vector<std::string> words) : words_(std::move(words))
    {
        for (auto &w : words_) ptrs_.push_back(&w[0]);
        ptrs_.push_back(nullptr);
    }
    Args(const Args &) = delete;   // argv() points into the words
    Args &operator=(const Args &) = delete;
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return ptrs_.data(); }
private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

// The words of s split at blanks.
inline std::vector<std::string> Split(const std::string &s)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) w.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return w;
}

// FASTA text of n sequences "s1".."sn", each the given residues.
inline std::string Fasta(Int4 n, const std::string &residues)
{
    std::string t;
    for (Int4 i = 1; i <= n; i++) t += ">s" + std::to_string(i) + " test\n" + residues + "\n";
    return t;
}

}  // namespace smptest
#endif
