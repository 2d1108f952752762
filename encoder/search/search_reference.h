#pragma once

#include "common/picture/picture.h"
#include "common/recon/subpel_interpolator.h"

namespace quarvel {

// How far a searched macroblock's corner may lie outside the picture, in luma samples.
inline constexpr int kSearchReachBefore = 24;
inline constexpr int kSearchReachAfter = 8;

// Fills the search planes of a frame or field, which cover every block within that reach and its fractional neighbours.
void buildSearchPlanes(const Picture& reference, const SubpelInterpolator& interpolator, bool withChroma);

}  // namespace quarvel
