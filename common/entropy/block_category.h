#pragma once

#include <array>
#include <cstdint>

#include "common/base/scans.h"

namespace quarvel {

// The kinds of residual block, numbered as ctxBlockCat (Table 9-42).
enum class BlockCategory : uint8_t { LumaDc, LumaAc, Luma4x4, ChromaDc, ChromaAc, Luma8x8 };

// maxNumCoeff.
constexpr int coefficientCount(BlockCategory category) {
  constexpr std::array<uint8_t, 6> kCounts = {16, 15, 16, 4, 15, 64};
  return kCounts[static_cast<int>(category)];
}

constexpr int firstScanPosition(BlockCategory category) {
  return category == BlockCategory::LumaAc || category == BlockCategory::ChromaAc ? 1 : 0;
}

// A DC block has no storage of its own: its levels are the first entries of consecutive 4x4 blocks.
constexpr std::array<uint8_t, 16> spreadOverBlocks(std::array<uint8_t, 16> scan) {
  for (uint8_t& position : scan) position *= 16;
  return scan;
}
inline constexpr std::array<uint8_t, 16> kFrameScanLumaDc = spreadOverBlocks(kFrameScan4x4);
inline constexpr std::array<uint8_t, 16> kFieldScanLumaDc = spreadOverBlocks(kFieldScan4x4);
inline constexpr std::array<uint8_t, 4> kScanChromaDc = {0, 16, 32, 48};

// Where the coefficientCount(category) coded levels of a block lie, counted from the block's first entry.
constexpr const uint8_t* codedScan(BlockCategory category, bool field) {
  switch (category) {
    case BlockCategory::LumaDc: return (field ? kFieldScanLumaDc : kFrameScanLumaDc).data();
    case BlockCategory::ChromaDc: return kScanChromaDc.data();
    case BlockCategory::Luma8x8: return scan8x8(field).data();
    default: return scan4x4(field).data() + firstScanPosition(category);
  }
}

}  // namespace quarvel
