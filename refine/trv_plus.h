// trv_plus.h - one complete alignment job: options, input, the purge and
// seed runs of the block sampler, the best common core of the seeds, their
// refinement, the full-set alignment, the later refinement stages, the
// gappy-column trim and the net LPR of the result.
//
// Threads: several jobs may run at once, each with its own alphabet and its
// own argument vector; a job copies the caller's sequences before it changes
// anything and never changes the caller's strings. Option errors end the
// run, so a threaded caller checks the arguments once with CheckArgsTarvoPlus
// before its parallel region.
#ifndef TRV_PLUS_H
#define TRV_PLUS_H
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Settings of one job, as read from its options.
struct tpo_typ {
    Int4 maxseq = 20000;   // "-maxseq=", 20..2147483646
    Int4 stages = 3;       // "-stages=", 2..4: last refinement stage
    Int4 iters = 3;        // "-iters=", 1..5
    Int4 h = 5;            // "-h=", 2..50: seed alignments of the seed run
    Int4 H = 5;            // "-H=", 2..50: seeds refined
    bool mask = false;     // "-L"
};

// True when arg is prefix followed by a whole integer (nothing after it) in
// min..max, which v then receives.
bool WholeIntArg(const char *arg, const char *prefix, long long min, long long max, long long &v);

// Reads the job's options from av[2..argc-1] (the caller's own copy) and
// hides every option it recognises by blanking its second character. An
// argument not starting with '-', or a recognised option of wrong form or
// range, prints usage and ends the run with status 1. h is raised to H.
void ParseOptionsTarvoPlus(Int4 argc, char **av, const char *usage, tpo_typ &o);

// Checks every option of a job once, before any job runs: the job's own,
// then those it leaves to the block sampler, which are range-tested by a
// sampler built on them (the input file must exist). Refuses "-W" (the
// sampler's progress file). Ends the run with the usage text on any error;
// returns the least number of sequences the block sampler accepts. argv is
// not changed.
Int4 CheckArgsTarvoPlus(int argc, char **argv, a_type A, const char *usage);

// Sequences more than this many times the median length long are length
// outliers: the block sampler's runs leave them out.
const Int4 TRV_LONG_FACTOR = 20;

// Numbers, in increasing order, of the members of full that are no length
// outliers: none longer than TRV_LONG_FACTOR times the median length
// (MedianSeqLenSeqSet), which limit receives (at most INT_MAX).
std::vector<Int4> NotTooLongTarvoPlus(ss_type full, Int4 &limit);

// One alignment job. argv[1] is the input FASTA file, argv[2..] options.
// With nseqs > 0 and seqs, works on copies of seqs[1..nseqs]; else reads
// argv[1] (masked under "-L"), dropping the gap characters '-' and '.' of an
// aligned file as GetFastaInfo says. run is 0 in a serial run, else the 1-based
// thread number. When the others are at least as many as the block sampler
// needs, length outliers (NotTooLongTarvoPlus) take no part in the block
// sampler's runs ("%d of %d sequences longer than %d residues set aside from
// the block sampler" on the standard error) and are aligned to the profile
// with the other sequences left out of the representative set. Returns the
// final alignment, which owns the full sequence set (free with TotalNilCMSA),
// with lpr its net LPR; returns null, lpr unchanged, when a block-sampler run
// yields nothing.
cma_typ run_tarvo_plus(int argc, char **argv, double &lpr, a_type A, const char *usage,
                       e_type *seqs, Int4 nseqs, Int4 run);

// Check of the thread layer, called by nothing: five threads each write
// "  id=%d; nt=%d; (%d max)\n" to the standard error and add their share of
// the midpoint sum of 4 / (1 + x^2) over a million steps into one total by
// compare-and-swap; "xxx pi=%g xxx\n" then goes to the standard output and
// the run ends with status 1.
[[noreturn]] void OpenMPSelfTest();

#endif
