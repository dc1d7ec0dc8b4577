// cma_test_support.h - helpers shared by the tests of the formats folder:
// owning handles for alignments, sets and block-alignment records, reading
// an alignment from .cma text, what an alignment or sequence prints as, and
// files, folders and outside programs for tests that write files.
#ifndef CMA_TEST_SUPPORT_H
#define CMA_TEST_SUPPORT_H
#include <gtest/gtest.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/cmsa.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/sma.h"
#include "libzel/set_typ.h"
#include "libzel/tests/test_support.h"

extern char **environ;

namespace cmatest {

// Frees an alignment together with its true sequence set.
struct CmaDeleter {
    void operator()(colinearmaln_type *cma) const { TotalNilCMSA(cma); }
};
using CmaPtr = std::unique_ptr<colinearmaln_type, CmaDeleter>;
struct SetDeleter {
    void operator()(set_type *S) const { NilSet(S); }
};
using SetPtr = std::unique_ptr<set_type, SetDeleter>;
struct SMADeleter {
    void operator()(comultaln_type *sma) const { NilSMA(sma); }
};
using SMAPtr = std::unique_ptr<comultaln_type, SMADeleter>;

// The first alignment of .cma text over the protein alphabet; null when the
// text holds none (malformed text ends the run as the reader does).
inline CmaPtr ReadText(const std::string &text)
{
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    CmaPtr cma(ReadOneCMSA(fp, testsupport::Protein()));
    fclose(fp);
    return cma;
}

// The .cma text PutCMSA writes for cma.
inline std::string Put(cma_typ cma)
{
    return testsupport::Capture([&](FILE *fp) { PutCMSA(fp, cma); });
}

// Letters of E[1..n] in the protein alphabet.
inline std::string Letters(e_type E)
{
    std::string s;
    for (Int4 i = 1; i <= E->n; i++) s += testsupport::Protein()->code_to_letter[E->S[i]];
    return s;
}

// Five sequences on one block of nine columns: s1 with flanks, s2 with a
// deletion, s3 with an insertion of two residues after column 5, s4 an X,
// s5 plain.
inline const char *const kFamText =
    "[0_(1)=fam(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n"
    "$1=13(11):\n>s1 first one \nM{(Q)ACDEFGHIK(R)}W*\n\n"
    "$2=8(9):\n>s2 \n{()AC-EFGHIK()}*\n\n"
    "$3=11(9):\n>s3 \n{()ACDEFgyGHIK()}*\n\n"
    "$4=9(9):\n>s4 \n{()AXDEFGHIR()}*\n\n"
    "$5=9(9):\n>s5 \n{()ACDEFGHIK()}*\n\n_0].\n";

// Two identical sequences on blocks of 4 and 3 columns.
inline const char *const kTwoBlocks =
    "[0_(2)=two(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n(3)***\n\n\n"
    "$1=9(9):\n>t1 \n{()ACDE()FG(HIK)}*\n\n"
    "$2=9(9):\n>t2 \n{()ACDE()FG(HIK)}*\n\n_0].\n";

// One record of a one-block text: description, residues before the block,
// the block's residues, residues after it.
struct Rec {
    std::string info, before, core, after;
};

// A one-block .cma text named name over records whose cores have length L.
inline std::string OneBlock(const std::string &name, Int4 L, const std::vector<Rec> &recs)
{
    std::string t = "[0_(1)=" + name + "(" + std::to_string(recs.size()) +
                    "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" + std::to_string(L) + ")" + std::string((size_t)L, '*') +
                    "\n\n";
    Int4 I = 0;
    for (const Rec &r : recs) {
        const size_t n = r.before.size() + r.core.size() + r.after.size();
        t += "$" + std::to_string(++I) + "=" + std::to_string(n) + "(" + std::to_string(r.core.size()) + "):\n>" +
             r.info + "\n" + r.before + "{()" + r.core + "()}" + r.after + "*\n\n";
    }
    return t + "_0].\n";
}

// n residues cycling through the twenty letters from k on.
inline std::string Cyc(size_t n, size_t k = 0)
{
    static const char *kAA = "ACDEFGHIKLMNPQRSTVWY";
    std::string s;
    for (size_t i = 0; i < n; i++) s += kAA[(i + k) % 20];
    return s;
}

// Every byte of the file at path ("" when it cannot be read).
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh directory for files of one test.
inline std::string TempDir()
{
    std::string tmpl = ::testing::TempDir() + "cma_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return std::string(buf.data());
}

// Makes a fresh directory (TempDir) the working directory for the life of
// the object; afterwards goes back and removes the directory with the files
// in it.
class WorkDir {
public:
    WorkDir() : dir_(TempDir())
    {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~WorkDir()
    {
        if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') unlink((dir_ + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

private:
    std::string dir_, old_;
};

// Outside programs: one copy, in the foundation tests' support.
using testsupport::FindTool;
using testsupport::RunTool;

}  // namespace cmatest
#endif
