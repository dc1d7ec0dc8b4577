// purge_test_support.h - helpers of the purge tests: seeded random residue
// strings and mutated copies, owned lists of sequences as 1-based,
// null-terminated arrays, FASTA text and standard-error capture.
#ifndef PURGE_TEST_SUPPORT_H
#define PURGE_TEST_SUPPORT_H
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace purgetest {

const std::string kLetters = "ACDEFGHIKLMNPQRSTVWY";

inline std::string RandomProtein(std::mt19937 &rng, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += kLetters[rng() % kLetters.size()];
    return s;
}

// A copy of s with each residue replaced by a random one with probability rate.
inline std::string Mutate(std::mt19937 &rng, const std::string &s, double rate)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string t = s;
    for (char &c : t)
        if (u(rng) < rate) c = kLetters[rng() % kLetters.size()];
    return t;
}

// Sequences made from letters, held as the 1-based, null-terminated array
// the purges take (entries 1..N, entry N + 1 null); freed with the list
// unless released.
class SeqList {
public:
    // Descriptions "s1 test", "s2 test", ... unless infos gives them.
    explicit SeqList(const std::vector<std::string> &letters,
                     const std::vector<std::string> &infos = {})
    {
        e_.push_back(nullptr);
        for (size_t i = 0; i < letters.size(); i++) {
            const std::string info =
                i < infos.size() ? infos[i] : "s" + std::to_string(i + 1) + " test";
            e_.push_back(MkSeqFromStr(letters[i].c_str(), info.c_str(), (Int4)i + 1,
                                      testsupport::Protein()));
        }
        e_.push_back(nullptr);
    }
    ~SeqList()
    {
        for (e_type E : e_)
            if (E != nullptr) NilSeq(E);
    }
    SeqList(const SeqList &) = delete;
    SeqList &operator=(const SeqList &) = delete;
    e_type *data() { return e_.data(); }
    Int4 N() const { return (Int4)e_.size() - 2; }
    e_type operator[](Int4 i) const { return e_[i]; }
    // Forgets every entry (after a call took them over).
    void Release() { std::fill(e_.begin(), e_.end(), nullptr); }

private:
    std::vector<e_type> e_;
};

// FASTA text of the letters, records named s1, s2, ...
inline std::string Fasta(const std::vector<std::string> &letters)
{
    std::string t;
    for (size_t i = 0; i < letters.size(); i++)
        t += ">s" + std::to_string(i + 1) + " test\n" + letters[i] + "\n";
    return t;
}

inline std::string CaptureStderr(const std::function<void()> &fn)
{
    fflush(stderr);
    testing::internal::CaptureStderr();
    fn();
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

inline std::string CaptureStdout(const std::function<void()> &fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace purgetest
#endif
