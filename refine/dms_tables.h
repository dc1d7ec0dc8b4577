// dms_tables.h - the read-only tables behind the Dirichlet-mixture priors
// (dms_mixtures.cpp): the built-in mixtures, K rows of the weight q_i and
// alpha_i for the residues A R N D C Q E G H I L K M F P S T W Y V. The protein
// background frequencies are the shared table kProteinBackground
// (scoring/smatrix.h).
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

}  // namespace dms_tables

#endif
