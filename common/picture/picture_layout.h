#pragma once

#include <cstddef>

#include "common/base/block.h"
#include "common/base/video_format.h"

namespace quarvel {

// Samples around the visible luma plane; chroma has half of each.
struct Margins {
  int horizontal = 0;
  int vertical = 0;
};

// Enough for the intra neighbours and borders of a field macroblock, and for vector loads past a row's end.
inline constexpr Margins kPictureMargins{32, 8};

// The geometry of one block of samples that holds a frame: luma, Cb and Cr, each inside its margins.
class PictureLayout {
 public:
  // Width and height are multiples of 16, the margins are even.
  explicit PictureLayout(const VideoFormat& format, Margins margins = kPictureMargins)
      : m_cFormat(format), m_cMargins(margins) {}

  const VideoFormat& getFormat() const { return m_cFormat; }
  Margins getMargins() const { return m_cMargins; }
  ptrdiff_t getStride(int plane) const { return (m_cFormat.width + 2 * m_cMargins.horizontal) >> planeShift(plane); }
  size_t getChromaPlaneSize() const { return getStride(kCb) * (m_cFormat.height / 2 + m_cMargins.vertical); }
  size_t getSampleCount() const { return 6 * getChromaPlaneSize(); }

  // The visible planes of a frame, or of one of its fields, inside `block`.
  Planes getView(Sample* block, PicStructure structure) const;

 private:
  VideoFormat m_cFormat;
  Margins m_cMargins;
};

}  // namespace quarvel
