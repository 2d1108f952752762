#pragma once

#include "common/base/aligned_buffer.h"
#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture_list.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

class MacroblockNeighbourhood;

// What all macroblocks of a slice share. Their neighbourhoods point at it, so it stays in place while they live.
// Include macroblock_neighbourhood.h to use it.
class SliceAccess {
 public:
  // The upsampled records of the base layer; `fieldData` serves the field macroblocks of an MBAFF frame.
  void setBase(const MacroblockDataArray* data, const MacroblockDataArray* fieldData = nullptr) {
    m_apcBase = {data, fieldData ? fieldData : data};
  }

  // Gives the macroblock to this slice, with its mode information reset, the QP `lastQp`, no coefficient counts, and
  // the picture's field flag (in an MBAFF frame: the top macroblock's for the bottom one, else false). Its motion,
  // differences and coefficients are left as they are. `address` is inside the picture.
  inline MacroblockNeighbourhood startMb(int address, int lastQp) const;

  // Leaves the record as it is. Neighbours are available when they are in the macroblock's slice.
  inline MacroblockNeighbourhood getNeighbourhood(int address, int lastQp) const;
  inline MacroblockNeighbourhood getNeighbourhood(int address) const;

  inline MacroblockRecord& getRecord(int address) const;
  int getMbCount() const { return m_iWidth * m_iHeight; }  // of the frame or field
  MacroblockDataArray& getDataArray() const { return *m_pcArray; }
  const SliceHeader& getSliceHeader() const { return *m_pcHeader; }
  const ReferenceLists& getLists() const { return *m_pcLists; }  // empty when none were given

 private:
  friend class MacroblockDataArray;
  friend class MacroblockNeighbourhood;

  SliceAccess(MacroblockDataArray& array, const SliceHeader& header, const ReferenceLists* lists,
              const MacroblockDataArray* colocated);

  MbPosition getPosition(int address) const {
    const unsigned unit = m_bMbaff ? address >> 1 : address;
    const int row = static_cast<int>(unit / m_iWidth), column = static_cast<int>(unit % m_iWidth);
    return {m_bMbaff ? 2 * row + (address & 1) : row, column};
  }
  MacroblockRecord& getRecord(MbPosition at) const { return m_pcFirst[at.row * m_iRowStep + at.column]; }
  // Records are cold when their turn comes, so those a little further on are fetched meanwhile.
  // GCC drops a call that only prefetches unless it is inlined.
  [[gnu::always_inline]] void prefetchAfter(const MacroblockRecord& record) const {
    constexpr int kDistance = 3;
    constexpr size_t kBytesUpToMotion = sizeof(MacroblockRecord) - sizeof(SentSyntax) - 2 * sizeof(MotionVectorSet);
    const int index = std::min(m_pcArray->getIndex(record) + kDistance, m_pcArray->getMbCount() - 1);
    prefetch(m_pcArray->getRecord(index), sizeof(MacroblockRecord));
    if (m_pcColocated) prefetch(m_pcColocated->getRecord(index), kBytesUpToMotion);
  }
  [[gnu::always_inline]] static void prefetch(const MacroblockRecord& record, size_t bytes) {
    for (size_t i = 0; i < bytes; i += kCacheLine) __builtin_prefetch(reinterpret_cast<const char*>(&record) + i);
  }
  void countCoded(MbPosition at) const {
    ++m_pcArray->m_aiCodedCounts[isField(m_eStructure) ? structureIndex(m_eStructure) : at.row & 1];
  }

  MacroblockDataArray* m_pcArray;
  const SliceHeader* m_pcHeader;
  const ReferenceLists* m_pcLists;
  const MacroblockDataArray* m_pcColocated;
  std::array<const MacroblockDataArray*, 2> m_apcBase{};  // for frame and for field macroblocks
  MacroblockRecord* m_pcFirst;
  int m_iWidth;
  int m_iHeight;
  int m_iRowStep;
  int m_iSliceIndex;
  PicStructure m_eStructure;
  bool m_bMbaff;
  bool m_bConstrainedIntra;
};

}  // namespace quarvel
