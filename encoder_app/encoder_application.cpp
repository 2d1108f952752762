#include "encoder_app/encoder_application.h"

#include "encoder/encoder_engine.h"
#include "encoder_app/file_guard.h"

namespace quarvel {

ResultCode EncoderApplication::encode(const std::string& outputFile) {
  TRY(openFiles(outputFile));
  EncoderEngine engine(m_rcConfig, *this);
  TRY(engine.writeParameterSets());
  for (int instant = 0; instant < m_rcConfig.m_iFramesToBeEncoded; instant++) {
    SourceFrames frames;
    TRY(readFrames(instant, frames));
    TRY(engine.process(frames));
  }
  TRY(engine.finish());
  return closeFiles();
}

// The sources are opened and every output is checked before any output is created, so that a missing source or a
// file that cannot be written leaves the results of an earlier run alone.
ResultCode EncoderApplication::openFiles(const std::string& outputFile) {
  for (const LayerConfig& layer : m_rcConfig.getLayers()) {
    LayerFiles& files = m_acLayers[layer.m_iLayerIndex];
    TRY(files.source.open(layer.m_cInputFile, layer.m_cFormat));
    files.frame.emplace(layer.m_cFormat);
  }
  TRY(checkOutputs(m_rcConfig, outputFile));
  for (const LayerConfig& layer : m_rcConfig.getLayers()) {
    TRY(m_acLayers[layer.m_iLayerIndex].recon.open(layer.m_cReconFile));
  }
  using Order = StreamOutput::Order;
  return m_cStream.open(outputFile, m_rcConfig.m_bAVCMode ? Order::AsWritten : Order::LastUnitFirst);
}

ResultCode EncoderApplication::readFrames(int instant, SourceFrames& frames) {
  for (const LayerConfig& layer : m_rcConfig.getLayers()) {
    if (instant % (1 << layer.m_iFrameRateShift) != 0) continue;
    LayerFiles& files = m_acLayers[layer.m_iLayerIndex];
    TRY(files.source.readFrame(files.frame->getPlanes()));
    frames[layer.m_iLayerIndex] = files.frame->getPlanes();
  }
  return ResultCode::Ok;
}

ResultCode EncoderApplication::closeFiles() {
  TRY(m_cStream.close());
  for (const LayerConfig& layer : m_rcConfig.getLayers()) TRY(m_acLayers[layer.m_iLayerIndex].recon.close());
  return ResultCode::Ok;
}

ResultCode EncoderApplication::writeNalUnit(std::span<const uint8_t> unit) { return m_cStream.writeNalUnit(unit); }

ResultCode EncoderApplication::writeReconFrame(int layer, ConstPlanes frame) {
  return m_acLayers[layer].recon.writeFrame(frame, m_rcConfig.getLayer(layer).m_cFormat);
}

}  // namespace quarvel
