/*
 * Locates the visible samples of each plane, for a frame or one field, in a block with margins.
 */
#include "common/picture/picture_layout.h"

namespace quarvel {

Planes PictureLayout::getView(Sample* block, PicStructure structure) const {
  // Luma fills four chroma planes: at 176x144 it takes 240 * 160 samples, and chroma 120 * 80.
  constexpr int kPlaneStart[kPlanes] = {0, 4, 5};  // in chroma planes
  Planes view;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int shift = planeShift(plane);
    const Block withMargins{block + kPlaneStart[plane] * getChromaPlaneSize(), getStride(plane)};
    Block visible = withMargins.offset(kHorizontalMargin >> shift, kVerticalMargin >> shift);
    // Must come before the stride doubles: the bottom field starts one frame row down.
    if (structure == PicStructure::BottomField) visible.data += visible.stride;
    if (isField(structure)) visible.stride *= 2;
    view.planes[plane] = visible;
  }
  return view;
}

}  // namespace quarvel
