#pragma once

#include <memory>
#include <random>
#include <vector>

#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"
#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder/layer/dependency_layer_encoder.h"

namespace quarvel {

// The top of the scalable encoder. It collects the frames of all layers, and codes a group of pictures, access unit by
// access unit, whenever the top layer has a whole one.
class EncoderControl {
 public:
  EncoderControl(const EncoderConfig& config, EncoderOutput& output)
      : m_rcConfig(config), m_rcOutput(output), m_cTools(config) {}

  // Sets the layers up and writes the units that open the stream.
  ResultCode writeParameterSets();
  ResultCode process(const SourceFrames& frames);
  // Codes the remaining frames, prints the summary and writes the scalability information.
  ResultCode finish();

 private:
  ResultCode writeNestingSei();
  ResultCode encodeGop();
  ResultCode writeScalableSei();

  const EncoderConfig& m_rcConfig;
  EncoderOutput& m_rcOutput;
  EncoderControlManager m_cTools;
  EncoderParameterSets m_cParameterSets;
  LayerDirectory m_cDirectory;
  std::vector<std::unique_ptr<DependencyLayerEncoder>> m_apcLayerEncoder;
  PendingAccessUnits m_cPendingAccessUnits;
  std::minstd_rand m_cRandom;  // never seeded, so that runs repeat
};

}  // namespace quarvel
