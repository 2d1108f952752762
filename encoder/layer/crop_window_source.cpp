/*
 * Hands out one crop window per call, either the layer's configured window or, with per-picture
 * scalability over a base layer, the next of a list already in the configuration. Call it once for
 * each frame in order, because each call on the list moves it forward.
 */
#include "encoder/layer/crop_window_source.h"

#include <cstdio>

namespace quarvel {

CropWindowSource::CropWindowSource(const LayerSettings& settings) : m_rcSettings(settings) {}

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
  const std::vector<CropWindow>& windows = layer.m_cEss.m_acPictureWindows;
  if (m_uiNextWindow == windows.size()) {
    std::printf("\nResizeParameters::readPictureParameters () : cannot read picture params\n");
    return ResultCode::Failure;
  }
  // The position advances before the check, so a faulty window is used up too.
  window = windows[m_uiNextWindow++];
  const VideoFormat& base = m_rcSettings.config.getLayer(layer.m_iBaseLayerId).m_cFormat;
  if (const char* fault = findCropWindowFault(window, base, layer.m_cFormat, layer.isInterlaced())) {
    std::printf("\n%s\n", fault);
    return ResultCode::InvalidValue;
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
