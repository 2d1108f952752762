#pragma once

#include <optional>

#include "encoder/config/inheritance_limits.h"
#include "encoder/config/inherited_partitions.h"
#include "encoder/layer/picture_reconstructor.h"
#include "encoder/layer/picture_unit_writer.h"
#include "encoder/layer/refined_stores.h"
#include "encoder/layer/slice_header_builder.h"
#include "encoder/slice/motion_info_file.h"

namespace quarvel {

// Codes the pictures of a layer, one at a time. A key picture is decided and coded in one pass. Any other picture is
// estimated as a whole, and then its residual is coded against the prediction that results.
class PictureCoder {
 public:
  PictureCoder(LayerState& layer, const LayerDirectory& layers, const EncoderParameterSets& sets,
               EncoderControlManager& tools);

  ResultCode open();
  ResultCode close() { return m_cMotionFile.close(); }

  ResultCode encodePicture(int position, PendingAccessUnits& accessUnits);

 private:
  ResultCode encodeStructure(int position, PicStructure structure, PendingAccessUnits& accessUnits);
  const LayerPicture& findColocatedPicture(const PictureContext& context) const;
  void initWeights(PictureContext& context, const ReferenceLists& lists) const;
  void initLossModel(const PictureContext& context);
  MacroblockRequest makeRequest(const PictureContext& context) const;
  ResultCode writeSlices(PictureContext& context, const ReferenceLists& lists,
                         const PictureUnitWriter::SliceDataWriter& writeData);

  ResultCode encodeKeyPicture(PictureContext& context, const ReferenceLists& lists);
  void storeKeyReference(const PictureContext& context);

  ResultCode encodeNonKeyPicture(PictureContext& context);
  ResultCode estimatePicture(PictureContext& context);
  ResultCode predictPicture(const PictureContext& context, const ReferenceLists& lists);
  ResultCode encodeResidual(PictureContext& context, const ReferenceLists& lists);
  ResultCode completePrediction(const PictureContext& context, Store store, ReferenceQuality quality);

  ResultCode refinePicture(const PictureContext& context);

  LayerState& m_rcLayer;
  const LayerSettings& m_rcSettings;
  const LayerDirectory& m_rcLayers;
  EncoderControlManager& m_rcTools;
  const LayerParameterSets& m_rcRefinementSets;
  SliceDataEncoder m_cSliceEncoder;
  SliceHeaderBuilder m_cHeaderBuilder;
  PictureUnitWriter m_cUnitWriter;
  PictureReconstructor m_cReconstructor;
  std::optional<RefinedStores> m_cRefinedStores;  // in a layer with progressive refinement
  MotionInfoFile m_cMotionFile;
  LossModel m_cLossModel;
  const InheritanceLimits m_cInheritance;
  InheritedPartitions m_cInheritedPartitions;

  Picture m_cPrediction;  // of every macroblock, intra or inter, once the slices are coded
  Picture m_cSmoothedPrediction;
  Picture m_cDecoded;  // non-key pictures: the residual of inter macroblocks and the samples of intra ones
};

}  // namespace quarvel
