#pragma once

#include <optional>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"
#include "common/recon/control_manager.h"
#include "encoder/config/inheritance_limits.h"
#include "encoder/mode/cost_budget.h"
#include "encoder/mode/macroblock_candidate.h"
#include "encoder/mode/macroblock_request.h"
#include "encoder/mode/vector_allowance.h"
#include "encoder/search/rd_cost.h"

namespace quarvel {

// How residual prediction draws on the coefficients of the base macroblock.
enum class BaseCoefficientUse {
  None,         // only on its residual samples
  Dequantized,  // in the transform domain: the levels code what the base's coefficients leave
  Levels,       // AVC rewrite: the levels are differences from the base's
};

enum class ResidualPrediction { Off, On };

// Which luma levels of an inter macroblock are given up to save their bits.
enum class Dropping { Cheap, None, All };

// What all candidates of one macroblock share. startMb() sets every field; an entry may then change the rules.
struct DecisionContext {
  ControlManager tools;
  RdCost rdCost;
  VideoFormat format;
  std::array<const DistortionKernels*, kPlanes> kernels{};

  const MacroblockNeighbourhood* mb = nullptr;
  MacroblockRequest request;
  const ReferenceLists* lists = nullptr;
  MbSampleBuffer source;  // without the base residual while candidates with residual prediction are tried
  std::optional<ConstPlanes> baseResidual;

  PartitionLimits levelLimits;  // of the slice's level
  VectorAllowance allowance;    // of the macroblock's candidates

  Clipping clipping = Clipping::On;  // of the reconstruction of inter and I_BL candidates
  Dropping dropping = Dropping::Cheap;
  BaseCoefficientUse baseUse = BaseCoefficientUse::None;
  std::optional<bool> baseTransform8x8;  // the size to which luma coefficients of the base bind residual prediction

  // Only in the motion refinement of a quality layer: the coefficients that the macroblock has so far.
  const CoefficientArray* knownCoefficients = nullptr;

  void initSlice(const SliceHeader& header);
  void startMb(const MacroblockNeighbourhood& current, const MacroblockRequest& what, Rounding rounding);

  const SliceHeader& getHeader() const { return mb->getSliceHeader(); }
  const PictureList& getList(int list) const { return lists->get(mb->getStructure(), list); }
  int getActiveRefs(int list) const { return list < getHeader().getNumLists() ? mb->getNumActiveRefs(list) : 0; }
  bool hasBase() const { return mb->getBase() && getHeader().hasBaseLayer(); }
  // The vectors that the macroblock may use: those of its level that the layers inheriting them can carry.
  MotionVectorRange getMvRange() const {
    const MotionVectorRange level = mb->getMvRange();
    return request.inheritance ? request.inheritance->keep(level, isField(mb->getStructure())) : level;
  }
  bool isOverIntraBase() const { return hasBase() && mb->isInCropWindow() && mb->getBase()->isIntra(); }
  bool isOverInterBase() const { return hasBase() && mb->isInCropWindow() && mb->getBase()->isInter(); }
  // A quality layer gives up no levels in its key pictures, nor over an intra macroblock of its base.
  bool keepsCheapLevels() const {
    const SliceHeader& header = getHeader();
    return header.quality_level != 0 && (header.temporal_level == 0 || isOverIntraBase());
  }
  bool isSmoothingOffered() const {
    const SliceHeader& header = getHeader();
    return header.adaptive_residual_prediction_flag && header.use_smoothed_ref_flag && !header.avc_rewrite_flag;
  }
  const MacroblockRecord& getBaseOfPartner() const;  // in an MBAFF frame
  VectorAllowance getVectorAllowance() const;

  // Without adaptive residual prediction the decoder assumes it of every inter macroblock that is not skipped.
  bool isResidualPredictionForced() const {
    return hasBase() && !getHeader().adaptive_residual_prediction_flag && !getHeader().intra_bl_only_flag;
  }
  // The base macroblock is intra where the slice would predict from its coefficients.
  bool isBaseResidualBlocked() const {
    return getHeader().getBaseMotionUse() && mb->getBase() && mb->getBase()->isIntra();
  }
  // Residual prediction would change nothing but the flag.
  bool isBaseResidualZero() const {
    return !getHeader().avc_rewrite_flag && baseUse == BaseCoefficientUse::None && isZeroMb(*baseResidual);
  }
  BaseCoefficientUse getBaseUse(const MacroblockRecord& record) const {
    const bool predicted =
        record.isInter() ? record.m_bResidualPrediction : record.isIntraBase() && baseUse == BaseCoefficientUse::Levels;
    return predicted ? baseUse : BaseCoefficientUse::None;
  }

  bool canSendTransform8x8(const MacroblockRecord& record) const;
  TransformSizes getTransformSizes(const MacroblockRecord& record) const;

  // What a candidate may cost to beat a rival; unlimited where the decision does not compare Lagrangian costs.
  CostBudget getBudget(double rivalCost) const {
    return request.lowComplexity ? CostBudget() : CostBudget(rdCost, rivalCost);
  }

  // Against the source: of a whole plane of the macroblock, and of a part of its luma.
  Distortion getDistortion(Metric metric, int plane, ConstPlanes samples) const {
    const int size = kMbSize >> planeShift(plane);
    return kernels[plane]->get(metric, size, size).single(source[plane], samples[plane]);
  }
  Distortion getLumaDistortion(Metric metric, ConstBlock samples, const Partition& part) const {
    return kernels[kLuma]
        ->get(metric, part.lumaWidth(), part.lumaHeight())
        .single(source[kLuma].offset(part.x(), part.y()), samples.offset(part.x(), part.y()));
  }
};

// While it lives, the candidates code what the base residual leaves of the source.
class BaseResidualSubtraction {
 public:
  explicit BaseResidualSubtraction(DecisionContext& context, bool wanted = true);
  BaseResidualSubtraction(const BaseResidualSubtraction&) = delete;
  ~BaseResidualSubtraction();

 private:
  DecisionContext& m_rcContext;
  const bool m_bActive;
};

}  // namespace quarvel
