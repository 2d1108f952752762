#pragma once

#include <vector>

#include "common/interlayer/inter_layer_predictor.h"
#include "encoder/layer/layer_settings.h"
#include "encoder/layer/layer_statistics.h"
#include "encoder/layer/picture_group.h"
#include "encoder/layer/sip_files.h"
#include "encoder/refinement/refinement_rate.h"

namespace quarvel {

// What the parts of a layer's encoder share, and what the other layers may look at.
struct LayerState {
  LayerState(const EncoderConfig& config, int index);

  // The picture coded last, as the layer above predicts from it.
  BasePicture getBaseLayerData(PicStructure structure);
  // The best reconstruction of a frame, once it has been coded and if it is a reference; else null.
  const Picture* findReferenceForLayerBelow(int frameIndex) const;

  LayerSettings settings;
  PictureGroup group;
  SipFiles sip;
  LayerStatistics statistics;
  RefinementRate rate;
  Picture keyReference;  // what the next key picture is predicted from

  // Of the picture coded last, which is all that the layers above ask for: they code the same instant next.
  const LayerPicture* current = nullptr;
  MacroblockDataArray records;
  Picture texture;   // the reconstruction before deblocking
  Picture residual;  // zero in intra macroblocks
  InterLayerPredictor interLayer;
};

// How one layer finds the pictures of another.
class LayerDirectory {
 public:
  void add(LayerState& layer) { m_apcLayers.push_back(&layer); }
  LayerState& operator[](int index) const { return *m_apcLayers[index]; }

  // The layer that the picture can be predicted from; null when there is none, or it lacks that frame or field.
  LayerState* findBaseLayer(const LayerSettings& user, int frameIndex, PicStructure structure) const;

  // The key reference of the lowest quality level of the user's dependency layer.
  const Picture& getLowestBasePicture(const LayerSettings& user) const;

  // The best reconstruction of a reference frame among the layers of the same size directly above; may be null.
  const Picture* getSameSizeQualityPicture(const LayerSettings& user, int frameIndex) const;

 private:
  std::vector<LayerState*> m_apcLayers;
};

}  // namespace quarvel
