// lgm_typ.cpp - the log-gamma table of a profile scoring model.
#include "refine/lgm_typ.h"

#include <math.h>

#include <algorithm>

// Weight scale of the counts the table is indexed by: hundredths of a sequence.
static const char WtFactor = 100;

lgm_typ::lgm_typ(UInt4 size, char wt_factor) : table(nullptr), size(size)
{
    assert(WtFactor==wt_factor);
    // The thread's store, grown (a new one; tables in the old keep it) when
    // too small. Zero-filled memory: pages of counts that are never looked up
    // are never touched.
    thread_local std::shared_ptr<double> shared;
    thread_local size_t shared_n = 0;
    const size_t need = (size_t)size + 3;
    if (shared == nullptr || shared_n < need) {
        const size_t n = std::max(need, shared_n + shared_n / 2);
        shared = std::shared_ptr<double>(NewZ<double>(n), [](double *p) { FreeZ(p); });
        shared_n = n;
    }
    store = shared;
    table = store.get();
}

lgm_typ::~lgm_typ() = default;

double lgm_typ::direct(UInt4 k)
{
    if (k == 0) return 0.0;
    int sign;   // the sign of Gamma, never used
    return lgamma_r((double)k / 100.0, &sign);
}
