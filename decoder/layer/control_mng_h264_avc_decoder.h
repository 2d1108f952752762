#pragma once

#include <array>
#include <bitset>
#include <memory>

#include "common/recon/control_manager.h"
#include "decoder/layer/dependency_layer_decoder.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Adds the dependency layers to the shared tools: sets each layer up, and connects the target layer to the output.
class ControlMngH264AVCDecoder : public ControlManager {
 public:
  ControlMngH264AVCDecoder(PictureSink& sink, ConcealmentMode concealment)
      : m_rcSink(sink), m_eConcealment(concealment) {}

  // The highest layer of the stream, before its first picture.
  void setTargetLayer(int dependencyId) { m_iTargetLayer = dependencyId; }
  // For all pictures of an access unit, before any of them is decoded.
  void initLayers(std::span<const CodedPicture> pictures);
  // Checks the resampling between a slice and its base, and announces its crop window.
  ResultCode initEES(const SliceHeader& header, const ResizeParameters& resize);
  // Outputs the frames of the target layer that still wait.
  ResultCode flush();
  // After a reference picture of the layer never came: the target layer outputs what it has decoded, and the layer
  // decodes again from its next IDR picture.
  ResultCode suspendLayer(int dependencyId);
  // Between access units that are not the two fields of one frame: a frame of any layer that has only its first field
  // stays without its second.
  void dropLoneFields();
  bool isSuspended(int dependencyId) const { return m_cSuspendedLayers[dependencyId]; }
  // Of the target layer, suspended or not: the frames that arrived after their place in output order had passed.
  int getPassedFrames() const {
    const std::unique_ptr<DependencyLayerDecoder>& target = m_apcLayers[m_iTargetLayer];
    return target ? target->getStore().getPassedFrames() : 0;
  }

  // Null until the layer's first IDR picture, and while it is suspended.
  DependencyLayerDecoder* getLayer(int dependencyId) const {
    return isSuspended(dependencyId) ? nullptr : m_apcLayers[dependencyId].get();
  }
  int getTargetLayer() const { return m_iTargetLayer; }
  PictureSink& getSink() const { return m_rcSink; }

 private:
  PictureSink& m_rcSink;
  const ConcealmentMode m_eConcealment;
  std::array<std::unique_ptr<DependencyLayerDecoder>, kMaxLayers> m_apcLayers;
  std::bitset<kMaxLayers> m_cAnnouncedLayers;
  std::bitset<kMaxLayers> m_cSuspendedLayers;
  int m_iTargetLayer = 0;
};

}  // namespace quarvel
