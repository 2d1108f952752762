#pragma once

#include <vector>

#include "decoder/slice/coded_slice.h"

namespace quarvel {

// The frame or field of one dependency layer and quality level, with the refinement units that belong to it.
struct CodedPicture {
  std::vector<CodedSlice> slices;       // never empty
  std::vector<CodedSlice> refinements;  // progressive-refinement slices and their fragments, in stream order

  const SliceHeader& getHeader() const { return slices.front().header; }
  int getLayer() const { return getHeader().dependency_id; }
  int getQualityLevel() const { return getHeader().quality_level; }
  ConcealmentMode getConcealment() const { return slices.front().concealment; }
};

// What the output and the rest of its access unit need of a picture.
struct PictureNeeds {
  bool opensLayerPicture = true;   // the lowest quality level of its layer
  bool closesLayerPicture = true;  // the highest
  bool fullReconstruction = true;  // else inter macroblocks only leave their residual (single-loop decoding)
  bool runsOwnLoop = false;        // later pictures of its quality level predict from it, not from a better one
  bool servesAsBase = false;       // its residual and its unfiltered samples are kept
  bool keepsCoefficients = false;
  int highestRefinementLevel = kMaxQualityLevel;  // the layer above predicts from this one
};

}  // namespace quarvel
