#include "encoder/mode/decision_context.h"

#include <algorithm>

#include "common/picture/picture.h"

namespace quarvel {
namespace {

BaseCoefficientUse baseUseOf(const MacroblockNeighbourhood& mb) {
  const SliceHeader& header = mb.getSliceHeader();
  if (!header.hasBaseLayer() || !mb.isInCropWindow()) return BaseCoefficientUse::None;
  if (header.avc_rewrite_flag) return BaseCoefficientUse::Levels;
  return header.getBaseMotionUse() && mb.getBase()->isInter() ? BaseCoefficientUse::Dequantized
                                                              : BaseCoefficientUse::None;
}

bool hasLuma(const CoefficientArray& coefficients) {
  Coefficient any = 0;
  for (int i = 0; i < CoefficientArray::kLumaCount; ++i) any |= coefficients[i];
  return any != 0;
}

}  // namespace

void DecisionContext::initSlice(const SliceHeader& header) {
  tools.initSlice(header);
  format = header.getSps().getVideoFormat();
  levelLimits = getPartitionLimits(header.getSps().level_idc);
  for (int plane = 0; plane < kPlanes; ++plane) kernels[plane] = &distortionKernels(format.bitDepth(plane));
}

void DecisionContext::startMb(const MacroblockNeighbourhood& current, const MacroblockRequest& what,
                              Rounding rounding) {
  mb = &current;
  request = what;
  lists = request.searchLists ? request.searchLists : &mb->getSlice().getLists();
  rdCost.setLambda(request.lambda);
  allowance = getVectorAllowance();
  tools.getTransformer().setQp(mb->getCurrent().m_iQp, rounding);
  source.loadFromPicture(request.source->getMb(mb->getLocation()));
  baseResidual.reset();
  if (request.baseResidual) baseResidual = request.baseResidual->getMb(mb->getLocation());

  clipping = Clipping::On;
  dropping = keepsCheapLevels() ? Dropping::None : Dropping::Cheap;
  knownCoefficients = nullptr;
  baseUse = baseUseOf(*mb);
  baseTransform8x8.reset();
  if (baseUse != BaseCoefficientUse::None) {
    const MacroblockRecord& base = *mb->getBase();
    if (hasLuma(baseUse == BaseCoefficientUse::Levels ? base.getLevels() : base.getDequantized())) {
      baseTransform8x8 = base.m_bTransform8x8;
    }
  }
}

// Inside the window of a layer that must inherit, a macroblock's vectors are not its own choice. Where the window
// leaves macroblocks outside, the base layer or the geometry keeps those inside to half the limit, and one outside
// keeps to half too, since it may come just before one inside.
VectorAllowance DecisionContext::getVectorAllowance() const {
  const SliceHeader& header = getHeader();
  PartitionLimits limits = levelLimits.stricter(request.inheritedLimits);
  if (limits.isUnlimited()) return {};
  const bool inherits = hasBase() && !header.adaptive_prediction_flag && !header.intra_bl_only_flag;
  if (inherits && !mb->isInCropWindow()) limits = limits.halved();
  VectorAllowance left = VectorAllowance::after(limits, mb->getPreviousMb(), header.isP());
  // The second macroblock of a field pair is inter where the first is (see MacroblockEncoder::getGates), so the first
  // leaves it a vector.
  if (mb->isMbaffField() && mb->isTopMb()) left.keepAtMost(limits.maxVectorsPerTwoMbs - 1);
  return left;
}

const MacroblockRecord& DecisionContext::getBaseOfPartner() const {
  const int pair = mb->getRow() / 2 * format.widthInMbs() + mb->getColumn();
  return *mb->getSlice().getNeighbourhood(2 * pair + mb->isTopMb()).getBase();
}

bool DecisionContext::canSendTransform8x8(const MacroblockRecord& record) const {
  const SliceHeader& header = getHeader();
  return header.getPps().transform_8x8_mode_flag &&
         record.isTransform8x8Allowed(header.getSps().direct_8x8_inference_flag);
}

// Where the base's 8x8 transform is forced on a macroblock that cannot send it, the macroblock goes without luma
// levels: the decoder then takes the base's size.
TransformSizes DecisionContext::getTransformSizes(const MacroblockRecord& record) const {
  const bool canSend8x8 = canSendTransform8x8(record);
  if (!record.m_bResidualPrediction || !baseTransform8x8) return {true, canSend8x8};
  return {!*baseTransform8x8,
          *baseTransform8x8 && (canSend8x8 || (!knownCoefficients && isResidualPredictionForced()))};
}

BaseResidualSubtraction::BaseResidualSubtraction(DecisionContext& context, bool wanted)
    : m_rcContext(context), m_bActive(wanted && context.baseResidual && !context.getHeader().avc_rewrite_flag) {
  if (m_bActive) subtractMb(context.source, context.source, *context.baseResidual);
}

BaseResidualSubtraction::~BaseResidualSubtraction() {
  if (m_bActive) addMb(m_rcContext.source, m_rcContext.source, *m_rcContext.baseResidual);
}

}  // namespace quarvel
