#pragma once

#include <array>
#include <memory>
#include <vector>

#include "common/base/aligned_buffer.h"
#include "common/picture/picture_buffer.h"
#include "common/picture/picture_layout.h"
#include "common/picture/search_planes.h"

namespace quarvel {

class SliceHeader;

// A frame that owns its samples (zero at first), or one of the two fields that every frame has over the same samples.
class Picture : public PictureBuffer {
 public:
  explicit Picture(const VideoFormat& format);
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The frame or one of its fields; it may be asked of any of the three.
  Picture& getView(PicStructure structure) { return *m_apcViews[structureIndex(structure)]; }
  const Picture& getView(PicStructure structure) const { return *m_apcViews[structureIndex(structure)]; }
  const Picture& getFrame() const { return getView(PicStructure::Frame); }

  Planes getMb(const MbLocation& at) {
    return getView(at.structure).getPlanes().offset(kMbSize * at.column, kMbSize * at.row);
  }
  ConstPlanes getMb(const MbLocation& at) const {
    return getView(at.structure).getPlanes().offset(kMbSize * at.column, kMbSize * at.row);
  }

  // A frame's POC is the smaller of the field POCs that are known.
  int getPoc() const { return m_iPoc; }
  void setFieldPoc(PicStructure field, int poc);
  void setPoc(int topPoc, int bottomPoc);
  void clearPoc();
  void setPocFromSlice(const SliceHeader& slice);

  // These also drop the search planes. copyAll takes the POCs and the block map with the samples of the whole frame.
  void copyAll(const Picture& other);
  void copyStructure(const Picture& other, PicStructure structure);

  SearchPlanes& getSearchPlanes() const { return m_cSearchPlanes; }
  // For the frame and both fields; owed by whoever overwrites a picture that has served as a reference of the search.
  void invalidateSearchPlanes();

  // Loss-aware coding: one expected distortion for each luma 4x4 block of the frame, in raster order; empty until made.
  std::vector<int64_t>& getBlockMap() { return getView(PicStructure::Frame).m_cBlockMap; }
  const std::vector<int64_t>& getBlockMap() const { return getFrame().m_cBlockMap; }
  void allocateBlockMap();

 private:
  Picture(Picture& frame, const PictureLayout& layout, PicStructure field);

  ZeroedBlock<Sample> m_cSamples;
  std::array<std::unique_ptr<Picture>, 2> m_apcFields;
  std::array<Picture*, 3> m_apcViews{};
  int m_iPoc = 0;
  bool m_bPocValid = false;
  std::vector<int64_t> m_cBlockMap;
  mutable SearchPlanes m_cSearchPlanes;
};

}  // namespace quarvel
