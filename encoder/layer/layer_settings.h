#pragma once

#include "encoder/config/encoder_config.h"

namespace quarvel {

// The configuration as one layer sees it, with what follows from the layers around it.
struct LayerSettings {
  LayerSettings(const EncoderConfig& encoderConfig, int layerIndex);

  int getGopSize() const { return 1 << layer.m_iGopStages; }
  int getHighestCodedLevel() const { return layer.m_iGopStages - layer.m_iOutputRateStages; }
  const LayerConfig* getLayerAbove() const {
    return index + 1 < config.m_iNumLayers ? &config.getLayer(index + 1) : nullptr;
  }

  const EncoderConfig& config;
  const LayerConfig& layer;
  int index;

  InterLayerPred interLayerPred;  // after the analysis of selective inter-layer prediction has had its say
  bool isBaseOfOthers = false;
  bool refinesBase = false;     // a quality level of its base's dependency layer
  bool isRefinedAbove = false;  // the same seen from below
  bool usesBaseRepresentation;  // key pictures are predicted from the lowest quality
  int qualityForLayerAbove = kMaxFgsLayers;
  int pocsPerFrame = 1;  // 2 where a bottom field would otherwise have the order count of the next frame
};

}  // namespace quarvel
