/*
 * Keeps one decoder for each dependency layer and decides whether it can be reached. An IDR
 * picture creates its layer's decoder or wakes a suspended one; until then getLayer() hides it,
 * though its frames stay in place. Only the target layer is connected to the output sink and
 * flushed.
 */
#include "decoder/layer/control_mng_h264_avc_decoder.h"

#include <cstdio>

#include "decoder/layer/status_lines.h"

namespace quarvel {

void ControlMngH264AVCDecoder::initLayers(std::span<const CodedPicture> pictures) {
  for (const CodedPicture& picture : pictures) {
    if (!picture.getHeader().isIdrNalUnit()) continue;
    m_cSuspendedLayers.reset(picture.getLayer());
    std::unique_ptr<DependencyLayerDecoder>& layer = m_apcLayers[picture.getLayer()];
    if (!layer) layer = std::make_unique<DependencyLayerDecoder>(picture.getHeader(), *this, m_eConcealment);
  }
  if (DependencyLayerDecoder* target = getLayer(m_iTargetLayer)) target->getStore().startOutput(m_rcSink);
}

ResultCode ControlMngH264AVCDecoder::initEES(const SliceHeader& header, const ResizeParameters& resize) {
  if (resize.m_eSpatialScalabilityType == SpatialScalability::Extended &&
      resize.m_eExtendedSpatialScalability == EssMode::None) {
    std::printf("\nControlMngH264AVCDecoder::initEES() - use of Extended Spatial Scalability not signaled\n");
    return ResultCode::Failure;
  }
  // The lowest quality level announces the window of its layer once, higher levels at each call.
  if (header.quality_level > 0 || !m_cAnnouncedLayers[header.dependency_id]) printCropWindow(resize);
  m_cAnnouncedLayers.set(header.dependency_id);
  return ResultCode::Ok;
}

ResultCode ControlMngH264AVCDecoder::flush() {
  DependencyLayerDecoder* target = getLayer(m_iTargetLayer);
  return target ? target->getStore().flush() : ResultCode::Ok;
}

void ControlMngH264AVCDecoder::dropLoneFields() {
  for (int layer = 0; layer < kMaxLayers; ++layer) {
    if (DependencyLayerDecoder* decoder = getLayer(layer)) decoder->getStore().dropLoneField();
  }
}

// The layer decoder stays: the frames that it has output may still be read, and its next IDR picture empties it.
ResultCode ControlMngH264AVCDecoder::suspendLayer(int dependencyId) {
  // The flush has to come first: once the bit is set, getLayer() returns null for the target layer
  // and flush() would output nothing.
  const ResultCode result = dependencyId == m_iTargetLayer ? flush() : ResultCode::Ok;
  m_cSuspendedLayers.set(dependencyId);
  return result;
}

}  // namespace quarvel
