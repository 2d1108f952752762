#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "common/macroblock/macroblock_coefficients.h"
#include "common/macroblock/macroblock_mode_info.h"
#include "common/macroblock/macroblock_motion.h"

namespace quarvel {

// Of an upsampled inter record: the parts of the macroblock that lie over intra macroblocks of the base layer.
struct IntraBaseAreas {
  uint8_t mask = 0;  // bit 0 top left, 1 top right, 2 bottom left, 3 bottom right
  uint8_t splitColumn = 16;
  uint8_t splitRow = 16;
};

// What CABAC sent for a macroblock, as far as the contexts of its neighbours depend on it; whatever was not sent is 0.
// It is kept apart because inter-layer prediction goes on to change the record's own fields.
struct SentSyntax {
  using MvdMagnitudes = std::array<uint8_t, 2>;  // x and y, saturated

  static uint8_t saturate(int component) { return static_cast<uint8_t>(std::min(std::abs(component), 255)); }

  std::array<std::array<MvdMagnitudes, 16>, 2> mvd{};  // by list and 4x4 block
  std::array<std::array<uint8_t, 4>, 2> refIdx{};      // by list and quadrant
  uint32_t codedBlockFlags = 0;
  uint8_t cbp = 0;
  bool transform8x8 = false;
  bool intraChromaModeNotDc = false;
};

// Everything known about one macroblock. Its coefficients belong to whoever made the record, so it cannot be assigned.
struct MacroblockRecord : MacroblockModeInfo {
  MacroblockRecord() = default;
  MacroblockRecord(const MacroblockRecord&) = delete;
  MacroblockRecord& operator=(const MacroblockRecord&) = delete;

  IntraBaseAreas m_cIntraBaseAreas;
  std::array<uint8_t, 24> m_auiCoeffCounts{};  // total_coeff of luma blocks 0 to 15 and chroma blocks 0 to 7
  MacroblockCoefficients* m_pcCoefficients = nullptr;
  BothListsMotion m_acMotion;
  std::array<MotionVectorSet, 2> m_acMvd;
  SentSyntax m_cSent;

  MacroblockModeInfo& getModeInfo() { return *this; }
  const MacroblockModeInfo& getModeInfo() const { return *this; }
  CoefficientArray& getLevels() { return m_pcCoefficients->m_aiLevels; }
  const CoefficientArray& getLevels() const { return m_pcCoefficients->m_aiLevels; }
  CoefficientArray& getDequantized() { return m_pcCoefficients->m_aiDequantized; }
  const CoefficientArray& getDequantized() const { return m_pcCoefficients->m_aiDequantized; }

  void clearMvds() { m_acMvd = {}; }
  void resetMotion(int refIdx) {
    for (MacroblockMotion& motion : m_acMotion) motion.reset(refIdx);
  }

  // The directions that the reference indices imply.
  void deriveDirections();

  void copy(const MacroblockRecord& other);
  void copyWithoutCoefficients(const MacroblockRecord& other);

  // Base-mode flag, mode, block modes, directions, field flag, motion and differences.
  void copyMotion(const MacroblockRecord& other);
};

// A record with coefficients of its own, outside any picture.
struct MacroblockRecordStore : MacroblockRecord {
  MacroblockRecordStore() { m_pcCoefficients = &m_cCoefficients; }

  MacroblockCoefficients m_cCoefficients;
};

}  // namespace quarvel
