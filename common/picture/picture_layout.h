#pragma once

#include <cstddef>

#include "common/base/block.h"
#include "common/base/video_format.h"

namespace quarvel {

// The geometry of one block of samples that holds a frame: luma, Cb and Cr, each inside its margins.
class PictureLayout {
 public:
  // Around the luma plane; chroma has half of each. Enough for the intra neighbours and borders of a field macroblock,
  // and for vector loads past a row's end.
  static constexpr int kHorizontalMargin = 32;
  static constexpr int kVerticalMargin = 8;

  // Width and height are multiples of 16.
  explicit PictureLayout(const VideoFormat& format) : m_cFormat(format) {}

  const VideoFormat& getFormat() const { return m_cFormat; }
  ptrdiff_t getStride(int plane) const { return (m_cFormat.width + 2 * kHorizontalMargin) >> planeShift(plane); }
  size_t getChromaPlaneSize() const { return getStride(kCb) * (m_cFormat.height / 2 + kVerticalMargin); }
  size_t getSampleCount() const { return 6 * getChromaPlaneSize(); }

  // The visible planes of a frame, or of one of its fields, inside `block`.
  Planes getView(Sample* block, PicStructure structure) const;

 private:
  VideoFormat m_cFormat;
};

}  // namespace quarvel
