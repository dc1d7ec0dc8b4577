// trv_purge.cpp - the block sampler's input purge: the input file thinned by
// clusters or of homologs into a file of its own, which becomes the base name.
#include <cstdio>
#include <cstring>

#include "libzel/afnio.h"
#include "sampler/trv_typ.h"
#include "search/purge_clusters.h"
#include "search/purge_homologs.h"

void trv_typ::PurgeInput()
{
    if (no_purge) return;
    FreeZ(purge_name);
    purge_name = AllocString(name);
    // The base name holds three characters more than the input file name.
    const size_t len = strlen(infile);
    memcpy(name, infile, len);
    name[len] = '0';
    name[len + 1] = '\0';
    Int4 written;
    if (use_repset) {
        FILE *fp = OpenFileSuffix(name, "", "w");
        written = PurgeByClustersFILE(fp, purge_name, nullptr, no_mask ? 0 : 1, 'S', purge_cutoff,
                                      label_priority ? 1 : 0, AB);
        fclose(fp);
    } else {
        written = PurgeSeqSetGBlast(purge_name, name, purge_cutoff, purge_step, min_seqs, max_seqs,
                                    AB);
    }
    if (written < min_seqs) print_error("purged set has too few sequences");
}
