// Tests of the block sampler's construction: argument layout, the option
// table (values, ranges, refusals), the input set, the template, guide and
// progress files, and release of everything it holds.
#include "sampler/trv_typ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Args;
using testsupport::Protein;

// Refused words make the constructor print this text and a newline, and nothing else, as the death
// tests match with ^ and $.
const char kUsage[] = "USAGE-TEXT";

// Five sequences of lengths 12, 10, 11, 14 and 12.
ss_type FiveSeqs()
{
    // Five entries is exactly the default min_seqs of 5, so the set passes the default minimum,
    // while -M6:10 fails it. The shortest length, 10, is what maxlenModels is expected to become.
    return alntest::SeqSetOf({"ACDEFGHIKLMN", "ACDEFGHIKL", "CDEFGHIKLMN", "ACDEFGHIKLMNPQ", "MNACDEFGHIKL"},
                             "five");
}

// A sampler on the caller's set with the caller's usage text and options.
trv_typ *Make(const std::vector<std::string> &opts, ss_type set, const char *usage = kUsage)
{
    // Argument 1 names the input and options start at argument 2. The caller's set is passed, so
    // in.fa is never opened.
    std::vector<std::string> words = {"prog", "in.fa"};
    words.insert(words.end(), opts.begin(), opts.end());
    Args a(words);
    return new trv_typ(usage, a.argc(), a.argv(), Protein(), set);
}

// Free releases what the object holds, and delete then ends the object. Every test pairs each
// construction with this call.
void Release(trv_typ *T)
{
    T->Free();
    delete T;
}

// Each test gets a fresh set, freed in TearDown after the sampler is released. The sampler must
// leave the set alone for this to work.
class TrvInit : public ::testing::Test {
protected:
    void SetUp() override { set = FiveSeqs(); }
    void TearDown() override { NilSeqSet(set); }
    ss_type set = nullptr;
};

TEST_F(TrvInit, DefaultsOfBothForms)
{
    trv_typ *T = Make({}, set);
    // The search-command form below gets 5 from the same defaults.
    EXPECT_EQ(T->limit, 1);   // the caller's form converges fast
    EXPECT_EQ(T->aflag, 1);
    EXPECT_EQ(T->mhpsz, 3);   // although the usage text says 10
    EXPECT_EQ(T->popsize, 3);
    EXPECT_EQ(T->maH->size, 3);
    EXPECT_EQ(T->sweeps, 4);
    EXPECT_EQ(T->ncols, 15);
    EXPECT_EQ(T->nblks, 5);
    EXPECT_EQ(T->minblk, 3);
    EXPECT_EQ(T->maxblk, 10);
    EXPECT_FALSE(T->fix);
    EXPECT_EQ(T->temperature, 150.0);
    EXPECT_FALSE(T->temp_given);
    EXPECT_TRUE(T->gapped);
    EXPECT_TRUE(T->slide_cols);
    EXPECT_EQ(T->gapopen, 10000);
    EXPECT_EQ(T->gapextend, 2000);
    EXPECT_EQ(T->leftflank, 500);
    EXPECT_EQ(T->rightflank, 500);
    EXPECT_EQ(T->pernats, 1000.0);
    EXPECT_EQ(T->min_seqs, 5);
    EXPECT_EQ(T->max_seqs, 10000);
    EXPECT_EQ(T->bestmap, TRV_NO_MAP);
    // Without -s the seed is taken from the time, so only "not unset" can be checked.
    EXPECT_NE(T->seed, TRV_NO_SEED);   // the time
    EXPECT_STREQ(T->infile, "in.fa");
    EXPECT_STREQ(T->name, "in.fa");
    EXPECT_STREQ(T->checkfile, "in.fa");
    EXPECT_EQ(T->caller_data, set);
    EXPECT_EQ(T->data, nullptr);
    EXPECT_EQ(T->watch, nullptr);
    EXPECT_EQ(T->guide, nullptr);
    Release(T);

    // Search-command form: the database must exist; options from argument 3.
    smptest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string db = dir.Write("db.fa", smptest::Fasta(2, "ACDEF"));
    Args a({"prog", "in.fa", db, "-h4"});
    T = new trv_typ(a.argc(), a.argv(), Protein());
    EXPECT_EQ(T->limit, 5);
    EXPECT_EQ(T->mhpsz, 4);
    EXPECT_STREQ(T->checkfile, db.c_str());
    EXPECT_STREQ(T->name, "in.fa");
    Release(T);
}

TEST_F(TrvInit, OptionTable)
{
    using Check = std::function<void(trv_typ *)>;
    const struct {
        std::vector<std::string> opts;
        Check check;
    } cases[] = {
        {{"-DoNotSeed"}, [](trv_typ *T) { EXPECT_TRUE(T->do_not_seed); EXPECT_FALSE(T->do_not_delete); }},
        {{"-DoNotSeedX"}, [](trv_typ *T) { EXPECT_FALSE(T->do_not_seed); EXPECT_TRUE(T->do_not_delete); }},
        {{"-DoNot"}, [](trv_typ *T) { EXPECT_FALSE(T->do_not_seed); EXPECT_TRUE(T->do_not_delete); }},
        {{"-D"}, [](trv_typ *T) { EXPECT_TRUE(T->do_not_delete); }},
        {{"-g0:0"}, [](trv_typ *T) { EXPECT_FALSE(T->gapped); EXPECT_EQ(T->gapopen, 0); }},
        {{"-g0:5"}, [](trv_typ *T) { EXPECT_TRUE(T->gapped); EXPECT_EQ(T->gapextend, 5); }},
        {{"-g0:0", "-a12"}, [](trv_typ *T) { EXPECT_TRUE(T->gapped); EXPECT_EQ(T->aflag, 2); }},
        {{"-a7"}, [](trv_typ *T) { EXPECT_EQ(T->aflag, 7); }},
        {{"-h2"}, [](trv_typ *T) { EXPECT_EQ(T->mhpsz, 2); EXPECT_EQ(T->maH->size, 2); }},
        {{"-h=2"}, [](trv_typ *T) { EXPECT_EQ(T->mhpsz, 2); }},
        {{"-p10", "-h4"}, [](trv_typ *T) { EXPECT_EQ(T->popsize, 40); }},
        {{"-M2:2"}, [](trv_typ *T) { EXPECT_EQ(T->min_seqs, 2); EXPECT_EQ(T->max_seqs, 2); }},
        {{"-f2:4"}, [](trv_typ *T) { EXPECT_TRUE(T->fix); EXPECT_EQ(T->minblk, 2); EXPECT_EQ(T->maxblk, 4); }},
        {{"-I0:7"}, [](trv_typ *T) { EXPECT_EQ(T->leftflank, 0); EXPECT_EQ(T->rightflank, 7); }},
        {{"-l500", "-b100"}, [](trv_typ *T) { EXPECT_EQ(T->limit, 500); EXPECT_EQ(T->nblks, 100); }},
        {{"-T75.5"}, [](trv_typ *T) { EXPECT_EQ(T->temperature, 75.5); EXPECT_TRUE(T->temp_given); }},
        {{"-s42"}, [](trv_typ *T) { EXPECT_EQ(T->seed, 42); }},
        {{"-s"}, [](trv_typ *T) { EXPECT_EQ(T->seed, 0); }},
        {{"-W", "-W"}, [](trv_typ *T) { ASSERT_NE(T->watch, nullptr); EXPECT_EQ(T->watch->nblks, 100); }},
        {{"-W30"}, [](trv_typ *T) { EXPECT_EQ(T->watch, nullptr); EXPECT_EQ(T->Wvalue, 30); }},
        {{"-L", "-A", "-U+"}, [](trv_typ *T) {
             EXPECT_TRUE(T->no_mask); EXPECT_TRUE(T->no_purge);
             EXPECT_TRUE(T->use_repset); EXPECT_TRUE(T->label_priority); }},
        {{"-i100", "-S5000", "-P9999999"}, [](trv_typ *T) {
             EXPECT_EQ(T->purge_step, 100); EXPECT_EQ(T->purge_cutoff, 5000); EXPECT_EQ(T->patience, 9999999); }},
        {{"-o-2.5", "-v0"}, [](trv_typ *T) {
             EXPECT_TRUE(T->use_ocut); EXPECT_EQ(T->ocut, -2.5); EXPECT_EQ(T->converge_width, 0.0); }},
        {{"-C-1.5", "-d500000", "-E3", "-e0"}, [](trv_typ *T) {
             EXPECT_EQ(T->Ccut, -1.5f); EXPECT_EQ(T->dvalue, 500000.0); EXPECT_EQ(T->Evalue, 3.0); }},
        {{"-Bm", "-mg", "-uC+", "-G=3,4"}, [](trv_typ *T) {
             EXPECT_EQ(T->Bmode, 'm'); EXPECT_EQ(T->mmode, 'g'); EXPECT_EQ(T->umode, 'C'); EXPECT_TRUE(T->uplus);
             EXPECT_TRUE(T->Gpair_given); EXPECT_EQ(T->Gpair[1], 4); }},
        {{"-N1000", "-n", "-n0", "-R0", "-r1000"}, [](trv_typ *T) {
             EXPECT_EQ(T->nrpts, 1000); EXPECT_TRUE(T->nflag); EXPECT_EQ(T->nvalue, 0);
             EXPECT_EQ(T->Rvalue, 0); EXPECT_EQ(T->rvalue, 1000); }},
        {{"-O", "-O10"}, [](trv_typ *T) { EXPECT_TRUE(T->Oflag); EXPECT_EQ(T->Ovalue, 10); }},
        {{"-F", "-H", "-w", "-trim=0.5"}, [](trv_typ *T) {
             EXPECT_TRUE(T->Fflag); EXPECT_TRUE(T->Hflag); EXPECT_FALSE(T->wflag); EXPECT_EQ(T->trim, 0.5); }},
        // blanked-out options are skipped, whatever follows the blank
        {{"- hidden", "-  ", "-h5"}, [](trv_typ *T) { EXPECT_EQ(T->mhpsz, 5); }},
    };
    for (const auto &c : cases) {
        std::string trace;
        for (const auto &o : c.opts) trace += o + " ";
        SCOPED_TRACE(trace);
        trv_typ *T = Make(c.opts, set);
        c.check(T);
        Release(T);
    }
    // Without a caller's usage text a refinement mode above 7 is accepted.
    Args a({"prog", "in.fa", "db", "-a18"});
    // With no usage text, -a18 is taken as 18 − 10 = 8 with gapping on. With kUsage the same word
    // is refused below.
    trv_typ *T = new trv_typ(nullptr, a.argc(), a.argv(), Protein(), set);
    EXPECT_EQ(T->aflag, 8);
    EXPECT_TRUE(T->gapped);
    Release(T);
}

using TrvInitDeathTest = TrvInit;

TEST_F(TrvInitDeathTest, RefusedVectorsPrintTheUsageText)
{
    // Each vector must exit with status 1 and exactly the usage text. Examples: -h1 and -h1001
    // fall outside 2..1000, -M1:10 has a minimum below 2, -M10:5 has minimum above maximum, and
    // -f4:3 likewise.
    const std::vector<std::vector<std::string>> bad = {
        {"-x"}, {"x"}, {"-"}, {"-M1:10"}, {"-M10:5"}, {"-M5"}, {"-h1"}, {"-h1001"}, {"-a18"}, {"-a20"},
        {"-g-1:5"}, {"-g5"}, {"-I-1:5"}, {"-I5:-1"}, {"-f0:3"}, {"-f4:3"}, {"-trim=0"}, {"-uGx"}, {"-u1"},
        {"-B1"}, {"-G"}, {"-G=3"}, {"-T5000.5"}, {"-l0"}, {"-p1"}, {"-S19"}, {"-W7"}, {"-O9"},
    };
    for (const auto &opts : bad) {
        SCOPED_TRACE(opts[0]);
        EXPECT_EXIT(Make(opts, set), ::testing::ExitedWithCode(1), "^USAGE-TEXT\n$");
    }
    // -O with a repeat count above 1 gets its own message. With -N1 the same -O20 is accepted and
    // the object is released at once.
    EXPECT_EXIT(Make({"-O20", "-N2"}, set), ::testing::ExitedWithCode(1),
                "^-O<int> option not yet implemented for repeats\n$");
    Release(Make({"-O20", "-N1"}, set));

    // Argument layout: too few, a second argument that is no option, too many.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"prog"}, std::vector<std::string>{"prog", "in.fa", "x", "-h2"},
          std::vector<std::string>(151, "-L")}) {
        Args a(words);
        // All 151 words are -L. Changing argv[1] to iL makes argument 1 a file name, so the count
        // is the only fault.
        if (words.size() == 151) a.argv()[1][0] = 'i';
        EXPECT_EXIT(new trv_typ(kUsage, a.argc(), a.argv(), Protein(), set), ::testing::ExitedWithCode(1),
                    "^USAGE-TEXT\n$");
    }
    // The search-command form prints its own text.
    Args s({"prog", "in.fa", "db", "-x"});
    // The nullptr usage selects the built-in search text, whose opening lines are matched here.
    EXPECT_EXIT(new trv_typ(nullptr, s.argc(), s.argv(), Protein(), set), ::testing::ExitedWithCode(1),
                "^\nUsage: dravn fastafile database \\[options\\] \n  options \\(range:default\\):\n\t-A     ");
    Args two({"prog", "in.fa"});
    // The search-command form needs a database argument; two words are refused with its text.
    EXPECT_EXIT(new trv_typ(two.argc(), two.argv(), Protein()), ::testing::ExitedWithCode(1), "Usage: dravn");
}

TEST(TrvUsage, BuiltInTextHasItsLengthAndFrame)
{
    const std::string u = TRV_SEARCH_USAGE;
    // The length pins the whole built-in text; the checks below fix its first 74 and last 23
    // characters.
    EXPECT_EQ(u.size(), 4244u);
    EXPECT_EQ(u.substr(0, 74), "\nUsage: dravn fastafile database [options] \n  options (range:default):\n\t-A");
    EXPECT_NE(u.find("\t-G=<int>,<int>- "), std::string::npos);   // the one form not padded
    EXPECT_NE(u.find("\t-h<int>      - heapsize for msa population (2-1000:10)\n"), std::string::npos);
    EXPECT_EQ(u.substr(u.size() - 23), "\t-x           - dummy\n\n");
}

TEST(TrvFilesDeathTest, MissingFilesGiveTheOpenersTwoLines)
{
    // A fixed path: the death-test child runs the test again from the start.
    const std::string missing = "/nonexistent_tarvo_dir/none.fa";
    Args a({"prog", missing, "-h2"});
    EXPECT_EXIT(new trv_typ(kUsage, a.argc(), a.argv(), Protein()), ::testing::ExitedWithCode(1),
                "^Could not open file \"" + missing + "\": No such file or directory\nFile does not exist!\n$");
    Args s({"prog", "in.fa", missing});
    EXPECT_EXIT(new trv_typ(s.argc(), s.argv(), Protein()), ::testing::ExitedWithCode(1),
                "^Could not open file \"" + missing + "\": No such file or directory\nFile does not exist!\n$");
    // With the caller's set nothing is opened.
    ss_type set = FiveSeqs();
    Args c({"prog", missing});
    trv_typ *T = new trv_typ(kUsage, c.argc(), c.argv(), Protein(), set);
    Release(T);
    NilSeqSet(set);
}

TEST_F(TrvInit, CallersSetIsTakenAndKept)
{
    // A minimum of 5 or of 2 both accept five sequences.
    for (const char *min : {"-M5:10", "-M2:10"}) {
        SCOPED_TRACE(min);
        trv_typ *T = Make({min, "-g7:3", "-I4:6"}, set);
        T->read_input_data();
        EXPECT_EQ(T->data, set);
        EXPECT_FALSE(T->owns_data);
        ASSERT_NE(T->gss, nullptr);
        EXPECT_EQ(T->gss->TrueSqSet(), set);
        EXPECT_EQ(T->gss->GapOpen(), 7);
        EXPECT_EQ(T->gss->GapExtend(), 3);
        EXPECT_EQ(T->gss->LeftFlank(), 4);
        EXPECT_EQ(T->gss->RightFlank(), 6);
        EXPECT_EQ(T->gss->PerNats(), 1000.0);
        // The gap settings go to gss, and the caller's set keeps an indel_penalty of 0.
        EXPECT_EQ(set->indel_penalty, 0.0);
        EXPECT_EQ(T->maxlenModels, 10);   // the shortest sequence
        ASSERT_NE(T->num, nullptr);
        // The first twelve entries of num all start at zero.
        for (Int4 i = 0; i < 2 * 5 + 2; i++) EXPECT_EQ(T->num[i], 0);
        EXPECT_EQ(T->bestmap, TRV_NO_MAP);
        // A second read dies on the check that data is still unset.
        EXPECT_DEATH(T->read_input_data(), "data == nullptr");   // one search per object
        Release(T);
        // After Release the set is intact, confirming owns_data stays false for a caller's set.
        EXPECT_EQ(set->nent, 5);   // still the caller's
    }
}

TEST_F(TrvInitDeathTest, TooFewSequences)
{
    trv_typ *T = Make({"-M6:10"}, set);
    // The message gives the count found and the count required.
    EXPECT_EXIT(T->read_input_data(), ::testing::ExitedWithCode(1),
                "^Only 5 sequences in input set \\(at least 6 required\\)\nFATAL: input set has too few "
                "sequences\n$");
    Release(T);
}

TEST(TrvInput, ReadsTheFileMaskedUnlessToldNot)
{
    smptest::ScratchDir dir;
    // Five sequences of 20 letters, so maxlenModels is 20 in both passes.
    const std::string path = dir.Write("in.fa", smptest::Fasta(5, "ACDEFGHIKLMNPQRSTVWY"));
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "-L" : "masked");
        Args a(plain ? std::vector<std::string>{"prog", path, "-L"} : std::vector<std::string>{"prog", path});
        trv_typ *T = new trv_typ(kUsage, a.argc(), a.argv(), Protein());
        T->read_input_data();
        ASSERT_NE(T->data, nullptr);
        EXPECT_TRUE(T->owns_data);
        EXPECT_EQ(T->data->nent, 5);
        // Masking is on unless -L is given.
        EXPECT_EQ(T->data->seg_masked, plain ? FALSE : TRUE);
        EXPECT_EQ(T->maxlenModels, 20);
        Release(T);   // frees the set it read
    }
}

TEST_F(TrvInit, FreeReleasesEverythingHeld)
{
    // -W makes the watch record that FreeRunData must replace.
    trv_typ *T = Make({"-W"}, set);
    T->read_input_data();
    // lens[0] is unused; the random alignments have blocks of 4 and 3 columns on gss's set.
    Int4 lens[] = {0, 4, 3};
    auto random_aln = [&]() {
        cma_typ c = MakeRandomCMSA(2, lens, *T->gss);
        InitCMSA(c);
        return c;
    };
    InsertMSAHeap(random_aln(), T->maH, 1.0);
    InsertMSAHeap(random_aln(), T->maH, 2.0);
    T->cmsa = random_aln();
    T->bestmsa = CopyCMSA(T->cmsa);
    AddWatchGibbs(2, 7, T->watch, 3.0f);
    wtc_typ old = T->watch;
    // FreeRunData clears gss and num, and puts a fresh watch record with no improvements in place
    // of the old one. The heap, current and best alignments stay for Release.
    T->FreeRunData();
    EXPECT_EQ(T->gss, nullptr);
    EXPECT_EQ(T->num, nullptr);
    ASSERT_NE(T->watch, nullptr);
    EXPECT_NE(T->watch, old);
    EXPECT_EQ(T->watch->nimprove, 0);
    T->FreeRunData();   // nothing left to release but the fresh record
    Release(T);         // heap, current, best, record: the sanitizer build checks
}

TEST_F(TrvInit, TemplateAndGuideAreReadAtConstruction)
{
    smptest::ScratchDir dir;
    const std::string base = dir.File("fam");
    // The template is read from the base name plus .cma because -t is given.
    dir.Write("fam.cma", cmatest::kFamText);
    const std::string guide = dir.Write("guide.fa", ">g1 guide\nACDefgHIK\n");

    Args a({"prog", base, "-t", "-tx", "-G" + guide});
    testing::internal::CaptureStderr();
    trv_typ *U = new trv_typ(kUsage, a.argc(), a.argv(), Protein(), set);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(U->template_cma, nullptr);
    EXPECT_EQ(NumSeqsCMSA(U->template_cma), 5);
    ASSERT_NE(U->guide, nullptr);
    EXPECT_EQ(U->guide->len, 9);
    // The template's name is written once (a held template is not read again),
    // then the guide.
    EXPECT_NE(err.find(base + ".cmag1 guide\nACD/efg\\HIK\n\n"), std::string::npos) << err;
    Release(U);   // the template with its own true set, and the guide
}

TEST_F(TrvInit, ProgressFileIsRewrittenPerRun)
{
    smptest::ScratchDir dir;
    const std::string base = dir.File("seqs_trv");
    Args a({"prog", base, "-W"});
    trv_typ *T = new trv_typ(kUsage, a.argc(), a.argv(), Protein(), set);
    // held owns the alignment. T borrows it and has its pointer cleared before Release, so only
    // held frees it.
    auto held = cmatest::ReadText(cmatest::kFamText);   // 1 block, 9 columns
    T->cmsa = held.get();
    T->map = 12.5;
    T->RecordProgress();
    // One line per run: the column count, 50 blanks, then "o 1", the map in brackets, and #1.
    const std::string want =
        "LPR as a function of the number of colums:\n   9 | " + std::string(50, ' ') + "o 1 (12.5) #1\n\n\n";
    EXPECT_EQ(smptest::Slurp(base + ".see"), want);
    // A run number above 1 writes base_2.see and leaves base.see unchanged.
    T->run_number = 2;   // a threaded run: a file of its own
    T->map = 20.0;
    T->RecordProgress();
    EXPECT_EQ(smptest::Slurp(base + "_2.see"),
              "LPR as a function of the number of colums:\n   9 | " + std::string(50, ' ') + "o 1 (20.0) #2\n\n\n");
    EXPECT_EQ(smptest::Slurp(base + ".see"), want);
    T->cmsa = nullptr;
    Release(T);

    // argc − 1 drops the last word, -W. Without it RecordProgress leaves base.see as it was.
    trv_typ *Q = new trv_typ(kUsage, a.argc() - 1, a.argv(), Protein(), set);   // without "-W"
    Q->cmsa = held.get();
    Q->RecordProgress();
    Q->cmsa = nullptr;
    Release(Q);
    EXPECT_EQ(smptest::Slurp(base + ".see"), want);
}

}  // namespace
