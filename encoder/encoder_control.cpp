/*
 * Runs the layer encoders in step: it opens one for each layer, feeds them frames, and codes a
 * group of pictures once the last layer has a complete one. The encoders are stored by layer
 * index, so the back of the vector is the top layer. The parameter sets have to be written first,
 * since that call fills the vector the other methods use.
 */
#include "encoder/encoder_control.h"

#include <algorithm>
#include <cstdio>

#include "encoder/headers/encoder_sei.h"
#include "encoder/layer/rate_summary.h"

namespace quarvel {

ResultCode EncoderControl::writeParameterSets() {
  TRY(m_cParameterSets.buildParameterSets(m_rcConfig));
  for (int index = 0; index < m_rcConfig.m_iNumLayers; ++index) {
    m_apcLayerEncoder.push_back(
        std::make_unique<DependencyLayerEncoder>(m_rcConfig, index, m_cParameterSets, m_cDirectory, m_cTools));
    TRY(m_apcLayerEncoder.back()->open());
  }

  TRY(m_cParameterSets.write(m_rcConfig, m_rcOutput));
  // Each layer is charged for its own parameter sets, so that its rate includes them.
  for (const auto& layer : m_apcLayerEncoder) {
    layer->addParameterSetBits(m_cParameterSets.getWrittenBits(layer->getSettings().index));
  }
  return m_rcConfig.m_bNestingSEI && m_rcConfig.m_bSceneInfo ? writeNestingSei() : ResultCode::Ok;
}

ResultCode EncoderControl::writeNestingSei() {
  int bits = 0;
  TRY(writeSeiUnit(makeNestingSei(), m_rcOutput, &bits));
  // The nesting message is charged to the lowest layer.
  m_apcLayerEncoder.front()->addParameterSetBits(bits);
  return ResultCode::Ok;
}

ResultCode EncoderControl::process(const SourceFrames& frames) {
  for (const auto& layer : m_apcLayerEncoder) {
    // A layer without a picture at this instant has an empty slot and is passed over.
    if (const auto& frame = frames[layer->getSettings().index]) TRY(layer->addFrame(*frame));
  }
  return m_apcLayerEncoder.back()->isGopComplete() ? encodeGop() : ResultCode::Ok;
}

ResultCode EncoderControl::encodeGop() {
  int accessUnits = 0;
  for (const auto& layer : m_apcLayerEncoder) {
    layer->initGop(m_cRandom);
    accessUnits = std::max(accessUnits, layer->getFrameCount());
  }
  // Every layer codes its lower temporal levels first, so one index is one instant for all that have a picture there.
  for (int index = 0; index < accessUnits; ++index) {
    for (const auto& layer : m_apcLayerEncoder) TRY(layer->processAccessUnit(index, m_cPendingAccessUnits));
    // The access unit is emitted before the next index starts, which keeps the units of one
    // instant together.
    TRY(m_cPendingAccessUnits.emitAll(m_rcOutput));
  }
  for (const auto& layer : m_apcLayerEncoder) TRY(layer->finishGop(m_rcOutput));
  return ResultCode::Ok;
}

ResultCode EncoderControl::finish() {
  // Codes what is left even if the group is incomplete; the statistics read below are final only
  // after this.
  TRY(encodeGop());
  RateSummary summary;
  for (const auto& layer : m_apcLayerEncoder) {
    summary.printSummary(layer->getSettings(), layer->getStatistics());
    TRY(layer->close());
  }
  std::printf("\n");
  return writeScalableSei();
}

ResultCode EncoderControl::writeScalableSei() {
  const auto getRates = [&](const ScalableLayer& entry) {
    const DependencyLayerEncoder& layer = *m_apcLayerEncoder[entry.layer];
    return computeLayerRates(layer.getSettings(), layer.getStatistics(), entry);
  };
  return writeSeiUnit(makeScalableSei(m_rcConfig, getRates), m_rcOutput);
}

}  // namespace quarvel
