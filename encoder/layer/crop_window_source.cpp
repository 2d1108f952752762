#include "encoder/layer/crop_window_source.h"

#include <cstdio>

namespace quarvel {
namespace {

bool readWindow(std::istream& file, CropWindow& window) {
  char commas[3] = {};
  file >> window.x >> commas[0] >> window.y >> commas[1] >> window.width >> commas[2] >> window.height;
  return file && commas[0] == ',' && commas[1] == ',' && commas[2] == ',';
}

}  // namespace

CropWindowSource::CropWindowSource(const LayerSettings& settings) : m_rcSettings(settings) {
  if (usesFile()) m_cFile.open(settings.layer.m_cEss.m_cPicParamFile);
}

bool CropWindowSource::usesFile() const {
  return m_rcSettings.layer.hasBaseLayer() &&
         m_rcSettings.layer.m_cEss.m_iExtendedSpatialScalability == static_cast<int>(EssMode::PerPicture);
}

ResultCode CropWindowSource::readPictureParameters(CropWindow& window) {
  const LayerConfig& layer = m_rcSettings.layer;
  if (!usesFile()) {
    window = layer.m_cEss.getWindow();
    return ResultCode::Ok;
  }
  if (!readWindow(m_cFile, window)) {
    std::printf("\nResizeParameters::readPictureParameters () : cannot read picture params\n");
    return ResultCode::Failure;
  }
  const VideoFormat& base = m_rcSettings.config.getLayer(layer.m_iBaseLayerId).m_cFormat;
  if (const char* fault = findCropWindowFault(window, base, layer.m_cFormat, layer.isInterlaced())) {
    std::printf("\n%s\n", fault);
    return ResultCode::InvalidValue;
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
