#pragma once

#include <vector>

#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder/layer/refined_stores.h"
#include "encoder/refinement/refinement_rate.h"

namespace quarvel {

// Codes the progressive-refinement layers of one frame into its access unit, until their number or their rate is
// reached. The inter-layer point is the quality that the layer above predicts from; the units after it are discardable.
class RefinementLayerCoder {
 public:
  // The stores have started the picture.
  RefinementLayerCoder(const PictureContext& context, LayerState& layer, RefinedStores& stores, RQFGSEncoder& encoder,
                       NalUnitWriter& unitWriter);

  // The sets are those that refinement slices refer to; `baseBits` is what the rate file charges the base quality with.
  ResultCode encodeRefinementLayers(const LayerParameterSets& sets, int64_t baseBits);

 private:
  using Piece = RefinementSliceWriter::Piece;

  void initHeader(const LayerParameterSets& sets);
  void prepareNextLayer();
  ResultCode encodeLayer();
  ResultCode encodeWholeLayer();
  ResultCode encodeSplitLayer();
  ResultCode startSlice(const SliceSpan& span);
  ResultCode appendUnit(Piece piece, int order, bool last, int* pendingBits = nullptr);
  ResultCode finishPass(int64_t bits);
  int64_t getBitLimit(const RateBudget* budget) const;
  int64_t getExpectedDataBits() const;
  RateBudget* getOpenInterLayerBudget() const {
    return m_bPastInterLayerPoint ? nullptr : m_rcLayer.rate.getInterLayerBudget();
  }

  const PictureContext& m_rcContext;
  LayerState& m_rcLayer;
  RefinedStores& m_rcStores;
  RQFGSEncoder& m_rcEncoder;
  NalUnitWriter& m_rcUnitWriter;

  SliceHeader m_cHeader;
  double m_dLambda;
  RateLine m_cRateLine;
  std::vector<LayerBits> m_acLayerBits;  // the last is of the current layer
  bool m_bStopped = false;
  bool m_bPastInterLayerPoint = false;
};

}  // namespace quarvel
