#pragma once

#include <array>
#include <bitset>
#include <optional>

#include "common/syntax/poc_state.h"
#include "decoder/access_unit/access_unit.h"
#include "decoder/access_unit/lost_picture.h"
#include "decoder/layer/dependency_layer_decoder.h"
#include "decoder/picture_sink.h"

namespace quarvel {

// Gathers the slices of one access unit, works out what is needed of each of its pictures, and has the layers decode
// them. The highest layer seen so far is the target layer: only its frames are output.
class AccessUnitDecoder {
 public:
  AccessUnitDecoder(PictureSink& sink, ConcealmentMode concealment) : m_rcSink(sink), m_eConcealment(concealment) {}

  // A slice of the next access unit first has the present one decoded.
  ResultCode addSlice(CodedSlice slice);
  ResultCode addSuffix(const SliceHeader& suffix);
  // Stands in for the slices of a picture, in their place in the stream. Unavailable when its layer has had no slice.
  ResultCode addLostPicture(const LostPicture& lost);

  ResultCode finishAccessUnit();
  ResultCode flush();

 private:
  ResultCode openLayers();
  void selectConcealment(CodedPicture& picture) const;
  void noteOwnLoop(const SliceHeader& header);
  PictureNeeds findNeeds(std::span<const CodedPicture> pictures, size_t index) const;

  PictureSink& m_rcSink;
  const ConcealmentMode m_eConcealment;
  ControlManager m_cTools;
  AccessUnit m_cAccessUnit;
  LayerDecoders m_apcLayers;
  std::array<PocState, kMaxLayers> m_acPocStates;
  std::array<std::optional<SliceHeader>, kMaxLayers> m_acLastHeaders;      // of quality level 0
  std::array<std::bitset<kMaxQualityLevel + 1>, kMaxLayers> m_acOwnLoops;  // by layer and quality level
  int m_iTargetLayer = 0;
};

}  // namespace quarvel
