// test_support.h - small helpers shared by the test programs of every folder:
// capturing what a writer prints, the protein alphabet, owning handles,
// running an outside program.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/sequence.h"

extern char **environ;

namespace testsupport {

// Runs fn on an in-memory stream and returns every byte it wrote.
inline std::string Capture(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    fn(fp);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

struct AlphaDeleter {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
struct SeqDeleter {
    void operator()(sequence_type *E) const { NilSeq(E); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDeleter>;
using SeqPtr = std::unique_ptr<sequence_type, SeqDeleter>;

// Gives a test a generator of its own for every Random() draw while it
// lives, so that its draws do not depend on the tests run before it in the
// same process: one per-thread state from seed (the shared generator can be
// seeded once per process only), dropping any states an earlier test left,
// and back to the shared generator at the end.
struct SeededDraws {
    explicit SeededDraws(UInt4 seed)
    {
        FreeThreadRandoms();
        InitThreadRandoms(seed, 1);
    }
    ~SeededDraws() { FreeThreadRandoms(); }
    SeededDraws(const SeededDraws &) = delete;
    SeededDraws &operator=(const SeededDraws &) = delete;
};

// The protein alphabet with BLOSUM62, made once per test program.
inline alphabet_type *Protein()
{
    static AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    return A.get();
}

// A sequence of the given residue letters with the given description.
inline SeqPtr Seq(const char *letters, const char *info = "sq1 test seq", Int4 id = 1)
{
    return SeqPtr(MkSeqFromStr(letters, info, id, Protein()));
}

// Path of an executable found on PATH, or "".
inline std::string FindTool(const char *name)
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string f = dir + "/" + name;
        if (access(f.c_str(), X_OK) == 0) return f;
    }
    return "";
}

// Runs tool with a fixed argument list and returns its exit status (-1 when
// it could not run or did not exit). With out, the tool's standard output
// goes to that file.
inline int RunTool(const std::string &tool, const std::vector<std::string> &args,
                   const std::string &out = "")
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(tool.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Lowers the file-size limit of this process (and of the programs it starts)
// to bytes for the life of the object, with SIGXFSZ ignored, so that a write
// past the limit fails with EFBIG ("File too large") instead of killing the
// writer, as on a disk that is full for the writer's files.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_limit);
        struct rlimit rl = old_limit;
        rl.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &rl);
        old_action = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_action);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    struct rlimit old_limit;
    void (*old_action)(int);
};

// Empty when a and b hold the same record field by field (residues with
// their guard bytes, masked view, description, tags, phylum, features, link),
// else the name of the first field that differs.
inline std::string SeqDifference(const sequence_type *a, const sequence_type *b)
{
    auto same_text = [](const char *x, const char *y) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || std::string(x) == y);
    };
    if (a->id != b->id) return "id";
    if (a->n != b->n) return "n";
    if (a->x_separate != b->x_separate) return "x_separate";
    for (Int4 i = -20; i <= a->n + 20; i++)
        if (a->S[i] != b->S[i]) return "S[" + std::to_string(i) + "]";
    if ((a->X == a->S) != (b->X == b->S)) return "X";
    for (Int4 i = -20; i <= a->n + 20; i++)
        if (a->X[i] != b->X[i]) return "X[" + std::to_string(i) + "]";
    if (!same_text(a->info, b->info)) return "info";
    if (a->offset != b->offset) return "offset";
    if (a->tag_extra != b->tag_extra) return "tag_extra";
    if (a->kingdom != b->kingdom) return "kingdom";
    if (a->kingdom_num != b->kingdom_num) return "kingdom_num";
    if (!same_text(a->phylum, b->phylum)) return "phylum";
    if ((a->rff == nullptr) != (b->rff == nullptr)) return "rff";
    if (a->next != b->next) return "next";
    return "";
}

}  // namespace testsupport
#endif
