/*
 * Predicts the levels of a layer coded at one QP from base layer levels coded at another. Each
 * path first rescales the base levels: addBase then adds them back, the subtractBase family leaves
 * the remainder in place and returns its absolute sum, and predictChromaFromBase dequantizes them
 * into chroma AC coefficients.
 */
#include <algorithm>

#include "common/macroblock/macroblock_coefficients.h"
#include "common/recon/transformer.h"

// AVC rewrite: the prediction of levels from those of the base layer.

namespace quarvel {

void Transformer::scaleBaseLevels(int32_t* out, const int32_t* baseLevels, int currentQp, int baseQp, int count) {
  constexpr int64_t kEighths[kQpPeriod] = {8, 9, 10, 11, 13, 14};  // about 8 * 2^(k / 6)
  const int difference = std::max(0, baseQp - currentQp);
  // Whole periods double the factor and the rest picks an eighth. A difference of 8 gives 10 << 1
  // = 20, that is 2.5, so level 3 becomes (60 + 4) / 8 = 8. A base QP at or below the current one
  // gives 8, which keeps levels unchanged.
  const int64_t factor = kEighths[difference % kQpPeriod] << difference / kQpPeriod;
  for (int i = 0; i < count; ++i) {
    const int64_t scaled = baseLevels[i] * factor;
    // The bias follows the sign because division truncates towards zero; a zero level yields -4 /
    // 8 = 0.
    out[i] = static_cast<int32_t>((scaled + (scaled > 0 ? 4 : -4)) / 8);
  }
}

// Levels from a damaged stream may overflow.
void Transformer::addBase(int32_t* levels, const int32_t* baseLevels, int currentQp, int baseQp, int count) {
  int32_t scaled[CoefficientArray::kLumaCount];
  scaleBaseLevels(scaled, baseLevels, currentQp, baseQp, count);
  for (int i = 0; i < count; ++i) levels[i] = static_cast<int32_t>(int64_t{levels[i]} + scaled[i]);
}

int Transformer::subtractBase(int plane, int32_t* levels, const int32_t* baseLevels, int baseQp, int count) const {
  int32_t scaled[64];
  scaleBaseLevels(scaled, baseLevels, getParams(plane).m_iQp, baseQp, count);
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    levels[i] -= scaled[i];
    sum += std::abs(levels[i]);
  }
  return sum;
}

int Transformer::subtractBase4x4(int32_t* levels, const int32_t* baseLevels, int baseQp) const {
  return subtractBase(kLuma, levels, baseLevels, baseQp, 16);
}

int Transformer::subtractBase8x8(int32_t* levels, const int32_t* baseLevels, int baseQp) const {
  return subtractBase(kLuma, levels, baseLevels, baseQp, 64);
}

LevelSums Transformer::subtractBaseChroma(int plane, int32_t* levels, const int32_t* baseLevels, int baseQp) const {
  const int sum = subtractBase(plane, levels, baseLevels, baseQp, 64);
  int dc = 0;
  for (const int at : kChromaBlockStarts) dc += std::abs(levels[at]);
  return {dc, sum - dc};
}

void Transformer::predictChromaFromBase(int plane, int32_t* dequantized, const int32_t* baseLevels, int baseQp,
                                        bool intra) const {
  for (const int at : kChromaBlockStarts) {
    int32_t block[16];
    scaleBaseLevels(block, baseLevels + at, getParams(plane).m_iQp, baseQp, 16);
    dequantize4x4(block, block, plane, intra);
    // Entry 0 of each block is skipped, so the DC values already in dequantized survive.
    std::copy(block + 1, block + 16, dequantized + at + 1);
  }
}

}  // namespace quarvel
