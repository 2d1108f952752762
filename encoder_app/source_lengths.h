#pragma once

#include <cstdint>
#include <string>

#include "encoder/config/encoder_config.h"

namespace quarvel {

// What a run reads from a layer's source, and the settings that decide it, for the message of a source that holds
// too little.
struct SourceDemand {
  int layer = 0;
  VideoFormat format;
  int64_t step = 1;    // of the instants that the run codes, the layer takes one in this many
  int64_t frames = 0;  // at each instant that is a multiple of the step
  int64_t frameBytes = 0;
  int framesToBeEncoded = 0;
  double frameRate = 0;
  double frameRateIn = 0;

  int64_t getBytes() const { return frames * frameBytes; }
};

SourceDemand getSourceDemand(const EncoderConfig& config, const LayerConfig& layer);

// Says that the source `name` holds `held` whole frames of those the run reads, and which keys set them: FileEnded.
ResultCode reportTooFewFrames(const std::string& name, int64_t held, const SourceDemand& demand);

// Refuses the regular sources that hold fewer frames than their layers read, each named, also one that a descriptor
// of this process leads to, which is read from where that stands.
ResultCode checkSourceLengths(const EncoderConfig& config);

}  // namespace quarvel
