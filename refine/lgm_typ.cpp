// lgm_typ.cpp - the log-gamma table of a profile scoring model.
#include "refine/lgm_typ.h"

#include <math.h>

// Weight scale of the counts the table is indexed by: hundredths of a sequence.
static const char WtFactor = 100;

lgm_typ::lgm_typ(UInt4 size, char wt_factor) : table(nullptr), size(size)
{
    assert(WtFactor==wt_factor);
    // Zero-filled memory: pages of counts that are never looked up are never touched.
    table = NewZ<double>((size_t)size + 3);
}

lgm_typ::~lgm_typ() { FreeZ(table); }

double lgm_typ::direct(UInt4 k)
{
    if (k == 0) return 0.0;
    int sign;   // the sign of Gamma, never used
    return lgamma_r((double)k / 100.0, &sign);
}
