/*
 * Scales levels back to coefficients and adds their inverse transform to the prediction.
 * initSlice() loads the scaling matrices, and the quantiser parameters of the plane select the
 * factors and shifts at each call. AC coefficients are scaled one by one, whereas the DC
 * coefficients of Intra16x16 luma and of chroma pass through a Hadamard transform and reach the
 * inverse transform as a separate array. The inverse functions start from dequantised
 * coefficients, the addLevels ones from levels, skipping blocks that the caller marks as uncoded.
 */
#include "common/recon/transformer.h"

#include <algorithm>

#include "common/dsp/butterflies.h"
#include "common/macroblock/partition.h"
#include "common/picture/mb_samples.h"
#include "common/syntax/slice_header.h"

// Set-up, and the way from levels to samples.

namespace quarvel {
namespace {

using butterfly::Lane;

// The normative scaling divides by these powers of two after LevelScale.
constexpr int kScaleBits4x4 = 4;
constexpr int kScaleBits8x8 = 6;
constexpr int kScaleBitsLumaDc = 6;
constexpr int kScaleBitsChromaDc = 5;

// From a 4x4 block to the one below it, among the coefficients of a macroblock's luma and of an 8x8 area.
constexpr int kMbRowStep = 4 * 16;
constexpr int kQuadRowStep = 2 * 16;

// The DC coefficients of one 8x8 quarter of an Intra16x16 macroblock.
std::array<int32_t, 4> quadAt(const std::array<int32_t, 16>& dc, int first) {
  // `first` is the raster index of the quarter's top left 4x4 block: 2 picks entries 2, 3, 6 and
  // 7.
  return {dc[first], dc[first + 1], dc[first + 4], dc[first + 5]};
}

}  // namespace

// The factors start out as zeros, which would scale every level to zero. Assigning the flat
// matrices makes the object usable before the first slice.
Transformer::Transformer() {
  for (auto& matrix : m_aMatrices4x4) matrix.assign(nullptr);
  for (auto& matrix : m_aMatrices8x8) matrix.assign(nullptr);
}

void Transformer::initSlice(const SliceHeader& header) {
  QuantizerState::initSlice(header);
  // Runs on through both loops: matrices 0 to 5 are the 4x4 ones, intra Y, Cb, Cr and then inter,
  // as matrix4x4() expects; 6 and 7 are the 8x8 ones, intra first.
  int index = 0;
  for (auto& matrix : m_aMatrices4x4) matrix.assign(header.getScalingMatrix(index++));
  for (auto& matrix : m_aMatrices8x8) matrix.assign(header.getScalingMatrix(index++));
}

Quantizer Transformer::quantizer4x4(int plane, bool intra) const {
  const QuantizerParams& params = getParams(plane);
  const ScalingMatrix<16>& matrix = matrix4x4(plane, intra);
  // The pointers lead into the constant tables and this object's matrices, so the result must not
  // outlive the Transformer or be kept across initSlice(). The last field may be negative: m_iPer
  // 2 gives -2, a division by 4.
  return {kQuantFactors4x4[params.m_iRem].data(),
          matrix.levelScale[params.m_iRem].data(),
          matrix.flat ? nullptr : matrix.weights.data(),
          params.m_iShift,
          params.m_iOffset,
          params.m_iPer - kScaleBits4x4};
}

Quantizer Transformer::quantizer8x8(bool intra) const {
  const QuantizerParams& params = getParams(kLuma);
  const ScalingMatrix<64>& matrix = matrix8x8(intra);
  // One more bit of shift with twice the offset keeps the rounding fraction of the 4x4 case:
  // offset / 2^shift equals 2 * offset / 2^(shift + 1).
  return {kQuantFactors8x8[params.m_iRem].data(),
          matrix.levelScale[params.m_iRem].data(),
          matrix.flat ? nullptr : matrix.weights.data(),
          params.m_iShift + 1,
          2 * params.m_iOffset,
          params.m_iPer - kScaleBits8x8};
}

void Transformer::dequantize4x4(int32_t* out, const int32_t* levels, int plane, bool intra) const {
  const Quantizer quantizer = quantizer4x4(plane, intra);
  m_pcQuantization->dequantize(out, levels, quantizer.levelScale, quantizer.scaleShift, 16);
}

void Transformer::dequantize8x8(int32_t* out, const int32_t* levels, bool intra) const {
  const Quantizer quantizer = quantizer8x8(intra);
  m_pcQuantization->dequantize(out, levels, quantizer.levelScale, quantizer.scaleShift, 64);
}

int32_t Transformer::dequantizeChromaDc(int32_t level, int plane) const {
  const QuantizerParams& params = getParams(plane);
  // Uses the factor without the matrix weight, which inverseChromaDc() applies after the Hadamard
  // transform. Taking levelScale here would count the weight twice.
  return scaleLevel(level, kNormAdjust4x4[params.m_iRem][0], params.m_iPer);
}

void Transformer::dequantizeChroma(int32_t* out, const int32_t* levels, int plane, bool intra) const {
  for (const int at : kChromaBlockStarts) {
    // Read before dequantize4x4(), which overwrites entry 0 with ordinary AC scaling, and which
    // destroys the level itself if `out` is `levels`.
    const int32_t dc = dequantizeChromaDc(levels[at], plane);
    dequantize4x4(out + at, levels + at, plane, intra);
    out[at] = dc;
  }
}

std::array<int32_t, 16> Transformer::inverseLumaDc(const int32_t* levels) const {
  Lane dc[16];
  for (int i = 0; i < 16; ++i) dc[i] = {levels[16 * i]};
  // The transform runs on the levels and scaling follows, so the division in scaleLevel() rounds
  // once per output.
  butterfly::hadamard4x4(dc);
  const QuantizerParams& params = getParams(kLuma);
  const int32_t scale = matrix4x4(kLuma, kIntra).levelScale[params.m_iRem][0];
  std::array<int32_t, 16> scaled;
  for (int i = 0; i < 16; ++i) scaled[i] = scaleLevel(dc[i].value, scale, params.m_iPer - kScaleBitsLumaDc);
  return scaled;
}

std::array<int32_t, 4> Transformer::inverseChromaDc(const int32_t* dequantized, int plane, bool intra) const {
  Lane dc[4] = {{dequantized[0]}, {dequantized[16]}, {dequantized[32]}, {dequantized[48]}};
  butterfly::hadamard2x2(dc);
  // 64 bits keep the product below from overflowing. With the flat weight 16, a lone DC of 40
  // becomes 40 * 16 >> 5 = 20 in each of the four blocks.
  const int64_t weight = matrix4x4(plane, intra).weights[0];
  std::array<int32_t, 4> scaled;
  for (int i = 0; i < 4; ++i) scaled[i] = static_cast<int32_t>(dc[i].value * weight >> kScaleBitsChromaDc);
  return scaled;
}

void Transformer::inverse4x4(Block samples, const int32_t* dequantized, Clipping clipping) const {
  m_pcTransform->inverse4x4(samples, dequantized, rangeOf(kLuma, clipping));
}

void Transformer::inverse4x4ToResidual(Block residual, const int32_t* dequantized) const {
  // The inverse transform adds to what it finds, so a zero prediction leaves the residual alone.
  // Clipping must be off, as a residual can be negative.
  clearBlock<4, 4>(residual);
  inverse4x4(residual, dequantized, Clipping::Off);
}

void Transformer::inverse8x8(Block samples, const int32_t* dequantized, Clipping clipping) const {
  m_pcTransform->inverse8x8(samples, dequantized, rangeOf(kLuma, clipping));
}

void Transformer::inverseIntra16x16(Block samples, const int32_t* dequantized, Clipping clipping) const {
  const auto dc = inverseLumaDc(dequantized);
  for (const Partition& quadrant : kQuadrants) {
    const int first = quadrant.block;
    // The array from quadAt() is a temporary that lives until the end of this call. Blocks lie in
    // raster order across the macroblock, hence the step of four blocks to the lower pair.
    m_pcTransform->inverseQuad(samples.offset(quadrant.x(), quadrant.y()), quadAt(dc, first).data(),
                               dequantized + 16 * first, kMbRowStep, rangeOf(kLuma, clipping));
  }
}

void Transformer::inverseChromaBlocks(Block samples, const int32_t* dequantized, int plane, bool intra,
                                      Clipping clipping) const {
  m_pcTransform->inverseQuad(samples, inverseChromaDc(dequantized, plane, intra).data(), dequantized, kQuadRowStep,
                             rangeOf(plane, clipping));
}

void Transformer::addLevels4x4(Block samples, const int32_t* levels, bool intra, Clipping clipping) const {
  alignas(32) int32_t dequantized[16];
  dequantize4x4(dequantized, levels, kLuma, intra);
  inverse4x4(samples, dequantized, clipping);
}

void Transformer::addLevels8x8(Block samples, const int32_t* levels, bool intra, Clipping clipping) const {
  alignas(32) int32_t dequantized[64];
  dequantize8x8(dequantized, levels, intra);
  inverse8x8(samples, dequantized, clipping);
}

void Transformer::addLevelsIntra16x16(Block samples, const int32_t* levels, unsigned codedAc, Clipping clipping) const {
  const auto dc = inverseLumaDc(levels);
  for (const Partition& quadrant : kQuadrants) {
    const int first = quadrant.block;
    alignas(32) int32_t ac[64];
    // False if none of the quarter's four blocks has AC levels; the inverse transform then gets a
    // null pointer and works from the DC values alone.
    const bool hasAc = codedAc & quadrant.blockMask();
    for (int i = 0; hasAc && i < 4; ++i) {
      const int block = first + kBlockOrder[i];
      if (codedAc >> block & 1) {
        dequantize4x4(ac + 16 * i, levels + 16 * block, kLuma, kIntra);
      } else {
        // `ac` is not initialised, and the levels of an uncoded block are not to be read, so its
        // slot is cleared instead.
        std::fill_n(ac + 16 * i, 16, 0);
      }
    }
    // `ac` packs just four blocks, so the lower pair is two blocks on, unlike in
    // inverseIntra16x16(). This runs even for a quarter without any levels.
    m_pcTransform->inverseQuad(samples.offset(quadrant.x(), quadrant.y()), quadAt(dc, first).data(),
                               hasAc ? ac : nullptr, kQuadRowStep, rangeOf(kLuma, clipping));
  }
}

void Transformer::addLevelsChroma(Block samples, const int32_t* levels, bool codedAc, int plane, bool intra,
                                  Clipping clipping) const {
  alignas(32) int32_t dequantized[64];
  if (codedAc) {
    dequantizeChroma(dequantized, levels, plane, intra);
    return inverseChromaBlocks(samples, dequantized, plane, intra, clipping);
  }
  // The OR is zero only if all four levels are. The prediction then stays as it is, not even
  // clipped.
  if ((levels[0] | levels[16] | levels[32] | levels[48]) == 0) return;
  // Only the four DC entries are filled, the ones inverseChromaDc() reads. The others stay
  // uninitialised, which is why null is passed for the AC coefficients.
  for (const int at : kChromaBlockStarts) dequantized[at] = dequantizeChromaDc(levels[at], plane);
  m_pcTransform->inverseQuad(samples, inverseChromaDc(dequantized, plane, intra).data(), nullptr, 0,
                             rangeOf(plane, clipping));
}

}  // namespace quarvel
