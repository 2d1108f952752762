#pragma once

#include <fstream>

#include "common/interlayer/resize_parameters.h"
#include "encoder/layer/layer_settings.h"

namespace quarvel {

// The crop window of each of a layer's frames: the configured one, or a line "x,y,width,height" of the crop file.
class CropWindowSource {
 public:
  explicit CropWindowSource(const LayerSettings& settings);

  ResultCode readPictureParameters(CropWindow& window);

 private:
  bool usesFile() const;

  const LayerSettings& m_rcSettings;
  std::ifstream m_cFile;
};

}  // namespace quarvel
