/*
 * Runs one encode from opening the files to putting the outputs in their places. encode wraps
 * code, which reads one set of source frames per instant and hands it to the engine; the engine
 * calls back into writeNalUnit and writeReconFrame with its results. A step that fails ends code
 * early, and encode then abandons the outputs instead of committing them.
 */
#include "encoder_app/encoder_application.h"

#include "encoder/encoder_engine.h"

namespace quarvel {

ResultCode EncoderApplication::encode() {
  // The engine lives inside code, so it is gone, and its side files closed, before the outputs are
  // committed or abandoned.
  const ResultCode result = code();
  return result == ResultCode::Ok ? m_cOutputs.commit() : m_cOutputs.abandon(result);
}

// The engine closes its side files when it goes.
ResultCode EncoderApplication::code() {
  TRY(openFiles());
  EncoderEngine engine(m_cConfig, *this);
  TRY(engine.writeParameterSets());
  for (int instant = 0; instant < m_cConfig.m_iFramesToBeEncoded; instant++) {
    SourceFrames frames;
    TRY(readFrames(instant, frames));
    TRY(engine.process(frames));
  }
  TRY(engine.finish());
  return closeFiles();
}

// The sources are opened and every output is checked before any file is created, so that a missing source or an
// output that cannot be written fails the run before it starts.
ResultCode EncoderApplication::openFiles() {
  for (const LayerConfig& layer : m_cConfig.getLayers()) {
    LayerFiles& files = m_acLayers[layer.m_iLayerIndex];
    if (!m_pcSources->feeds(layer.m_iLayerIndex)) TRY(files.source.open(layer.m_cInputFile, layer.m_cFormat));
    files.frame.emplace(layer.m_cFormat);
  }
  TRY(m_cOutputs.prepare());
  // From here on the configuration names the files that this run writes, so the reconstructions
  // must be opened after this step and not in the loop above.
  m_cConfig = m_cOutputs.redirect(m_cConfig);
  for (const LayerConfig& layer : m_cConfig.getLayers()) {
    TRY(m_acLayers[layer.m_iLayerIndex].recon.open(layer.m_cReconFile));
  }
  return m_cStream.open(m_cOutputs.getStreamFile(), m_cOutputs.getCollectedStream());
}

ResultCode EncoderApplication::readFrames(int instant, SourceFrames& frames) {
  for (const LayerConfig& layer : m_cConfig.getLayers()) {
    // A shift of 2 gives a step of 4, so the layer takes part at instants 0, 4 and 8; at the
    // others its entry in frames is not assigned.
    if (instant % (1 << layer.m_iFrameRateShift) != 0) continue;
    LayerFiles& files = m_acLayers[layer.m_iLayerIndex];
    const Planes frame = files.frame->getPlanes();
    TRY(m_pcSources->feeds(layer.m_iLayerIndex) ? m_pcSources->readFrame(layer.m_iLayerIndex, frame)
                                                : files.source.readFrame(frame));
    frames[layer.m_iLayerIndex] = frame;
  }
  return ResultCode::Ok;
}

ResultCode EncoderApplication::closeFiles() {
  TRY(m_cStream.close());
  for (const LayerConfig& layer : m_cConfig.getLayers()) TRY(m_acLayers[layer.m_iLayerIndex].recon.close());
  return ResultCode::Ok;
}

ResultCode EncoderApplication::writeNalUnit(std::span<const uint8_t> unit) { return m_cStream.writeNalUnit(unit); }

ResultCode EncoderApplication::writeReconFrame(int layer, ConstPlanes frame) {
  return m_acLayers[layer].recon.writeFrame(frame, m_cConfig.getLayer(layer).m_cFormat);
}

}  // namespace quarvel
