#pragma once

#include <array>

#include "common/base/video_format.h"
#include "common/syntax/level_limits.h"

namespace quarvel {

class Picture;
class ReferenceLists;
struct InheritanceLimits;

// The channel that the loss-aware decision ("LARDO") expects. Pictures carry their expected distortion in their block
// maps; a picture without a map counts as undistorted.
struct LossModel {
  int layer = 0;
  std::array<int, kMaxLayers> lossPercent = {};
  double scaleX = 1;  // of this layer to its base layer
  double scaleY = 1;
  const Picture* concealment = nullptr;  // what a decoder would show in place of a lost macroblock
  const Picture* base = nullptr;         // the base layer's picture, at its own size
};

// What the decision of one macroblock reads and writes; normally the same for a whole slice. All pictures are frames:
// the macroblock's location selects the field.
struct MacroblockRequest {
  double lambda = 0;
  const Picture* source = nullptr;
  Picture* reconstruction = nullptr;  // gives the intra neighbours and receives the winner; may be the source
  Picture* residual = nullptr;        // optional; receives zero for intra macroblocks
  Picture* prediction = nullptr;      // optional
  const Picture* baseTexture = nullptr;
  const Picture* baseResidual = nullptr;
  VideoFormat baseFormat;

  const ReferenceLists* searchLists = nullptr;  // stand in for the slice's lists until the inter winner is coded
  PartitionLimits inheritedLimits;              // beyond the level's: what the layers that copy this one need
  const LossModel* lossModel = nullptr;
  Picture* distortionMap = nullptr;                // with a loss model: the picture whose block map is updated
  const InheritanceLimits* inheritance = nullptr;  // what the layers above need of the motion; null: nothing

  bool lowComplexity = false;
  bool skipAllowed = true;
  bool direct8x8Allowed = true;
  bool baseIntraAllowed = true;
  bool baseConstrainedIntra = true;  // the smoothed reference is only tried over such a base
};

// The second coding of an inter macroblock of a non-key picture, whose mode and motion are fixed.
struct ResidualRequest {
  double lambda = 0;
  int qpRange = 0;
  Picture* residual = nullptr;      // holds source minus prediction; receives the decoded residual
  Picture* residualCopy = nullptr;  // receives it too
  const Picture* baseResidual = nullptr;
  VideoFormat baseFormat;

  // Both are needed to try the smoothed reference; leave them out unless the base layer has constrained intra
  // prediction.
  const Picture* source = nullptr;
  const Picture* smoothedPrediction = nullptr;
};

}  // namespace quarvel
