#pragma once

#include <memory>
#include <variant>

#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

class AvcPictureEncoder;
class EncoderControl;

// The encoder as an application sees it: the scalable encoder or, with AVCMode, the single-layer one.
// Call writeParameterSets once, process for each instant of the video, then finish.
class EncoderEngine {
 public:
  // The configuration has passed its check. Both arguments must outlive the engine.
  EncoderEngine(const EncoderConfig& config, EncoderOutput& output);
  ~EncoderEngine();

  ResultCode writeParameterSets();
  ResultCode process(const SourceFrames& frames);

  // Codes the frames that are still held and prints the summary. In scalable mode the last unit is the scalable SEI:
  // it needs the final rates, but belongs at the front of the stream.
  ResultCode finish();

 private:
  std::variant<std::unique_ptr<EncoderControl>, std::unique_ptr<AvcPictureEncoder>> m_cEncoder;
};

}  // namespace quarvel
