#pragma once

#include <optional>

#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"

namespace quarvel {

// Keeps inter macroblocks out of the upsampled intra texture: their samples become 0, and those within reach of the
// upsampling filter are extrapolated from the intra macroblocks around them.
class IntraBorderPadder {
 public:
  // One bit for each intra neighbour, clockwise.
  enum Neighbour : unsigned {
    kAbove = 0x01,
    kAboveRight = 0x02,
    kRight = 0x04,
    kBelowRight = 0x08,
    kBelow = 0x10,
    kBelowLeft = 0x20,
    kLeft = 0x40,
    kAboveLeft = 0x80,
  };

  // With a slice index, intra macroblocks of other slices count as inter.
  IntraBorderPadder(const MacroblockDataArray& records, PicStructure picture, std::optional<int> sliceIndex = {})
      : m_rcRecords(records), m_ePicture(picture), m_iSliceIndex(sliceIndex) {}

  void padPicture(Picture& frame) const;
  unsigned getIntraNeighbourMask(int row, int column) const;  // 0 for an intra macroblock

  // Reads the one-sample border around `mb` where the mask has a neighbour.
  static void padMb(const Planes& mb, unsigned mask);

 private:
  bool isSource(const MacroblockRecord& record) const {
    return record.isIntra() && record.m_iSliceIndex == m_iSliceIndex.value_or(record.m_iSliceIndex);
  }
  bool isSource(int row, int column) const;
  int getHeightInMbs() const { return m_rcRecords.getFrameHeightInMbs() >> isField(m_ePicture); }

  const MacroblockDataArray& m_rcRecords;
  PicStructure m_ePicture;
  std::optional<int> m_iSliceIndex;
};

}  // namespace quarvel
