// tool_support.h - helpers for the format tests that hand files to outside
// programs: finding a program on PATH, running it with a fixed argument list,
// a fresh directory per test and reading a file whole.
#ifndef TOOL_SUPPORT_H
#define TOOL_SUPPORT_H
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace tooltest {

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

// Runs tool with a fixed argument list (no shell) and returns its exit status
// (-1 when it could not run or did not exit). With out, the tool's standard
// output goes to that file.
inline int RunTool(const std::string &tool, const std::vector<std::string> &args,
                   const std::string &out = "")
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(tool.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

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
    std::string tmpl = ::testing::TempDir() + "fmt_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return std::string(buf.data());
}

}  // namespace tooltest
#endif
