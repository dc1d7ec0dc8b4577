// wmodel.cpp - w-models: built-in pair tables, creation and counting, the
// update, the score matrix, queries, the score table and the printer.
//
// Sections:
//   pair tables
//   creation and release
//   counting and merging
//   update
//   score matrix
//   queries
//   score table and printer
//   random draws
#include "scoring/wmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "scoring/pairaln.h"

//============================ pair tables ============================
const float kPairOddsP1[21][21] = {
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // X
    {1.0f, 19.5772f, 0.4204f, 0.868f, 0.7384f, 0.7406f, 0.3978f, 0.3015f, 0.2859f, 0.3658f, 0.3491f, 0.3089f, 0.3551f, 0.45f, 0.4342f, 0.439f, 0.7559f, 0.6535f, 0.6423f, 0.6114f, 0.3796f},  // C
    {1.0f, 0.4204f, 6.8761f, 1.0569f, 0.9036f, 0.5793f, 0.8637f, 0.6343f, 0.4813f, 0.5386f, 0.5889f, 0.45f, 0.493f, 0.4217f, 0.3487f, 0.3406f, 0.3369f, 0.275f, 0.2845f, 0.3955f, 0.4774f},  // G
    {1.0f, 0.868f, 1.0569f, 3.903f, 1.4721f, 0.9844f, 0.5883f, 0.5446f, 0.7413f, 0.7568f, 0.7754f, 0.6127f, 0.5694f, 0.4166f, 0.5426f, 0.4649f, 0.9365f, 0.6325f, 0.6019f, 0.7232f, 0.7541f},  // A
    {1.0f, 0.7384f, 0.9036f, 1.4721f, 3.8429f, 1.614f, 1.2316f, 0.9135f, 0.9503f, 0.9655f, 0.9319f, 0.7672f, 0.7367f, 0.3853f, 0.5575f, 0.44f, 0.5652f, 0.4432f, 0.4289f, 0.5986f, 0.7555f},  // S
    {1.0f, 0.7406f, 0.5793f, 0.9844f, 1.614f, 4.8323f, 0.9842f, 0.6948f, 0.7414f, 0.7913f, 0.7929f, 0.6777f, 0.5575f, 0.4309f, 0.5732f, 0.4817f, 0.9809f, 0.7798f, 0.6603f, 0.7938f, 0.6889f},  // T
    {1.0f, 0.3978f, 0.8637f, 0.5883f, 1.2316f, 0.9842f, 7.094f, 1.5538f, 0.9113f, 1.0006f, 0.9398f, 0.8586f, 1.222f, 0.2778f, 0.486f, 0.3543f, 0.369f, 0.3279f, 0.31f, 0.4745f, 0.4999f},  // N
    {1.0f, 0.3015f, 0.6343f, 0.5446f, 0.9135f, 0.6948f, 1.5538f, 7.3978f, 1.6879f, 0.8971f, 0.7841f, 0.5732f, 0.6785f, 0.2321f, 0.3457f, 0.299f, 0.3365f, 0.339f, 0.2866f, 0.3464f, 0.5987f},  // D
    {1.0f, 0.2859f, 0.4813f, 0.7413f, 0.9503f, 0.7414f, 0.9113f, 1.6879f, 5.4695f, 1.9017f, 1.3083f, 0.9608f, 0.9601f, 0.3743f, 0.4965f, 0.3307f, 0.429f, 0.3305f, 0.3729f, 0.5003f, 0.6792f},  // E
    {1.0f, 0.3658f, 0.5386f, 0.7568f, 0.9655f, 0.7913f, 1.0006f, 0.8971f, 1.9017f, 6.2446f, 1.5543f, 1.4058f, 1.168f, 0.5094f, 0.6111f, 0.334f, 0.4668f, 0.3829f, 0.4773f, 0.8642f, 0.6413f},  // Q
    {1.0f, 0.3491f, 0.5889f, 0.7754f, 0.9319f, 0.7929f, 0.9398f, 0.7841f, 1.3083f, 1.5543f, 4.7644f, 2.0769f, 0.7789f, 0.3589f, 0.5322f, 0.3441f, 0.4565f, 0.3964f, 0.4283f, 0.6253f, 0.7038f},  // K
    {1.0f, 0.3089f, 0.45f, 0.6127f, 0.7672f, 0.6777f, 0.8586f, 0.5732f, 0.9608f, 1.4058f, 2.0769f, 6.6654f, 0.9171f, 0.3951f, 0.556f, 0.3807f, 0.4201f, 0.3548f, 0.4739f, 0.6226f, 0.4815f},  // R
    {1.0f, 0.3551f, 0.493f, 0.5694f, 0.7367f, 0.5575f, 1.222f, 0.6785f, 0.9601f, 1.168f, 0.7789f, 0.9171f, 13.5057f, 0.4441f, 1.7979f, 0.652f, 0.3395f, 0.3263f, 0.3807f, 0.5841f, 0.4729f},  // H
    {1.0f, 0.45f, 0.4217f, 0.4166f, 0.3853f, 0.4309f, 0.2778f, 0.2321f, 0.3743f, 0.5094f, 0.3589f, 0.3951f, 0.4441f, 38.1074f, 2.1098f, 1.3744f, 0.3745f, 0.4089f, 0.5681f, 0.6103f, 0.2818f},  // W
    {1.0f, 0.4342f, 0.3487f, 0.5426f, 0.5575f, 0.5732f, 0.486f, 0.3457f, 0.4965f, 0.6111f, 0.5322f, 0.556f, 1.7979f, 2.1098f, 9.8321f, 2.7695f, 0.658f, 0.6304f, 0.6921f, 0.7084f, 0.3635f},  // Y
    {1.0f, 0.439f, 0.3406f, 0.4649f, 0.44f, 0.4817f, 0.3543f, 0.299f, 0.3307f, 0.334f, 0.3441f, 0.3807f, 0.652f, 1.3744f, 2.7695f, 8.1286f, 0.7451f, 0.9458f, 1.1546f, 1.0044f, 0.2875f},  // F
    {1.0f, 0.7559f, 0.3369f, 0.9365f, 0.5652f, 0.9809f, 0.369f, 0.3365f, 0.429f, 0.4668f, 0.4565f, 0.4201f, 0.3395f, 0.3745f, 0.658f, 0.7451f, 3.6922f, 2.4175f, 1.3142f, 1.2689f, 0.4431f},  // V
    {1.0f, 0.6535f, 0.275f, 0.6325f, 0.4432f, 0.7798f, 0.3279f, 0.339f, 0.3305f, 0.3829f, 0.3964f, 0.3548f, 0.3263f, 0.4089f, 0.6304f, 0.9458f, 2.4175f, 3.9981f, 1.6944f, 1.4777f, 0.3847f},  // I
    {1.0f, 0.6423f, 0.2845f, 0.6019f, 0.4289f, 0.6603f, 0.31f, 0.2866f, 0.3729f, 0.4773f, 0.4283f, 0.4739f, 0.3807f, 0.5681f, 0.6921f, 1.1546f, 1.3142f, 1.6944f, 3.7966f, 1.9943f, 0.3711f},  // L
    {1.0f, 0.6114f, 0.3955f, 0.7232f, 0.5986f, 0.7938f, 0.4745f, 0.3464f, 0.5003f, 0.8642f, 0.6253f, 0.6226f, 0.5841f, 0.6103f, 0.7084f, 1.0044f, 1.2689f, 1.4777f, 1.9943f, 6.4814f, 0.4239f},  // M
    {1.0f, 0.3796f, 0.4774f, 0.7541f, 0.7555f, 0.6889f, 0.4999f, 0.5987f, 0.6792f, 0.6413f, 0.7038f, 0.4815f, 0.4729f, 0.2818f, 0.3635f, 0.2875f, 0.4431f, 0.3847f, 0.3711f, 0.4239f, 12.8376f},  // P
};
// Same layout as kPairOddsP1, with X row and column at 1. Mode "f" uses it to score "." and "^"
// columns. The first test checks that each row peaks on its diagonal.
const float kPairOddsP0[21][21] = {
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // X
    {1.0f, 17.0902f, 0.5568f, 0.8004f, 0.7969f, 0.8218f, 0.6802f, 0.5328f, 0.5454f, 0.4862f, 0.5467f, 0.4718f, 0.4906f, 0.3336f, 0.4889f, 0.6017f, 0.7148f, 0.5428f, 0.6727f, 0.6037f, 0.4115f},  // C
    {1.0f, 0.5568f, 5.0708f, 1.0803f, 1.058f, 0.6928f, 1.0586f, 0.7404f, 0.5764f, 0.687f, 0.6779f, 0.5702f, 0.6621f, 0.5913f, 0.5492f, 0.4803f, 0.4792f, 0.4163f, 0.4501f, 0.5847f, 0.7022f},  // G
    {1.0f, 0.8004f, 1.0803f, 2.9504f, 1.3004f, 1.0006f, 0.7891f, 0.6889f, 0.8252f, 0.8667f, 0.7862f, 0.6997f, 0.6541f, 0.5655f, 0.6387f, 0.5874f, 1.01f, 0.7468f, 0.7124f, 0.8214f, 0.7086f},  // A
    {1.0f, 0.7969f, 1.058f, 1.3004f, 2.782f, 1.4725f, 1.1997f, 0.9294f, 0.9121f, 1.0919f, 0.89f, 0.7991f, 0.8544f, 0.4284f, 0.7059f, 0.6095f, 0.7278f, 0.6184f, 0.5557f, 0.6603f, 0.7498f},  // S
    {1.0f, 0.8218f, 0.6928f, 1.0006f, 1.4725f, 3.1388f, 1.1147f, 0.8761f, 0.8329f, 0.7806f, 0.8845f, 0.7151f, 0.7062f, 0.4541f, 0.7434f, 0.7161f, 1.0402f, 0.8475f, 0.7807f, 0.8605f, 0.8562f},  // T
    {1.0f, 0.6802f, 1.0586f, 0.7891f, 1.1997f, 1.1147f, 4.4781f, 1.5017f, 0.8932f, 1.0325f, 1.1188f, 0.8978f, 1.2201f, 0.3897f, 0.6058f, 0.5724f, 0.5516f, 0.5642f, 0.4837f, 0.6817f, 0.6404f},  // N
    {1.0f, 0.5328f, 0.7404f, 0.6889f, 0.9294f, 0.8761f, 1.5017f, 5.3558f, 1.6426f, 0.9577f, 0.9417f, 0.7712f, 0.9762f, 0.3734f, 0.6449f, 0.431f, 0.4936f, 0.4403f, 0.4625f, 0.4944f, 0.724f},  // D
    {1.0f, 0.5454f, 0.5764f, 0.8252f, 0.9121f, 0.8329f, 0.8932f, 1.6426f, 3.8734f, 1.5309f, 1.2769f, 1.0107f, 0.9617f, 0.5193f, 0.6166f, 0.4978f, 0.5552f, 0.4853f, 0.5708f, 0.6148f, 0.9107f},  // E
    {1.0f, 0.4862f, 0.687f, 0.8667f, 1.0919f, 0.7806f, 1.0325f, 0.9577f, 1.5309f, 4.4073f, 1.3301f, 1.3291f, 1.1505f, 0.6452f, 0.8292f, 0.4436f, 0.5473f, 0.5779f, 0.642f, 0.9404f, 0.7155f},  // Q
    {1.0f, 0.5467f, 0.6779f, 0.7862f, 0.89f, 0.8845f, 1.1188f, 0.9417f, 1.2769f, 1.3301f, 3.3272f, 1.9426f, 0.8903f, 0.5616f, 0.7371f, 0.5292f, 0.5916f, 0.5323f, 0.5536f, 0.738f, 0.7812f},  // K
    {1.0f, 0.4718f, 0.5702f, 0.6997f, 0.7991f, 0.7151f, 0.8978f, 0.7712f, 1.0107f, 1.3291f, 1.9426f, 4.7469f, 0.9731f, 0.5802f, 0.8074f, 0.5896f, 0.5777f, 0.4884f, 0.6012f, 0.7759f, 0.5816f},  // R
    {1.0f, 0.4906f, 0.6621f, 0.6541f, 0.8544f, 0.7062f, 1.2201f, 0.9762f, 0.9617f, 1.1505f, 0.8903f, 0.9731f, 9.5123f, 0.4518f, 1.472f, 0.6791f, 0.4567f, 0.4533f, 0.6698f, 0.9181f, 0.6612f},  // H
    {1.0f, 0.3336f, 0.5913f, 0.5655f, 0.4284f, 0.4541f, 0.3897f, 0.3734f, 0.5193f, 0.6452f, 0.5616f, 0.5802f, 0.4518f, 29.7022f, 1.801f, 1.3549f, 0.4733f, 0.5649f, 0.6709f, 0.6343f, 0.525f},  // W
    {1.0f, 0.4889f, 0.5492f, 0.6387f, 0.7059f, 0.7434f, 0.6058f, 0.6449f, 0.6166f, 0.8292f, 0.7371f, 0.8074f, 1.472f, 1.801f, 5.7533f, 2.1845f, 0.8093f, 0.9065f, 0.9651f, 1.0231f, 0.4788f},  // Y
    {1.0f, 0.6017f, 0.4803f, 0.5874f, 0.6095f, 0.7161f, 0.5724f, 0.431f, 0.4978f, 0.4436f, 0.5292f, 0.5896f, 0.6791f, 1.3549f, 2.1845f, 5.7482f, 0.9525f, 1.0638f, 1.303f, 1.0625f, 0.4512f},  // F
    {1.0f, 0.7148f, 0.4792f, 1.01f, 0.7278f, 1.0402f, 0.5516f, 0.4936f, 0.5552f, 0.5473f, 0.5916f, 0.5777f, 0.4567f, 0.4733f, 0.8093f, 0.9525f, 2.8707f, 2.176f, 1.3337f, 1.2358f, 0.54f},  // V
    {1.0f, 0.5428f, 0.4163f, 0.7468f, 0.6184f, 0.8475f, 0.5642f, 0.4403f, 0.4853f, 0.5779f, 0.5323f, 0.4884f, 0.4533f, 0.5649f, 0.9065f, 1.0638f, 2.176f, 3.2326f, 1.5962f, 1.4553f, 0.6096f},  // I
    {1.0f, 0.6727f, 0.4501f, 0.7124f, 0.5557f, 0.7807f, 0.4837f, 0.4625f, 0.5708f, 0.642f, 0.5536f, 0.6012f, 0.6698f, 0.6709f, 0.9651f, 1.303f, 1.3337f, 1.5962f, 2.9972f, 1.7315f, 0.4779f},  // L
    {1.0f, 0.6037f, 0.5847f, 0.8214f, 0.6603f, 0.8605f, 0.6817f, 0.4944f, 0.6148f, 0.9404f, 0.738f, 0.7759f, 0.9181f, 0.6343f, 1.0231f, 1.0625f, 1.2358f, 1.4553f, 1.7315f, 4.1142f, 0.6437f},  // M
    {1.0f, 0.4115f, 0.7022f, 0.7086f, 0.7498f, 0.8562f, 0.6404f, 0.724f, 0.9107f, 0.7155f, 0.7812f, 0.5816f, 0.6612f, 0.525f, 0.4788f, 0.4512f, 0.54f, 0.6096f, 0.4779f, 0.6437f, 8.8189f},  // P
};

namespace {

// 2 / ln 2: natural logarithms to half bits.
const double kHalfBits = 2.8853901;

// Rows 0..K of n+1 doubles in one zero-filled block; row pointers in a second
// array. Free with FreeRows.
double **NewRows(Int4 K, Int4 n)
{
    // A single zero-filled block holds all rows, so rows[0] is the block's start. FreeRows relies
    // on this, so a row pointer must never be reassigned.
    const size_t w = static_cast<size_t>(n) + 1;
    double **rows = NewZ<double *>(static_cast<size_t>(K) + 1);
    double *block = NewZ<double>((static_cast<size_t>(K) + 1) * w);
    for (Int4 c = 0; c <= K; c++) rows[c] = block + static_cast<size_t>(c) * w;
    return rows;
}

// Frees the block through rows[0], then the pointer array. A null argument does nothing.
void FreeRows(double **rows)
{
    if (rows == nullptr) return;
    FreeZ(rows[0]);
    FreeZ(rows);
}

// Updates W when its counts changed since the last update.
inline void Fresh(wm_typ W)
{
    // Recomputes pseudocounts, ratios and maxscore only when counts changed since the last update.
    if (W->dirty) UpdateWModel(W);
}

// The score matrix, built when dirty or missing.
inline smatrix_type *Matrix(wm_typ W)
{
    // If the model is dirty, BuildSMatrixWModel first calls Fresh, and the update drops the old
    // smx. So only a clean model with an existing matrix skips the rebuild.
    if (W->dirty || W->smx == nullptr) BuildSMatrixWModel(W);
    return W->smx;
}

}  // namespace

//============================ creation and release ============================
wm_typ MkWModel(const char *mask, Int4 len, const double *freq, a_type A, Int4 ignored,
                double pseudo)
{
    // The background is normalised over codes 0..n, X included. The pseudocount factor is clamped:
    // non-positive values become 0 and values above 10 become 10.
    assert(len >= 1 && freq != nullptr && A != nullptr);
    const Int4 n = A->n;
    const size_t w = static_cast<size_t>(n) + 1;
    double sum = 0.0;
    for (Int4 a = 0; a <= n; a++) sum += freq[a];
    assert(sum > 0.0);
    wm_typ W = NewZ<wmodel_type>(1);
    W->A = A;
    W->K = len;
    W->counts = NewRows(len, n);
    W->ratio = NewRows(len, n);
    W->pseudo = NewZ<double>(w);
    W->freq = NewZ<double>(w);
    W->post = NewZ<double>(w);
    for (Int4 a = 0; a <= n; a++) W->freq[a] = freq[a] / sum;
    W->npseudo = pseudo > 0.0 ? std::min(pseudo, 10.0) : 0.0;
    // len + 2 zero-filled bytes leave index 0 unused and put a terminator after column len, so
    // mask + 1 reads as a string. The caller's mask is read from index 1. A null mask marks every
    // column "*".
    W->mask = NewZ<char>(static_cast<size_t>(len) + 2);
    for (Int4 c = 1; c <= len; c++) W->mask[c] = mask != nullptr ? mask[c] : '*';
    W->mode = 'm';
    // A new model starts dirty, so the first query triggers an update under whatever mode the
    // caller sets afterward.
    W->dirty = TRUE;
    return W;
}

// A model whose columns are all "*".
wm_typ MkPlainWModel(Int4 len, const double *freq, a_type A, double pseudo)
{
    return MkWModel(nullptr, len, freq, A, 0, pseudo);
}

// Releases every member, including the cached matrix and any mixture created for mode "d". A null
// model does nothing.
void NilWModel(wm_typ W)
{
    if (W == nullptr) return;
    NilDirichletMix(W->dmix);
    NilSMatrix(W->smx);
    FreeRows(W->counts);
    FreeRows(W->ratio);
    FreeZ(W->pseudo);
    FreeZ(W->freq);
    FreeZ(W->post);
    FreeZ(W->mask);
    FreeZ(W);
}

// Zeroes count rows 1..K and the total weight. The old matrix remains until the next update, which
// marking the model dirty forces.
void ClearWModel(wm_typ W)
{
    const size_t w = static_cast<size_t>(W->A->n) + 1;
    for (Int4 c = 1; c <= W->K; c++) std::fill(W->counts[c], W->counts[c] + w, 0.0);
    W->totwt = 0.0;
    W->dirty = TRUE;
}

//============================ counting and merging ============================
double AddWModel(const unsigned char *seq, Int4 start, wm_typ W, double weight)
{
    // Offsetting by start - 1 makes x[c] equal seq[start + c - 1]. For example, start 1 reads
    // seq[1..K]. Every column, X code 0 included, gains the weight. The return value is the new
    // total weight.
    const unsigned char *x = seq + start - 1;
    for (Int4 c = 1; c <= W->K; c++) {
        assert(x[c] <= W->A->n);
        W->counts[c][x[c]] += weight;
    }
    W->totwt += weight;
    W->dirty = TRUE;
    return W->totwt;
}

wm_typ MergeWModels(Int4 nmod, const Int4 *sites, Int4 len, const double *freq, wm_typ *W)
{
    // Sites must rise strictly, each starting past the previous model's last column (so the first
    // site is at least 1), and the last must end within len. For example, sites 2 and 6 with K = 2
    // and 3 end at 3 and 8. Models must also share total weight and pseudocount factor. Any
    // failure returns nullptr before anything is allocated.
    assert(nmod >= 1);
    Int4 end = 0;
    for (Int4 k = 1; k <= nmod; k++) {
        if (W[k]->totwt != W[1]->totwt || W[k]->npseudo != W[1]->npseudo) return nullptr;
        if (sites[k] <= end) return nullptr;
        end = sites[k] + W[k]->K - 1;
        if (end > len) return nullptr;
    }
    // Columns outside every model stay ".", so the merged model skips them in the printer and in
    // most score modes.
    std::vector<char> mask(static_cast<size_t>(len) + 2, '.');
    for (Int4 k = 1; k <= nmod; k++)
        std::fill(mask.begin() + sites[k], mask.begin() + sites[k] + W[k]->K, '*');
    wm_typ M = MkWModel(mask.data(), len, freq, W[1]->A, 0, W[1]->npseudo);
    const size_t w = static_cast<size_t>(M->A->n) + 1;
    for (Int4 k = 1; k <= nmod; k++) {
        for (Int4 c = 1; c <= W[k]->K; c++) {
            // ColCountsWModel updates each source model first if it is dirty. The whole row is
            // copied, code 0 included.
            const double *row = ColCountsWModel(c, W[k]);
            if (row == nullptr) print_error("input error in MergeWModels( )");
            std::copy(row, row + w, M->counts[sites[k] + c - 1]);
        }
    }
    // Counts were copied rather than added, so the total weight is set by hand before the update.
    // The merged model is therefore returned clean.
    M->totwt = W[1]->totwt;
    UpdateWModel(M);
    return M;
}

//============================ update ============================
void UpdateWModel(wm_typ W)
{
    // Pseudocounts scale with sqrt of the total weight. For example, factor 2 and N = 4 give b =
    // 4, which is 0.2 per residue under a flat background.
    const Int4 n = W->A->n;
    // Dropping the matrix here is what lets Matrix and BuildSMatrixWModel rebuild after any change
    // in counts.
    NilSMatrix(W->smx);
    W->smx = nullptr;
    const double N = W->totwt;
    const double b = W->npseudo * sqrt(N);
    W->pseudo_total = b;
    // The mixture is created once, when first needed, and is kept until NilWModel.
    if (W->mode == 'd' && W->dmix == nullptr) W->dmix = BuiltinDirichletMix(1);
    for (Int4 a = 1; a <= n; a++) {
        W->pseudo[a] = b * W->freq[a];
        W->ratio[0][a] = W->freq[a];
    }
    W->maxscore = 0.0;
    for (Int4 c = 1; c <= W->K; c++) {
        double *r = W->ratio[c];
        // X has ratio 1, so it is neutral in ratio-based scores.
        r[0] = 1.0;
        if (W->mode == 'd') {
            DirichletMixPosterior(W->counts[c], W->post, W->dmix, W->A);
            for (Int4 a = 1; a <= n; a++) r[a] = W->freq[a] > 0.0 ? W->post[a] / W->freq[a] : 0.0;
        } else {
            const double denom = b + N;
            // Ratio = (count + pseudocount)/(N + b) over the background. For example, 3 A of N = 4
            // with b = 4 gives 3.2/8/0.05 = 8. A zero background or a zero denominator gives 0.
            for (Int4 a = 1; a <= n; a++)
                r[a] = (W->freq[a] != 0.0 && denom != 0.0)
                           ? (W->counts[c][a] + W->pseudo[a]) / denom / W->freq[a]
                           : 0.0;
        }
        // Half-bit scores stay in double: a ratio of 0 is -inf, which never wins.
        double best = 0.0;
        // Ratio 8 gives 2.885 x ln 8 = 6.0, which rounds to 6 half bits. Each column adds its best
        // code's score, never below 0, to maxscore. Masked columns are included.
        for (Int4 a = 1; a <= n; a++)
            if (W->freq[a] > 0.0) best = std::max(best, floor(kHalfBits * log(r[a]) + 0.5));
        W->maxscore += best;
    }
    W->dirty = FALSE;
}

//============================ score matrix ============================
namespace {

// floor(x x s + 0.5) as a stored score: NaN (0/0) is 0, values beyond the
// matrix's range (ln 0 among them) are clamped to it.
Int4 ToScore(double x, double s, const smatrix_type *M)
{
    // For example, ln 8 x 5 = 10.4, which becomes 10. The range is symmetric: min_score up to its
    // negation.
    const double v = floor(x * s + 0.5);
    if (std::isnan(v)) return 0;
    const Int4 lo = M->min_score, hi = -M->min_score;
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return static_cast<Int4>(v);
}

}  // namespace

// A second call on a clean model finds smx already set and stops with an error. Callers go through
// Matrix, which builds only when the matrix is missing or the counts changed.
void BuildSMatrixWModel(wm_typ W)
{
    Fresh(W);
    if (W->smx != nullptr) wmodel_error("second update not yet implemented");
    const Int4 n = W->A->n;
    const char mode = W->mode;
    // The pair tables cover the 20 protein codes.
    assert(mode == 'd' || mode == 'r' || n <= 20);
    smatrix_type *M = MkSMatrix(W->K, W->freq, W->A, 2.0);
    // Scale factors: modes "b", "f" and "m" multiply natural logs by 10; every other mode,
    // including "d" and "r", uses 5.
    const double s = (mode == 'b' || mode == 'f' || mode == 'm') ? 10.0 : 5.0;
    const double N = W->totwt;
    const size_t w = static_cast<size_t>(n) + 1;

    // Q[a][l] = P1[a][l] x (built-in background / model background) for both a and l. It is 0
    // where the model background is 0, and it is stored flat with row stride w.
    std::vector<double> Q;   // mode "b": P1 rescaled to the built-in background
    if (mode == 'b') {
        auto rescale = [&](Int4 a) {
            return W->freq[a] != 0.0 ? kProteinBackground[a] / W->freq[a] : 0.0;
        };
        Q.assign(w * w, 0.0);
        for (Int4 a = 0; a <= n; a++)
            for (Int4 l = 0; l <= n; l++)
                Q[a * w + l] = kPairOddsP1[a][l] * rescale(a) * rescale(l);
    }

    std::vector<double> f(w);
    std::vector<Int4> sc(w);
    for (Int4 c = 1; c <= W->K; c++) {
        const double *cnt = W->counts[c];
        // Fractions of the column's counts, X included. All are 0 when no weight has been added.
        for (Int4 l = 0; l <= n; l++) f[l] = N != 0.0 ? cnt[l] / N : 0.0;
        const char mk = W->mask[c];
        std::fill(sc.begin(), sc.end(), 0);
        // "!" columns score their log ratios under every mode, even with no pseudocounts. A ratio
        // of 0 lands at min_score.
        if (mk == '!') {
            for (Int4 a = 1; a <= n; a++) sc[a] = ToScore(log(W->ratio[c][a]), s, M);
        } else if (mk == '.' || mk == '^') {
            if (mode != 'f') continue;   // left at 0, no X score either
            for (Int4 a = 1; a <= n; a++) {
                // Codes without a pseudocount keep score 0. With a pseudocount factor of 0, every
                // code of the column does.
                if (W->pseudo[a] == 0.0) continue;
                double t = 0.0;
                for (Int4 l = 0; l <= n; l++) t += f[l] * kPairOddsP0[a][l];
                sc[a] = ToScore(log(t), s, M);
            }
        } else {
            Int4 w_h = 0;   // mode "h": 5 per code seen in the column
            if (mode == 'h')
                for (Int4 l = 1; l <= n; l++)
                    if (cnt[l] > 0.0) w_h += 5;
            for (Int4 a = 1; a <= n; a++) {
                if (W->pseudo[a] == 0.0) continue;
                double t = 0.0;
                switch (mode) {
                // Modes "d" and "r" score ln of the ratios from the update: posterior over
                // background for "d", smoothed frequency over background for "r".
                case 'd':
                case 'r':
                    sc[a] = ToScore(log(W->ratio[c][a]), s, M);
                    break;
                // The P1 row is averaged over the column's fractions. X's fraction counts at odds
                // 1 here, because l starts at 0.
                case 'f':
                case 'm':
                    for (Int4 l = 0; l <= n; l++) t += f[l] * kPairOddsP1[a][l];
                    sc[a] = ToScore(log(t), s, M);
                    break;
                // The observed ratio, with weight N, is blended with the P1 average, with weight
                // w_h. For 3 A and 1 S: v = 0.75/0.05 = 15 and w_h = 10, giving ln((15 x 4 +
                // 10t)/14) x 5.
                case 'h': {
                    for (Int4 l = 1; l <= n; l++) t += f[l] * kPairOddsP1[a][l];
                    const double v = cnt[a] != 0.0 ? f[a] / W->freq[a] : 0.0;
                    sc[a] = ToScore(log((v * N + t * w_h) / (N + w_h)), s, M);
                    break;
                }
                // Only codes seen in the column contribute, through the rescaled odds Q.
                case 'b':
                    for (Int4 l = 1; l <= n; l++)
                        if (cnt[l] > 0.0) t += f[l] * Q[a * w + l];
                    sc[a] = ToScore(log(t), s, M);
                    break;
                // Modes "a", "g" and any unlisted mode sum pair scores over raw counts, not
                // fractions. The score therefore grows with N, and it is scaled without a log.
                default:
                    for (Int4 l = 0; l <= n; l++) t += REAL_PAIR[a][l] * cnt[l];
                    sc[a] = ToScore(t, s, M);
                    break;
                }
            }
        }
        // X scores the mean code score minus the scale. For example, F = 100 with n = 20 and s =
        // 10 gives 5 - 10 = -5.
        double F = 0.0;
        for (Int4 a = 1; a <= n; a++) F += sc[a];
        sc[0] = ToScore(F / n - s, 1.0, M);
        for (Int4 a = 0; a <= n; a++) SetSMatrix(a, c, sc[a], M);
    }
    W->smx = M;
}

//============================ queries ============================
double *ColCountsWModel(Int4 col, wm_typ W)
{
    // The count row is live, not a copy. Columns outside 1..K give nullptr, which MergeWModels
    // treats as an input error.
    Fresh(W);
    if (col < 1 || col > W->K) return nullptr;
    return W->counts[col];
}

// Does not update first, so pseudocounts come from the last update. Uses natural logs against a
// fixed 0.05, not the model background. A column with no counts and no pseudocounts gives 0.
double ColInfoWModel(Int4 col, wm_typ W)
{
    assert(col >= 1 && col <= W->K);
    const Int4 n = W->A->n;
    const double *cnt = W->counts[col];
    double sum = 0.0;
    for (Int4 a = 1; a <= n; a++) sum += cnt[a] + W->pseudo[a];
    if (sum <= 0.0) return 0.0;
    double info = 0.0;
    for (Int4 a = 1; a <= n; a++) {
        const double p = (cnt[a] + W->pseudo[a]) / sum;
        if (p > 0.0) info += p * log(p / 0.05);
    }
    return info;
}

// The returned matrix belongs to W: NilWModel frees it, and so does the next update after counts
// change.
smatrix_type *SMatrixWModel(wm_typ W)
{
    return Matrix(W);
}

Int4 ConsensusWModel(unsigned char *buf, wm_typ W)
{
    return ConsensusSMatrix(buf, Matrix(W));
}

Int4 ScoreWModel(const unsigned char *seq, Int4 pos, wm_typ W)
{
    return ScoreSMatrix(seq, pos, Matrix(W));
}

// Requires 1 <= b <= c <= K. Otherwise it stops with the message the death test expects.
Int4 SubScoreWModel(const unsigned char *seq, Int4 pos, Int4 b, Int4 c, wm_typ W)
{
    if (c < b || b <= 0 || c > W->K) print_error("input error in SubScoreWModel( )");
    return SubScoreSMatrix(seq, pos, b, c, Matrix(W));
}

// Scores the whole window at pos, then asks the matrix for the probability of that score.
double ProbWModel(const unsigned char *seq, Int4 pos, wm_typ W)
{
    smatrix_type *M = Matrix(W);
    return ProbSMatrix(ScoreSMatrix(seq, pos, M), M);
}

// Accepts columns 1..K and codes 0..n, X included. Anything else stops through wmodel_error.
Int4 CellScoreWModel(Int4 code, Int4 col, wm_typ W)
{
    if (col < 1 || col > W->K || code < 0 || code > W->A->n)
        wmodel_error("Referenced cell is out of bounds");
    return Matrix(W)->score[col][code];
}

// Gives the mean matrix score of the residues actually counted, weighted by count over total
// weight. X counts are left out. A null use takes every column; otherwise a column is skipped
// where use[c] is 0.
double ExpScoreWModel(const char *use, wm_typ W)
{
    smatrix_type *M = Matrix(W);
    if (W->totwt == 0.0) return 0.0;
    double e = 0.0;
    for (Int4 c = 1; c <= W->K; c++) {
        if (use != nullptr && use[c] == 0) continue;
        for (Int4 a = 1; a <= W->A->n; a++)
            if (W->counts[c][a] > 0.0) e += M->score[c][a] * W->counts[c][a] / W->totwt;
    }
    return e;
}

// "^" columns are not null here, although most score modes leave them at 0.
BooLean NullColWModel(Int4 col, wm_typ W)
{
    return (col < 1 || col > W->K || W->mask[col] == '.') ? TRUE : FALSE;
}

//============================ score table and printer ============================
// Entries of column c for codes with a pseudocount, others 0: in modes "a",
// "d" and "r" the half-bit log ratio over 1/200 of the maximum total (0 when
// that total is 0); in mode "m" ln of the column's P1-averaged odds; else the
// real pair scores summed over the raw counts. Columns marked "." are 0.
double **ScoreTableWModel(wm_typ W)
{
    // Each code's row is a separate allocation of K + 2 doubles. The caller frees every row and
    // then the array.
    Fresh(W);
    const Int4 n = W->A->n, K = W->K;
    const char mode = W->mode;
    assert(mode == 'a' || mode == 'd' || mode == 'r' || n <= 20);
    double **T = NewZ<double *>(static_cast<size_t>(n) + 1);
    for (Int4 a = 0; a <= n; a++) T[a] = NewZ<double>(static_cast<size_t>(K) + 2);
    const double N = W->totwt;
    const double unit = W->maxscore / 200.0;
    for (Int4 c = 1; c <= K; c++) {
        // "." columns stay 0 throughout, X entry included. "^" columns are tabulated like "*"
        // columns.
        if (W->mask[c] == '.') continue;
        const double *cnt = W->counts[c];
        double sum = 0.0;
        for (Int4 a = 1; a <= n; a++) {
            if (W->pseudo[a] == 0.0) continue;
            double v = 0.0;
            if (mode == 'a' || mode == 'd' || mode == 'r') {
                // When every column's best score is 0, the unit is 0 and the entries are 0. The
                // all-residue test column has ratio 1 everywhere, so it hits this case.
                v = unit != 0.0 ? log(W->ratio[c][a]) * kHalfBits / unit : 0.0;
            } else if (mode == 'm') {
                // Unlike the matrix build, this sum starts at code 1, so X's fraction adds
                // nothing.
                for (Int4 l = 1; l <= n; l++)
                    v += (N != 0.0 ? cnt[l] / N : 0.0) * kPairOddsP1[a][l];
                v = log(v);
            } else {
                // Raw counts, with no scale and no log. The table's X entry (code 0) takes the
                // mean of the other codes.
                for (Int4 l = 1; l <= n; l++) v += REAL_PAIR[a][l] * cnt[l];
            }
            T[a][c] = v;
            sum += v;
        }
        T[0][c] = sum / n;
    }
    return T;
}

// Updates first so that pseudocounts match the current counts.
void PutWModel(FILE *fp, wm_typ W)
{
    Fresh(W);
    const Int4 n = W->A->n;
    fputs("POS  ", fp);
    bool header = false;
    double total = 0.0;
    for (Int4 c = 1; c <= W->K; c++) {
        if (W->mask[c] == '.') continue;
        // The letter header appears only before the first printed column. If every column is ".",
        // only "POS  " comes before the non-site row.
        if (!header) {
            for (Int4 a = 1; a <= n; a++) fprintf(fp, "%3c", W->A->code_to_letter[a]);
            fputs("  Info (bits)\n", fp);
            header = true;
        }
        fprintf(fp, "%4d ", c);
        double sum = 0.0;
        for (Int4 a = 1; a <= n; a++) sum += W->counts[c][a] + W->pseudo[a];
        double info = 0.0;
        for (Int4 a = 1; a <= n; a++) {
            const double p = sum != 0.0 ? (W->counts[c][a] + W->pseudo[a]) / sum : 0.0;
            fprintf(fp, "%3d", static_cast<int>(p * 100 + 0.5));
            // Bits are measured against the model background. A column that is all A under 0.05
            // gives log2 20 = 4.322.
            if (p > 0.0 && W->freq[a] > 0.0) info += p * log(p / W->freq[a]) / log(2.0);
        }
        fprintf(fp, "   %1.3lf\n", info);
        total += info;
    }
    fputs("non-\nsite ", fp);
    for (Int4 a = 1; a <= n; a++) {
        // Shares are truncated, not rounded. For example, 20 codes at 0.05 each give 5. Without
        // pseudocounts, every share is 0.
        const double v = W->pseudo_total != 0.0 ? 100 * W->pseudo[a] / W->pseudo_total : 0.0;
        fprintf(fp, "%3d", static_cast<int>(v));
    }
    // The total covers only printed columns. For example, 4.322 + 3.322 gives 7.64386.
    fprintf(fp, "\n\tinformation = %g\n", total);
}

//============================ random draws ============================
Int4 RandomResWModel(wm_typ W)
{
    Fresh(W);
    // Draws a residue from the background, not from the counts. The first code whose running sum
    // of background reaches u is returned. If codes 1..n hold less mass than u, 0 is returned.
    double u = Random() / 2147483647.0;
    for (Int4 a = 1; a <= W->A->n; a++) {
        u -= W->freq[a];
        if (u <= 0.0) return a;
    }
    return 0;
}

Int4 SimSegWModel(char *buf, wm_typ W)
{
    Fresh(W);
    const Int4 n = W->A->n;
    Int4 k = 0;
    for (Int4 c = 1; c <= W->K; c++) {
        // Columns without counts write nothing, so letters pack into buf[1..k], and k can be less
        // than K. buf needs K + 1 slots.
        double u = Random() / 2147483647.0;   // one draw per column, always
        double sum = 0.0;
        for (Int4 a = 1; a <= n; a++) sum += W->counts[c][a];
        if (sum <= 0.0) continue;
        for (Int4 a = 1; a <= n; a++) {
            u -= W->counts[c][a] / sum;
            if (u <= 0.0) {
                buf[++k] = static_cast<char>(a);
                break;
            }
        }
    }
    return k;
}

void wmodel_error(const char *msg)
{
    // Every fatal message of this module carries the "wmodel: " prefix. The tests expect exit code
    // 1 with this text.
    print_error((std::string("wmodel: ") + msg).c_str());
}
