// rst_typ.cpp - related-residue sets of the protein residues.
// Sections: mode tables; construction and release; filling; checks; output.
#include "libzel/rst_typ.h"

#include <cctype>
#include <cstring>

// ---- mode tables ----
// Rows: union, the letter alone, then the related sets in order.

static const char *const kModeL[21][26] = {
    {"X", "X"},
    {"C", "C"},
    {"GA", "G", "GA"},
    {"ASG", "A", "AS", "AG"},
    {"SATN", "S", "SA", "ST", "SN", "STN"},
    {"TSN", "T", "TS", "TN", "TSN"},
    {"NSTDHEQ", "N", "NS", "NT", "ND", "NQ", "NH", "NST", "NDE", "NQE", "NHQ", "NQED"},
    {"DNEQ", "D", "DN", "DE", "DEN", "DEQ", "DEQN"},
    {"EDQN", "E", "ED", "EQ", "EDQ", "EDN", "EQN", "EDNQ"},
    {"QENDHKR", "Q", "QE", "QN", "QK", "QR", "QH", "QKR", "QED", "QHN", "QNE", "QNDE"},
    {"KRQ", "K", "KQ", "KR", "KQR"},
    {"RQK", "R", "RQ", "RK", "RQK"},
    {"HYNQ", "H", "HY", "HN", "HQ", "HNQ"},
    {"WYF", "W", "WF", "WY", "WYF"},
    {"YHWF", "Y", "YH", "YW", "YF", "YFW"},
    {"FWY", "F", "FW", "FY", "FWY"},
    {"VILM", "V", "VI", "VL", "VM", "VLM", "VIM", "VIL", "VILM"},
    {"IVLM", "I", "IV", "IL", "IM", "IVL", "IVM", "ILM", "IVLM"},
    {"LVIM", "L", "LV", "LI", "LM", "LVI", "LVM", "LIM", "LVIM"},
    {"MVIL", "M", "MV", "MI", "ML", "MVI", "MVL", "MIL", "MVIL"},
    {"P", "P"},
};

// Each row gives, for one residue, the union of its sets, the residue alone, then larger sets.
// Every set begins with the row's residue, as Init_Res_Sets asserts. Rows must agree: CheckResSets
// requires that "CA" under C also appear under A with the same letters in any order, here as "AC".
static const char *const kModeG[21][26] = {
    {"X", "X"},
    {"CASV", "C", "CA", "CS", "CV", "CVA", "CAS"},
    {"GASND", "G", "GA", "GS", "GD", "GN", "GAS", "GND"},
    {"ASTGVCILPE", "A", "AS", "AG", "AC", "AT", "AV", "AP", "AE", "AGS", "AST", "ATV", "ACS",
     "ASP", "AVI", "ACV", "AVL", "AVIL"},
    {"SATNGPC", "S", "SA", "ST", "SN", "SC", "SG", "SP", "STN", "SAG", "SAT", "SCA", "SAP"},
    {"TSNAVI", "T", "TS", "TN", "TA", "TV", "TI", "TSN", "TSA", "TAV", "TVI"},
    {"NSTDHEQGK", "N", "NS", "NT", "ND", "NQ", "NH", "NG", "NK", "NST", "NDE", "NHQ", "NGD"},
    {"DNEQG", "D", "DN", "DE", "DG", "DEN", "DEQ", "DNG"},
    {"EDQNAK", "E", "ED", "EQ", "EA", "EK", "EDQ", "EDN"},
    {"QENDHKRPM", "Q", "QE", "QN", "QK", "QR", "QH", "QP", "QM", "QKR", "QED", "QHN"},
    {"KRQNE", "K", "KQ", "KR", "KN", "KE", "KQR"},
    {"RQKH", "R", "RQ", "RK", "RH", "RQK"},
    {"HYNQRF", "H", "HY", "HN", "HQ", "HR", "HNQ", "HYF"},
    {"WYF", "W", "WF", "WY", "WYF"},
    {"YHWFL", "Y", "YH", "YW", "YF", "YL", "YFW", "YFL", "YHF"},
    {"FWYILVHM", "F", "FW", "FY", "FI", "FL", "FM", "FLI", "FWY", "FYL", "FLM", "FYH", "FVI",
     "FLIV", "FVILM"},
    {"VILMFATC", "V", "VI", "VL", "VM", "VA", "VT", "VC", "VLM", "VIM", "VIL", "VAT", "VAI",
     "VCA", "VTI", "VIF", "VAL", "VILM", "VAIL", "VILF", "VFILM"},
    {"IVLMFAT", "I", "IV", "IL", "IM", "IF", "IT", "ILF", "IVL", "IVM", "ILM", "IVA", "ITV",
     "IVF", "IVLM", "IVLF", "IVAL", "IFVLM"},
    {"LVIMFAY", "L", "LV", "LI", "LM", "LF", "LY", "LVI", "LVM", "LIM", "LIF", "LYF", "LMF",
     "LVA", "LVIM", "LVIF", "LVIA", "LFVIM"},
    {"MVILFQ", "M", "MV", "MI", "ML", "MF", "MQ", "MVI", "MVL", "MIL", "MLF", "MVIL", "MFVIL"},
    {"PASQ", "P", "PA", "PS", "PQ", "PAS"},
};

// A row ends at its first null entry, and Init_Res_Sets reads at most 24 sets after the union.
// Sizes must not fall along a row, so a new set goes after every shorter one.
static const char *const kModeR[21][26] = {
    {"X", "X"},
    {"CASVLIM", "C", "CA", "CS", "CV", "CVA", "CAS", "CAVILM"},
    {"GASND", "G", "GA", "GS", "GD", "GN", "GAS", "GND", "GSN"},
    {"ASTGVCILMPE", "A", "AS", "AG", "AC", "AT", "AV", "AP", "AE", "AGS", "AST", "ATV", "ACS",
     "ASP", "AVI", "ACV", "AVL", "AVIL", "ACVILM"},
    {"SATNGPCQ", "S", "SA", "ST", "SN", "SC", "SG", "SP", "STN", "SAG", "SAT", "SCA", "SAP",
     "SNQ", "SGN"},
    {"TSNAVI", "T", "TS", "TN", "TA", "TV", "TI", "TSN", "TSA", "TAV", "TVI"},
    {"NSTDHEQGK", "N", "NS", "NT", "ND", "NQ", "NH", "NG", "NK", "NST", "NSQ", "NDE", "NQE",
     "NHQ", "NGS", "NQK", "NGD", "NQED", "NDEQK"},
    {"DNEQGRK", "D", "DN", "DE", "DG", "DEN", "DEQ", "DNG", "DEQN", "DNEQK", "DRKQE"},
    {"EDQNARK", "E", "ED", "EQ", "EA", "EK", "EDQ", "EDN", "ENQ", "EDNQ", "EKQR", "EDNQK",
     "ERKQD"},
    {"QENDHKRSPM", "Q", "QE", "QN", "QK", "QR", "QH", "QP", "QM", "QKR", "QED", "QHN", "QSN",
     "QNK", "QNE", "QNDE", "QEKR", "QDNEK", "QRKED"},
    {"KERQND", "K", "KQ", "KR", "KN", "KE", "KQR", "KNQ", "KEQR", "KDNEQ", "KRQED"},
    {"REQKDH", "R", "RQ", "RK", "RH", "RQK", "REKQ", "RKQED"},
    {"HYNQWRF", "H", "HY", "HN", "HQ", "HR", "HNQ", "HYF", "HWYF"},
    {"WYFH", "W", "WF", "WY", "WYF", "WHYF"},
    {"YHWFMLIV", "Y", "YH", "YW", "YF", "YL", "YFW", "YFL", "YHF", "YFM", "YWHF", "YFMLIV"},
    {"FWYILVHM", "F", "FW", "FY", "FI", "FL", "FM", "FLI", "FWY", "FYL", "FLM", "FYH", "FVI",
     "FYM", "FLIV", "FILM", "FWHY", "FLMIV", "FYMLIV"},
    {"VILMFYATC", "V", "VI", "VL", "VM", "VA", "VT", "VC", "VLM", "VIM", "VIL", "VAT", "VAI",
     "VCA", "VTI", "VIF", "VAL", "VILM", "VAIL", "VILF", "VLFMI", "VYFMLI", "VACILM"},
    {"IVLMFYATC", "I", "IV", "IL", "IM", "IF", "IT", "ILF", "IVL", "IVM", "ILM", "IVA", "ITV",
     "IVF", "IVLM", "IVLF", "IVAL", "IMLF", "ILFMV", "IFYMLV", "IACVLM"},
    {"LVIMFAYC", "L", "LV", "LI", "LM", "LF", "LY", "LVI", "LVM", "LIM", "LIF", "LYF", "LMF",
     "LVA", "LVIM", "LVIF", "LVIA", "LMIF", "LFMIV", "LFYMIV", "LACVIM"},
    {"MYFVILACQ", "M", "MV", "MI", "ML", "MF", "MQ", "MVI", "MVL", "MIL", "MLF", "MYF", "MVIL",
     "MILF", "MLVFI", "MFYLIV", "MACVIL"},
    {"PASQ", "P", "PA", "PS", "PQ", "PAS"},
};

// For example, the W row "WYF", "W", "WY", "WYF" gives NumResSets 3. The Y row must then list "YW"
// and "YWF", and the F row "FWY".
static const char *const kModeM[21][26] = {
    {"X", "X"},
    {"C", "C"},
    {"GA", "G", "GA"},
    {"ASG", "A", "AS", "AG"},
    {"SATN", "S", "SA", "ST", "SN"},
    {"TS", "T", "TS"},
    {"NSDHQE", "N", "NS", "ND", "NH", "NQ", "NQH", "NDE"},
    {"DNEQ", "D", "DN", "DE", "DNE", "DEQ"},
    {"EDQN", "E", "ED", "EQ", "EDQ", "EDN"},
    {"QENKRHD", "Q", "QE", "QK", "QR", "QH", "QN", "QED", "QKR", "QHN"},
    {"KRQ", "K", "KQ", "KR", "KQR"},
    {"RQK", "R", "RQ", "RK", "RQK"},
    {"HYNQ", "H", "HY", "HN", "HQ", "HNQ"},
    {"WYF", "W", "WY", "WYF"},
    {"YHWF", "Y", "YH", "YW", "YF", "YWF"},
    {"FYWL", "F", "FY", "FL", "FWY"},
    {"VILM", "V", "VI", "VL", "VIL", "VILM"},
    {"IVLM", "I", "IV", "IL", "IVL", "IVLM"},
    {"LVIMF", "L", "LV", "LI", "LM", "LF", "LVI", "LVIM"},
    {"MVIL", "M", "ML", "MVIL"},
    {"P", "P"},
};

// Each residue relates only to itself, so every residue has one set, and none is ever flagged as
// shared.
static const char *const kModeO[21][26] = {
    {"X", "X"},
    {"C", "C"},
    {"G", "G"},
    {"A", "A"},
    {"S", "S"},
    {"T", "T"},
    {"N", "N"},
    {"D", "D"},
    {"E", "E"},
    {"Q", "Q"},
    {"K", "K"},
    {"R", "R"},
    {"H", "H"},
    {"W", "W"},
    {"Y", "Y"},
    {"F", "F"},
    {"V", "V"},
    {"I", "I"},
    {"L", "L"},
    {"M", "M"},
    {"P", "P"},
};

// ---- construction and release ----

rst_typ::rst_typ(char mode)
{
    // Alloc comes first because Init_Res_Sets and CheckResSets write into the per-code arrays it
    // creates.
    Alloc();
    AB = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    // Setting OwnsAB to 1 makes the destructor release this alphabet with NilAlpha.
    OwnsAB = 1;
    init_res_sets(mode);
}

rst_typ::rst_typ(char mode, a_type A)
{
    Alloc();
    AB = A;
    // The caller keeps ownership of A. It must outlive this object and have 20 letters, as
    // Init_Res_Sets asserts.
    OwnsAB = 0;
    init_res_sets(mode);
}

rst_typ::~rst_typ()
{
    // Clear runs first because it reads the rows and frees each union string before the arrays
    // themselves go.
    Clear();
    FreeZ(NumResSets);
    // ResSet[0] and Shared[0] are the starts of the single blocks Alloc made, so one free each
    // releases every row.
    if (ResSet != nullptr) FreeZ(ResSet[0]);   // one block for all codes
    FreeZ(ResSet);
    if (Shared != nullptr) FreeZ(Shared[0]);
    FreeZ(Shared);
    FreeZ(UnionStr);
    if (OwnsAB) NilAlpha(AB);
}

// Per-code arrays, all zero.
void rst_typ::Alloc()
{
    NumResSets = NewZ<unsigned char>(RST_CODES);
    ResSet = NewZ<sst_typ *>(RST_CODES);
    Shared = NewZ<unsigned char *>(RST_CODES);
    UnionStr = NewZ<char *>(RST_CODES);
    // Each row points at its slice of these zero-filled blocks, so ResSet[c][j] and Shared[c][j]
    // are a set and its flag. The zeros act as the end marker that the set loops stop at.
    sst_typ *sets = NewZ<sst_typ>((size_t)RST_CODES * RST_SETS);
    unsigned char *flags = NewZ<unsigned char>((size_t)RST_CODES * RST_SETS);
    for (Int4 c = 0; c < RST_CODES; c++) {
        ResSet[c] = sets + (size_t)c * RST_SETS;
        Shared[c] = flags + (size_t)c * RST_SETS;
    }
}

// Empties the lists, flags and union strings.
void rst_typ::Clear()
{
    // Every loop over sets stops at the first zero mask. Init_Res_Sets also asserts that
    // NumResSets is zero before it fills a residue, so a refill relies on this reset.
    for (Int4 c = 0; c < RST_CODES; c++) {
        NumResSets[c] = 0;
        memset(ResSet[c], 0, RST_SETS * sizeof(sst_typ));
        memset(Shared[c], 0, RST_SETS);
        FreeZ(UnionStr[c]);
        UnionStr[c] = nullptr;
    }
}

void rst_typ::init_res_sets(char mode)
{
    // Mode is case-insensitive, and mode 0 picks the same table as 'L'.
    const char m = (char)toupper((unsigned char)mode);
    const rst_table_row *table = nullptr;
    switch (m) {
    case 0:
    case 'L': table = kModeL; break;
    case 'G': table = kModeG; break;
    case 'R': table = kModeR; break;
    case 'M': table = kModeM; break;
    case 'O': table = kModeO; break;
    // Any other mode writes the character and its numeric code, then reports the error through
    // print_error.
    default:
        fprintf(stderr, "fatal error in rst_typ: invalid mode = '%c'(%d)\n", m, m);
        print_error("init_res_sets( ) input error");
    }
    Init_Res_Sets(table);
    // Every construction checks its table, writing offending sets to the standard error before a
    // fatal print_error.
    CheckResSets(stderr);
}

// ---- filling ----

void rst_typ::Init_Res_Sets(const rst_table_row *table)
{
    assert(((AB)->n) == 20);
    Clear();
    // Row 0 is never read. Rows 1..20 each fill the residue named by their single-residue entry,
    // so row order need not follow the alphabet codes.
    for (Int4 row = 1; row <= 20; row++) {
        const char *const *str = table[row];
        const Int4 r1 = AlphaCode(str[1][0], AB);
        assert(NumResSets[r1] == 0);
        UnionStr[r1] = AllocString(str[0]);
        Int4 k;
        // k = 0 is the union, stored in ResSet[r1][0]. Every entry, the union included, must start
        // with the row's residue.
        for (k = 0; k <= 24 && str[k] != nullptr; k++) {
            const Int4 r2 = AlphaCode(str[k][0], AB);
            if (r2 != r1) {
                fprintf(stderr, "r1 = %c; r2 = %c\n", AlphaLetter(r1, AB), AlphaLetter(r2, AB));
                assert(r2==r1);
            }
            for (const char *p = str[k]; *p != 0; p++) {
                const Int4 c = AlphaCode(*p, AB);
                // Only codes 0..31 get a bit. Letter order does not matter, so "AG" and "GA" give
                // equal masks.
                if (c <= 31) ResSet[r1][k] |= (sst_typ)1 << c;
            }
        }
        // The count excludes the union. In kModeL's G row, the entries "GA", "G", "GA" end the
        // loop at k = 3, which gives 2.
        NumResSets[r1] = (unsigned char)(k - 1);
    }
    // This needs every residue filled, since each set is compared with those of all lower codes.
    MarkSharedSets();
}

void rst_typ::MarkSharedSets()
{
    const Int4 n = AB->n;
    for (Int4 i = 2; i <= n; i++) {
        for (Int4 j = 1; ResSet[i][j] != 0; j++) {
            Shared[i][j] = 0;
            // A set is flagged when a lower-coded residue lists an equal mask, so each distinct
            // set is unflagged only at its lowest-coded member. For kModeL's "AG" and "GA",
            // whichever of A and G has the higher code gets the flag.
            for (Int4 k = 1; k < i && !Shared[i][j]; k++) {
                for (Int4 t = 1; ResSet[k][t] != 0; t++) {
                    if (ResSet[k][t] == ResSet[i][j]) {
                        Shared[i][j] = 1;
                        break;
                    }
                }
            }
        }
    }
}

// ---- checks ----

void rst_typ::CheckResSets(FILE *fp)
{
    const Int4 n = AB->n;
    for (Int4 i = 1; i <= n; i++) {
        const sst_typ *set = ResSet[i];
        // 1. The sets make up the union.
        sst_typ all = 0;
        Int4 nsets = 0;
        // In kModeL's N row, the sets together cover N, S, T, D, Q, H and E, which matches the
        // union "NSTDHEQ".
        for (Int4 j = 1; set[j] != 0; j++, nsets++) all |= set[j];
        if (all != set[0]) {
            fprintf(fp, " r=%c: ", AlphaLetter(i, AB));
            PutSst(fp, all, AB);
            fprintf(fp, " != ");
            PutSst(fp, set[0], AB);
            fprintf(fp, "\n");
            print_error("FATAL: rst_typ - invalid universal residue set");
        }
        // 2. NumResSets counts them.
        if (nsets != NumResSets[i]) {
            PutSst(fp, set[1], AB);
            print_error("FATAL: rst_typ - residues sets != NumResSets");
        }
        // 3. Sizes never decrease.
        Int4 last = 1;
        for (Int4 j = 1; set[j] != 0; j++) {
            const Int4 size = CardSst(set[j], AB);
            if (size < last) {
                PutSst(fp, set[j], AB);
                fprintf(fp, " current size = %d; last size = %d\n", size, last);
                print_error("FATAL: rst_typ - residues set sizes out of order");
            }
            last = size;
        }
        // 4. No set twice.
        for (Int4 j = 1; set[j] != 0; j++) {
            for (Int4 k = j + 1; set[k] != 0; k++) {
                if (set[k] == set[j]) {
                    PutSst(fp, set[j], AB);
                    fprintf(fp, " (r=%c (%d  & %d)\n", AlphaLetter(i, AB), j, k);
                    print_error("FATAL: rst_typ - redundant residue sets");
                }
            }
        }
        // 5. Every other member lists the set too.
        for (Int4 s = 1; set[s] != 0; s++) {
            // This keeps x in the 0..31 range that Init_Res_Sets sets bits for.
            for (Int4 x = 1; x <= n && x <= 31; x++) {
                if (x == i || !(set[s] & ((sst_typ)1 << x))) continue;
                const sst_typ *other = ResSet[x];
                Int4 t = 0;
                bool found = false;
                // On failure, t is left at x's last set index (0 if x has none), so the report
                // shows that set and all of x's sets.
                while (other[t + 1] != 0) {
                    t++;
                    if (other[t] == set[s]) {
                        found = true;
                        break;
                    }
                }
                if (found) continue;
                PutSst(fp, set[s], AB);
                PutSst(fp, other[t], AB);
                fprintf(fp, " (r = %c; s = %d; x = %c; t = %d\n", AlphaLetter(i, AB), s,
                        AlphaLetter(x, AB), t);
                for (Int4 u = 1; u <= t; u++) {
                    PutSst(fp, other[u], AB);
                    fprintf(fp, " ");
                }
                fprintf(fp, "\n");
                print_error("FATAL: rst_typ - residue sets asymmetric");
            }
        }
    }
}

// ---- output ----

void rst_typ::Put(FILE *fp, a_type A) const
{
    // A null alphabet means this object's own. Letters then come from A, while the sets are the
    // ones built with AB.
    if (A == nullptr) A = AB;
    PutAlpha(stderr, A);
    for (Int4 i = 1; i <= A->n && i < RST_CODES; i++) {
        fprintf(fp, "%c: '%s'", AlphaLetter(i, A), UnionStr[i] ? UnionStr[i] : "");
        for (Int4 j = 1; ResSet[i][j] != 0; j++) {
            // Double quotes mark a set already listed under a lower-coded residue, and single
            // quotes mark its first listing. Each set follows a comma after the quoted union
            // string.
            const char q = Shared[i][j] ? '"' : '\'';
            fprintf(fp, ",%c", q);
            PutSst(fp, ResSet[i][j], A);
            fputc(q, fp);
        }
        fprintf(fp, "\n");
    }
}
