/*
 * Chooses one of two encoders when constructed and passes every later call to it through
 * std::visit. Both therefore need the same three methods with matching results.
 */
#include "encoder/encoder_engine.h"

#include "encoder/avc/avc_picture_encoder.h"
#include "encoder/encoder_control.h"

namespace quarvel {

EncoderEngine::EncoderEngine(const EncoderConfig& config, EncoderOutput& output) {
  if (config.m_bAVCMode) {
    m_cEncoder = std::make_unique<AvcPictureEncoder>(config, output);
  } else {
    m_cEncoder = std::make_unique<EncoderControl>(config, output);
  }
}

// Defined here because destroying the unique_ptrs needs the complete encoder types, which the
// header only forward declares.
EncoderEngine::~EncoderEngine() = default;

ResultCode EncoderEngine::writeParameterSets() {
  return std::visit([](auto& encoder) { return encoder->writeParameterSets(); }, m_cEncoder);
}

ResultCode EncoderEngine::process(const SourceFrames& frames) {
  return std::visit([&frames](auto& encoder) { return encoder->process(frames); }, m_cEncoder);
}

ResultCode EncoderEngine::finish() {
  return std::visit([](auto& encoder) { return encoder->finish(); }, m_cEncoder);
}

}  // namespace quarvel
