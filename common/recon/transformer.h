#pragma once

#include <array>
#include <cstdint>

#include "common/base/block.h"
#include "common/dsp/quantization.h"
#include "common/dsp/sample_range.h"
#include "common/dsp/transform.h"
#include "common/recon/quantizer_state.h"
#include "common/recon/scaling_tables.h"

namespace quarvel {

// Blocks of coefficients are in raster order. The DC coefficients of the 4x4 blocks of one plane lie 16 entries apart.
// A dequantised chroma DC is level * normAdjust << per, and a dequantised Intra16x16 DC is still its level: their
// Hadamard transforms and weights are applied on the way to samples.

// Where the four blocks of a chroma plane start, each with its DC coefficient.
inline constexpr int kChromaBlockStarts[] = {0, 16, 32, 48};

// Sums of absolute levels.
struct LevelSums {
  int dc = 0;
  int ac = 0;
};

// What the encoder codes: a luma block, the luma of an Intra16x16 macroblock, or one 8x8 chroma block.
struct BlockCoding {
  ConstBlock source;
  Block samples;  // the prediction on entry; luma operations leave the reconstruction
  int32_t* levels;
  int32_t* dequantized;
  bool intra;  // selects the scaling matrix
  Clipping clipping = Clipping::On;
};

// The base layer's dequantised coefficients of the same block, for residual prediction in the transform domain.
struct BaseCoefficients {
  const int32_t* values;
  int depthDifference;  // this layer's bit depth minus the base layer's
};

// One block of a refinement layer.
struct Requantization {
  int32_t* levels;              // out; a coefficient that is significant in `base` moves by one step at most
  const int32_t* coefficients;  // the forward transform of the residual
  const int32_t* base;          // dequantised, all lower quality levels together
  bool intra;
};

// Transforms, quantisation and their inverses, at the QP of setQp() and with the scaling matrices of the slice.
class Transformer : public QuantizerState {
 public:
  Transformer();
  void initSlice(const SliceHeader& header);

  // Forward transforms. forwardChroma() includes the Hadamard transform of the DC coefficients.
  void forward4x4(int32_t* coefficients, ConstBlock samples) const;
  void forward8x8(int32_t* coefficients, ConstBlock samples) const;
  void forwardChroma(int32_t* coefficients, ConstBlock samples) const;
  static void forwardLumaDc(int32_t* coefficients);
  static void forwardChromaDc(int32_t* coefficients);

  // The levels of a luma block, which is neither dequantised nor reconstructed.
  void quantize4x4Only(int32_t* levels, const int32_t* coefficients, bool intra) const;

  // Transform, quantise, dequantise and (luma only) reconstruct. A 4x4 block without levels is not even clipped.
  int transform4x4(const BlockCoding& block) const;
  int transform8x8(const BlockCoding& block) const;
  LevelSums transformIntra16x16(const BlockCoding& block) const;
  LevelSums transformChroma(int plane, const BlockCoding& block) const;

  // The same for the difference from the base layer's coefficients; `dequantized` receives the sum of both layers.
  int transform4x4Refinement(const BlockCoding& block, BaseCoefficients base) const;
  int transform8x8Refinement(const BlockCoding& block, BaseCoefficients base) const;
  LevelSums transformChromaRefinement(int plane, const BlockCoding& block, BaseCoefficients base) const;

  // These return the sum of the absolute levels. skipDc leaves entry 0 alone.
  int requantize4x4(const Requantization& block, bool skipDc) const;
  int requantize8x8(const Requantization& block) const;
  int requantizeLumaDc(const Requantization& luma) const;
  LevelSums requantizeChroma(int plane, const Requantization& blocks) const;

  int getDcWeight(int plane, bool intra) const { return matrix4x4(plane, intra).weights[0]; }

  // `out` may be `levels`.
  void dequantize4x4(int32_t* out, const int32_t* levels, int plane, bool intra) const;
  void dequantize8x8(int32_t* out, const int32_t* levels, bool intra) const;
  void dequantizeChroma(int32_t* out, const int32_t* levels, int plane, bool intra) const;  // four blocks
  int32_t dequantizeChromaDc(int32_t level, int plane) const;

  // Add the inverse transform of dequantised coefficients to the prediction in `samples`.
  void inverse4x4(Block samples, const int32_t* dequantized, Clipping clipping = Clipping::On) const;
  void inverse8x8(Block samples, const int32_t* dequantized, Clipping clipping = Clipping::On) const;
  void inverseIntra16x16(Block samples, const int32_t* dequantized, Clipping clipping = Clipping::On) const;
  void inverseChromaBlocks(Block samples, const int32_t* dequantized, int plane, bool intra,
                           Clipping clipping = Clipping::On) const;
  // Stores the signed residual itself.
  void inverse4x4ToResidual(Block residual, const int32_t* dequantized) const;

  // Add a residual straight from levels. `codedAc` has a bit for each 4x4 block whose AC levels are to be read.
  void addLevels4x4(Block samples, const int32_t* levels, bool intra, Clipping clipping = Clipping::On) const;
  void addLevels8x8(Block samples, const int32_t* levels, bool intra, Clipping clipping = Clipping::On) const;
  void addLevelsIntra16x16(Block samples, const int32_t* levels, unsigned codedAc,
                           Clipping clipping = Clipping::On) const;
  void addLevelsChroma(Block samples, const int32_t* levels, bool codedAc, int plane, bool intra,
                       Clipping clipping = Clipping::On) const;

  // AVC rewrite: levels are coded as differences from the base layer's, which are scaled from `baseQp` to the current
  // QP of the plane. Both are QPs of that plane without bit-depth offset. These return the resulting levels' sums.
  int subtractBase4x4(int32_t* levels, const int32_t* baseLevels, int baseQp) const;
  int subtractBase8x8(int32_t* levels, const int32_t* baseLevels, int baseQp) const;
  LevelSums subtractBaseChroma(int plane, int32_t* levels, const int32_t* baseLevels, int baseQp) const;
  // Replaces the AC coefficients of one chroma plane by what the base layer's levels alone give.
  void predictChromaFromBase(int plane, int32_t* dequantized, const int32_t* baseLevels, int baseQp, bool intra) const;
  static void scaleBaseLevels(int32_t* out, const int32_t* baseLevels, int currentQp, int baseQp, int count);
  static void addBase(int32_t* levels, const int32_t* baseLevels, int currentQp, int baseQp, int count);

 private:
  static constexpr bool kIntra = true;

  const ScalingMatrix<16>& matrix4x4(int plane, bool intra) const { return m_aMatrices4x4[intra ? plane : plane + 3]; }
  const ScalingMatrix<64>& matrix8x8(bool intra) const { return m_aMatrices8x8[intra ? 0 : 1]; }
  Quantizer quantizer4x4(int plane, bool intra) const;
  Quantizer quantizer8x8(bool intra) const;
  SampleRange rangeOf(int plane, Clipping clipping) const { return sampleRange(getBitDepth(plane), clipping); }
  void forwardBlocks(int32_t* coefficients, ConstBlock source, ConstBlock prediction, int blocksPerRow) const;

  // The steps of the coding operations; block.dequantized holds the coefficients between them.
  void forward4x4Difference(const BlockCoding& block) const;
  void forward8x8Difference(const BlockCoding& block) const;
  void forwardChromaDifference(const BlockCoding& block) const;
  int quantize4x4(const BlockCoding& block) const;
  int quantize8x8(const BlockCoding& block) const;
  LevelSums quantizeWithDc(const BlockCoding& block, const Quantizer& quantizer, int blocks) const;
  LevelSums quantizeChromaBlocks(int plane, const BlockCoding& block) const;

  int subtractBase(int plane, int32_t* levels, const int32_t* baseLevels, int baseQp, int count) const;

  // The DC coefficients of the sixteen or four blocks, as the 4x4 inverse transform takes them.
  std::array<int32_t, 16> inverseLumaDc(const int32_t* levels) const;
  std::array<int32_t, 4> inverseChromaDc(const int32_t* dequantized, int plane, bool intra) const;

  const TransformKernels* m_pcTransform = &transformKernels();
  const QuantizationKernels* m_pcQuantization = &quantizationKernels();
  std::array<ScalingMatrix<16>, 6> m_aMatrices4x4;
  std::array<ScalingMatrix<64>, 2> m_aMatrices8x8;
};

// A base-layer coefficient at this layer's bit depth.
constexpr int32_t scaleToDepth(int32_t value, int depthDifference) {
  if (depthDifference >= 0) return value << depthDifference;
  return static_cast<int32_t>((int64_t{value} + (1 << (-depthDifference - 1))) >> -depthDifference);
}

}  // namespace quarvel
