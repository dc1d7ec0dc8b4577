// dirmix.cpp - Dirichlet mixtures: record, text reader and writer, the
// built-in mixtures, Dirichlet terms and posteriors.
//
// Sections:
//   built-in mixtures
//   makers, reader and writer
//   Dirichlet terms
//   posteriors
#include "scoring/dirmix.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/statistics.h"

// Entry k+1 of every component and count vector belongs to the character at position k here, and
// MkDirichletMix builds the index table from this order; reordering the string changes which
// letter every stored pseudo-count belongs to.
const char DIRMIX_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";

//============================ built-in mixtures ============================
namespace {

// Nine components of general use.
const char kMix9Text[] =
    "AlphaChar= 20\n"
    "NumDistr= 9\n"
    "Number= 0\n"
    "Mixture= 0.165255\n"
    "Alpha= 5.375137 0.350158 0.062540 0.313531 0.486489 0.155920 0.198998 "
    "0.142640 0.277031 0.671117 0.358120 0.155367 0.259968 0.162108 "
    "0.295920 0.462178 0.277975 0.266069 0.309437 0.045990 0.123581 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 18\n"
    "Comment= foo\n"
    "Number= 1\n"
    "Mixture= 0.088593\n"
    "Alpha= 1.400001 0.050534 0.017597 0.039347 0.047431 0.036933 0.061636 "
    "0.017985 0.212401 0.050016 0.310598 0.066254 0.038802 0.028887 "
    "0.022712 0.043323 0.039622 0.033840 0.243167 0.011205 0.027711 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 19\n"
    "Comment= foo\n"
    "Number= 2\n"
    "Mixture= 0.141581\n"
    "Alpha= 1.199999 0.073650 0.019637 0.040964 0.042042 0.236790 0.057229 "
    "0.020556 0.050787 0.043934 0.074430 0.020866 0.035062 0.031742 "
    "0.033776 0.040584 0.054705 0.047631 0.065005 0.058201 0.152408 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 20\n"
    "Comment= foo\n"
    "Number= 3\n"
    "Mixture= 0.129009\n"
    "Alpha= 2.199998 0.359081 0.035652 0.079974 0.078800 0.072305 0.400713 "
    "0.040287 0.092963 0.090768 0.170031 0.038633 0.074432 0.053137 "
    "0.046775 0.085047 0.233264 0.075229 0.110636 0.018595 0.043676 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 21\n"
    "Comment= foo\n"
    "Number= 4\n"
    "Mixture= 0.084232\n"
    "Alpha= 2.600002 0.119078 0.052792 0.426819 0.464518 0.089072 0.158662 "
    "0.054723 0.132425 0.110345 0.186736 0.043182 0.080956 0.077426 "
    "0.058615 0.107386 0.108085 0.098823 0.150569 0.025612 0.054178 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 22\n"
    "Comment= foo\n"
    "Number= 5\n"
    "Mixture= 0.074719\n"
    "Alpha= 2.399999 0.120753 0.036953 0.081013 0.108542 0.085795 0.148871 "
    "0.050017 0.112944 0.466872 0.196167 0.043410 0.068766 0.064141 "
    "0.054266 0.348714 0.088118 0.095305 0.146816 0.020945 0.061591 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 23\n"
    "Comment= foo\n"
    "Number= 6\n"
    "Mixture= 0.109262\n"
    "Alpha= 3.100002 0.175700 0.056708 0.138951 0.120776 0.120030 0.147304 "
    "0.068962 0.141883 0.114289 0.254489 0.061530 0.325484 0.096081 "
    "0.228569 0.105374 0.249853 0.400459 0.192676 0.027647 0.073237 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 24\n"
    "Comment= foo\n"
    "Number= 7\n"
    "Mixture= 0.101154\n"
    "Alpha= 0.899999 0.035945 0.013609 0.022453 0.029335 0.021587 0.443861 "
    "0.011451 0.029222 0.031876 0.048665 0.014024 0.024352 0.020380 "
    "0.014693 0.026050 0.032288 0.025039 0.031178 0.005800 0.018191 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 25\n"
    "Comment= foo\n"
    "Number= 8\n"
    "Mixture= 0.106195\n"
    "Alpha= 0.800001 0.049238 0.052969 0.029430 0.033553 0.027585 0.038975 "
    "0.017423 0.040847 0.032389 0.049173 0.014549 0.027873 0.202062 "
    "0.017422 0.031967 0.037404 0.028445 0.041978 0.007872 0.018847 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 26\n"
    "Comment= foo\n";

// Thirty components: one of mixed composition, one dominated by each residue,
// and components of exposed, buried, helical and strand columns.
const char kMix30Text[] =
    "AlphaChar= 20\n"
    "NumDistr= 30\n"
    "Number= 0\n"
    "Mixture= 0.055795\n"
    "Alpha= 5.623820 0.481113 0.124754 0.062460 0.118077 0.284411 0.143053 "
    "0.087388 0.747690 0.139395 0.845185 0.324629 0.117716 0.093709 "
    "0.124233 0.137387 0.279846 0.395225 0.885932 0.057486 0.174132 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 0\n"
    "Comment= Mixed composition\n"
    "Number= 1\n"
    "Mixture= 0.035260\n"
    "Alpha= 1.308006 1.082549 0.006409 0.012704 0.012120 0.012868 0.016766 "
    "0.007250 0.017284 0.011916 0.023446 0.005385 0.011677 0.009062 "
    "0.007225 0.014116 0.015021 0.012653 0.017918 0.002737 0.008900 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 1\n"
    "Comment= A\n"
    "Number= 2\n"
    "Mixture= 0.019336\n"
    "Alpha= 1.754340 0.052900 1.045186 0.037637 0.032878 0.037516 0.052355 "
    "0.017955 0.053265 0.045604 0.074593 0.019846 0.030171 0.024040 "
    "0.023137 0.037636 0.043985 0.038545 0.053610 0.009500 0.023981 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 2\n"
    "Comment= C\n"
    "Number= 3\n"
    "Mixture= 0.042865\n"
    "Alpha= 2.437055 0.039164 0.015459 1.853090 0.029232 0.030267 0.050468 "
    "0.015129 0.044078 0.037266 0.064398 0.017152 0.029189 0.020796 "
    "0.021898 0.030419 0.034455 0.033072 0.040618 0.008352 0.022553 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 3\n"
    "Comment= D\n"
    "Number= 4\n"
    "Mixture= 0.024428\n"
    "Alpha= 1.191160 0.021893 0.006999 0.013899 0.938830 0.011057 0.017773 "
    "0.008038 0.018786 0.013972 0.023458 0.006562 0.012080 0.011795 "
    "0.008281 0.014332 0.014998 0.013812 0.022036 0.003079 0.009480 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 4\n"
    "Comment= E\n"
    "Number= 5\n"
    "Mixture= 0.027329\n"
    "Alpha= 2.828798 0.053757 0.017031 0.044846 0.046765 2.112461 0.051462 "
    "0.020743 0.055586 0.043360 0.074948 0.017135 0.031020 0.027507 "
    "0.028736 0.035621 0.040520 0.039196 0.051835 0.009352 0.026917 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 5\n"
    "Comment= F\n"
    "Number= 6\n"
    "Mixture= 0.025806\n"
    "Alpha= 1.584649 0.024151 0.006905 0.017226 0.018384 0.014912 1.289250 "
    "0.007194 0.020236 0.018073 0.027818 0.007808 0.014302 0.010703 "
    "0.011486 0.018744 0.019396 0.016013 0.025624 0.004719 0.011705 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 6\n"
    "Comment= G\n"
    "Number= 7\n"
    "Mixture= 0.043634\n"
    "Alpha= 3.378831 0.103813 0.036238 0.074932 0.066662 0.054694 0.095686 "
    "2.161291 0.081891 0.072179 0.112076 0.027915 0.053661 0.055147 "
    "0.038529 0.059836 0.071904 0.075185 0.086465 0.014569 0.036158 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 7\n"
    "Comment= H\n"
    "Number= 8\n"
    "Mixture= 0.041390\n"
    "Alpha= 1.860449 0.025792 0.010590 0.019008 0.020099 0.016891 0.028169 "
    "0.009374 1.495371 0.021552 0.037130 0.010608 0.017507 0.014345 "
    "0.011933 0.023367 0.025830 0.023557 0.031625 0.005209 0.012492 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 8\n"
    "Comment= I\n"
    "Number= 9\n"
    "Mixture= 0.044096\n"
    "Alpha= 1.487317 0.027488 0.009083 0.022881 0.018639 0.018951 0.029899 "
    "0.010354 0.026485 1.135245 0.033349 0.009476 0.017361 0.016551 "
    "0.014027 0.017809 0.019304 0.020767 0.023463 0.005521 0.010664 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 9\n"
    "Comment= K\n"
    "Number= 10\n"
    "Mixture= 0.038447\n"
    "Alpha= 2.497468 0.030751 0.008112 0.017728 0.021193 0.018975 0.023746 "
    "0.009746 0.027745 0.023640 2.156473 0.007997 0.017353 0.014626 "
    "0.012560 0.019933 0.022027 0.018997 0.027779 0.004982 0.013105 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 10\n"
    "Comment= L\n"
    "Number= 11\n"
    "Mixture= 0.039224\n"
    "Alpha= 2.977966 0.078060 0.032904 0.060778 0.065128 0.053293 0.085815 "
    "0.031201 0.082248 0.062979 0.113953 1.817248 0.052953 0.047750 "
    "0.036629 0.064487 0.078816 0.066968 0.091080 0.017467 0.038209 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 11\n"
    "Comment= M\n"
    "Number= 12\n"
    "Mixture= 0.021917\n"
    "Alpha= 1.442049 0.031749 0.009434 0.020683 0.024287 0.019678 0.027690 "
    "0.009925 0.030080 0.025152 0.045825 0.011083 1.037109 0.016917 "
    "0.015801 0.023803 0.026618 0.018816 0.027910 0.004863 0.014626 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 12\n"
    "Comment= N\n"
    "Number= 13\n"
    "Mixture= 0.026453\n"
    "Alpha= 2.732881 0.062833 0.018673 0.043440 0.047773 0.033919 0.068934 "
    "0.023145 0.063201 0.054909 0.082684 0.019553 0.035813 1.917067 "
    "0.029406 0.040032 0.044601 0.042505 0.065036 0.009261 0.030096 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 13\n"
    "Comment= P\n"
    "Number= 14\n"
    "Mixture= 0.042387\n"
    "Alpha= 2.624283 0.060244 0.020361 0.047721 0.043127 0.036456 0.052771 "
    "0.020208 0.047845 0.043719 0.083654 0.019411 0.040691 0.030981 "
    "1.835922 0.038200 0.053090 0.045654 0.066350 0.011541 0.026337 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 14\n"
    "Comment= Q\n"
    "Number= 15\n"
    "Mixture= 0.030665\n"
    "Alpha= 1.386434 0.030822 0.010569 0.019932 0.022076 0.018524 0.030180 "
    "0.011077 0.026723 0.019562 0.036548 0.009528 0.015427 0.015405 "
    "0.012231 1.021611 0.020633 0.020510 0.028570 0.004647 0.011859 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 15\n"
    "Comment= R\n"
    "Number= 16\n"
    "Mixture= 0.023336\n"
    "Alpha= 2.723356 0.054025 0.014349 0.032114 0.034848 0.028595 0.044161 "
    "0.016241 0.039931 0.032989 0.063725 0.016151 0.030445 0.028671 "
    "0.025547 0.033758 2.113064 0.034708 0.047222 0.008818 0.023994 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 16\n"
    "Comment= S\n"
    "Number= 17\n"
    "Mixture= 0.029444\n"
    "Alpha= 2.898455 0.058139 0.018455 0.039586 0.042639 0.034714 0.054454 "
    "0.018842 0.052958 0.040134 0.065397 0.017665 0.027691 0.028615 "
    "0.023577 0.033775 0.041194 2.218502 0.051516 0.008410 0.022192 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 17\n"
    "Comment= T\n"
    "Number= 18\n"
    "Mixture= 0.031320\n"
    "Alpha= 1.030512 0.014528 0.004259 0.011103 0.009546 0.008778 0.016180 "
    "0.005602 0.012530 0.010053 0.022639 0.004925 0.007795 0.007814 "
    "0.007552 0.010681 0.010791 0.010287 0.845402 0.002973 0.007074 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 18\n"
    "Comment= V\n"
    "Number= 19\n"
    "Mixture= 0.036627\n"
    "Alpha= 1.520070 0.068457 0.024059 0.043603 0.043260 0.043197 0.068925 "
    "0.022853 0.061353 0.053432 0.093491 0.019616 0.037918 0.030760 "
    "0.028026 0.051771 0.052944 0.049955 0.063196 0.638037 0.025217 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 19\n"
    "Comment= W\n"
    "Number= 20\n"
    "Mixture= 0.036743\n"
    "Alpha= 2.937448 0.077617 0.024914 0.046369 0.055291 0.049989 0.065919 "
    "0.024696 0.073388 0.049945 0.097590 0.025535 0.042970 0.040899 "
    "0.032327 0.043757 0.051750 0.045344 0.068961 0.011834 2.008353 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 20\n"
    "Comment= Y\n"
    "Number= 21\n"
    "Mixture= 0.032051\n"
    "Alpha= 3.999999 0.218755 0.076427 0.392197 0.336048 0.121719 0.186913 "
    "0.079259 0.184901 0.453076 0.313930 0.078483 0.265829 0.100836 "
    "0.170190 0.292514 0.265620 0.161070 0.180845 0.032033 0.089354 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 21\n"
    "Comment= Outside\n"
    "Number= 22\n"
    "Mixture= 0.025245\n"
    "Alpha= 2.499999 0.142718 0.043568 0.105667 0.327170 0.097144 0.311876 "
    "0.044048 0.143356 0.283089 0.190357 0.050418 0.073612 0.133569 "
    "0.067384 0.094057 0.094144 0.082045 0.140268 0.021644 0.053865 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 22\n"
    "Comment= Outside\n"
    "Number= 23\n"
    "Mixture= 0.034320\n"
    "Alpha= 2.999999 0.188155 0.090786 0.085300 0.093788 0.242064 0.124889 "
    "0.051247 0.366750 0.114871 0.609704 0.103108 0.074829 0.073897 "
    "0.055556 0.080819 0.108248 0.093409 0.357794 0.022246 0.062539 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 23\n"
    "Comment= Inside\n"
    "Number= 24\n"
    "Mixture= 0.036463\n"
    "Alpha= 2.000001 0.103108 0.029310 0.079866 0.062471 0.185839 0.103022 "
    "0.032494 0.081948 0.078727 0.596866 0.030168 0.052992 0.048828 "
    "0.052494 0.059908 0.079149 0.071469 0.111227 0.046789 0.093326 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 24\n"
    "Comment= Inside\n"
    "Number= 25\n"
    "Mixture= 0.028885\n"
    "Alpha= 3.500002 0.482571 0.061168 0.134211 0.373505 0.109076 0.145311 "
    "0.054759 0.168889 0.268584 0.609630 0.100509 0.108290 0.092847 "
    "0.158326 0.125112 0.115634 0.112278 0.179426 0.030802 0.069074 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 25\n"
    "Comment= Alpha helix\n"
    "Number= 26\n"
    "Mixture= 0.044892\n"
    "Alpha= 2.799999 0.389154 0.049538 0.102394 0.177842 0.081625 0.123900 "
    "0.045289 0.121152 0.090219 0.762669 0.048364 0.079234 0.059503 "
    "0.061147 0.194743 0.098568 0.083884 0.146598 0.025732 0.058444 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 26\n"
    "Comment= Alpha helix\n"
    "Number= 27\n"
    "Mixture= 0.031008\n"
    "Alpha= 3.199999 0.359357 0.059791 0.126166 0.475495 0.105243 0.157211 "
    "0.057692 0.136692 0.583488 0.214037 0.049304 0.093719 0.097126 "
    "0.080995 0.108148 0.114125 0.113610 0.170810 0.030943 0.066047 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 27\n"
    "Comment= Alpha helix\n"
    "Number= 28\n"
    "Mixture= 0.021558\n"
    "Alpha= 2.600001 0.122302 0.041446 0.082771 0.094482 0.199605 0.104293 "
    "0.036418 0.462549 0.098224 0.137837 0.040686 0.064896 0.064174 "
    "0.049061 0.081490 0.090250 0.159879 0.492640 0.041056 0.135942 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 28\n"
    "Comment= Beta strand\n"
    "Number= 29\n"
    "Mixture= 0.029076\n"
    "Alpha= 3.000001 0.158440 0.102335 0.119896 0.118148 0.105409 0.156007 "
    "0.063630 0.446700 0.128170 0.216477 0.055608 0.094968 0.084968 "
    "0.065225 0.115022 0.116563 0.328567 0.429647 0.025348 0.068873 \n"
    "FullUpdate= 1\n"
    "QUpdate= 1\n"
    "StructID= 29\n"
    "Comment= Beta strand\n";

}  // namespace

//============================ makers, reader and writer ============================
dirmix_typ MkDirichletMix(Int4 components, Int4 letters)
{
    // These limits are checked only by assertion, so with NDEBUG the caller itself must keep
    // components at least 1 and letters at 20, since the index loop below always walks 20 letters.
    assert(components >= 1);
    assert(letters == kDirMixLetters);
    const size_t n = static_cast<size_t>(components);
    // Every buffer comes from NewZ, and the record is zero-filled, so lntotal and the index
    // entries of non-letters start at zero.
    dirmix_typ D = NewZ<dirichlet_mixture_type>(1);
    D->AlphaChar = letters;
    D->NumDistr = components;
    D->Mixture = NewZ<double>(n);
    D->Alpha = NewZ<double *>(n);
    D->FullUpdate = NewZ<Int4>(n);
    D->QUpdate = NewZ<Int4>(n);
    D->StructID = NewZ<char *>(n);
    D->Comment = NewZ<char *>(n);
    D->lnterm = NewZ<double>(n);
    for (size_t j = 0; j < n; j++) {
        // There is one more slot than letters: entry 0 holds the pseudo-count total, and entries
        // 1..letters hold the pseudo-counts.
        D->Alpha[j] = NewZ<double>(static_cast<size_t>(letters) + 1);
        // These are fixed buffers of kDirMixTextSize bytes; CopyText never puts more than 199
        // characters plus the terminator into them.
        D->StructID[j] = NewZ<char>(kDirMixTextSize);
        D->Comment[j] = NewZ<char>(kDirMixTextSize);
    }
    // Each mixture letter maps to its 1-based position in DIRMIX_LETTERS in both cases, and every
    // other byte keeps 0, meaning not a mixture letter. Example: 'D' is at position 2 of the
    // string, so index['D'] and index['d'] are 3.
    for (Int4 k = 0; k < kDirMixLetters; k++) {
        const unsigned char c = static_cast<unsigned char>(DIRMIX_LETTERS[k]);
        D->index[c] = static_cast<char>(k + 1);
        D->index[tolower(c)] = static_cast<char>(k + 1);
    }
    return D;
}

void NilDirichletMix(dirmix_typ D)
{
    if (D == nullptr) return;
    // The loop bound comes from NumDistr, and each pointer array is checked before it is indexed,
    // so a record whose arrays are null still releases what it does hold.
    for (Int4 j = 0; j < D->NumDistr; j++) {
        if (D->Alpha != nullptr) FreeZ(D->Alpha[j]);
        if (D->StructID != nullptr) FreeZ(D->StructID[j]);
        if (D->Comment != nullptr) FreeZ(D->Comment[j]);
    }
    FreeZ(D->Mixture);
    FreeZ(D->Alpha);
    FreeZ(D->FullUpdate);
    FreeZ(D->QUpdate);
    FreeZ(D->StructID);
    FreeZ(D->Comment);
    FreeZ(D->lnterm);
    // The record itself goes last, after every field has been read through it.
    FreeZ(D);
}

namespace {

// Longest line the reader stores; StructID and Comment keep less of theirs.
const size_t kMaxLine = 4095;
// Weights and pseudo-counts lie below this: ln Gamma of them stays finite and
// a written Alpha line stays within kMaxLine.
const double kMaxValue = 1e100;

// Formats the message with the 1-based line number into a 160-byte buffer, cutting any longer
// message, and hands it to print_error. The [[noreturn]] marker lets callers write ReadError where
// no value follows.
[[noreturn]] void ReadError(Int4 line, const char *what)
{
    char msg[160];
    snprintf(msg, sizeof msg, "ReadDirichletMix( ) input error: line %d: %s", line, what);
    print_error(msg);
}

// The text of one mixture, line by line.
struct MixLines {
    // This is a borrowed stream: MixLines never closes it.
    FILE *fp;
    // Counts the physical lines consumed so far, blank ones included, so an error message names
    // the line just read.
    Int4 lineno = 0;

    // The part of the next non-blank line that follows its first word
    // (the keyword), line break removed. A line longer than kMaxLine is
    // consumed whole; only text lines may be that long.
    std::string Next(bool text_line)
    {
        // Repeats until a non-blank line turns up; each blank line only advances lineno.
        for (;;) {
            std::string line;
            bool over = false;
            int c;
            // Characters past the first kMaxLine are read and dropped, and over records the cut,
            // so the stream still ends up after the line break.
            while ((c = getc(fp)) != EOF && c != '\n') {
                if (line.size() < kMaxLine)
                    line.push_back(static_cast<char>(c));
                else
                    over = true;
            }
            // End of input is an error only when nothing was read. A final line without a line
            // break is still returned, and the next call then fails here.
            if (c == EOF && line.empty()) ReadError(lineno + 1, "unexpected end of input");
            lineno++;
            // Every carriage return before the line break goes, so that a
            // text line reads back as it was written.
            while (!line.empty() && line.back() == '\r') line.pop_back();
            // Skips the leading blanks and then the keyword itself. The keyword's spelling is
            // never checked, so only the line's place in the sequence decides what it means.
            size_t p = 0;
            while (p < line.size() && isspace(static_cast<unsigned char>(line[p]))) p++;
            // A cut line that is all blanks within its first kMaxLine characters is not treated as
            // blank, so it reaches the length check below.
            if (p == line.size() && !over) continue;   // blank line
            if (over && !text_line) ReadError(lineno, "line too long");
            while (p < line.size() && !isspace(static_cast<unsigned char>(line[p]))) p++;
            // The rest keeps the blank after the keyword, which Words and Text skip. Example:
            // "Mixture= 0.5" gives " 0.5".
            return line.substr(p);
        }
    }

    // Values of a number line: the words after the keyword.
    std::vector<std::string> Words()
    {
        // Number lines must fit within kMaxLine. The rest is split at runs of blanks, and an empty
        // vector means the line held only its keyword.
        std::string rest = Next(false);
        std::vector<std::string> w;
        size_t p = 0;
        for (;;) {
            while (p < rest.size() && isspace(static_cast<unsigned char>(rest[p]))) p++;
            if (p == rest.size()) return w;
            size_t q = p;
            while (q < rest.size() && !isspace(static_cast<unsigned char>(rest[q]))) q++;
            w.push_back(rest.substr(p, q - p));
            p = q;
        }
    }

    // A line holding exactly one whole number within Int4.
    Int4 Int(const char *what)
    {
        // Exactly one word is required, so "NumDistr= 3 4" and a bare "NumDistr=" are both
        // rejected.
        std::vector<std::string> w = Words();
        if (w.size() != 1) ReadError(lineno, what);
        const char *s = w[0].c_str();
        char *end = nullptr;
        // errno is cleared so that only an ERANGE raised by this strtol call is seen.
        errno = 0;
        long v = strtol(s, &end, 10);
        // The word must be consumed whole: in base 10, "12abc" stops at 'a' and "0x10" stops at
        // 'x', so both fail. The INT32 bounds also catch values that fit a 64-bit long but not
        // Int4.
        if (end == s || end != s + w[0].size() || errno == ERANGE || v < INT32_MIN ||
            v > INT32_MAX)
            ReadError(lineno, what);
        return static_cast<Int4>(v);
    }

    // A finite real number from one word.
    double Real(const std::string &word, const char *what)
    {
        const char *s = word.c_str();
        char *end = nullptr;
        double v = strtod(s, &end);
        // A partial parse such as "1.5x" fails the end test. The inf and nan spellings, which
        // strtod accepts, fail isfinite.
        if (end == s || end != s + word.size() || !std::isfinite(v)) ReadError(lineno, what);
        return v;
    }

    // The text after the keyword and its blanks, cut to what a text field
    // holds and at a zero byte; carriage returns left at the cut go too.
    std::string Text()
    {
        // Text lines may be longer than kMaxLine; Next keeps only their first kMaxLine characters,
        // and the cut below keeps far fewer.
        std::string rest = Next(true);
        size_t p = 0;
        while (p < rest.size() && isspace(static_cast<unsigned char>(rest[p]))) p++;
        // At most kDirMixTextSize - 1 = 199 characters are kept, so the result fits a text buffer
        // with its terminator.
        std::string text = rest.substr(p, static_cast<size_t>(kDirMixTextSize) - 1);
        // An embedded zero byte would end the C string anyway, so the text stops there.
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.erase(zero);
        while (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }
};

// One component as read.
struct ComponentIn {
    // The fields follow one component's lines in read order; alpha holds the total at 0 and the 20
    // pseudo-counts after it.
    double mixture = 0.0;
    double alpha[kDirMixLetters + 1] = {};
    Int4 full = 0, q = 0;
    std::string id, comment;
};

// dst must have kDirMixTextSize bytes. A longer src is cut to 199 characters, and the result is
// always zero-terminated.
void CopyText(char *dst, const std::string &src)
{
    const size_t n = std::min(src.size(), static_cast<size_t>(kDirMixTextSize) - 1);
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

}  // namespace

dirmix_typ ReadDirichletMix(FILE *fp)
{
    // lineno starts at 0 and counts up as each line is taken.
    MixLines in{fp};
    // The header comes first: AlphaChar must read exactly 20, then NumDistr must be at least 1.
    if (in.Int("AlphaChar must be a whole number") != kDirMixLetters)
        ReadError(in.lineno, "AlphaChar must be 20");
    const Int4 ncomp = in.Int("NumDistr must be a whole number");
    if (ncomp < 1) ReadError(in.lineno, "NumDistr must be at least 1");

    // Components are read before anything is allocated for them, so a large
    // NumDistr costs no more than the text that backs it.
    std::vector<ComponentIn> comp;
    for (Int4 j = 0; j < ncomp; j++) {
        comp.emplace_back();
        ComponentIn &c = comp.back();
        // Components must appear in order 0, 1, 2, ...; a missing or repeated component fails
        // here.
        if (in.Int("Number must be a whole number") != j)
            ReadError(in.lineno, "Number is not the component's number");
        std::vector<std::string> w = in.Words();
        if (w.size() != 1) ReadError(in.lineno, "Mixture needs one value");
        const char *bad_mix = "Mixture must be a number above 0 and below 1e100";
        c.mixture = in.Real(w[0], bad_mix);
        // The range test rejects zero and negative weights, which would give log of zero or a NaN
        // in LnComponentPosterior.
        if (!(c.mixture > 0.0 && c.mixture < kMaxValue)) ReadError(in.lineno, bad_mix);
        w = in.Words();
        // There are 21 values: the total, then the 20 pseudo-counts. The total is stored as
        // written and is never compared with the sum of the others.
        if (w.size() != kDirMixLetters + 1) ReadError(in.lineno, "Alpha needs 21 values");
        const char *bad_alpha = "Alpha values must be numbers above 0 and below 1e100";
        for (Int4 k = 0; k <= kDirMixLetters; k++) {
            c.alpha[k] = in.Real(w[static_cast<size_t>(k)], bad_alpha);
            if (!(c.alpha[k] > 0.0 && c.alpha[k] < kMaxValue)) ReadError(in.lineno, bad_alpha);
        }
        // The flags are checked only as whole numbers; no range is imposed on them.
        c.full = in.Int("FullUpdate must be a whole number");
        c.q = in.Int("QUpdate must be a whole number");
        // StructID and Comment are free text, so they may be empty or longer than a buffer;
        // CopyText cuts them later.
        c.id = in.Text();
        c.comment = in.Text();
    }

    // Allocation waits until every component has passed its checks, so a failed read never leaves
    // a partly filled record.
    dirmix_typ D = MkDirichletMix(ncomp, kDirMixLetters);
    for (Int4 j = 0; j < ncomp; j++) {
        const ComponentIn &c = comp[static_cast<size_t>(j)];
        D->Mixture[j] = c.mixture;
        for (Int4 k = 0; k <= kDirMixLetters; k++) D->Alpha[j][k] = c.alpha[k];
        D->FullUpdate[j] = c.full;
        D->QUpdate[j] = c.q;
        CopyText(D->StructID[j], c.id);
        CopyText(D->Comment[j], c.comment);
    }
    return D;
}

// Writes one line per item in the order ReadDirichletMix expects. With %lf each value keeps six
// decimals, so re-reading yields the values rounded to that precision.
void PutDirichletMix(FILE *fp, dirmix_typ D)
{
    fprintf(fp, "AlphaChar= %d\n", D->AlphaChar);
    fprintf(fp, "NumDistr= %d\n", D->NumDistr);
    for (Int4 j = 0; j < D->NumDistr; j++) {
        // Number is written as the loop index j, which matches the reader's check.
        fprintf(fp, "Number= %d\n", j);
        fprintf(fp, "Mixture= %lf\n", D->Mixture[j]);
        fputs("Alpha= ", fp);
        // Writes AlphaChar + 1 values, each followed by a blank; Words ignores the blank left
        // before the line break.
        for (Int4 k = 0; k <= D->AlphaChar; k++) fprintf(fp, "%lf ", D->Alpha[j][k]);
        fputc('\n', fp);
        fprintf(fp, "FullUpdate= %d\n", D->FullUpdate[j]);
        fprintf(fp, "QUpdate= %d\n", D->QUpdate[j]);
        // StructID and Comment must hold no line break, or the written text would shift the lines
        // the reader expects.
        fprintf(fp, "StructID= %s\n", D->StructID[j]);
        fprintf(fp, "Comment= %s\n", D->Comment[j]);
    }
}

// The embedded text goes through the same reader as files, so built-in mixtures are checked alike,
// and each call returns a separate record owned by the caller.
dirmix_typ BuiltinDirichletMix(Int4 flag)
{
    TmpFile tmp("BuiltinDirichletMix");
    // Any non-zero flag selects the 30-component text.
    fputs(flag != 0 ? kMix30Text : kMix9Text, tmp.fp);
    // Rewind sits between writing and reading so the reader starts at AlphaChar instead of at the
    // end of the text, where it would report unexpected end of input.
    tmp.Rewind();
    return ReadDirichletMix(tmp.fp);
}

//============================ Dirichlet terms ============================
namespace {

// ln Gamma without touching the process-wide sign variable.
inline double LnGamma(double x)
{
    // lgamma_r reports the sign of Gamma(x) through sign; only the log of the magnitude is
    // returned, so the sign is dropped.
    int sign;
    return lgamma_r(x, &sign);
}

}  // namespace

double LnMultiBeta(const double *alpha)
{
    // Takes alpha[0] as given rather than summing entries 1..20, so the result is ln B(alpha) only
    // when entry 0 holds that sum. Example: twenty entries of 1 with alpha[0] = 20 give 0 - ln
    // Gamma(20) = -ln 19!.
    double s = 0.0;
    for (Int4 k = 1; k <= kDirMixLetters; k++) s += LnGamma(alpha[k]);
    return s - LnGamma(alpha[0]);
}

double LnMultiBetaSum(const double *a, const double *b)
{
    // Adds the two vectors entry by entry inside ln Gamma, totals included, without building a sum
    // vector.
    double s = 0.0;
    for (Int4 k = 1; k <= kDirMixLetters; k++) s += LnGamma(a[k] + b[k]);
    return s - LnGamma(a[0] + b[0]);
}

double LnDirichletMultinomial(const double *n, const double *alpha)
{
    // This is the coefficient part, ln N! + ln Gamma(A) - ln Gamma(N + A), with N = n[0] and A =
    // alpha[0], both taken as given.
    double s = LnGamma(n[0] + 1.0) + LnGamma(alpha[0]) - LnGamma(n[0] + alpha[0]);
    // Each letter adds ln Gamma(n_k + alpha_k) - ln n_k! - ln Gamma(alpha_k). Example: one count
    // in letter k (N = 1, n_k = 1, others 0) leaves -ln A + ln alpha_k, the probability alpha_k /
    // A. All counts zero give 0.
    for (Int4 k = 1; k <= kDirMixLetters; k++)
        s += LnGamma(n[k] + alpha[k]) - LnGamma(n[k] + 1.0) - LnGamma(alpha[k]);
    return s;
}

//============================ posteriors ============================
double LnComponentPosterior(const double *n, dirmix_typ D, Int4 j, BooLean recompute)
{
    assert(j >= 0 && j < D->NumDistr);
    // With recompute, the counts fill lnterm for every component and lntotal. Without it, n is
    // ignored and the result comes from the last recomputation, so a caller wanting several j for
    // one count vector recomputes only on the first call.
    if (recompute) {
        for (Int4 i = 0; i < D->NumDistr; i++)
            D->lnterm[i] = log(D->Mixture[i]) + LnDirichletMultinomial(n, D->Alpha[i]);
        double T = D->lnterm[0];
        // Starts from component 0 and folds in the rest one at a time with LnSum.
        for (Int4 i = 1; i < D->NumDistr; i++) T = LnSum(T, D->lnterm[i]);
        D->lntotal = T;
    }
    // This is ln(term_j / total). Example: terms ln 0.2 and ln 0.6 give a total of ln 0.8, so
    // component 1 gets ln 0.75.
    return D->lnterm[j] - D->lntotal;
}

double *DirichletMixWeightedAlpha(const double *counts, dirmix_typ D)
{
    double work[kDirMixLetters + 1];
    // Entry 0 is rebuilt as the sum of counts[1..20]; counts[0] is never read.
    work[0] = 0.0;
    for (Int4 k = 1; k <= kDirMixLetters; k++) {
        work[k] = counts[k];
        work[0] += counts[k];
    }
    // Called only to fill lnterm and lntotal, and the returned posterior of component 0 is
    // discarded. This overwrites any terms an earlier LnComponentPosterior call left in D.
    LnComponentPosterior(work, D, 0, TRUE);
    // Entry 0 stays 0 from the zero-filled allocation; the caller owns v.
    double *v = NewZ<double>(static_cast<size_t>(D->AlphaChar) + 1);
    for (Int4 j = 0; j < D->NumDistr; j++) {
        // This is the posterior weight of component j, and the weights sum to 1 over j. Example:
        // weights 0.75 and 0.25 with pseudo-counts 2 and 0.4 for one letter give v = 1.6.
        const double w = exp(D->lnterm[j] - D->lntotal);
        for (Int4 k = 1; k <= D->AlphaChar; k++) v[k] += w * D->Alpha[j][k];
    }
    return v;
}

namespace {

// Posterior of counts given in A's code order, weighted pseudo-counts
// multiplied by weight.
void MixPosterior(const double *counts, double *out, dirmix_typ D, a_type A, double weight)
{
    // The alphabet must have exactly 20 letters before any count is read by code.
    if (A->n != kDirMixLetters) print_error("incompatible alphabet");
    // code_of[j] is the code of A whose letter sits at mixture position j; work holds the counts
    // moved into mixture order.
    Int4 code_of[kDirMixLetters + 1] = {};
    double work[kDirMixLetters + 1];
    for (Int4 c = 1; c <= kDirMixLetters; c++) {
        const unsigned char l = static_cast<unsigned char>(A->code_to_letter[c]);
        // Letters outside 0..127 have no index entry, so they map to 0 like any other non-mixture
        // letter.
        const Int4 j = l < 128 ? D->index[l] : 0;
        // Rejects a letter the mixture lacks and any two codes landing on one position, so the 20
        // codes fill all 20 positions once each and every out entry is written below.
        if (j < 1 || code_of[j] != 0) print_error("incompatible alphabet");
        code_of[j] = c;
        work[j] = counts[c];
    }
    // v comes from NewZ and is released by FreeZ when the function returns.
    std::unique_ptr<double, void (*)(void *)> v(DirichletMixWeightedAlpha(work, D), FreeZ);
    double sum = 0.0;
    for (Int4 j = 1; j <= kDirMixLetters; j++) {
        // Adds the weighted pseudo-count to the observed count and stores it back at the letter's
        // code. Example: weight 7.5, pseudo-count 0.2 and count 3 give 4.5.
        const double e = weight * v.get()[j] + work[j];
        out[code_of[j]] = e;
        sum += e;
    }
    // Normalises so out[1..20] sum to 1; counts[0] is never read and out[0] is never written.
    for (Int4 c = 1; c <= kDirMixLetters; c++) out[c] /= sum;
}

}  // namespace

void DirichletMixPosterior(const double *counts, double *out, dirmix_typ D, a_type A)
{
    // The pseudo-counts count 7.5 times over against the real-valued counts.
    MixPosterior(counts, out, D, A, 7.5);
}

void DirichletMixPosteriorInt(const Int4 *counts, double *out, dirmix_typ D, a_type A)
{
    // Zeros come first so that, for an alphabet of another size, counts is never read and
    // MixPosterior then ends the run with its alphabet error.
    double c[kDirMixLetters + 1] = {};
    if (A->n == kDirMixLetters)
        for (Int4 k = 1; k <= kDirMixLetters; k++) c[k] = counts[k];
    // The weight is 1 here, not the 7.5 of DirichletMixPosterior.
    MixPosterior(c, out, D, A, 1.0);
}

double *DirichletMixPostMean(const double *counts, dirmix_typ D)
{
    const Int4 n = D->AlphaChar;
    double N = 0.0;
    // N is the sum of counts[1..n]; counts[0] is not read.
    for (Int4 k = 1; k <= n; k++) N += counts[k];
    // S[j] is ln P(counts | component j) up to terms every component shares (the multinomial
    // coefficient), which cancel when the weights are normalised.
    std::vector<double> S(static_cast<size_t>(D->NumDistr));
    // M tracks the largest S so that exp(S - M) below stays at most 1 and cannot overflow; the
    // common factor exp(-M) cancels in the final division.
    double M = -DBL_MAX;
    for (Int4 j = 0; j < D->NumDistr; j++) {
        const double *a = D->Alpha[j];
        // Works like LnDirichletMultinomial without the ln N! and ln n_k! terms: -ln Gamma(N + A)
        // plus the sum of ln Gamma(n_k + alpha_k), minus the prior part, -ln Gamma(A) plus the sum
        // of ln Gamma(alpha_k).
        double with = -LnGamma(N + a[0]), prior = -LnGamma(a[0]);
        for (Int4 k = 1; k <= n; k++) {
            with += LnGamma(counts[k] + a[k]);
            prior += LnGamma(a[k]);
        }
        S[static_cast<size_t>(j)] = with - prior;
        if (S[static_cast<size_t>(j)] > M) M = S[static_cast<size_t>(j)];
    }
    double *p = NewZ<double>(static_cast<size_t>(n) + 1);
    for (Int4 j = 0; j < D->NumDistr; j++) {
        const double *a = D->Alpha[j];
        // Multiplies the component weight by its scaled likelihood and divides by N + A_j, so w
        // (n_k + alpha_k) is that component's posterior mean for letter k, scaled by its
        // unnormalised posterior.
        const double w = D->Mixture[j] * exp(S[static_cast<size_t>(j)] - M) / (N + a[0]);
        for (Int4 k = 1; k <= n; k++) {
            const double t = w * (counts[k] + a[k]);
            p[k] += t;
            // p[0] gathers every t, so it ends as the unnormalised total over letters and
            // components.
            p[0] += t;
        }
    }
    // Divides by the total. Example: with one component, whose scaled likelihood is exp(0) = 1,
    // p[k] becomes (n_k + alpha_k) / (N + the sum of its pseudo-counts).
    for (Int4 k = 1; k <= n; k++) p[k] /= p[0];
    return p;
}
