#pragma once

#include <functional>
#include <vector>

#include "common/syntax/sei.h"
#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// One entry of the scalability information. Ids count layer by layer, then by temporal level, then by quality.
struct ScalableLayer {
  int id = 0;
  int layer = 0;  // index in the configuration
  int temporalLevel = 0;
  int quality = 0;  // progressive-refinement level; 0 for the layer's own slices
};

struct ScalableLayerRates {
  double bitRate = 0;  // kbit/s
  double frameRate = 0;
};

using ScalableRateLookup = std::function<ScalableLayerRates(const ScalableLayer&)>;

ScalableSEI makeScalableSei(const EncoderConfig& config, const ScalableRateLookup& getRates);

// Scene information for the lowest layer.
ScalableNestingSei makeNestingSei();

// Two messages for each layer, or none when the lowest layer has no region of interest.
std::vector<SEIMessage> makeRegionOfInterestSeis(const EncoderConfig& config);

// Sends the message as a unit of its own. `bits` receives its size with the start code.
ResultCode writeSeiUnit(const SEIMessage& message, EncoderOutput& output, int* bits = nullptr);

}  // namespace quarvel
