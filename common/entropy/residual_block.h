#pragma once

#include "common/entropy/block_category.h"
#include "common/macroblock/macroblock_record.h"

namespace quarvel {

// What a symbol coder returns, in place of the number of non-zero levels, for a block that the syntax does not allow.
inline constexpr int kInvalidBlock = -1;

// One block of levels of a macroblock.
template <BlockCategory Category>
struct ResidualBlock {
  static constexpr BlockCategory kCategory = Category;

  static constexpr bool kChroma = Category == BlockCategory::ChromaDc || Category == BlockCategory::ChromaAc;

  // The luma 4x4 block, the luma quadrant, the chroma block (0 to 7) or, for chroma DC, the component (0 or 1).
  int index = 0;

  // Its bit in the coded-block flags; an 8x8 block has four, of which this is the first.
  constexpr int getFlagBit() const {
    switch (Category) {
      case BlockCategory::LumaDc: return kCbfLumaDc;
      case BlockCategory::ChromaDc: return kCbfChromaDc + index;
      case BlockCategory::ChromaAc: return kCbfChromaAc + index;
      case BlockCategory::Luma8x8: return firstBlockOf(index);
      default: return index;
    }
  }

  Coefficient* getLevels(MacroblockRecord& mb) const {
    switch (Category) {
      case BlockCategory::ChromaDc: return mb.getLevels().chroma(4 * index);
      case BlockCategory::ChromaAc: return mb.getLevels().chroma(index);
      case BlockCategory::Luma8x8: return mb.getLevels().luma8x8(index);
      default: return mb.getLevels().luma4x4(index);
    }
  }
};

using LumaDcBlock = ResidualBlock<BlockCategory::LumaDc>;
using LumaAcBlock = ResidualBlock<BlockCategory::LumaAc>;
using Luma4x4Block = ResidualBlock<BlockCategory::Luma4x4>;
using Luma8x8Block = ResidualBlock<BlockCategory::Luma8x8>;
using ChromaDcBlock = ResidualBlock<BlockCategory::ChromaDc>;
using ChromaAcBlock = ResidualBlock<BlockCategory::ChromaAc>;

// An I_PCM macroblock keeps its samples in place of the levels: 16 rows of luma, then 8 of Cb and 8 of Cr.
template <class Visitor>
void forEachPcmSample(MacroblockRecord& mb, const VideoFormat& format, Visitor visit) {
  int index = 0;
  for (Coefficient& sample : mb.getLevels()) {
    visit(sample, format.bitDepth(index++ < CoefficientArray::kLumaCount ? kLuma : kCb));
  }
}

}  // namespace quarvel
