// Tests of the block sampler's input purge, end to end from an argument
// vector: the purged file, the base name it becomes, the set read from it,
// and the minimum number of sequences.
#include "sampler/trv_typ.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Args;
using testsupport::Protein;

const char kUsage[] = "USAGE-TEXT";

// Three families of three close copies of a random protein, the shortest
// copy of family 0 a structure entry, and three unrelated proteins.
std::string Input()
{
    std::mt19937 rng(77);
    std::string t;
    for (int f = 0; f < 3; f++) {
        const std::string base = smptest::RandomLetters(rng, 110 + 10 * f);
        for (int k = 0; k < 3; k++) {
            std::string s = base;
            for (char &c : s)
                if (rng() % 10 == 0) c = smptest::kLetters[rng() % 20];
            if (f == 0 && k == 1) {
                s = s.substr(0, 90);
                t += ">gi|5|pdb|1ABC|A f0_1 structure\n" + s + "\n";
            } else {
                t += ">f" + std::to_string(f) + "_" + std::to_string(k) + " member\n" + s + "\n";
            }
        }
    }
    for (int i = 0; i < 3; i++) t += ">single" + std::to_string(i) + " alone\n" + smptest::RandomLetters(rng, 100) + "\n";
    return t;
}

// The first words of the FASTA records of text, in order.
std::vector<std::string> Names(const std::string &text)
{
    std::vector<std::string> v;
    for (size_t p = text.find('>'); p != std::string::npos; p = text.find('>', p + 1))
        v.push_back(text.substr(p + 1, text.find_first_of(" \n", p) - p - 1));
    return v;
}

// The family ("f0", "f1", "f2") or "single<i>" of a record name.
std::string Group(const std::string &name)
{
    if (name.find("pdb") != std::string::npos) return "f0";
    return name[0] == 'f' ? name.substr(0, 2) : name;
}

trv_typ *Make(const std::string &input, const std::string &opts)
{
    std::vector<std::string> words = {"prog", input};
    for (const std::string &w : smptest::Split(opts)) words.push_back(w);
    words.push_back("-DoNotSeed");
    Args a(words);
    return new trv_typ(kUsage, a.argc(), a.argv(), Protein(), nullptr);
}

}  // namespace

TEST(TrvPurgeInput, PurgedFileBecomesTheInput)
{
    const struct {
        const char *opts;
        bool written;
        const char *f0_rep;   // the kept member of family 0, or null for any
    } cases[] = {
        {"-S150 -i5 -M3:50", true, nullptr},
        {"-U", true, "f0_0"},
        {"-U+", true, "gi|5|pdb|1ABC|A"},
        {"-A", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opts);
        smptest::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string in = dir.Write("in.fa", Input());
        trv_typ *T = Make(in, c.opts);
        testing::internal::CaptureStderr();
        T->PurgeInput();
        testing::internal::GetCapturedStderr();
        const std::string out = smptest::Slurp(in + "0");
        if (!c.written) {
            EXPECT_EQ(out, "<missing>");
            EXPECT_STREQ(T->name, in.c_str());
            EXPECT_EQ(T->purge_name, nullptr);
        } else {
            EXPECT_EQ(std::string(T->name), in + "0");
            EXPECT_STREQ(T->purge_name, in.c_str());
            const std::vector<std::string> names = Names(out);
            std::map<std::string, std::string> by_group;
            for (const std::string &n : names) {
                EXPECT_EQ(by_group.count(Group(n)), 0u) << n;   // one per family
                by_group[Group(n)] = n;
            }
            EXPECT_EQ(by_group.size(), 6u);
            if (c.f0_rep != nullptr) {
                EXPECT_EQ(by_group["f0"], c.f0_rep);
            }
            testing::internal::CaptureStderr();
            T->read_input_data();
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(T->data->nent, (Int4)names.size());
            for (Int4 i = 1; i <= T->data->nent; i++)
                EXPECT_EQ(Names(">" + std::string(T->data->seqs[i]->info))[0], names[i - 1]);
        }
        T->Free();
        delete T;
    }
}

TEST(TrvPurgeInputDeathTest, TooFewSequencesWritten)
{
    smptest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.Write("in.fa", Input());
    for (const char *opts : {"-M40:50", "-U -M40:50"}) {
        trv_typ *T = Make(in, opts);
        EXPECT_EXIT(T->PurgeInput(), ::testing::ExitedWithCode(1), "purged set has too few sequences\n")
            << opts;
        T->Free();
        delete T;
    }
}
