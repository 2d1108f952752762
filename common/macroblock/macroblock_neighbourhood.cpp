#include "common/macroblock/macroblock_neighbourhood.h"

#include <algorithm>

namespace quarvel {

bool MacroblockNeighbourhood::isBaseResidualUsable() const {
  return m_pcBase && getSliceHeader().getBaseMotionUse() && m_pcCurrent->isInter() && m_pcBase->isInter();
}

void MacroblockNeighbourhood::setFieldMode(bool field) {
  if (!m_bMbaff) return;
  m_pcCurrent->m_bField = m_pcPartner->m_bField = field;
  linkBase();
}

bool MacroblockNeighbourhood::getInferredFieldFlag() const {
  return isAvailable(*m_pcLeft) ? m_pcLeft->m_bField : m_pcAbove->m_bField;
}

// Each group's macroblocks go in address order, where an MBAFF pair has two addresses.
const MacroblockRecord* MacroblockNeighbourhood::findPreviousInSliceGroups() const {
  const SliceGroupMap map = getSliceHeader().getSliceGroupMap();
  const int unit = (m_iRow >> m_bMbaff) * m_pcSlice->m_iWidth + m_iColumn;
  const int address = unit << m_bMbaff;
  int previous = map.getPreviousMbAddress(address);
  for (int group = map.getSliceGroup(address) - 1; previous == kNoMb && group >= 0; --group) {
    previous = map.getLastMbInSliceGroup(group);
  }
  return previous == kNoMb ? nullptr : &m_pcSlice->getRecord(previous);
}

// Table 6-4 comes down to geometry: find the sample's row in the pair, then the macroblock that holds that row.
NeighbourBlock MacroblockNeighbourhood::locateLeftInPair(int y) const {
  const int bottom = m_iRow & 1;
  const int rowInPair = m_pcCurrent->m_bField ? 2 * y + bottom : y + kMbSize * bottom;
  const bool inBottomMb = m_pcLeft->m_bField ? rowInPair & 1 : rowInPair >= kMbSize;
  const int row = m_pcLeft->m_bField ? rowInPair >> 1 : rowInPair % kMbSize;
  return {inBottomMb ? getBottomOf(m_pcLeft) : m_pcLeft, (row & 12) + 3};
}

const MacroblockRecord* MacroblockNeighbourhood::locateInPairAbove(const MacroblockRecord* pair) const {
  return m_pcCurrent->m_bField && isTopMb() && pair->m_bField ? pair : getBottomOf(pair);
}

const MacroblockRecord* MacroblockNeighbourhood::locateAboveInPair() const {
  return isBottomFrameMb() ? m_pcPartner : locateInPairAbove(m_pcAbove);
}

int MacroblockNeighbourhood::getIntraAvailability() const {
  const auto missing = [this](NeighbourBlock at, int bit) { return isIntraAvailable(*at.record) ? 0 : bit; };
  const int above = missing(getAbove4x4(0), kNoAbove) | missing(getAboveLeft4x4(0), kNoAboveLeft) |
                    missing(getAboveRight4x4(3), kNoAboveRight) | kNoAboveRight << 4;
  if (!m_bMbaff) return above | missing(getLeft4x4(0), kNoLeft | (kNoLeft | kNoAboveLeft) << 4);

  // Beside a field pair, the rows of a frame macroblock alternate between both of its macroblocks.
  const auto missingHalf = [&](int y) {
    return missing(locateLeftInPair(y), kNoLeft) | missing(locateLeftInPair(y + 1), kNoLeft);
  };
  return above | missingHalf(0) | (missingHalf(8) | missing(getAboveLeft4x4(8), kNoAboveLeft)) << 4;
}

// Clause 8.3.1.1. A base-mode neighbour has no modes of its own, even when rewriting gives it the base layer's.
int MacroblockNeighbourhood::getPredIntraMode(int block) const {
  const auto modeOf = [this](NeighbourBlock at) -> int {
    if (at.record == m_pcCurrent) return at.record->m_aiIntraModes[at.block];
    if (!isIntraAvailable(*at.record)) return -1;
    return at.record->isIntraNxN() && !at.record->m_bBaseMode ? at.record->m_aiIntraModes[at.block] : kIntraDcMode;
  };
  const int mode = std::min(modeOf(getLeft4x4(block)), modeOf(getAbove4x4(block)));
  return mode < 0 ? kIntraDcMode : mode;
}

int MacroblockNeighbourhood::getRemIntraModeValue(int block) const {
  const int mode = m_pcCurrent->m_aiIntraModes[block];
  if (getSliceHeader().avc_rewrite_flag && m_pcCurrent->m_bBaseMode) return mode;
  const int predicted = getPredIntraMode(block);
  return mode == predicted ? -1 : mode - (mode > predicted);
}

}  // namespace quarvel
