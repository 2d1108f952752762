#pragma once

#include "common/interlayer/resize_parameters.h"
#include "encoder/layer/layer_settings.h"

namespace quarvel {

// The crop window of each of a layer's frames: the configured one, or the next of the crop file's.
class CropWindowSource {
 public:
  explicit CropWindowSource(const LayerSettings& settings);

  ResultCode readPictureParameters(CropWindow& window);

 private:
  bool usesFile() const;

  const LayerSettings& m_rcSettings;
  size_t m_uiNextWindow = 0;
};

}  // namespace quarvel
