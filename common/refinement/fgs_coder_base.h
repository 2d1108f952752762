#pragma once

#include <optional>
#include <vector>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/picture.h"
#include "common/recon/transformer.h"
#include "common/refinement/adaptive_reference.h"
#include "common/refinement/cycle_walk.h"
#include "common/refinement/refinement_mb.h"

namespace quarvel {

// A frame whose base quality is complete.
struct BaseQuality {
  const SliceHeader& header;     // of any of its slices
  MacroblockDataArray& records;  // with their levels; each merged slice updates QPs, coded blocks and motion
  const ReferenceLists& lists;
  const Picture* baseResidual = nullptr;  // the upsampled residual of the layer below
};

// What the encoder and the decoder both keep while they refine one frame: the state of its macroblocks, into which each
// refinement slice is merged, and the residual that follows from it.
class FgsCoderBase {
 public:
  explicit FgsCoderBase(const BaseQuality& picture);
  FgsCoderBase(const FgsCoderBase&) = delete;
  FgsCoderBase& operator=(const FgsCoderBase&) = delete;

  // Adds the residual merged so far to the prediction in `frame`. `residual` receives it too, but zero in intra
  // macroblocks.
  void reconstructPicture(Picture& frame, Picture& residual) const;

  // Turns the base quality's prediction of a picture that is no key picture into that of the motion merged so far.
  ResultCode compensateRefinedMotion(Picture& prediction) const;

  // Adds the adaptive reference to the base quality's prediction of a key picture, with the motion merged so far.
  ResultCode addAdaptiveReference(const AdaptiveReference& reference, Picture& prediction) const {
    return reference.compensatePictureUnclipped(m_cPicture.header, m_cPicture.records, m_acMbs, prediction);
  }

 protected:
  // The macroblocks of a slice; none if they do not all lie in its slice group.
  RefinementSlice describeSlice(const SliceHeader& refinement);

  // Starts the next layer of the slice's macroblocks, and gives each a record of that layer with unchanged motion.
  void prepareMacroblockData(const SliceHeader& refinement, const RefinementSlice& slice);

  // Around the layer's record, with the picture's record as its base. Valid until the next call.
  MacroblockNeighbourhood getLayerNeighbourhood(const RefinementMb& mb);
  // Once the layer's record has its motion.
  void noteMotion(RefinementMb& mb) const;

  // Adds what the walk has reached to the picture.
  void dequantizeAndMergeRange(const RefinementSlice& slice);

  // The residual merged so far, with that of the layer below.
  void reconstructMbResidual(const RefinementMb& mb, Planes samples) const;
  MbLocation locate(const RefinementMb& mb) const { return m_cPicture.records.getLocation(mb.address); }

  BaseQuality m_cPicture;
  std::vector<RefinementMb> m_acMbs;
  // The base header as a refinement slice sees it: each macroblock's quality so far stands in for a base layer.
  SliceHeader m_cMotionHeader;
  Transformer m_cTransformer;
  MotionCompensator m_cCompensator;

 private:
  SliceHeader makeMotionHeader(const SliceHeader& refinement) const;
  void initMbStates(const MacroblockDataArray& records);
  void initMbState(RefinementMb& mb, const MacroblockRecord& record);
  void dequantizeMb(const RefinementMb& mb, int qp, CoefficientArray& levels);
  void mergeMb(RefinementMb& mb, int sliceQp);
  void mergeMotion(RefinementMb& mb);
  void addKnownResidual(const RefinementMb& mb, Planes samples) const;
  void addIntra16x16Residual(const CoefficientArray& known, Block luma) const;
  bool allows8x8(const MacroblockRecord& record) const;

  MacroblockDataArray m_cLayerRecords;
  std::optional<SliceAccess> m_cLayerAccess;
  MacroblockRecord m_cBaseRecord;
};

}  // namespace quarvel
