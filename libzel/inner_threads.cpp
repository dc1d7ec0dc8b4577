// inner_threads.cpp - thread counts for loops over independent cells.
#include "libzel/inner_threads.h"

#include <omp.h>

int InnerThreads(size_t n, size_t min_per_thread)
{
    if (omp_get_level() > 0) return 1;
    const size_t max = (size_t)omp_get_max_threads();
    const size_t by_work = min_per_thread > 0 ? n / min_per_thread : n;
    const size_t nt = by_work < max ? by_work : max;
    return nt < 1 ? 1 : (int)nt;
}
