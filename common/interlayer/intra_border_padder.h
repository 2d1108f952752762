#pragma once

#include <array>
#include <optional>

#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"

namespace quarvel {

// Keeps inter macroblocks out of the upsampled intra texture: their samples become 0, and those within reach of the
// upsampling filter are extrapolated from the intra macroblocks around them.
class IntraBorderPadder {
 public:
  // Where a quadrant of a macroblock finds intra samples just outside the macroblock: in the row above or below it,
  // in the column beside it, and in the corner sample between the two.
  struct QuadrantSources {
    bool vertical = false;
    bool horizontal = false;
    bool diagonal = false;
  };
  using MbSources = std::array<QuadrantSources, 4>;  // top-left, top-right, bottom-left, bottom-right

  // With a slice index, intra macroblocks of other slices count as inter.
  IntraBorderPadder(const MacroblockDataArray& records, PicStructure picture, std::optional<int> sliceIndex = {})
      : m_rcRecords(records), m_ePicture(picture), m_iSliceIndex(sliceIndex) {}

  // Every macroblock in its own structure, so a field macroblock of an MBAFF frame reads and writes only the rows of
  // its field, and intra macroblocks are never written.
  void padPicture(Picture& frame) const;
  // Reads the one-sample border around `mb` where the quadrants have sources.
  static void padMb(const Planes& mb, const MbSources& sources);

 private:
  bool isSource(const MacroblockRecord& record) const {
    return record.isIntra() && record.m_iSliceIndex == m_iSliceIndex.value_or(record.m_iSliceIndex);
  }
  // For a macroblock in its own structure; no sources for an intra one. A side counts when every sample of it that
  // the fills read lies in an intra macroblock.
  MbSources getSources(const MbLocation& at) const;
  // A luma sample of a view of the picture: whether it lies in an intra macroblock.
  bool isSourceSample(PicStructure view, int x, int y) const;

  const MacroblockDataArray& m_rcRecords;
  PicStructure m_ePicture;
  std::optional<int> m_iSliceIndex;
};

}  // namespace quarvel
