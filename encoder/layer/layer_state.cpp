/*
 * Gives layers access to each other's pictures. The layer above gets pointers to the records,
 * texture and residual of its base, and the layer below can get a better reconstruction as a
 * reference. A null result means that there is nothing to use.
 */
#include "encoder/layer/layer_state.h"

namespace quarvel {

LayerState::LayerState(const EncoderConfig& config, int index)
    : settings(config, index),
      group(settings),
      sip(settings),
      keyReference(settings.layer.m_cFormat),
      records(settings.layer.m_cFormat),
      texture(settings.layer.m_cFormat),
      residual(settings.layer.m_cFormat) {}

// Hands out pointers, not copies, and needs a current picture, which findBaseLayer has checked.
BasePicture LayerState::getBaseLayerData(PicStructure structure) {
  return {.header = &current->getHeader(structure),
          .records = &records,
          .texture = &texture,
          .residual = &residual,
          .interLayer = interLayer.getData(structure)};
}

const Picture* LayerState::findReferenceForLayerBelow(int frameIndex) const {
  const LayerPicture* picture = group.find(frameIndex);
  if (!picture || !picture->coded || picture->unavailable || !picture->headers[0].isReference()) return nullptr;
  return &picture->get(picture->getBestStore());
}

LayerState* LayerDirectory::findBaseLayer(const LayerSettings& user, int frameIndex, PicStructure structure) const {
  if (user.interLayerPred == InterLayerPred::Off) return nullptr;
  LayerState& base = (*this)[user.layer.m_iBaseLayerId];
  // A base at a lower frame rate has no picture at some instants, and its current one then has
  // another frame index.
  if (!base.current || base.current->frameIndex != frameIndex || base.sip.isDiscardable(frameIndex)) return nullptr;
  // A frame belongs to the access unit of the top field.
  return structure != PicStructure::BottomField || base.current->fieldPair ? &base : nullptr;
}

// If layers 1 and 2 each refine the one below, layer 2 leads down to layer 0.
const Picture& LayerDirectory::getLowestBasePicture(const LayerSettings& user) const {
  const LayerState* lowest = m_apcLayers[user.index];
  while (lowest->settings.refinesBase) lowest = m_apcLayers[lowest->settings.layer.m_iBaseLayerId];
  return lowest->keyReference;
}

const Picture* LayerDirectory::getSameSizeQualityPicture(const LayerSettings& user, int frameIndex) const {
  if (user.layer.hasBaseLayer() && user.layer.m_cEss.m_bCrop) return nullptr;
  const LayerState* highest = nullptr;
  // The climb ends at the first layer that crops or changes format. If layers 0 to 2 share a
  // format and layer 3 is larger, layer 0 gets layer 2's picture, or null if that has none,
  // without trying layer 1.
  for (const LayerState* above : std::span(m_apcLayers).subspan(user.index + 1)) {
    if (above->settings.layer.m_cEss.m_bCrop || above->settings.layer.m_cFormat != user.layer.m_cFormat) break;
    highest = above;
  }
  return highest ? highest->findReferenceForLayerBelow(frameIndex) : nullptr;
}

}  // namespace quarvel
