/*
 * Derives what a layer must know about its neighbours by going through all layers once. Both
 * directions of a relation use the same test for quality levels, so refinesBase and isRefinedAbove
 * agree.
 */
#include "encoder/layer/layer_settings.h"

namespace quarvel {
namespace {

// The values of EncodeKeyPictures.
constexpr int kKeyPicturesWithQualityLevels = 1;
constexpr int kKeyPicturesAlways = 2;

bool isQualityLevelOfBase(const EncoderConfig& config, const LayerConfig& layer) {
  return config.m_bCgsSnrRefinement && layer.hasBaseLayer() &&
         config.getLayer(layer.m_iBaseLayerId).m_iDependencyId == layer.m_iDependencyId;
}

}  // namespace

LayerSettings::LayerSettings(const EncoderConfig& encoderConfig, int layerIndex)
    : config(encoderConfig),
      layer(encoderConfig.getLayer(layerIndex)),
      index(layerIndex),
      interLayerPred(layer.getInterLayerPred()),
      refinesBase(isQualityLevelOfBase(config, layer)) {
  for (const LayerConfig& other : config.getLayers()) {
    if (other.m_iBaseLayerId == index) {
      isBaseOfOthers |= other.getInterLayerPred() != InterLayerPred::Off;
      isRefinedAbove |= isQualityLevelOfBase(config, other);
    }
    // Looks at all layers, this one included, so that they number their pictures alike. A single
    // layer with fields at the full frame rate is enough to give two order counts to each frame.
    if (other.m_ePaff != PaffMode::Frames && other.m_iFrameRateShift == 0) pocsPerFrame = 2;
  }
  usesBaseRepresentation =
      layer.hasRefinement() || config.m_iEncodeKeyPictures == kKeyPicturesAlways ||
      (config.m_iEncodeKeyPictures == kKeyPicturesWithQualityLevels && (refinesBase || isRefinedAbove));
  if (const LayerConfig* above = getLayerAbove()) qualityForLayerAbove = above->m_iBaseQuality;
}

}  // namespace quarvel
