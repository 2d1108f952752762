/*
 * Transforms samples, or their difference from a prediction, and quantises the result. The coding
 * operations pass their data through block.dequantized: the forward step stores coefficients
 * there, and quantisation writes the levels and replaces the coefficients by dequantised values
 * for the inverse step. The refinement variants subtract the base layer before quantisation and
 * add it back afterwards. The requantize functions start from finished coefficients and write
 * nothing but levels. Chroma operations end at dequantised coefficients and leave the samples to a
 * later inverseChromaBlocks().
 */
#include "common/dsp/butterflies.h"
#include "common/recon/transformer.h"

// The way from samples to levels.

namespace quarvel {
namespace {

constexpr Sample kZeroRow[kMbSize] = {};
// A stride of 0 makes every row read the same zeros, so one row serves any block height.
// Subtracting it transforms the samples themselves.
constexpr ConstBlock kZeroBlock{kZeroRow, 0};

// A dequantised base-layer coefficient on the scale of this layer's forward transform.
int32_t toForwardScale(int32_t base, int32_t gain, int depthDifference) {
  // One rounded shift covers both the gain bits and the change of depth. With a depth difference
  // of 2 the shift is 2 - 6 = -4: base 10 and gain 20 give (200 + 8) >> 4 = 13.
  return scaleToDepth(base * gain, depthDifference - kForwardGainBits);
}

// The same for a DC coefficient behind its Hadamard transform.
int32_t dcToForwardScale(int32_t base, int depthDifference) { return scaleToDepth(base, depthDifference - 1); }

template <size_t kCount>
void removeBase(int32_t* coefficients, BaseCoefficients base, const std::array<int32_t, kCount>& gains) {
  for (size_t i = 0; i < kCount; ++i) coefficients[i] -= toForwardScale(base.values[i], gains[i], base.depthDifference);
}

void restoreBase(int32_t* dequantized, BaseCoefficients base, int count) {
  // No gain here: after quantisation the entries are on the dequantised scale, which the base
  // already has apart from its bit depth.
  for (int i = 0; i < count; ++i) dequantized[i] += scaleToDepth(base.values[i], base.depthDifference);
}

// Stores the refinement level of the coefficient at `index` and returns its magnitude.
int requantize(const Requantization& block, int index, int32_t level) {
  // A level of 3 is stored as 1 where the base is non-zero and as 3 where it is zero. The
  // magnitude is taken after clipping, so the sums count what is really stored.
  block.levels[index] = block.base[index] != 0 ? clip3(-1, 1, level) : level;
  return std::abs(block.levels[index]);
}

// The positions from `first` on of the block that starts at `origin`.
template <size_t kCount>
int requantizeBlock(const Requantization& block, int origin, int first, const Quantizer& quantizer,
                    const std::array<int32_t, kCount>& gains) {
  int sum = 0;
  for (int position = first; position < static_cast<int>(kCount); ++position) {
    // `index` addresses the arrays of the whole plane, `position` the gains and quantiser factors
    // of a single block.
    const int index = origin + position;
    // The base belongs to the same bit depth here, hence a difference of 0.
    const int32_t rest = block.coefficients[index] - toForwardScale(block.base[index], gains[position], 0);
    sum += requantize(block, index, quantizer.quantize(rest, position));
  }
  return sum;
}

int requantizeDcs(const Requantization& block, int blocks, const Quantizer& quantizer) {
  int sum = 0;
  for (int index = 0; index < 16 * blocks; index += 16) {
    const int32_t rest = block.coefficients[index] - dcToForwardScale(block.base[index], 0);
    // DC coefficients share the factors of position 0, whichever block they come from.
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
  // Blocks are stored in raster order, 16 entries each: with four per row, the block at x = 4, y =
  // 4 is number 5 and starts at entry 80.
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
  // The 4x4 Hadamard transform amplifies twice as much as the 2x2 one; halving puts luma DCs on
  // the scale of chroma DCs, so forDc() fits both. The division truncates towards zero, so -3
  // gives -1, where a shift would give -2.
  for (int i = 0; i < 16; ++i) coefficients[16 * i] = dc[i] / 2;
}

void Transformer::forwardChromaDc(int32_t* coefficients) {
  int32_t dc[4] = {coefficients[0], coefficients[16], coefficients[32], coefficients[48]};
  butterfly::hadamard2x2(dc);
  // Only the DC entries change; the AC coefficients between them stay in place.
  for (int i = 0; i < 4; ++i) coefficients[16 * i] = dc[i];
}

void Transformer::forward4x4Difference(const BlockCoding& block) const {
  m_pcTransform->forward4x4(block.dequantized, block.source, block.samples);
}

void Transformer::forward8x8Difference(const BlockCoding& block) const {
  m_pcTransform->forward8x8(block.dequantized, block.source, block.samples);
}

void Transformer::forwardChromaDifference(const BlockCoding& block) const {
  forwardBlocks(block.dequantized, block.source, block.samples, 2);
  forwardChromaDc(block.dequantized);
}

int Transformer::quantize4x4(const BlockCoding& block) const {
  // Works in place: block.dequantized supplies the coefficients and receives their dequantised
  // values.
  return m_pcQuantization->quantize(block.levels, block.dequantized, quantizer4x4(kLuma, block.intra), 16);
}

int Transformer::quantize8x8(const BlockCoding& block) const {
  return m_pcQuantization->quantize(block.levels, block.dequantized, quantizer8x8(block.intra), 64);
}

void Transformer::quantize4x4Only(int32_t* levels, const int32_t* coefficients, bool intra) const {
  const Quantizer quantizer = quantizer4x4(kLuma, intra);
  // Goes coefficient by coefficient so that the input stays unchanged and no dequantised values
  // are produced.
  for (int position = 0; position < 16; ++position)
    levels[position] = quantizer.quantize(coefficients[position], position);
}

// The DC entries of block.dequantized end up as levels.
LevelSums Transformer::quantizeWithDc(const BlockCoding& block, const Quantizer& quantizer, int blocks) const {
  LevelSums sums;
  for (int at = 0; at < 16 * blocks; at += 16) {
    // Has to come before the block is quantised, because that overwrites the DC coefficient in
    // block.dequantized.
    const int32_t dcLevel = quantizer.forDc().quantize(block.dequantized[at], 0);
    sums.dc += std::abs(dcLevel);
    sums.ac += m_pcQuantization->quantize(block.levels + at, block.dequantized + at, quantizer, 16);
    // The block was quantised with its DC treated as an ordinary coefficient. That level is taken
    // out of the sum again: a total of 7 with 5 at entry 0 adds 2 to the AC sum. The next line
    // then replaces it by the real DC level.
    sums.ac -= std::abs(block.levels[at]);
    block.levels[at] = block.dequantized[at] = dcLevel;
  }
  return sums;
}

LevelSums Transformer::quantizeChromaBlocks(int plane, const BlockCoding& block) const {
  const LevelSums sums = quantizeWithDc(block, quantizer4x4(plane, block.intra), 4);
  // Chroma needs its DC levels scaled, since inverseChromaDc() takes dequantised values.
  // Intra16x16 skips this step because inverseLumaDc() takes levels.
  for (const int at : kChromaBlockStarts) block.dequantized[at] = dequantizeChromaDc(block.levels[at], plane);
  return sums;
}

int Transformer::transform4x4(const BlockCoding& block) const {
  forward4x4Difference(block);
  const int sum = quantize4x4(block);
  // Without levels the residual is zero and the prediction already is the reconstruction.
  if (sum != 0) inverse4x4(block.samples, block.dequantized, block.clipping);
  return sum;
}

int Transformer::transform8x8(const BlockCoding& block) const {
  forward8x8Difference(block);
  const int sum = quantize8x8(block);
  if (sum != 0) {
    inverse8x8(block.samples, block.dequantized, block.clipping);
  } else if (block.clipping == Clipping::On) {
    constexpr int32_t kNoDc[4] = {};  // the cheapest way to clip the prediction
    // An all-zero quad covers the 8x8 area and adds nothing, but its output passes through the
    // sample range. With clipping off there is nothing to do.
    m_pcTransform->inverseQuad(block.samples, kNoDc, nullptr, 0, rangeOf(kLuma, Clipping::On));
  }
  return sum;
}

LevelSums Transformer::transformIntra16x16(const BlockCoding& block) const {
  forwardBlocks(block.dequantized, block.source, block.samples, 4);
  forwardLumaDc(block.dequantized);
  // The intra matrix is used whatever block.intra says, matching inverseLumaDc().
  const LevelSums sums = quantizeWithDc(block, quantizer4x4(kLuma, kIntra), 16);
  // Runs even if both sums are zero, so the prediction is clipped in that case too.
  inverseIntra16x16(block.samples, block.dequantized, block.clipping);
  return sums;
}

LevelSums Transformer::transformChroma(int plane, const BlockCoding& block) const {
  forwardChromaDifference(block);
  return quantizeChromaBlocks(plane, block);
}

int Transformer::transform4x4Refinement(const BlockCoding& block, BaseCoefficients base) const {
  forward4x4Difference(block);
  removeBase(block.dequantized, base, kForwardGain4x4);
  const int sum = quantize4x4(block);
  restoreBase(block.dequantized, base, 16);
  // Unlike transform4x4(), this cannot be skipped for a sum of zero: the base layer's coefficients
  // still contribute a residual.
  inverse4x4(block.samples, block.dequantized, block.clipping);
  return sum;
}

int Transformer::transform8x8Refinement(const BlockCoding& block, BaseCoefficients base) const {
  forward8x8Difference(block);
  removeBase(block.dequantized, base, kForwardGain8x8);
  const int sum = quantize8x8(block);
  restoreBase(block.dequantized, base, 64);
  inverse8x8(block.samples, block.dequantized, block.clipping);
  return sum;
}

LevelSums Transformer::transformChromaRefinement(int plane, const BlockCoding& block, BaseCoefficients base) const {
  forwardChromaDifference(block);
  for (const int at : kChromaBlockStarts) {
    // Computed first and stored last, because removeBase() also subtracts from entry 0, with the
    // gain for an ordinary coefficient instead of the DC scale.
    const int32_t dc = block.dequantized[at] - dcToForwardScale(base.values[at], base.depthDifference);
    removeBase(block.dequantized + at, {base.values + at, base.depthDifference}, kForwardGain4x4);
    block.dequantized[at] = dc;
  }
  const LevelSums sums = quantizeChromaBlocks(plane, block);
  // Must follow quantizeChromaBlocks(), which sets the dequantised DCs. Both layers hold them as
  // they are before the inverse Hadamard transform, so one addition over all 64 entries covers DC
  // and AC.
  restoreBase(block.dequantized, base, 64);
  return sums;
}

int Transformer::requantize4x4(const Requantization& block, bool skipDc) const {
  // With skipDc the loop starts at position 1, so entry 0 of the levels keeps what
  // requantizeLumaDc() or the caller stored there.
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
  // The DC pass writes entries 0, 16, 32 and 48, and the AC pass starts at position 1 of each
  // block, so neither disturbs the other.
  LevelSums sums{.dc = requantizeDcs(blocks, 4, quantizer)};
  for (const int at : kChromaBlockStarts) sums.ac += requantizeBlock(blocks, at, 1, quantizer, kForwardGain4x4);
  return sums;
}

}  // namespace quarvel
