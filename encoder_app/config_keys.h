#pragma once

#include <string>

#include "encoder/config/encoder_config.h"
#include "encoder_app/param_entry.h"

namespace quarvel {

// The keys of the main file that have no field of their own in EncoderConfig.
struct MainFileValues {
  std::string outputFile = "test.264";

  // These describe the one layer of the AVC mode.
  std::string inputFile = "in.yuv";
  std::string reconFile = "rec.yuv";
  VideoFormat format;
};

ParamTable mainKeys(EncoderConfig& config, MainFileValues& values);
ParamTable layerKeys(LayerConfig& layer);

}  // namespace quarvel
