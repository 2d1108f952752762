/*
 * Derives a record's directions from its reference indices and copies records at three depths,
 * where no copy touches the target's m_cSent or redirects its coefficient pointer, and the full
 * one overwrites the coefficients behind that pointer.
 */
#include "common/macroblock/macroblock_record.h"

namespace quarvel {

void MacroblockRecord::deriveDirections() {
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // Only stored indices from 1 up are references, so both markers leave the bit clear.
    setDirection(quadrant, (m_acMotion[0].m_aiRefIdx[quadrant] > 0 ? kList0 : 0) |
                               (m_acMotion[1].m_aiRefIdx[quadrant] > 0 ? kList1 : 0));
  }
}

void MacroblockRecord::copy(const MacroblockRecord& other) {
  copyWithoutCoefficients(other);
  *m_pcCoefficients = *other.m_pcCoefficients;
}

void MacroblockRecord::copyWithoutCoefficients(const MacroblockRecord& other) {
  getModeInfo() = other.getModeInfo();
  m_cIntraBaseAreas = other.m_cIntraBaseAreas;
  m_auiCoeffCounts = other.m_auiCoeffCounts;
  m_acMotion = other.m_acMotion;
  m_acMvd = other.m_acMvd;
}

void MacroblockRecord::copyMotion(const MacroblockRecord& other) {
  m_bBaseMode = other.m_bBaseMode;
  m_eMode = other.m_eMode;
  m_aeBlockModes = other.m_aeBlockModes;
  m_uiDirections = other.m_uiDirections;
  m_bField = other.m_bField;
  m_acMotion = other.m_acMotion;
  m_acMvd = other.m_acMvd;
}

}  // namespace quarvel
