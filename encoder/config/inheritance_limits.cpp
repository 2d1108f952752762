#include "encoder/config/inheritance_limits.h"

#include <algorithm>
#include <vector>

#include "common/interlayer/resize_parameters.h"
#include "common/syntax/level_limits.h"

namespace quarvel {
namespace {

using Conversion = VectorScaling::Conversion;

// The largest magnitude m whose scaled value (base / 2 + m * window) / base is at most `limit`, which is not negative.
// The same holds where the window is twice the base and the vector is doubled exactly.
int largestScaledWithin(int limit, int window, int base) {
  if (window == 2 * base) return limit / 2;
  return static_cast<int>((int64_t{limit} * base + base - 1 - base / 2) / window);
}

// Halving truncates, so one more than twice the limit still halves to it.
int largestConvertedWithin(int limit, Conversion conversion) {
  switch (conversion) {
    case Conversion::ToField: return 2 * limit + 1;
    case Conversion::ToFrame: return limit / 2;
    case Conversion::None: break;
  }
  return limit;
}

// The kinds of macroblocks that a layer's pictures may have.
struct MbKinds {
  bool frames;
  bool fieldPictures;
  bool mbaffFields;

  explicit MbKinds(const LayerConfig& layer)
      : frames(layer.m_ePaff != PaffMode::Fields),
        fieldPictures(layer.m_ePaff != PaffMode::Frames),
        mbaffFields(layer.m_bMbAff && frames) {}
  bool hasFields() const { return fieldPictures || mbaffFields; }
};

// From a frame or field macroblock of the lower layer to one of the upper layer.
struct InheritanceStep {
  bool lowerField;
  VectorScaling scaling;
  bool upperField;
};

// Every way in which the upsampling of base records can take a vector from one layer to the other. A field of the
// upper layer is scaled by half the window's height; a field picture below counts half the base's height.
std::vector<InheritanceStep> findSteps(const LayerConfig& lower, const LayerConfig& upper) {
  const MbKinds below(lower), above(upper);
  const VideoFormat& base = lower.m_cFormat;
  const CropWindow window = upper.m_cEss.getWindow();
  const auto scaling = [&](int windowHeight, int baseHeight, Conversion conversion) {
    return VectorScaling{window.width, base.width, windowHeight, baseHeight, conversion};
  };
  std::vector<InheritanceStep> steps;
  if (below.frames && above.frames)
    steps.push_back({false, scaling(window.height, base.height, Conversion::None), false});
  if (below.frames && above.hasFields()) {
    steps.push_back({false, scaling(window.height / 2, base.height / 2, Conversion::ToField), true});
    // A progressive base at most half as tall as the window serves each field with its frame rows.
    if (window.height >= 2 * base.height) {
      steps.push_back({false, scaling(window.height / 2, base.height, Conversion::None), true});
    }
  }
  if (below.fieldPictures && above.frames) {
    steps.push_back({true, scaling(window.height, base.height / 2, Conversion::None), false});
  }
  if (below.mbaffFields && above.frames) {
    steps.push_back({true, scaling(window.height, base.height, Conversion::ToFrame), false});
  }
  if (below.hasFields() && above.hasFields()) {
    steps.push_back({true, scaling(window.height / 2, base.height / 2, Conversion::None), true});
  }
  return steps;
}

int clampMagnitude(int magnitude) { return std::min<int>(magnitude, INT16_MAX); }

}  // namespace

MotionVectorRange findBaseRange(const VectorScaling& scaling, const MotionVectorRange& target) {
  const auto horizontal = [&](int limit) {
    return clampMagnitude(largestScaledWithin(limit, scaling.windowWidth, scaling.baseWidth));
  };
  const auto vertical = [&](int limit) {
    const int scaled = largestScaledWithin(limit, scaling.windowHeight, scaling.baseHeight);
    return clampMagnitude(largestConvertedWithin(scaled, scaling.conversion));
  };
  return {{-horizontal(-target.low.x), -vertical(-target.low.y)}, {horizontal(target.high.x), vertical(target.high.y)}};
}

// A layer whose every macroblock inherits passes on each vector of its base, scaled, and has no say in it. So the base
// keeps to the vectors that land within the inheriting layer's own range: its level's, cut by what the layers that
// inherit from it in turn need. The scaling rounds magnitudes and so is the same for both signs, but the ranges are not
// ([-R, R - 1]), so each side has its own bound: the largest magnitude m with (base / 2 + m * window) / base still
// within it, then twice that and one more where a frame vector is halved into a field, half of it where a field vector
// is doubled. This is tighter than the base's own level wherever the layer above enlarges vectors by more than its
// level's range exceeds the base's: twice the size at one level (64 samples in place of 128 for a level 1.3 layer over
// a 1.1 base), fields under frames (a field vector doubles), or several steps of 1.5 with all layers at one level.
InheritanceLimits InheritanceLimits::derive(const EncoderConfig& config, std::span<const int> levelIdcs, int layer) {
  InheritanceLimits limits;
  for (const LayerConfig& upper : config.getLayers()) {
    if (upper.m_iBaseLayerId != layer || upper.getInterLayerPred() != InterLayerPred::Always) continue;
    const InheritanceLimits above = derive(config, levelIdcs, upper.m_iLayerIndex);
    for (const InheritanceStep& step : findSteps(config.getLayer(layer), upper)) {
      const MotionVectorRange level = getLevelMvRange(levelIdcs[upper.m_iLayerIndex], step.upperField);
      MotionVectorRange& kept = limits.vectors[step.lowerField];
      kept = kept.intersect(findBaseRange(step.scaling, above.keep(level, step.upperField)));
    }
  }
  return limits;
}

}  // namespace quarvel
