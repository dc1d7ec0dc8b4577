// tool_support.h - files for the format tests that hand their output to
// outside programs (testsupport::RunTool): a fresh directory per test and
// reading a file whole.
#ifndef TOOL_SUPPORT_H
#define TOOL_SUPPORT_H
#include <gtest/gtest.h>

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

}  // namespace tooltest
#endif
