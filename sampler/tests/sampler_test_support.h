// sampler_test_support.h - helpers shared by the tests of the sampler folder:
// a scratch directory, argument vectors, alignments built from given sites,
// whole-state snapshots of an alignment and a seeded generator.
#ifndef SAMPLER_TEST_SUPPORT_H
#define SAMPLER_TEST_SUPPORT_H
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/tests/alignment_test_support.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/random.h"
#include "sampler/gibbs.h"
#include "sampler/trv_typ.h"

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

// The twenty residue letters, and len of them drawn from rng.
const char kLetters[] = "ACDEFGHIKLMNPQRSTVWY";
inline std::string RandomLetters(std::mt19937 &rng, Int4 len)
{
    std::string s;
    for (Int4 i = 0; i < len; i++) s += kLetters[rng() % 20];
    return s;
}

// A copy of motif with one residue in ten replaced by a letter drawn from rng.
inline std::string Mutated(std::mt19937 &rng, std::string motif)
{
    for (auto &c : motif)
        if (rng() % 10 == 0) c = kLetters[rng() % 20];
    return motif;
}

// N sequences: flank, then each block t of lens[t] columns followed by a
// spacer of 2..5 residues. A block is its motif with one residue in ten
// mutated, or random letters when junk[t] is set.
struct BlockFamily {
    std::vector<std::string> seqs;
    std::vector<Int4> lens;
    std::vector<std::vector<Int4>> starts;
};

inline BlockFamily MakeBlockFamily(std::mt19937 &rng, Int4 N, const std::vector<Int4> &lens,
                                   const std::vector<bool> &junk = {}, Int4 flank = 3)
{
    BlockFamily f;
    f.lens = lens;
    const Int4 B = static_cast<Int4>(lens.size()) - 1;
    std::vector<std::string> motif(static_cast<size_t>(B) + 1);
    for (Int4 t = 1; t <= B; t++) motif[t] = RandomLetters(rng, lens[t]);
    f.starts.assign(static_cast<size_t>(N) + 1, std::vector<Int4>(static_cast<size_t>(B) + 1, 0));
    for (Int4 n = 1; n <= N; n++) {
        std::string s = RandomLetters(rng, flank);
        for (Int4 t = 1; t <= B; t++) {
            f.starts[n][t] = static_cast<Int4>(s.size()) + 1;
            std::string m = motif[t];
            const bool random = t < static_cast<Int4>(junk.size()) && junk[t];
            for (auto &ch : m)
                if (random || rng() % 10 == 0) ch = kLetters[rng() % 20];
            s += m + RandomLetters(rng, 2 + static_cast<Int4>(rng() % 4));
        }
        f.seqs.push_back(s);
    }
    return f;
}

// Seeds a generator of its own for the test's draws (the shared one can be
// seeded once per process only) and goes back to the shared one afterwards.
struct SeededDraws {
    explicit SeededDraws(UInt4 seed) { InitThreadRandoms(seed, 1); }
    ~SeededDraws() { FreeThreadRandoms(); }
    SeededDraws(const SeededDraws &) = delete;
    SeededDraws &operator=(const SeededDraws &) = delete;
};

// An alignment over the set data (which must outlive it): blocks lens[1..B]
// (lens[0] unused), site starts starts[n][t] (n = 1..N, t = 1..B; 0 for
// none) and inactive columns inactive[t] (flags from index 1; empty for all
// active); gap penalties open and extend (pernats 1000) and both flanks
// flank. Free it with NilCMSA.
inline cma_typ SitesOn(ss_type data, const std::vector<Int4> &lens, const std::vector<std::vector<Int4>> &starts,
                       const std::vector<std::vector<char>> &inactive = {}, Int4 open = 11, Int4 extend = 1,
                       Int4 flank = 0)
{
    const Int4 B = static_cast<Int4>(lens.size()) - 1;
    std::vector<Int4> len(lens);
    len.push_back(0);
    st_type S = MkSites(B, len.data(), data, open, extend, 1000.0, flank, flank);
    for (Int4 t = 1; t <= B; t++)
        for (Int4 n = 1; n <= data->nent; n++)
            if (starts[n][t] > 0) AddSite(t, n, starts[n][t], S);
    std::vector<char *> null(static_cast<size_t>(B) + 2, nullptr);
    for (Int4 t = 1; t <= B; t++)
        if (t < static_cast<Int4>(inactive.size()) && !inactive[t].empty())
            null[t] = const_cast<char *>(inactive[t].data());
    return SitesToCMSA(S, null.data());
}

// n sequences of len residues with the motifs planted one after the other
// at random places, at least gap residues apart and from the ends, each
// copy with one residue in ten mutated (fixed seed). starts[i][k] is where
// motif k (1-based) begins in sequence i.
struct Planted {
    std::vector<std::string> motifs;
    std::vector<std::string> seqs;
    std::vector<std::vector<Int4>> starts;
    Planted(Int4 n, Int4 len, const std::vector<Int4> &widths, UInt4 seed, Int4 gap = 2)
    {
        std::mt19937 rng(seed);
        for (Int4 w : widths) motifs.push_back(RandomLetters(rng, w));
        Int4 used = gap;
        for (Int4 w : widths) used += w + gap;
        starts.assign(static_cast<size_t>(n) + 1, std::vector<Int4>(widths.size() + 1, 0));
        for (Int4 i = 1; i <= n; i++) {
            std::string s = RandomLetters(rng, len);
            Int4 slack = len - used, pos = 1 + gap;
            for (size_t k = 0; k < widths.size(); k++) {
                const Int4 shift = static_cast<Int4>(rng() % static_cast<UInt4>(slack / 2 + 1));
                slack -= shift;
                pos += shift;
                const std::string m = Mutated(rng, motifs[k]);
                s.replace(static_cast<size_t>(pos) - 1, m.size(), m);
                starts[i][k + 1] = pos;
                pos += widths[k] + gap;
            }
            seqs.push_back(s);
        }
    }
};

// An alignment over its own sequence set, as SitesOn with the default gap
// settings. The alignment is freed before its set.
struct Aln {
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    Aln(const std::vector<std::string> &letters, const std::vector<Int4> &lens,
        const std::vector<std::vector<Int4>> &starts, const std::vector<std::vector<char>> &inactive = {})
    {
        data = alntest::SeqSetOf(letters, "smp");
        cma = SitesOn(data, lens, starts, inactive);
    }
    ~Aln()
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
    Aln(const Aln &) = delete;
    Aln &operator=(const Aln &) = delete;
};

// What fn writes to the standard error.
template <class F> std::string StderrOf(F fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// Occurrences of what in s.
inline Int4 Count(const std::string &s, const std::string &what)
{
    Int4 k = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) k++;
    return k;
}

// A block sampler over the sequences seqs (its own random stream), named by
// base (argument 1; the drivers write files under it), with its input read.
class Editing {
public:
    Editing(const std::vector<std::string> &seqs, UInt4 seed, const std::string &base = "fam_edit")
        : draws_(seed)
    {
        set_ = alntest::SeqSetOf(seqs, "fam");
        Args a({"prog", base, "-DoNotSeed"});
        T = new trv_typ("USAGE", a.argc(), a.argv(), testsupport::Protein(), set_);
        T->read_input_data();
    }
    ~Editing()
    {
        T->Free();
        delete T;
        NilSeqSet(set_);
    }
    Editing(const Editing &) = delete;
    Editing &operator=(const Editing &) = delete;
    // Makes the alignment of blocks lens[1..B] at starts current.
    void Current(const std::vector<Int4> &lens, const std::vector<std::vector<Int4>> &starts)
    {
        NilCMSA(T->cmsa);
        T->cmsa = SitesOn(set_, lens, starts);
        T->map = RelMapCMSA(T->cmsa);
    }
    ss_type set() const { return set_; }
    trv_typ *T = nullptr;

private:
    SeededDraws draws_;
    ss_type set_ = nullptr;
};

// A two-motif family whose alignment needs gaps, from a fixed seed: N
// sequences of 4..8 random letters, motif A, 6..9 letters, motif B, 4..8
// letters; one residue in ten mutated, and in every third sequence motif A
// carries one extra residue after its fifth. a[n], b[n]: motif starts.
struct GapFamily {
    static constexpr Int4 kW = 10;   // motif and block width
    std::vector<std::string> seqs;
    std::vector<Int4> a, b;
    ss_type data = nullptr;
    GapFamily(UInt4 seed, Int4 N) : a(N + 1), b(N + 1)
    {
        std::mt19937 rng(seed);
        const std::string A = RandomLetters(rng, kW), B = RandomLetters(rng, kW);
        for (Int4 n = 1; n <= N; n++) {
            std::string s = RandomLetters(rng, 4 + static_cast<Int4>(rng() % 5));
            a[n] = static_cast<Int4>(s.size()) + 1;
            std::string m = Mutated(rng, A);
            if (n % 3 == 0) m.insert(5, RandomLetters(rng, 1));
            s += m + RandomLetters(rng, 6 + static_cast<Int4>(rng() % 4));
            b[n] = static_cast<Int4>(s.size()) + 1;
            s += Mutated(rng, B) + RandomLetters(rng, 4 + static_cast<Int4>(rng() % 5));
            seqs.push_back(s);
        }
        data = alntest::SeqSetOf(seqs, "fam");
    }
    ~GapFamily() { NilSeqSet(data); }
    GapFamily(const GapFamily &) = delete;
    GapFamily &operator=(const GapFamily &) = delete;
    Int4 N() const { return static_cast<Int4>(seqs.size()); }
    // Blocks on the motifs, sequences in displaced with block 1 moved 2 right;
    // gap penalties 3 and 0.5 nats, flanks 3.
    cma_typ Aln(const std::vector<Int4> &displaced = {}) const
    {
        std::vector<std::vector<Int4>> s(N() + 1, std::vector<Int4>(3, 0));
        for (Int4 n = 1; n <= N(); n++) s[n] = {0, a[n], b[n]};
        for (Int4 n : displaced) s[n][1] += 2;
        return SitesOn(data, {0, kW, kW}, s, {}, 3000, 500, 3);
    }
};

// Everything a move may change: block lengths, active columns, sorted site
// starts, counts by model position, background counts, gapped lengths, map.
struct Snapshot {
    std::vector<Int4> lens;
    std::vector<std::vector<char>> inactive;
    std::vector<std::vector<UInt4>> sites;   // per (t, n): sorted starts
    std::vector<UInt4> counts;               // per block and model position
    std::vector<Int4> background;
    std::vector<Int4> seqlen;
    double map = 0.0;
    bool operator==(const Snapshot &o) const
    {
        return lens == o.lens && inactive == o.inactive && sites == o.sites && counts == o.counts &&
               background == o.background && seqlen == o.seqlen && map == o.map;
    }
};

// What a failed comparison prints: lengths, map and sizes.
inline void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "lens";
    for (Int4 l : s.lens) *os << " " << l;
    *os << "; map " << s.map << "; " << s.counts.size() << " counts, background";
    for (Int4 b : s.background) *os << " " << b;
}

inline Snapshot Snap(cma_typ cma)
{
    Snapshot s;
    st_type S = SitesCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        s.lens.push_back(S->len_elem[t]);
        std::vector<char> flags;
        for (Int4 i = 1; i <= M->length; i++) {
            flags.push_back(NullColFModel(i, M) ? 1 : 0);
            UInt4 *c = ColCountsFModel(i, M);
            for (Int4 r = 0; r <= nA; r++) s.counts.push_back(c != nullptr ? c[r] : 99999u);
        }
        s.inactive.push_back(flags);
        for (Int4 n = 1; n <= S->nseq; n++) {
            std::vector<UInt4> st(S->site_list[t][n] + 1, S->site_list[t][n] + 1 + S->nsites[t][n]);
            std::sort(st.begin(), st.end());
            s.sites.push_back(st);
        }
    }
    for (Int4 r = 0; r <= nA; r++) s.background.push_back(cma->mdl->observedNS[r]);
    for (Int4 n = 1; n <= S->nseq; n++) s.seqlen.push_back(S->len_seq[n]);
    s.map = RelMapCMSA(cma);
    return s;
}

// The same sites and active columns counted from scratch.
inline Snapshot Recounted(cma_typ cma)
{
    char **null = NullColsCMSA(cma);
    cma_typ fresh = SitesToCMSA(CopySites(SitesCMSA(cma)), null);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) FreeZ(null[t]);
    FreeZ(null);
    Snapshot s = Snap(fresh);
    NilCMSA(fresh);
    return s;
}

// A Gibbs sampler record over cma with its tables (no option words).
inline gs_type Record(cma_typ cma)
{
    gs_type G = MakeGibbs();
    G->cmsa = cma;
    GetArgsGibbs(0, nullptr, G);
    return G;
}

}  // namespace smptest
#endif
