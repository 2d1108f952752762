#pragma once

#include <array>

#include "common/base/result_code.h"
#include "common/macroblock/slice_access.h"

namespace quarvel {

// A 4x4 block of some macroblock; the record is the sentinel when the block is not available.
struct NeighbourBlock {
  const MacroblockRecord* record;
  int block;
};

// Bits of getIntraAvailability(), set when the neighbour is NOT available. The low nibble is for the upper half of the
// macroblock, the high nibble for the lower half.
inline constexpr int kNoLeft = 1;
inline constexpr int kNoAbove = 2;
inline constexpr int kNoAboveLeft = 4;
inline constexpr int kNoAboveRight = 8;

// The current macroblock among its neighbours (clause 6.4.11), and what is predicted from them. A cheap value.
class MacroblockNeighbourhood {
 public:
  MacroblockRecord& getCurrent() const { return *m_pcCurrent; }
  MacroblockRecord& getPartner() const { return *m_pcPartner; }  // of an MBAFF pair; else the picture's own record
  const SliceAccess& getSlice() const { return *m_pcSlice; }
  const SliceHeader& getSliceHeader() const { return m_pcSlice->getSliceHeader(); }
  const PictureList& getList(int list) const { return m_pcSlice->getLists().get(getStructure(), list); }

  // The upsampled base record, or null. A slice with a base layer has one outside the crop window too.
  const MacroblockRecord* getBase() const { return m_pcBase; }
  void setBase(const MacroblockRecord* base) { m_pcBase = base; }
  bool isInCropWindow() const { return m_pcBase && m_pcBase->m_bInCropWindow; }
  bool isBaseResidualUsable() const;

  // The same place and neighbours around another record. Copy the current record's mode information into it first.
  MacroblockNeighbourhood copyForCandidate(MacroblockRecord& candidate) const {
    MacroblockNeighbourhood copy = *this;
    copy.m_pcCurrent = &candidate;
    return copy;
  }

  int getRow() const { return m_iRow; }  // in the frame or field picture
  int getColumn() const { return m_iColumn; }
  int getRecordIndex() const { return m_pcSlice->getDataArray().getIndex(m_pcSlice->getRecord({m_iRow, m_iColumn})); }
  bool isMbaff() const { return m_bMbaff; }
  bool isTopMb() const { return !m_bMbaff || (m_iRow & 1) == 0; }
  bool isMbaffField() const { return m_bMbaff && m_pcCurrent->m_bField; }
  PicStructure getStructure() const { return isMbaffField() ? fieldOfParity(m_iRow & 1) : m_pcSlice->m_eStructure; }
  MbLocation getLocation() const { return {getStructure(), isMbaffField() ? m_iRow >> 1 : m_iRow, m_iColumn}; }
  int getNumActiveRefs(int list) const { return getSliceHeader().getNumRefIdxActive(list) << isMbaffField(); }

  // The QP that mb_qp_delta refers to.
  int getLastQp() const { return m_iLastQp; }

  // The macroblock that precedes this one in decoding order, in any slice; null for the picture's first. Slices are
  // taken to come group by group.
  inline const MacroblockRecord* getPreviousMb() const;

  // MBAFF only. Sets the flag of both macroblocks of the pair and picks the matching base record.
  void setFieldMode(bool field);
  bool getInferredFieldFlag() const;  // clause 7.3.4

  // The neighbours A and B; in an MBAFF frame, getLeftPair and getAbovePair give the top macroblocks of those pairs.
  const MacroblockRecord& getLeftMb() const { return *getLeft4x4(0).record; }
  const MacroblockRecord& getAboveMb() const { return *getAbove4x4(0).record; }
  const MacroblockRecord& getLeftPair() const { return *m_pcLeft; }
  const MacroblockRecord& getAbovePair() const { return *m_pcAbove; }
  const MacroblockRecord* getBottomOf(const MacroblockRecord* pair) const {
    return isAvailable(*pair) ? pair + m_pcSlice->m_iRowStep : pair;
  }
  static bool isAvailable(const MacroblockRecord& record) { return record.m_iSliceIndex != MacroblockRecord::kNoSlice; }

  NeighbourBlock getLeft4x4(int block) const {
    if (block & 3) return {m_pcCurrent, block - 1};
    return m_bMbaff ? locateLeftInPair(blockY(block)) : NeighbourBlock{m_pcLeft, block + 3};
  }
  NeighbourBlock getAbove4x4(int block) const {
    if (block >= 4) return {m_pcCurrent, block - 4};
    return {m_bMbaff ? locateAboveInPair() : m_pcAbove, block + 12};
  }
  inline NeighbourBlock getAboveRight4x4(int block) const;
  inline NeighbourBlock getAboveLeft4x4(int block) const;

  // Intra prediction.
  bool isIntraAvailable(const MacroblockRecord& record) const {
    return isAvailable(record) && (!m_pcSlice->m_bConstrainedIntra || record.isIntra());
  }
  int getIntraAvailability() const;
  int getPredIntraMode(int block) const;
  int getRemIntraModeValue(int block) const;  // -1 for prev_intra_pred_mode_flag

  // mb_type and sub_mb_type. getMbTypeValue gives mb_type + 1 in P and B slices, and -1 for a mode that has no value;
  // the setters take the values as they are in the stream.
  int getMbTypeValue() const;
  int getSubMbTypeValue(int quadrant) const;
  ResultCode setMbTypeValue(unsigned value) const;
  ResultCode setSubMbTypeValue(int quadrant, unsigned value) const;

  // Motion. Partitions of the current macroblock that precede `part` must hold their final motion in `list`.
  using PredictorCandidates = std::array<MvRef, 3>;  // A, B and C, in the current macroblock's units
  PredictorCandidates getPredictorCandidates(int list, const Partition& part) const;
  static MotionVector predictMv(const PredictorCandidates& candidates, int refIdx, MvPrediction rule);
  MotionVector predictMv(int refIdx, int list, const Partition& part) const {
    return predictMv(getPredictorCandidates(list, part), refIdx, part.prediction);
  }
  MotionVector getSkipMv() const;
  void setSkipMotion() const;  // P_Skip: both lists and the directions

  // Direct prediction (clause 8.4.1.2) of the quadrants in the mask; writes their motion and directions. False when a
  // temporal reference is not in list 0 and `allowFallback` does not let the first one stand in.
  static constexpr unsigned kAllQuadrantsMask = 15;
  bool deriveDirectMotion(unsigned quadrants, bool allowFallback) const;
  bool deriveTemporalDirectMotion(unsigned quadrants, bool allowFallback) const;

  // The level's vector range, which only the encoder has to keep, and whether the motion of the quadrants in the mask
  // lies within a range.
  MotionVectorRange getMvRange() const;
  bool isMotionWithin(const MotionVectorRange& range, unsigned quadrants) const;

 private:
  friend class SliceAccess;
  struct ColocatedBlock;

  inline MacroblockNeighbourhood(const SliceAccess& slice, MbPosition at, int lastQp);

  void linkBase() {
    const MacroblockDataArray* base = m_pcSlice->m_apcBase[isMbaffField()];
    m_pcBase = base ? &base->getRecord(getRecordIndex()) : nullptr;
  }
  bool isBottomFrameMb() const { return !isTopMb() && !m_pcCurrent->m_bField; }
  const MacroblockRecord* findPreviousInSliceGroups() const;
  NeighbourBlock locateLeftInPair(int y) const;
  const MacroblockRecord* locateAboveInPair() const;
  const MacroblockRecord* locateInPairAbove(const MacroblockRecord* pair) const;
  MvRef getMotionOf(NeighbourBlock at, int list) const;

  void deriveSpatialDirectMotion(unsigned quadrants) const;
  ColocatedBlock getColocatedBlock(int block) const;
  int mapColocatedReference(const ColocatedBlock& colocated) const;

  const SliceAccess* m_pcSlice;
  MacroblockRecord* m_pcCurrent;
  MacroblockRecord* m_pcPartner;
  const MacroblockRecord* m_pcBase;
  // In an MBAFF frame these are the top macroblocks of the neighbouring pairs.
  const MacroblockRecord* m_pcLeft;
  const MacroblockRecord* m_pcAbove;
  const MacroblockRecord* m_pcAboveLeft;
  const MacroblockRecord* m_pcAboveRight;
  int m_iRow;
  int m_iColumn;
  int m_iLastQp;
  bool m_bMbaff;
};

inline MacroblockNeighbourhood::MacroblockNeighbourhood(const SliceAccess& slice, MbPosition at, int lastQp)
    : m_pcSlice(&slice),
      m_pcCurrent(&slice.getRecord(at)),
      m_pcPartner(slice.m_bMbaff ? &slice.getRecord({at.row ^ 1, at.column}) : m_pcCurrent),
      m_iRow(at.row),
      m_iColumn(at.column),
      m_iLastQp(lastQp),
      m_bMbaff(slice.m_bMbaff) {
  const MacroblockRecord* origin = isTopMb() ? m_pcCurrent : m_pcPartner;
  const int up = slice.m_iRowStep << m_bMbaff;
  const bool hasLeft = at.column > 0, hasRight = at.column + 1 < slice.m_iWidth, hasAbove = (at.row >> m_bMbaff) > 0;
  const auto inSlice = [&](bool inPicture, int offset) {
    const bool available = inPicture && origin[offset].m_iSliceIndex == m_pcCurrent->m_iSliceIndex;
    return available ? origin + offset : &MacroblockDataArray::getSentinel();
  };
  m_pcLeft = inSlice(hasLeft, -1);
  m_pcAbove = inSlice(hasAbove, -up);
  m_pcAboveLeft = inSlice(hasAbove && hasLeft, -up - 1);
  m_pcAboveRight = inSlice(hasAbove && hasRight, -up + 1);
  linkBase();
}

inline NeighbourBlock MacroblockNeighbourhood::getAboveRight4x4(int block) const {
  constexpr unsigned kCodedLater = 1 << 5 | 1 << 7 | 1 << 11 | 1 << 13 | 1 << 15;
  if (block < 3) return getAbove4x4(block + 1);
  if (block > 3 ? kCodedLater >> block & 1 : isBottomFrameMb()) return {&MacroblockDataArray::getSentinel(), 0};
  if (block > 3) return {m_pcCurrent, block - 3};
  return {m_bMbaff ? locateInPairAbove(m_pcAboveRight) : m_pcAboveRight, 12};
}

inline NeighbourBlock MacroblockNeighbourhood::getAboveLeft4x4(int block) const {
  if (block & 3) return getAbove4x4(block - 1);
  if (!m_bMbaff) return block == 0 ? NeighbourBlock{m_pcAboveLeft, 15} : NeighbourBlock{m_pcLeft, block - 1};
  if (block > 0 || isBottomFrameMb()) return locateLeftInPair(blockY(block) - 1);
  return {locateInPairAbove(m_pcAboveLeft), 15};
}

inline MacroblockRecord& SliceAccess::getRecord(int address) const { return getRecord(getPosition(address)); }

inline MacroblockNeighbourhood SliceAccess::getNeighbourhood(int address, int lastQp) const {
  return {*this, getPosition(address), lastQp};
}

inline MacroblockNeighbourhood SliceAccess::getNeighbourhood(int address) const {
  return getNeighbourhood(address, m_pcHeader->getSliceQp());
}

inline MacroblockNeighbourhood SliceAccess::startMb(int address, int lastQp) const {
  const MbPosition at = getPosition(address);
  MacroblockRecord& record = getRecord(at);
  prefetchAfter(record);
  if (record.m_iSliceIndex == MacroblockRecord::kNotCoded) countCoded(at);
  const bool field = m_bMbaff ? (at.row & 1) && (&record - m_iRowStep)->m_bField : isField(m_eStructure);
  record.getModeInfo() = {.m_iSliceIndex = m_iSliceIndex, .m_iQp = static_cast<int8_t>(lastQp), .m_bField = field};
  record.m_auiCoeffCounts = {};
  record.m_cSent = {};
  return {*this, at, lastQp};
}

inline const MacroblockRecord* MacroblockNeighbourhood::getPreviousMb() const {
  if (!isTopMb()) return m_pcPartner;
  if (getSliceHeader().hasSliceGroups()) return findPreviousInSliceGroups();
  // The bottom macroblock of the pair before, where pairs are coded.
  const int rowInPair = m_bMbaff;
  if (m_iColumn > 0) return &m_pcSlice->getRecord({m_iRow + rowInPair, m_iColumn - 1});
  if (m_iRow == 0) return nullptr;
  return &m_pcSlice->getRecord({m_iRow - 1, m_pcSlice->m_iWidth - 1});
}

}  // namespace quarvel
