/*
 * Turns the levels of one macroblock into samples, by one of two routes. dequantizeMb writes
 * coefficients that addDequantizedMb later transforms and adds, while addResidual goes straight
 * from the levels of the coded blocks to the samples. The arrays hold 16 values for each luma
 * block, with the four blocks of a quadrant side by side, and then 64 values each for Cb and Cr.
 * addBaseLevels has to come before either route, as it changes both the levels and the coded block
 * pattern that they rely on.
 */
#include "common/recon/macroblock_residual.h"

#include <algorithm>
#include <bit>

#include "common/macroblock/macroblock_record.h"

namespace quarvel {
namespace {

constexpr int kChromaDcOnly = 1;
constexpr int kChromaAc = 2;
constexpr unsigned kAllLumaBlocks = 0xFFFF;

constexpr int chromaOrigin(int plane) { return CoefficientArray::kLumaCount + 64 * (plane - kCb); }

Block blockAt(Block mb, int block) { return mb.offset(blockX(block), blockY(block)); }

// Intra16x16 always uses 4x4 transforms, so the flag does not count there.
bool hasTransform8x8(const MacroblockRecord& mb) { return mb.m_bTransform8x8 && !mb.isIntra16x16(); }

bool isZero(const int32_t* values, int count) {
  int32_t bits = 0;
  for (int i = 0; i < count; ++i) bits |= values[i];
  return bits == 0;
}

void dequantizeLuma(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels, int32_t* out) {
  if (hasTransform8x8(mb)) {
    for (int quadrant = 0; quadrant < 4; ++quadrant, levels += 64, out += 64) {
      if (mb.getCodedLumaBlocks() & blockMaskOf(quadrant)) {
        transformer.dequantize8x8(out, levels, mb.isIntra());
      } else {
        std::fill_n(out, 64, 0);
      }
    }
    return;
  }
  for (int block = 0; block < 16; ++block, levels += 16, out += 16) {
    // The output may be the input, so the DC level is read before the block is overwritten.
    const int32_t dcLevel = levels[0];
    if (mb.isBlockCoded(block)) {
      transformer.dequantize4x4(out, levels, kLuma, mb.isIntra());
    } else {
      std::fill_n(out, 16, 0);
    }
    // The DC of Intra16x16 is passed on as a level, for uncoded blocks too, since it has a
    // transform of its own and the luma pattern covers only the AC levels.
    if (mb.isIntra16x16()) out[0] = dcLevel;
  }
}

void dequantizeChroma(const Transformer& transformer, const MacroblockRecord& mb, int plane, const int32_t* levels,
                      int32_t* out) {
  if (mb.getChromaCbp() >= kChromaAc) return transformer.dequantizeChroma(out, levels, plane, mb.isIntra());
  for (const int at : kChromaBlockStarts) {
    // With DC only, the AC levels are not read and become zero; with no chroma coded, the DC does
    // too.
    out[at] = mb.getChromaCbp() == kChromaDcOnly ? transformer.dequantizeChromaDc(levels[at], plane) : 0;
    std::fill_n(out + at + 1, 15, 0);
  }
}

void addLumaResidual(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels, Block samples,
                     Clipping clipping) {
  unsigned coded = mb.getCodedLumaBlocks();
  // Intra16x16 is handed over even when no block is coded, because its DC levels may still be
  // nonzero.
  if (mb.isIntra16x16()) return transformer.addLevelsIntra16x16(samples, levels, coded, clipping);
  while (coded) {
    const int block = std::countr_zero(coded);
    if (mb.m_bTransform8x8) {
      const int quadrant = quadrantOf(block);
      transformer.addLevels8x8(blockAt(samples, firstBlockOf(quadrant)), levels + 64 * quadrant, mb.isIntra(),
                               clipping);
      // All four bits go at once, so that an 8x8 block is added only once: with coded = 0x30,
      // block 4 leads to quadrant 1 and levels + 64, and then the bits of 0xF0 are cleared.
      coded &= ~blockMaskOf(quadrant);
    } else {
      transformer.addLevels4x4(blockAt(samples, block), levels + 16 * block, mb.isIntra(), clipping);
      coded &= coded - 1;
    }
  }
}

unsigned findCodedLumaBlocks(const MacroblockRecord& mb, const int32_t* levels) {
  unsigned coded = 0;
  const int first = mb.isIntra16x16() ? 1 : 0;
  for (int block = 0; block < 16; ++block) {
    if (isZero(levels + 16 * block + first, 16 - first)) continue;
    coded |= hasTransform8x8(mb) ? blockMaskOf(block / 4) : 1u << block;
  }
  // Intra16x16 can only signal all of its luma AC blocks or none.
  return mb.isIntra16x16() && coded ? kAllLumaBlocks : coded;
}

// Looks at the eight blocks of both planes, which lie one after the other. Any AC level settles
// the pattern at once; a DC level does not, since a later block can still have AC.
int findChromaPattern(const int32_t* levels) {
  int pattern = 0;
  for (int at = 0; at < 128; at += 16) {
    if (!isZero(levels + at + 1, 15)) return kChromaAc;
    if (levels[at] != 0) pattern = kChromaDcOnly;
  }
  return pattern;
}

}  // namespace

void dequantizeMb(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                  int32_t* dequantized) {
  dequantizeLuma(transformer, mb, levels, dequantized);
  for (const int plane : {kCb, kCr}) {
    dequantizeChroma(transformer, mb, plane, levels + chromaOrigin(plane), dequantized + chromaOrigin(plane));
  }
}

void addDequantizedMb(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* dequantized,
                      const Planes& samples, Clipping clipping) {
  // Adding nothing only clips.
  const auto matters = [clipping](const int32_t* values, int count) {
    // With clipping on, blocks of zeros go through as well, because the samples may be out of
    // range before the addition.
    return clipping == Clipping::On || !isZero(values, count);
  };
  if (mb.isIntra16x16()) {
    transformer.inverseIntra16x16(samples[kLuma], dequantized, clipping);
  } else if (mb.m_bTransform8x8) {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int32_t* values = dequantized + 64 * quadrant;
      const Block area = blockAt(samples[kLuma], firstBlockOf(quadrant));
      if (matters(values, 64)) transformer.inverse8x8(area, values, clipping);
    }
  } else {
    for (int block = 0; block < 16; ++block) {
      const int32_t* values = dequantized + 16 * block;
      if (matters(values, 16)) transformer.inverse4x4(blockAt(samples[kLuma], block), values, clipping);
    }
  }
  for (const int plane : {kCb, kCr}) {
    const int32_t* values = dequantized + chromaOrigin(plane);
    if (matters(values, 64)) transformer.inverseChromaBlocks(samples[plane], values, plane, mb.isIntra(), clipping);
  }
}

void addChromaResidual(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                       const Planes& samples, Clipping clipping) {
  if (mb.getChromaCbp() == 0) return;
  for (const int plane : {kCb, kCr}) {
    transformer.addLevelsChroma(samples[plane], levels + chromaOrigin(plane), mb.getChromaCbp() >= kChromaAc, plane,
                                mb.isIntra(), clipping);
  }
}

void addResidual(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                 const Planes& samples, Clipping clipping) {
  addLumaResidual(transformer, mb, levels, samples[kLuma], clipping);
  addChromaResidual(transformer, mb, levels, samples, clipping);
}

void addBaseLevels(const Transformer& transformer, MacroblockRecord& mb, int32_t* levels, const int32_t* baseLevels,
                   int baseQp) {
  Transformer::addBase(levels, baseLevels, mb.m_iQp, baseQp, CoefficientArray::kLumaCount);
  for (const int plane : {kCb, kCr}) {
    // Chroma is scaled between the chroma QPs that belong to the two luma QPs, which need not be
    // equally far apart.
    Transformer::addBase(levels + chromaOrigin(plane), baseLevels + chromaOrigin(plane),
                         transformer.getPlaneQp(plane, mb.m_iQp), transformer.getPlaneQp(plane, baseQp), 64);
  }
  // The pattern has to be found from the sums, as levels may have cancelled out or appeared. The
  // luma blocks take the low 16 bits: with 4x4 transforms, block 0 alone and chroma DC give
  // 0x10001.
  const int chromaPattern = findChromaPattern(levels + chromaOrigin(kCb));
  const unsigned coded = findCodedLumaBlocks(mb, levels) | chromaPattern << 16;
  mb.setCbpBits(coded);
  if (mb.isIntra16x16()) mb.m_eMode = intra16x16Mode(mb.getIntra16x16PredMode(), chromaPattern, coded != 0);
}

}  // namespace quarvel
