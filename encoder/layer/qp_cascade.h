#pragma once

#include "encoder/layer/picture_context.h"
#include "encoder/layer/picture_group.h"

namespace quarvel {

// A slice QP, and the Lagrangian multiplier of the real number that it was rounded from.
struct Quantization {
  int qp = 0;
  double lambda = 0;
};

// Gives each picture of the group its weight in the reconstruction of the whole group.
void computeScaleFactors(const LayerSettings& settings, PictureGroup& group);

Quantization getEstimationQuantization(const LayerConfig& layer, const LayerPicture& picture);
Quantization getResidualQuantization(const LayerConfig& layer, const LayerPicture& picture);

// These set the slice QP and the lambda. A non-key picture has a pair for each of its two passes; a key picture is
// decided with the lambda of the one and coded with the QP of the other.
void setEstimationQp(PictureContext& context, const LayerConfig& layer);
void setPictureQp(PictureContext& context, const LayerConfig& layer);
void setKeyPictureQp(PictureContext& context, const LayerConfig& layer);

}  // namespace quarvel
