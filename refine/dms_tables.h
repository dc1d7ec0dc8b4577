// dms_tables.h - the read-only tables behind the Dirichlet-mixture priors
// (dms_mixtures.cpp): the built-in mixtures, K rows of the weight q_i and
// alpha_i for the residues A R N D C Q E G H I L K M F P S T W Y V, and the
// protein background frequencies by letter.
#ifndef DMS_TABLES_H
#define DMS_TABLES_H

namespace dms_tables {

extern const double MixtureT[20][21];
extern const double Mixturef[52][21];
extern const double MixtureF[58][21];
extern const double MixtureS[72][21];
extern const double MixtureM[110][21];
extern const double MixtureL[134][21];
extern const double MixtureDefault[20][21];

// Background frequency of BgLetters[k] in BgFreqs[k] (X first, 0): the
// amino-acid frequencies of mode 'O' and of the substitution-table mode.
extern const char BgLetters[22];
extern const double BgFreqs[21];

}  // namespace dms_tables

#endif
