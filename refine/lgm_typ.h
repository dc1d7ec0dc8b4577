// lgm_typ.h - the log-gamma table of a profile scoring model: ln Gamma(k / 100)
// for integer counts k in hundredths of a sequence, so that the
// Dirichlet-multinomial terms of the indel and virtual-count scores cost one
// array access.
//
// Entries 1..size are those of the table; a count above size is computed
// directly, so every count has a value. Entries are computed with lgamma_r on
// their first lookup and kept (a large table costs nothing for the counts
// never asked for); the values are the same as a table filled up front.
//
// lookup(0) is defined as 0: ln Gamma(0) is infinite, and a count of 0 in a
// Dirichlet-multinomial sum over non-zero counts contributes nothing.
//
// The values are the same in every table, so the tables made in one thread
// share one store of computed entries (kept while any table uses it): a new
// model's table starts with what earlier ones computed.
//
// Threads: a table belongs to one profile model and so to one thread, the
// thread that made it; it keeps no process-wide state (lgamma_r leaves
// signgam alone).
#ifndef LGM_TYP_H
#define LGM_TYP_H
#include <memory>

#include "libzel/stdinc.h"

class lgm_typ {
public:
    // A table for counts 1..size. wt_factor must be 100 (assertion
    // "WtFactor==wt_factor"). A failed allocation prints "Out of Memory."
    // and exits with status 1.
    lgm_typ(UInt4 size, char wt_factor);
    ~lgm_typ();
    lgm_typ(const lgm_typ &) = delete;
    lgm_typ &operator=(const lgm_typ &) = delete;

    // ln Gamma(k / 100): from the table when k <= size, else direct(k); 0 for k = 0.
    double lookup(UInt4 k)
    {
        if (k > size) return direct(k);
        double &v = table[k];
        if (v == 0.0 && k != 0) v = direct(k);   // not yet filled (or a true zero: k = 100, 200)
        return v;
    }
    // ln Gamma(k / 100) computed without the table; 0 for k = 0.
    static double direct(UInt4 k);
    UInt4 Size() const { return size; }

private:
    double *table;   // [0..size + 2]; 0.0 = not yet computed; in store
    UInt4 size;
    std::shared_ptr<double> store;   // the thread's store the table lies in
};

#endif
