#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/base/motion_vector.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// How the vectors of one kind of macroblock in a layer arrive in one kind of macroblock of a layer that inherits them:
// where field and frame macroblocks meet, the vertical component is first halved or doubled; then each component is
// scaled from the base's size to the window's.
struct VectorScaling {
  enum class Conversion { None, ToField, ToFrame };

  int windowWidth;
  int baseWidth;
  int windowHeight;
  int baseHeight;
  Conversion conversion = Conversion::None;
};

// The largest range of base vectors that the scaling keeps within `target`, which holds the zero vector.
MotionVectorRange findBaseRange(const VectorScaling& scaling, const MotionVectorRange& target);

inline constexpr MotionVectorRange kAnyVector = {{INT16_MIN, INT16_MIN}, {INT16_MAX, INT16_MAX}};

// What the layers that inherit every macroblock's motion from a layer need of that motion. It is set up once, from the
// configuration and the levels of the layers above, and each layer keeps it besides its own level.
struct InheritanceLimits {
  std::array<MotionVectorRange, 2> vectors = {kAnyVector, kAnyVector};  // of frame and of field macroblocks

  // `levelIdcs` holds the level of every layer.
  static InheritanceLimits derive(const EncoderConfig& config, std::span<const int> levelIdcs, int layer);

  // The vectors that a macroblock may use, given those that its level allows.
  MotionVectorRange keep(const MotionVectorRange& level, bool field) const { return level.intersect(vectors[field]); }
};

}  // namespace quarvel
