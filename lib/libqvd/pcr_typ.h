// pcr_typ.h - the report's collector of highlighted residues: one list per
// label letter 'A'..'Z' of (residue letter, residue number, bar height)
// entries, in the order they were appended.
//
// The lists are indexed by the label letter's character code (128 heads and
// tails, only 'A'..'Z' used). The object owns its nodes; it is made with new
// and released with Free before delete (the destructor runs Free as well).
// Threads: an object belongs to one thread.
#ifndef PCR_TYP_H
#define PCR_TYP_H
#include <cassert>

#include "libzel/stdinc.h"

// One collected residue.
typedef struct pcr_node_type {
    char res;                    // residue letter 'A'..'Z'
    Int4 pos;                    // residue number
    Int4 value;                  // bar height
    pcr_node_type *next;         // following entry of the list, or null
} pcr_node_type;

class pcr_typ {
public:
    pcr_typ()
    {
        for (Int4 c = 0; c < 128; c++) head[c] = tail[c] = nullptr;
    }
    ~pcr_typ() { Free(); }
    pcr_typ(const pcr_typ &) = delete;
    pcr_typ &operator=(const pcr_typ &) = delete;

    // Appends (r, position, value) at the end of list c. Both c and r must be
    // upper-case letters, and a list with a head must have a tail
    // (assertions).
    void append(char r, Int4 position, char c, Int4 value)
    {
        assert(c >= 'A' && c <= 'Z');
        assert(r >= 'A' && r <= 'Z');
        pcr_node_type *node = NewZ<pcr_node_type>(1);
        node->res = r;
        node->pos = position;
        node->value = value;
        const Int4 k = (unsigned char)c;
        if (head[k] == nullptr) {
            head[k] = tail[k] = node;
            return;
        }
        assert(tail[k] != nullptr);
        tail[k]->next = node;
        tail[k] = node;
    }

    // Releases the lists 'A'..'Z'; the collector is empty afterwards.
    void Free()
    {
        for (Int4 c = 'A'; c <= 'Z'; c++) {
            for (pcr_node_type *n = head[c], *nx; n != nullptr; n = nx) {
                nx = n->next;
                FreeZ(n);
            }
            head[c] = tail[c] = nullptr;
        }
    }

    pcr_node_type *head[128];    // first entry of each list, or null
    pcr_node_type *tail[128];    // last entry of each list, or null
};

#endif
