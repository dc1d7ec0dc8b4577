// random.h - random integers (one shared additive generator, or one state per
// OpenMP thread) and deviates drawn from caller-owned 32-bit states.
#ifndef RANDOM_H
#define RANDOM_H
#include "libzel/stdinc.h"

// ---------------------------------------------------------------- generators
// Returns a value in 0..2^31-1. In per-thread mode it steps the state of the
// calling OpenMP thread (thread number 0 outside a parallel region); a thread
// number not below the number of states fails the assertion
// "thrd < NumThrds". Otherwise it steps the shared table, which is not thread
// safe: in threaded runs use per-thread mode only.
Int4 Random();

// Returns Random() modulo n, in 0..n-1. n must be positive (assertion "n > 0").
Int4 RandomInt(Int4 n);

// Seeds the shared table from seed and warms it up with 330 steps; only the
// first call in a process has any effect. In per-thread mode the table is
// filled but the warm-up advances the calling thread's state instead.
void sRandom(UInt4 seed);

// Switches to per-thread mode with nthreads states, state i = seed + 2i for
// thread i. Does nothing while per-thread mode is on. Call outside any parallel
// region; nthreads must be positive. Free with FreeThreadRandoms.
void InitThreadRandoms(UInt4 seed, Int4 nthreads);

// Releases the per-thread states and returns to the shared generator. Call
// outside any parallel region; a no-op when per-thread mode is off.
void FreeThreadRandoms();

// Sets counts[1..K] to the numbers of N draws (from Random) that fell in each
// category, category k being drawn in proportion to weights[1..K] (which must
// not all be zero). When rounding leaves a draw in no category the assertion
// "rand_no <= 0.0" fails.
void SampleMultinomial(UInt4 N, unsigned short K, UInt4 *counts, const double *weights);

// Switched off: ends the run with "RandomArray() currently turned off".
[[noreturn]] void RandomArray();

// ------------------------------------------------- deviates from a state word
// Each of these advances *state (owned by the caller) and touches no other
// shared data: the spare value and caches they keep are per thread.

// Returns the next value in 0..2^31-1 of the generator with state *state.
Int4 RandomFromState(Int4 *state);

// Returns RandomFromState(state) / 2147483647.0, a value in [0, 1].
double UniformFromState(Int4 *state);

// Exponential deviate of mean 1 (zero uniforms are skipped).
double ExpDeviate(Int4 *state);

// Gamma deviate of integer order ia. ia below 1 writes "ia = %d\n" to the
// standard error and fails the assertion "ia > 0". Always finite.
double gamdev(Int4 ia, Int4 *state);

// Sets result[1..n] to a Dirichlet deviate with parameters counts[1..n]:
// result[i] is 0 where counts[i] <= 0, the rest are positive and sum to 1.
// Returns the sum of the gamma deviates drawn. With n <= 0, or no positive
// count, result is left at zero (nothing is written when n <= 0) and 0 is
// returned.
double DirichletDeviate(const Int4 *counts, double *result, Int4 n, Int4 *state);

// DirichletDeviate in two steps, so that the draws and the arithmetic after
// them may run on different threads: DirichletDraw advances *state as
// DirichletDeviate does and sets draws[1..n]; DirichletFinish then sets
// result[1..n] (it may be draws itself) and returns what DirichletDeviate
// would, to the last bit.
void DirichletDraw(const Int4 *counts, double *draws, Int4 n, Int4 *state);
double DirichletFinish(const Int4 *counts, const double *draws, double *result, Int4 n);

// Beta deviate x / (x + y) with x = gamdev(a) drawn before y = gamdev(b).
double BetaDeviate(Int4 a, Int4 b, Int4 *state);

// Standard normal deviate (polar method; every other call returns the spare
// value of the previous call made on the same thread).
double NormalDeviate(Int4 *state);

// Binomial deviate: the number of successes in n trials of probability p.
double BinomialDeviate(double p, Int4 n, Int4 *state);

// Poisson deviate of the given mean.
double PoissonDeviate(double mean, Int4 *state);

// Uniform deviate in (0, 1) (at most 0.99999988) from a shuffled
// minimal-standard generator. A seed <= 0 (or the first call on a thread)
// restarts the generator; the shuffle table is per thread. *seed is updated.
double ShuffledUniform(Int4 *seed);

#endif
