// tool_support.h - files for the format tests that write files or hand
// their output to outside programs (testsupport::RunTool): a fresh directory
// per test, a working directory of its own, and reading a file whole.
#ifndef TOOL_SUPPORT_H
#define TOOL_SUPPORT_H
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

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

// Makes a fresh directory the working directory for the life of the object;
// afterwards goes back and removes the directory with the files in it.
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
    const std::string &Path() const { return dir_; }

private:
    std::string dir_, old_;
};

}  // namespace tooltest
#endif
