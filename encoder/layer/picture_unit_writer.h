#pragma once

#include <array>
#include <functional>

#include "encoder/layer/layer_state.h"
#include "encoder/layer/picture_context.h"
#include "encoder/slice/slice_data_encoder.h"

namespace quarvel {

// Puts the base-quality slices of a picture into its access unit, with the SEI, prefix and suffix units around them and
// their redundant copies, and gives each slice its status line.
class PictureUnitWriter {
 public:
  using SliceDataWriter = std::function<ResultCode(const SliceContext&)>;

  PictureUnitWriter(LayerState& layer, EncoderControlManager& tools) : m_rcLayer(layer), m_rcTools(tools) {}

  ResultCode writePicture(PictureContext& context, const ReferenceLists& lists, const SliceDataWriter& writeData);

 private:
  ResultCode writeBaseQualitySlices(PictureContext& context, const ReferenceLists& lists,
                                    const SliceDataWriter& writeData);
  ResultCode writePrefixUnit(PictureContext& context);
  ResultCode writeSuffixUnit(PictureContext& context);
  ResultCode writeSideUnit(PictureContext& context, NalUnitType type);
  ResultCode writeSubSeqSeiUnit(PictureContext& context);
  ResultCode writeNonRequiredSeiUnit(PictureContext& context);
  void appendNalUnit(PictureContext& context);

  LayerState& m_rcLayer;
  EncoderControlManager& m_rcTools;
  std::array<bool, kTemporalLevels> m_abLevelHasReference{};
};

}  // namespace quarvel
