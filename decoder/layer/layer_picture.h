#pragma once

#include <array>
#include <memory>
#include <vector>

#include "common/interlayer/inter_layer_predictor.h"

namespace quarvel {

// The latest picture of one quality level of a layer, as its refinement and the layers above see it. The frames are
// made when a picture first needs them.
struct LayerPicture {
  SliceHeader header;  // of its first slice
  std::shared_ptr<MacroblockDataArray> records;
  std::unique_ptr<Picture> texture;     // the reconstruction before deblocking
  std::unique_ptr<Picture> residual;    // zero in intra macroblocks
  std::unique_ptr<Picture> prediction;  // of the base quality, for progressive refinement
  InterLayerPredictor predictor;
  std::array<std::vector<int>, 2> referencePocs;  // of its first slice, for concealing the layer above
  bool servesAsBase = false;

  InterLayerData* getInterLayerData() const { return predictor.getData(header.getPicStructure()); }
  BasePicture asBase() const { return {&header, records.get(), texture.get(), residual.get(), getInterLayerData()}; }

  // Both fields of the layer above predict from a frame.
  bool coincidesWith(const SliceHeader& upper) const {
    const int distance = upper.getPoc() - header.getPoc();
    return distance == 0 || (distance == 1 && upper.bottom_field_flag && !header.field_pic_flag);
  }
};

}  // namespace quarvel
