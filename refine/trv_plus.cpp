// trv_plus.cpp - the per-run driver run_tarvo_plus.
//
// Sections: Options; Input and the purge run; Seed refinement and the shared
// core; Full-set alignment, later stages and the net LPR; The job.
#include "refine/trv_plus.h"

#include <omp.h>

#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "formats/cmsa_derived.h"
#include "libzel/afnio.h"
#include "libzel/fasta.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "refine/cma_cols.h"
#include "refine/cma_core.h"
#include "refine/cma_stats.h"
#include "refine/gpr_typ.h"
#include "refine/ssx_typ.h"
#include "refine/vkr_typ.h"
#include "sampler/trv_typ.h"

//======================== Options ========================
bool WholeIntArg(const char *arg, const char *prefix, long long min, long long max, long long &v)
{
    const size_t n = strlen(prefix);
    if (strncmp(arg, prefix, n) != 0) return false;
    const char *s = arg + n;
    if (*s == 0 || isspace(static_cast<unsigned char>(*s))) return false;
    char *end = nullptr;
    errno = 0;
    long long x = strtoll(s, &end, 10);
    if (errno != 0 || *end != 0 || x < min || x > max) return false;
    v = x;
    return true;
}

namespace {
// Least number of sequences that the block sampler built on av, with
// "-DoNotSeed" and "-h<h>" added at av[argc] and av[argc + 1], accepts;
// those two entries are freed and cleared again. With data null the input
// file named by av[1] must exist.
Int4 SamplerMinSeqs(int argc, char **av, Int4 h, a_type A, ss_type data, const char *usage)
{
    av[argc] = AllocString("-DoNotSeed");
    av[argc + 1] = AllocString(("-h" + std::to_string(h)).c_str());
    trv_typ *trv = data != nullptr ? new trv_typ(usage, argc + 2, av, A, data)
                                   : new trv_typ(usage, argc + 2, av, A);
    const Int4 min_seqs = trv->min_seqs;
    trv->Free();
    delete trv;
    FreeZ(av[argc]);
    FreeZ(av[argc + 1]);
    av[argc] = av[argc + 1] = nullptr;
    return min_seqs;
}

// A copy of the caller's vector with room for 20 more entries: entries 0
// and 1 refer to the caller's strings, 2..argc-1 are new copies.
char **WorkingVector(int argc, char **argv)
{
    char **av = NewZ<char *>(static_cast<size_t>(argc) + 20);
    av[0] = argv[0];
    av[1] = argv[1];
    for (int i = 2; i < argc; i++) av[i] = AllocString(argv[i]);
    return av;
}

void FreeWorkingVector(int argc, char **av)
{
    for (int i = 2; i < argc + 20; i++) FreeZ(av[i]);
    FreeZ(av);
}
}   // namespace

void ParseOptionsTarvoPlus(Int4 argc, char **av, const char *usage, tpo_typ &o)
{
    if (argc < 2) print_error(usage);
    for (Int4 i = 2; i < argc; i++) {
        char *w = av[i];
        if (w[0] != '-') print_error(usage);
        long long v = 0;
        bool hide = true;
        switch (w[1]) {
        case 'C':
            if (strcmp(w, "-C") != 0) (void)IntOption(w, 'C', 10, 100, usage);
            break;
        case 'f':
            if (strcmp(w, "-fast") != 0) print_error(usage);
            o.h = o.H = o.stages = 2;
            o.iters = 1;
            break;
        case 'h': o.h = IntOption(w, 'h', 2, 50, usage); break;
        case 'H': o.H = IntOption(w, 'H', 2, 50, usage); break;
        case 'i':
            if (!WholeIntArg(w, "-iters=", 1, 5, v)) print_error(usage);
            o.iters = static_cast<Int4>(v);
            break;
        case 'L':
            if (strcmp(w, "-L") != 0) print_error(usage);
            o.mask = true;
            break;
        case 'm':
            if (!WholeIntArg(w, "-maxseq=", 20, 2147483646LL, v)) print_error(usage);
            o.maxseq = static_cast<Int4>(v);
            break;
        case 's':
            if (strncmp(w, "-stages=", 8) == 0) {
                if (!WholeIntArg(w, "-stages=", 2, 4, v)) print_error(usage);
                o.stages = static_cast<Int4>(v);
            } else if (!WholeIntArg(w, "-seed=", 0, UINT_MAX, v)) {
                print_error(usage);
            }
            break;
        case 'w': {
            double x;
            char tail;
            if (sscanf(w, "-wt=%lf%c", &x, &tail) == 1) {
                if (!(x >= 0.01 && x <= 1000.0)) print_error(usage);
            } else {
                hide = false;   // not ours: the block sampler's "-w"
            }
            break;
        }
        default: hide = false;
        }
        if (hide) w[1] = ' ';
    }
    if (o.h < o.H) o.h = o.H;
}

Int4 CheckArgsTarvoPlus(int argc, char **argv, a_type A, const char *usage)
{
    if (argc < 2) print_error(usage);
    char **av = WorkingVector(argc, argv);
    tpo_typ o;
    ParseOptionsTarvoPlus(argc, av, usage, o);
    // The sampler's progress file is written under a name of the sampler's
    // choosing beside the input: not reachable from this program.
    for (int i = 2; i < argc; i++)
        if (strcmp(av[i], "-W") == 0) print_error(usage);
    const Int4 min_seqs = SamplerMinSeqs(argc, av, o.h, A, nullptr, usage);
    FreeWorkingVector(argc, av);
    return min_seqs;
}

//======================== Input and the purge run ========================
std::vector<Int4> NotTooLongTarvoPlus(ss_type full, Int4 &limit)
{
    const Int4 median = MedianSeqLenSeqSet(full);
    limit = median > INT_MAX / TRV_LONG_FACTOR ? INT_MAX : median * TRV_LONG_FACTOR;
    std::vector<Int4> kept;
    for (Int4 i = 1; i <= full->nent; i++)
        if (full->seqs[i]->n <= limit) kept.push_back(i);
    return kept;
}

namespace {
// Runs the block sampler over data named run_name with "-DoNotSeed" and
// "-h<h>" added to av; returns its list of alignments, or null. min_seqs
// receives the sampler's least number of sequences.
cma_typ *SamplerRun(int argc, char **av, const char *run_name, Int4 h, a_type A, ss_type data,
                    const char *usage, Int4 run, Int4 sweeps, Int4 &min_seqs)
{
    av[1] = AllocString(run_name);
    av[argc] = AllocString("-DoNotSeed");
    av[argc + 1] = AllocString(("-h" + std::to_string(h)).c_str());
    trv_typ *trv = new trv_typ(usage, argc + 2, av, A, data);
    trv->run_number = run;
    if (sweeps > 0) trv->sweeps = sweeps;
    const Int4 L = MedianSeqLenSeqSet(data);
    const Int4 first = (L + 9) / 10 < 40 ? (L + 9) / 10 : 40;
    cma_typ *list = trv->Align(first, 7, 3, 125, L);
    min_seqs = trv->min_seqs;
    trv->Free();
    delete trv;
    FreeZ(av[1]);
    FreeZ(av[argc]);
    FreeZ(av[argc + 1]);
    av[argc] = av[argc + 1] = nullptr;
    return list;
}

// New set over the members of full (N + 4 elements) holding, for every
// member i of rep, number in[i - 1]: rep is a set over a subset of full
// whose i-th member is full's in[i - 1].
set_typ OverFullSet(set_typ rep, const std::vector<Int4> &in, Int4 N)
{
    set_typ out = MakeSet(N + 4);
    ClearSet(out);
    for (size_t i = 1; i <= in.size(); i++)
        if (MemberSet(static_cast<Int4>(i), rep)) AddSet(in[i - 1], out);
    return out;
}

void NilCMSAList(cma_typ *list)
{
    if (list == nullptr) return;
    for (Int4 i = 1; list[i] != nullptr; i++) NilCMSA(list[i]);
    FreeZ(list);
}

// The representative set of one's sequences: the first identity cut-off
// from 60 to 90% that keeps at least target members; failing that the 95%
// set, and failing that every sequence, so that the seed run is never given
// fewer sequences than the sampler needs.
set_typ RepresentativeSet(cma_typ one, Int4 N, Int4 target)
{
    set_typ all = MakeSet(N + 4);
    FillSet(all);
    set_typ rep = nullptr;
    for (Int4 pc = 60; pc <= 90; pc += 5) {
        NilSet(rep);
        rep = RtnFastRepSetCMSA(nullptr, pc, all, one);
        if (CardSet(rep) >= target) break;
    }
    if (CardSet(rep) < target) {
        NilSet(rep);
        rep = RtnFastRepSetCMSA(nullptr, 95, all, one);
    }
    if (CardSet(rep) < target) {
        ClearSet(rep);
        for (Int4 s = 1; s <= N; s++) AddSet(s, rep);
    }
    NilSet(all);
    return rep;
}
}   // namespace

//======================== Seed refinement and the shared core ========================
namespace {
// Sum of the match fractions of the columns of A that CommonColsCMSA pairs
// with a column of B; with shared, those columns are added to it.
double PairScore(cma_typ A, cma_typ B, set_typ shared)
{
    double *fr = nullptr, *del = nullptr;
    Int4 *map = CommonColsCMSA(A, B, fr, del, 0.5);
    double sum = 0.0;
    for (Int4 c = 1; c <= LengthCMSA(1, A); c++) {
        if (map[c] <= 0) continue;
        sum += fr[c];
        if (shared != nullptr) AddSet(c, shared);
    }
    FreeZ(map);
    FreeZ(fr);
    FreeZ(del);
    return sum;
}

// Refines the kept seeds through stages 0 and 1, picks the best and trims it
// to the columns it shares with the others. Releases seeds and start.
cma_typ BestSharedCore(cma_typ *seeds, cma_typ *start, char *name, Int4 iters, Int4 run,
                       Int4 &best_seed)
{
    Int4 n = 0;
    while (seeds[n + 1] != nullptr) n++;
    assert(n >= 1 && n <= 50);
    cma_typ *refined = NewZ<cma_typ>(static_cast<size_t>(n) + 3);
    std::vector<std::vector<double>> M(n + 1, std::vector<double>(n + 1, 0.0));
    for (Int4 k = 1; k <= n; k++) {
        assert(seeds[k] != nullptr && start[k] != nullptr);
        if (run > 0) fprintf(stderr, "%d.", run);
        fprintf(stderr, "%d: LLR = %0.2f; (%d blocks; %d columns).\n", k,
                UnGappedRelMapCMSA(seeds[k]), nBlksCMSA(seeds[k]), NumColumnsCMSA(seeds[k]));
        fflush(stderr);
        // Sequences the seed run set aside join here: the stages sample
        // aligned sequences only.
        vkr_typ *v = new vkr_typ;
        v->init(20, 120, 1, 1, start[k], 'T', 1.0, nullptr);
        v->AlignUnaligned();
        NilSamplerGPR(v);
        ssx_typ *model = new ssx_typ(20, 100, 1, 1, 1000.0, start[k], 'T', nullptr);
        model->NDL->SetPriorWt(0.5);
        refined[k] = run_volkar(nullptr, name, k, model, 0, 1, iters);
        delete model;
        double score = 0.0;
        cma_typ *core = GetCoreCMSA(refined[k], start[k], score, 0.5, nullptr);
        if (core != nullptr) {
            NilCMSA(core[1]);
            NilCMSA(core[2]);
            FreeZ(core);
        }
        NilCMSA(start[k]);
        start[k] = nullptr;
        for (Int4 j = 0; j <= n; j++) M[k][j] = 0.0;
    }
    for (Int4 i = 1; i < n; i++)
        for (Int4 j = i + 1; j <= n; j++) {
            double s = PairScore(refined[i], refined[j], nullptr);
            M[i][j] = M[j][i] = s;
            M[i][i] += s;
            M[j][j] += s;
        }
    Int4 b = 0;
    double best = 0.0;
    for (Int4 k = 1; k <= n; k++) {
        double v = NumColumnsCMSA(refined[k]) + M[k][k];
        if (v >= best) {
            best = v;
            b = k;
        }
    }
    assert(b >= 1);
    cma_typ trimmed = nullptr;
    if (n > 1) {
        const Int4 len = LengthCMSA(1, refined[b]);
        set_typ shared = MakeSet(len + 4);
        ClearSet(shared);
        for (Int4 j = 1; j <= n; j++)
            if (j != b) PairScore(refined[b], refined[j], shared);
        std::string op = "E";
        for (Int4 c = 1; c <= len; c++) op += MemberSet(c, shared) ? 'm' : 'd';
        op += 'E';
        trimmed = RemoveTheseColumnsCMSA(&op[0], refined[b]);
        NilSet(shared);
    }
    if (trimmed == nullptr) trimmed = CopyCMSA(refined[b]);
    for (Int4 k = 1; k <= n; k++) {
        NilCMSA(refined[k]);
        NilCMSA(seeds[k]);
    }
    FreeZ(refined);
    best_seed = b;
    return trimmed;
}
}   // namespace

//======================== Full-set alignment, later stages and the net LPR ========================
namespace {
vkr_typ *CoreSampler(cma_typ cma)
{
    vkr_typ *v = new vkr_typ;
    v->init(20, 120, 1, 1, cma, 'T', 1.0, nullptr);
    return v;
}

// The full set aligned to the trimmed core; the representatives keep their
// places and the others are sampled twice by sets.
cma_typ FullSetAlignment(cma_typ trimmed, ss_type full, set_typ rep)
{
    vkr_typ *v = CoreSampler(trimmed);
    cma_typ cma = v->CreateFullCMSA(full, rep);
    NilSamplerGPR(v);
    v = CoreSampler(cma);
    v->Fixed = rep;
    v->SampleStickyTogether(nullptr, 2, 0.05, nullptr, 100.0, 'R');
    v->SampleStickyTogether(nullptr, 2, 0.05, nullptr, 100.0, 'R');
    cma = v->SSX->CMA;
    v->Fixed = nullptr;
    NilSamplerGPR(v);
    return cma;
}

// The candidate without its gappy columns: the first of the fractions 0.2,
// 0.3, 0.4 that keeps more than 34 columns, else the one at 0.5. Frees cand.
cma_typ GappyTrim(cma_typ cand)
{
    const double fractions[] = {0.2, 0.3, 0.4, 0.5};
    cma_typ kept = nullptr;
    for (double f : fractions) {
        cma_typ cp = CopyCMSA(cand);
        RmGappyColumnsCMSA(f, cp);
        if (NumColumnsCMSA(cp) > 34 || f == 0.5) {
            kept = cp;
            break;
        }
        NilCMSA(cp);
    }
    NilCMSA(cand);
    return kept;
}

// Net LPR of cand trimmed to min_cols columns, with the sequence-weight sum
// max_sqwt when that is larger than its own.
double NetLPR(cma_typ cand, Int4 min_cols, double max_sqwt)
{
    // The trim works on a copy: a model sets the flanks of its alignment.
    cma_typ whole = CopyCMSA(cand);
    ssx_typ *m = new ssx_typ(20, 150, 1, 1, 1000.0, whole, 'F', nullptr);
    cma_typ copy = RmWorstColsCMSA(min_cols, m);
    delete m;
    if (copy == nullptr) copy = whole;
    else NilCMSA(whole);
    m = new ssx_typ(20, 150, 1, 1, 1000.0, copy, 'F', nullptr);
    double sqwt = 0.0;
    for (Int4 s = 1; s <= m->N; s++) sqwt += static_cast<signed char>(m->Wt[s]);
    sqwt /= 100.0;
    if (max_sqwt > sqwt) sqwt = max_sqwt;
    if (m->dirty) m->CalcSMX();
    const double adjst = m->AdjstDirichletLLR(sqwt, nullptr);
    const double penalty = m->NDL->IndelPenalty(nullptr, 'S', m->Wt);
    delete m;
    NilCMSA(copy);
    return adjst + penalty;
}
}   // namespace

//======================== The job ========================
cma_typ run_tarvo_plus(int argc, char **argv, double &lpr, a_type A, const char *usage,
                       e_type *seqs, Int4 nseqs, Int4 run)
{
    if (argc < 2) print_error(usage);
    char **av = WorkingVector(argc, argv);
    tpo_typ o;
    ParseOptionsTarvoPlus(argc, av, usage, o);
    const char *in = argv[1];

    // Input: the sequence array (the driver's) and the full set.
    Int4 N = 0;
    e_type *E = nullptr, *E2 = nullptr;
    if (nseqs > 0 && seqs != nullptr) {
        N = nseqs;
        E = NewZ<e_type>(static_cast<size_t>(N) + 3);
        E2 = NewZ<e_type>(static_cast<size_t>(N) + 3);
        for (Int4 i = 1; i <= N; i++) E[i] = E2[i] = CopySeq(seqs[i]);
    } else {
        Int4 *counts = nullptr, *lengths = nullptr;
        N = GetFastaInfo(in, o.maxseq, &counts, &lengths, A, true);
        E = NewZ<e_type>(static_cast<size_t>(N) + 3);
        E2 = NewZ<e_type>(static_cast<size_t>(N) + 3);
        FILE *fp = OpenFileSuffix(in, "", "r");
        for (Int4 i = 1; i <= N; i++) E[i] = E2[i] = ReadSeq(fp, i, lengths[i], A, true);
        fclose(fp);
        FreeZ(counts);
        FreeZ(lengths);
    }
    ss_type full = Array2SeqSet(E2, N, in, A);
    if (o.mask) SEGSeqSet(full);

    // Length outliers take no part in the block sampler's runs: each costs
    // every configuration as much as twenty typical sequences or more, its
    // many block placements weigh on every map, and, sharing no block with
    // the others, it would take a representative's place. They are aligned
    // to the profile with the other non-representatives (FullSetAlignment).
    Int4 limit = 0;
    std::vector<Int4> sampled = NotTooLongTarvoPlus(full, limit);
    const Int4 ns = static_cast<Int4>(sampled.size());
    ss_type core = full;
    if (ns < N && ns >= SamplerMinSeqs(argc, av, 2, A, full, usage)) {
        fprintf(stderr, "%d of %d sequences longer than %d residues set aside from the block sampler\n",
                N - ns, N, limit);
        e_type *C = NewZ<e_type>(static_cast<size_t>(ns) + 3);
        for (Int4 k = 1; k <= ns; k++) C[k] = E[sampled[k - 1]];
        core = Array2SeqSet(C, ns, in, A);
    }

    // Purge run: its best alignment as one refined block picks the
    // representatives.
    Int4 target = 0;
    const std::string prg = std::string(in) + "_prg";
    cma_typ *list = SamplerRun(argc, av, prg.c_str(), 2, A, core, usage, run, 1, target);
    av[1] = argv[1];
    if (list == nullptr) {
        FreeWorkingVector(argc, av);
        if (core != full) FreeZ(NilSeqSetKeepSeqs(core));
        NilSeqSet(full);
        FreeZ(E);
        return nullptr;
    }
    cma_typ one = StickyOneBlockCMSA(nullptr, list[1]);
    NilCMSAList(list);
    set_typ rep = RepresentativeSet(one, core->nent, target < 2 ? 2 : target);
    if (core != full) {
        set_typ sub = rep;
        rep = OverFullSet(sub, sampled, N);
        NilSet(sub);
    }
    e_type *P = NewZ<e_type>(static_cast<size_t>(CardSet(rep)) + 3);
    Int4 np = 0;
    for (Int4 i = 1; i <= N; i++)
        if (MemberSet(i, rep)) P[++np] = E[i];
    assert(np == CardSet(rep));
    ss_type purged = Array2SeqSet(P, np, in, A);
    NilCMSA(one);
    if (core != full) FreeZ(NilSeqSetKeepSeqs(core));

    // Seed run on the representatives.
    const std::string trv = std::string(in) + "_trv";
    ReNameSeqSet(trv.c_str(), purged);
    Int4 unused = 0;
    cma_typ *seeds = SamplerRun(argc, av, trv.c_str(), o.h, A, purged, usage, run, 0, unused);
    av[1] = argv[1];
    FreeWorkingVector(argc, av);
    if (seeds == nullptr) {
        FreeZ(NilSeqSetKeepSeqs(purged));
        NilSet(rep);
        NilSeqSet(full);
        FreeZ(E);
        return nullptr;
    }
    assert(o.h <= 50);
    cma_typ *start = RtnBestCore(nullptr, seeds, o.H);

    // Seeds refined, the best trimmed to the shared columns, the full set
    // aligned to it.
    Int4 b = 0;
    cma_typ trimmed = BestSharedCore(seeds, start, argv[1], o.iters, run, b);
    FreeZ(start);
    FreeZ(seeds);
    cma_typ fullcma = FullSetAlignment(trimmed, full, rep);
    NilCMSA(trimmed);
    FreeZ(NilSeqSetKeepSeqs(purged));
    NilSet(rep);

    // Later stages and clean-up.
    ssx_typ *model = new ssx_typ(20, 150, 1, 1, 1000.0, fullcma, 'F', nullptr);
    model->NDL->SetPriorWt(1.0);
    cma_typ cand = run_volkar(nullptr, argv[1], b, model, 2, o.stages, o.iters);
    ReNameSeqSet((std::string(in) + "_vkr" + std::to_string(b)).c_str(), TrueDataCMSA(cand));
    delete model;
    NilCMSA(fullcma);
    cand = GappyTrim(cand);
    assert(SitesCMSA(cand)->gss.PerNats() == 1000.0);

    // One candidate: its own column count and weight sum are the common ones.
    double best = -9999999999.9;
    const double net = NetLPR(cand, NumColumnsCMSA(cand), 0.0);
    cma_typ kept = nullptr;
    if (net > best) {
        best = net;
        kept = cand;
    } else {
        TotalNilCMSA(cand);
    }
    if (kept != nullptr) lpr = best;
    FreeZ(E);
    return kept;
}

//======================== Thread-layer check ========================
void OpenMPSelfTest()
{
    const Int4 steps = 1000000;
    const double width = 1.0e-6;
    std::atomic<double> pi(0.0);
#pragma omp parallel num_threads(5)
    {
        const int id = omp_get_thread_num(), nt = omp_get_num_threads();
        fprintf(stderr, "  id=%d; nt=%d; (%d max)\n", id, nt, omp_get_max_threads());
        double part = 0.0;
        for (Int4 i = id; i < steps; i += nt) {
            const double x = (i + 0.5) * width;
            part += 4.0 / (1.0 + x * x);
        }
        part *= width;
        double old = pi.load();
        while (!pi.compare_exchange_weak(old, old + part)) {
        }
    }
    printf("xxx pi=%g xxx\n", pi.load());
    fflush(stdout);
    exit(1);
}
