#pragma once

#include "common/base/block.h"
#include "common/base/result_code.h"

namespace quarvel {

inline constexpr int kIntraNxNModes = 9;
inline constexpr int kIntra16x16Modes = 4;
inline constexpr int kIntraChromaModes = 4;

// Intra prediction (H.264 clause 8.3) in place: the neighbours are the samples around the block, in a picture or in a
// macroblock buffer. Unavailable neighbours are never read: a mode that needs one gives Unavailable and writes nothing.
class IntraPredictor {
 public:
  void setBitDepths(int luma, int chroma);

  // Takes MacroblockNeighbourhood::getIntraAvailability().
  void setAvailability(unsigned word) { m_uiAvailability = word; }

  // `index` is the raster index of the (first) 4x4 block, and `block` points at it.
  ResultCode predict4x4(Block block, int mode, int index) const;
  ResultCode predict8x8(Block block, int mode, int index) const;
  ResultCode predict16x16(Block luma, int mode) const;
  ResultCode predictChroma(const Planes& mb, int mode) const;

 private:
  unsigned getBlockAvailability(int index) const;
  unsigned getMbAvailability() const { return (m_uiAvailability | m_uiAvailability >> 4) & 15; }

  unsigned m_uiAvailability = 0;
  int m_iBitDepthLuma = kMinBitDepth;
  int m_iBitDepthChroma = kMinBitDepth;
};

}  // namespace quarvel
