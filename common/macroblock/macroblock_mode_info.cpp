/*
 * Decides whether a macroblock may use the 8x8 transform, and derives the modes of a macroblock
 * that covers one quadrant of a smaller picture's macroblock.
 */
#include "common/macroblock/macroblock_mode_info.h"

#include <algorithm>

namespace quarvel {

bool MacroblockModeInfo::isTransform8x8Allowed(bool direct8x8Inference) const {
  if (isIntra()) return isIntraNxN() || isIntraBase();
  if (isSkipOrDirect()) return direct8x8Inference;
  // No transform may cross a motion partition, so each quadrant must be whole; a direct one counts
  // as whole only with 8x8 inference.
  return !isInter8x8Mode() || std::ranges::all_of(m_aeBlockModes, [=](BlockMode mode) {
    return mode == BlockMode::Sub8x8 || (mode == BlockMode::Direct && direct8x8Inference);
  });
}

void MacroblockModeInfo::inheritFrom8x8(const MacroblockModeInfo& source, int quadrant, bool direct8x8Inference) {
  m_aeBlockModes.fill(BlockMode::Sub8x8);
  // Repeats the direction in all four quadrants: 3 * 0x1111 = 0x3333.
  m_uiDirections = source.getDirection(quadrant) * kAllQuadrants;
  m_uiCbpBits = 0;
  for (int target = 0; target < 4; ++target) {
    // At twice the size, each 4x4 block of the source quadrant covers a whole 8x8 quadrant here.
    if (source.isBlockCoded(kBlockOrder[4 * quadrant + target])) m_uiCbpBits |= blockMaskOf(target);
  }
  const BlockMode blockMode = source.m_aeBlockModes[quadrant];
  if (source.isIntra()) {
    m_eMode = MbMode::IntraNxN;
  } else if (source.isSkipOrDirect() || (source.isInter8x8Mode() && blockMode == BlockMode::Direct)) {
    m_eMode = direct8x8Inference ? MbMode::Inter16x16 : MbMode::Inter8x8;
  } else if (source.isInter8x8Mode()) {
    // Relies on both enums listing their partition shapes in the same order, so Sub8x8 becomes
    // Inter16x16.
    m_eMode = static_cast<MbMode>(static_cast<int>(MbMode::Inter16x16) + static_cast<int>(blockMode) -
                                  static_cast<int>(BlockMode::Sub8x8));
  } else {
    m_eMode = MbMode::Inter16x16;
  }
}

}  // namespace quarvel
