#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "common/base/video_format.h"

namespace quarvel {

// The source frames of one instant, by layer. A layer with a lower frame rate has none at some instants.
// The samples are valid during one call only.
using SourceFrames = std::array<std::optional<ConstPlanes>, kMaxLayers>;

// Receives what the encoder produces. The data is valid during the call only.
class EncoderOutput {
 public:
  virtual ~EncoderOutput() = default;

  // A complete, escaped unit without a start code; units arrive in stream order.
  virtual ResultCode writeNalUnit(std::span<const uint8_t> unit) = 0;

  // A frame of the layer's size and depth; the frames of a layer arrive in display order.
  virtual ResultCode writeReconFrame(int layer, ConstPlanes frame) = 0;
};

}  // namespace quarvel
