#pragma once

#include "encoder/config/inheritance_limits.h"
#include "encoder/layer/layer_state.h"
#include "encoder/layer/picture_context.h"

namespace quarvel {

// Finds the picture's base, names it in the slice header with the tools that the slice may use on it, and upsamples it
// into the context. Only the order counts of `lists` matter; `inheritance` is what the layers above need of this one.
ResultCode setUpInterLayerPrediction(PictureContext& context, LayerState& layer, const LayerDirectory& layers,
                                     const ReferenceLists& lists, const InheritanceLimits& inheritance);

}  // namespace quarvel
