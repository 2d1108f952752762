#include "encoder/encoder_control.h"

#include <cstdio>

#include "encoder/headers/encoder_sei.h"
#include "encoder/layer/rate_summary.h"

namespace quarvel {

ResultCode EncoderControl::writeParameterSets() {
  TRY(m_cParameterSets.build(m_rcConfig));
  for (int index = 0; index < m_rcConfig.m_iNumLayers; ++index) {
    m_apcLayerEncoder.push_back(std::make_unique<DependencyLayerEncoder>(
        m_rcConfig, index, m_cParameterSets, m_cDirectory, m_cTools));
    TRY(m_apcLayerEncoder.back()->open());
  }

  TRY(m_cParameterSets.write(m_rcConfig, m_rcOutput));
  for (const auto& layer : m_apcLayerEncoder) {
    layer->addParameterSetBits(m_cParameterSets.getWrittenBits(layer->getSettings().index));
  }
  if (m_rcConfig.m_bNestingSEI && m_rcConfig.m_bSceneInfo) {
    int bits = 0;
    TRY(writeSeiUnit(makeNestingSei(), m_rcOutput, bits));
    m_apcLayerEncoder.front()->addParameterSetBits(bits);
  }
  return ResultCode::Ok;
}

ResultCode EncoderControl::process(const SourceFrames& frames) {
  for (const auto& layer : m_apcLayerEncoder) {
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
    TRY(m_cPendingAccessUnits.emitAll(m_rcOutput));
  }
  for (const auto& layer : m_apcLayerEncoder) TRY(layer->finishGop(m_rcOutput));
  return ResultCode::Ok;
}

ResultCode EncoderControl::finish() {
  TRY(encodeGop());
  RateSummary summary;
  for (const auto& layer : m_apcLayerEncoder) {
    summary.printLayer(layer->getSettings(), layer->getStatistics());
    TRY(layer->close());
  }
  std::printf("\n");
  return writeScalableSei();
}

// Unlike those of the summary, its rates are each scalable layer's own.
ResultCode EncoderControl::writeScalableSei() {
  const auto getRates = [&](const ScalableLayer& entry) {
    const LayerSettings& settings = m_apcLayerEncoder[entry.layer]->getSettings();
    const LayerStatistics& statistics = m_apcLayerEncoder[entry.layer]->getStatistics();
    const auto bits = static_cast<double>(statistics.getBits(entry.temporalLevel, entry.quality));
    return ScalableLayerRates{RateSummary::getBitRate(settings, statistics, entry.temporalLevel, bits),
                              RateSummary::getFrameRate(settings, entry.temporalLevel)};
  };
  int bits = 0;
  return writeSeiUnit(makeScalableSei(m_rcConfig, getRates), m_rcOutput, bits);
}

}  // namespace quarvel
