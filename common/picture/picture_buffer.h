#pragma once

#include <array>

#include "common/base/block.h"
#include "common/base/video_format.h"

namespace quarvel {

// The visible samples of a frame or of one field, in memory that somebody else owns. Operands of the whole-picture
// operations are at least as large as this buffer and may be this buffer.
class PictureBuffer {
 public:
  PictureBuffer() = default;
  // `format` has the height of the view: half the frame's for a field.
  PictureBuffer(const Planes& planes, const VideoFormat& format, PicStructure structure)
      : m_cPlanes(planes), m_cFormat(format), m_eStructure(structure) {}

  const VideoFormat& getFormat() const { return m_cFormat; }
  PicStructure getStructure() const { return m_eStructure; }
  Block operator[](int plane) { return m_cPlanes[plane]; }
  ConstBlock operator[](int plane) const { return m_cPlanes[plane]; }
  Planes getPlanes() { return m_cPlanes; }
  ConstPlanes getPlanes() const { return m_cPlanes; }

  void clear();
  void copy(const PictureBuffer& other) { importSamples(other.getPlanes()); }
  void importSamples(const ConstPlanes& source);
  void exportSamples(const Planes& target) const;  // clipped to the bit depth
  void add(const PictureBuffer& other);
  void subtract(const PictureBuffer& a, const PictureBuffer& b);
  void setSumClipped(const PictureBuffer& a, const PictureBuffer& b);
  void clip();
  void blend(const PictureBuffer& other, double factor);  // factor is the share of `other`

  // The sum of squared differences of each plane, this buffer's samples clipped to the bit depth.
  std::array<double, kPlanes> getSquaredErrors(const ConstPlanes& source) const;

 private:
  Planes m_cPlanes;
  VideoFormat m_cFormat;
  PicStructure m_eStructure = PicStructure::Frame;
};

}  // namespace quarvel
