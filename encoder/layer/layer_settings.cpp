#include "encoder/layer/layer_settings.h"

namespace quarvel {
namespace {

// The values of EncodeKeyPictures.
constexpr int kKeyPicturesWithQualityLevels = 1;
constexpr int kKeyPicturesAlways = 2;

InterLayerPred interLayerPredOf(const LayerConfig& layer) {
  if (!layer.hasBaseLayer() || layer.m_eSipAnalysisMode == SipAnalysisMode::ForbidPrediction) {
    return InterLayerPred::Off;
  }
  const bool forced = layer.m_eSipAnalysisMode == SipAnalysisMode::KeepPrediction;
  return forced && layer.m_eInterLayerPred == InterLayerPred::Off ? InterLayerPred::Always : layer.m_eInterLayerPred;
}

bool isQualityLevelOfBase(const EncoderConfig& config, const LayerConfig& layer) {
  return config.m_bCgsSnrRefinement && layer.hasBaseLayer() &&
         config.getLayer(layer.m_iBaseLayerId).m_iDependencyId == layer.m_iDependencyId;
}

}  // namespace

LayerSettings::LayerSettings(const EncoderConfig& encoderConfig, int layerIndex)
    : config(encoderConfig),
      layer(encoderConfig.getLayer(layerIndex)),
      index(layerIndex),
      interLayerPred(interLayerPredOf(layer)),
      refinesBase(isQualityLevelOfBase(config, layer)) {
  for (const LayerConfig& other : config.getLayers()) {
    if (other.m_iBaseLayerId == index) {
      isBaseOfOthers |= interLayerPredOf(other) != InterLayerPred::Off;
      isRefinedAbove |= isQualityLevelOfBase(config, other);
    }
    if (other.m_ePaff != PaffMode::Frames && other.m_iFrameRateShift == 0) pocsPerFrame = 2;
  }
  usesBaseRepresentation =
      layer.hasRefinement() || config.m_iEncodeKeyPictures == kKeyPicturesAlways ||
      (config.m_iEncodeKeyPictures == kKeyPicturesWithQualityLevels && (refinesBase || isRefinedAbove));
  if (const LayerConfig* above = getLayerAbove()) qualityForLayerAbove = above->m_iBaseQuality;
}

}  // namespace quarvel
