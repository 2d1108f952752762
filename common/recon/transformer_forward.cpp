#include "common/dsp/butterflies.h"
#include "common/recon/transformer.h"

// The way from samples to levels.

namespace quarvel {
namespace {

constexpr Sample kZeroRow[kMbSize] = {};
constexpr ConstBlock kZeroBlock{kZeroRow, 0};

// A dequantised base-layer coefficient on the scale of this layer's forward transform.
int32_t toForwardScale(int32_t base, int32_t gain, int depthDifference) {
  return scaleToDepth(base * gain, depthDifference - 6);
}

// The same for a DC coefficient behind its Hadamard transform.
int32_t dcToForwardScale(int32_t base, int depthDifference) { return scaleToDepth(base, depthDifference - 1); }

template <size_t kCount>
void removeBase(int32_t* coefficients, BaseCoefficients base, const std::array<int32_t, kCount>& gains) {
  for (size_t i = 0; i < kCount; ++i) coefficients[i] -= toForwardScale(base.values[i], gains[i], base.depthDifference);
}

void restoreBase(int32_t* dequantized, BaseCoefficients base, int count) {
  for (int i = 0; i < count; ++i) dequantized[i] += scaleToDepth(base.values[i], base.depthDifference);
}

// Stores the refinement level of the coefficient at `index` and returns its magnitude.
int requantize(const Requantization& block, int index, int32_t level) {
  block.levels[index] = block.base[index] != 0 ? clip3(-1, 1, level) : level;
  return std::abs(block.levels[index]);
}

// The positions from `first` on of the block that starts at `origin`.
template <size_t kCount>
int requantizeBlock(const Requantization& block, int origin, int first, const Quantizer& quantizer,
                    const std::array<int32_t, kCount>& gains) {
  int sum = 0;
  for (int position = first; position < static_cast<int>(kCount); ++position) {
    const int index = origin + position;
    const int32_t rest = block.coefficients[index] - toForwardScale(block.base[index], gains[position], 0);
    sum += requantize(block, index, quantizer.quantize(rest, position));
  }
  return sum;
}

int requantizeDcs(const Requantization& block, int blocks, const Quantizer& quantizer) {
  int sum = 0;
  for (int index = 0; index < 16 * blocks; index += 16) {
    const int32_t rest = block.coefficients[index] - dcToForwardScale(block.base[index], 0);
    sum += requantize(block, index, quantizer.forDc().quantize(rest, 0));
  }
  return sum;
}

}  // namespace

void Transformer::forward4x4(int32_t* coefficients, ConstBlock samples) const {
  m_pcTransform->forward4x4(coefficients, samples, kZeroBlock);
}

void Transformer::forward8x8(int32_t* coefficients, ConstBlock samples) const {
  m_pcTransform->forward8x8(coefficients, samples, kZeroBlock);
}

void Transformer::forwardBlocks(int32_t* coefficients, ConstBlock source, ConstBlock prediction,
                                int blocksPerRow) const {
  for (int y = 0; y < 4 * blocksPerRow; y += 4) {
    for (int x = 0; x < 4 * blocksPerRow; x += 4, coefficients += 16) {
      m_pcTransform->forward4x4(coefficients, source.offset(x, y), prediction.offset(x, y));
    }
  }
}

void Transformer::forwardChroma(int32_t* coefficients, ConstBlock samples) const {
  forwardBlocks(coefficients, samples, kZeroBlock, 2);
  forwardChromaDc(coefficients);
}

void Transformer::forwardLumaDc(int32_t* coefficients) {
  int32_t dc[16];
  for (int i = 0; i < 16; ++i) dc[i] = coefficients[16 * i];
  butterfly::hadamard4x4(dc);
  for (int i = 0; i < 16; ++i) coefficients[16 * i] = dc[i] / 2;
}

void Transformer::forwardChromaDc(int32_t* coefficients) {
  int32_t dc[4] = {coefficients[0], coefficients[16], coefficients[32], coefficients[48]};
  butterfly::hadamard2x2(dc);
  for (int i = 0; i < 4; ++i) coefficients[16 * i] = dc[i];
}

// The coefficients are in block.dequantized, whose DC entries end up as levels.
LevelSums Transformer::quantizeWithDc(const BlockCoding& block, const Quantizer& quantizer, int blocks) const {
  LevelSums sums;
  for (int at = 0; at < 16 * blocks; at += 16) {
    const int32_t dcLevel = quantizer.forDc().quantize(block.dequantized[at], 0);
    sums.dc += std::abs(dcLevel);
    sums.ac += m_pcQuantization->quantize(block.levels + at, block.dequantized + at, quantizer, 16);
    sums.ac -= std::abs(block.levels[at]);
    block.levels[at] = block.dequantized[at] = dcLevel;
  }
  return sums;
}

LevelSums Transformer::quantizeChroma(int plane, const BlockCoding& block) const {
  const LevelSums sums = quantizeWithDc(block, quantizer4x4(plane, block.intra), 4);
  for (int at = 0; at < 64; at += 16) block.dequantized[at] = dequantizeChromaDc(block.levels[at], plane);
  return sums;
}

int Transformer::transform4x4(const BlockCoding& block) const {
  m_pcTransform->forward4x4(block.dequantized, block.source, block.samples);
  const int sum = m_pcQuantization->quantize(block.levels, block.dequantized, quantizer4x4(kLuma, block.intra), 16);
  if (sum != 0) inverse4x4(block.samples, block.dequantized, block.clipping);
  return sum;
}

int Transformer::transform8x8(const BlockCoding& block) const {
  m_pcTransform->forward8x8(block.dequantized, block.source, block.samples);
  const int sum = m_pcQuantization->quantize(block.levels, block.dequantized, quantizer8x8(block.intra), 64);
  if (sum != 0) {
    inverse8x8(block.samples, block.dequantized, block.clipping);
  } else if (block.clipping == Clipping::On) {
    constexpr int32_t kNoDc[4] = {};
    m_pcTransform->inverseQuad(block.samples, kNoDc, nullptr, 0, rangeOf(kLuma, Clipping::On));
  }
  return sum;
}

LevelSums Transformer::transformIntra16x16(const BlockCoding& block) const {
  forwardBlocks(block.dequantized, block.source, block.samples, 4);
  forwardLumaDc(block.dequantized);
  const LevelSums sums = quantizeWithDc(block, quantizer4x4(kLuma, true), 16);
  inverseIntra16x16(block.samples, block.dequantized, block.clipping);
  return sums;
}

LevelSums Transformer::transformChroma(int plane, const BlockCoding& block) const {
  forwardBlocks(block.dequantized, block.source, block.samples, 2);
  forwardChromaDc(block.dequantized);
  return quantizeChroma(plane, block);
}

int Transformer::transform4x4Refinement(const BlockCoding& block, BaseCoefficients base) const {
  m_pcTransform->forward4x4(block.dequantized, block.source, block.samples);
  removeBase(block.dequantized, base, kForwardGain4x4);
  const int sum = m_pcQuantization->quantize(block.levels, block.dequantized, quantizer4x4(kLuma, block.intra), 16);
  restoreBase(block.dequantized, base, 16);
  inverse4x4(block.samples, block.dequantized, block.clipping);
  return sum;
}

int Transformer::transform8x8Refinement(const BlockCoding& block, BaseCoefficients base) const {
  m_pcTransform->forward8x8(block.dequantized, block.source, block.samples);
  removeBase(block.dequantized, base, kForwardGain8x8);
  const int sum = m_pcQuantization->quantize(block.levels, block.dequantized, quantizer8x8(block.intra), 64);
  restoreBase(block.dequantized, base, 64);
  inverse8x8(block.samples, block.dequantized, block.clipping);
  return sum;
}

LevelSums Transformer::transformChromaRefinement(int plane, const BlockCoding& block, BaseCoefficients base) const {
  forwardBlocks(block.dequantized, block.source, block.samples, 2);
  forwardChromaDc(block.dequantized);
  for (int at = 0; at < 64; at += 16) {
    const int32_t dc = block.dequantized[at] - dcToForwardScale(base.values[at], base.depthDifference);
    removeBase(block.dequantized + at, {base.values + at, base.depthDifference}, kForwardGain4x4);
    block.dequantized[at] = dc;
  }
  const LevelSums sums = quantizeChroma(plane, block);
  restoreBase(block.dequantized, base, 64);
  return sums;
}

int Transformer::requantize4x4(const Requantization& block, bool skipDc) const {
  return requantizeBlock(block, 0, skipDc ? 1 : 0, quantizer4x4(kLuma, block.intra), kForwardGain4x4);
}

int Transformer::requantize8x8(const Requantization& block) const {
  return requantizeBlock(block, 0, 0, quantizer8x8(block.intra), kForwardGain8x8);
}

int Transformer::requantizeLumaDc(const Requantization& luma) const {
  return requantizeDcs(luma, 16, quantizer4x4(kLuma, luma.intra));
}

LevelSums Transformer::requantizeChroma(int plane, const Requantization& blocks) const {
  const Quantizer quantizer = quantizer4x4(plane, blocks.intra);
  LevelSums sums{.dc = requantizeDcs(blocks, 4, quantizer)};
  for (int at = 0; at < 64; at += 16) sums.ac += requantizeBlock(blocks, at, 1, quantizer, kForwardGain4x4);
  return sums;
}

}  // namespace quarvel
