#pragma once

#include <array>
#include <memory>
#include <span>

#include "common/interlayer/resize_parameters.h"
#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"

namespace quarvel {

// The reconstructions that a layer keeps of each picture. Each is predicted from references of the same store. They
// differ only under progressive refinement; a layer without it has just the first.
enum class Store {
  Working,      // at the quality that the layer above predicts from
  HighQuality,  // with all refinement, if that is more
  ClosedLoop,   // without any, if the base quality is to be free of drift
};
inline constexpr int kStores = 3;

// One position of a group of pictures.
struct LayerPicture {
  explicit LayerPicture(const VideoFormat& format) : source(format) {}

  bool has(Store store) const { return stores[static_cast<int>(store)] != nullptr; }
  Picture& get(Store store) { return *stores[static_cast<int>(store)]; }
  const Picture& get(Store store) const { return *stores[static_cast<int>(store)]; }
  Store getBestStore() const { return has(Store::HighQuality) ? Store::HighQuality : Store::Working; }

  bool isKey() const { return temporalLevel == 0; }
  std::span<const PicStructure> getStructures() const {
    static constexpr PicStructure kAll[] = {PicStructure::TopField, PicStructure::BottomField, PicStructure::Frame};
    return fieldPair ? std::span(kAll).first(2) : std::span(kAll).last(1);
  }
  SliceHeader& getHeader(PicStructure structure) { return headers[structure == PicStructure::BottomField]; }
  const SliceHeader& getHeader(PicStructure structure) const { return headers[structure == PicStructure::BottomField]; }

  int frameIndex = 0;  // counts frames at the highest rate, so it names the same instant in all layers
  int temporalLevel = 0;
  bool idr = false;
  bool fieldPair = false;
  bool coded = false;
  bool unavailable = false;  // as a reference, because its group ends in an IDR picture
  double scaleFactor = 1;
  CropWindow window;

  std::array<SliceHeader, 2> headers;  // of the frame or top field, and of the bottom field
  Picture source;
  std::array<std::unique_ptr<Picture>, kStores> stores;
  std::unique_ptr<MacroblockDataArray> colocated;  // the motion of the AVC layer's references, for direct prediction
};

}  // namespace quarvel
