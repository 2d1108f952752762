/*
 * Codes a frame's refinement layers one after another, lowering the QP each time, and appends
 * their NAL units to the access unit. Each layer is written whole or in two fragments, and every
 * pass charges its bits to the budgets. One flag ends the loop, the other records that the
 * inter-layer point is passed. The stores are filled from the encoder's current state, so they
 * must be filled when the point is reached, before further data is coded.
 */
#include "encoder/layer/refinement_layer_coder.h"

#include <cmath>

namespace quarvel {
namespace {

// The values of FGSMotion.
constexpr int kMotionOfNonKeyPictures = 1;
constexpr int kMotionOfAllPictures = 2;

// A weight of 1 cannot be sent.
constexpr int sendableWeight(int weight) { return weight > 1 ? weight : 0; }

}  // namespace

// An instance serves one picture: the header starts as a copy of the base quality's, and neither
// the flags nor the list of layer bits is ever reset.
RefinementLayerCoder::RefinementLayerCoder(const PictureContext& context, LayerState& layer, RefinedStores& stores,
                                           RQFGSEncoder& encoder, NalUnitWriter& unitWriter)
    : m_rcContext(context),
      m_rcLayer(layer),
      m_rcStores(stores),
      m_rcEncoder(encoder),
      m_rcUnitWriter(unitWriter),
      m_cHeader(context.header),
      m_dLambda(context.lambda) {}

ResultCode RefinementLayerCoder::encodeRefinementLayers(const LayerParameterSets& sets, int64_t baseBits) {
  initHeader(sets);
  RefinementRate& rate = m_rcLayer.rate;
  TRY(rate.startPicture(baseBits, m_cRateLine));
  if (RateBudget* budget = rate.getBudget()) {
    m_bStopped = !budget->allowsAnotherUnit();
    m_bPastInterLayerPoint = rate.getInterLayerBudget() && !rate.getInterLayerBudget()->allowsAnotherUnit();
  }
  // In both cases the layer above predicts from the base quality, so the store has to be filled
  // before a refinement changes what the encoder holds.
  if (m_bPastInterLayerPoint || m_rcLayer.settings.qualityForLayerAbove == 0)
    TRY(m_rcStores.fillWorkingStore(m_rcEncoder));

  while (!m_bStopped && m_cHeader.getSliceQp() > 0) TRY(encodeLayer());

  rate.finishPicture();
  TRY(rate.writeLine(baseBits, m_acLayerBits));
  return m_rcStores.finishPicture(m_rcEncoder);
}

void RefinementLayerCoder::initHeader(const LayerParameterSets& sets) {
  const LayerConfig& layer = m_rcLayer.settings.layer;
  const SliceHeader& base = m_rcContext.header;
  const bool key = base.use_base_prediction_flag;
  m_cHeader.setParameterSets(sets.sps, key ? sets.keyPps : sets.nonKeyPps);
  m_cHeader.setSliceQp(base.getSliceQp());
  m_cHeader.nal_unit_type = base.isIdrNalUnit() ? NalUnitType::ScalableIdrSlice : NalUnitType::ScalableSlice;
  m_cHeader.slice_type = SliceType::Refinement;
  m_cHeader.priority_id = 0;
  // FGSMotion works as a threshold: with 1 only non-key pictures refine their motion, with 2 key
  // pictures do too, and intra pictures never do.
  m_cHeader.motion_refinement_flag =
      !base.isIntra() && layer.m_iFGSMotion >= (key ? kMotionOfAllPictures : kMotionOfNonKeyPictures);
  m_cHeader.adaptive_ref_fgs_flag = key;
  if (key && base.isP()) {
    m_cHeader.max_diff_ref_scale_for_zero_base_block = sendableWeight(layer.m_iWeightZeroBlock);
    m_cHeader.max_diff_ref_scale_for_zero_base_coeff = sendableWeight(layer.m_iWeightZeroCoeff);
  }
}

void RefinementLayerCoder::prepareNextLayer() {
  ++m_cHeader.quality_level;
  const int qp = lowerQp(m_cHeader.getSliceQp());
  // Lambda halves for every 3 that the QP drops, so a drop of 6 divides it by 4. The header must
  // still hold the old QP here.
  m_dLambda /= std::exp2((m_cHeader.getSliceQp() - qp) / 3.0);
  m_cHeader.setSliceQp(qp);
  m_cHeader.fgs_order_flag = m_cHeader.adaptive_ref_fgs_flag && m_rcContext.header.isP() &&
                             m_rcLayer.settings.layer.m_iFgsEncStructure == 0 && m_cHeader.quality_level > 1;
  m_cHeader.discardable_flag |= m_bPastInterLayerPoint;
  // The units and passes of the layer are booked on the last entry, so it must exist before the
  // first unit is written.
  m_acLayerBits.emplace_back();
}

ResultCode RefinementLayerCoder::encodeLayer() {
  prepareNextLayer();
  const int level = m_cHeader.quality_level;
  TRY(m_rcStores.startLayer(m_cHeader));

  const RateBudget* interLayer = getOpenInterLayerBudget();
  // A layer is split when the analysis expects more data than the inter-layer budget has left,
  // such as 5000 bits against 3000. Sequences with cycle-aligned fragments take the other path.
  const bool splits =
      interLayer && interLayer->getBitsLeft() < getExpectedDataBits() && !m_cHeader.getSps().fgs_cycle_aligned_fragment;
  TRY(splits ? encodeSplitLayer() : encodeWholeLayer());
  m_bStopped |= level == kMaxFgsLayers;

  // A fraction of a layer has no entry of its own in the statistics.
  const int entry = std::min(level, static_cast<int>(m_rcLayer.settings.layer.m_dNumFGSLayers));
  // With m_dNumFGSLayers at 1.5, the bits of the second layer are added to entry 1.
  m_rcLayer.statistics.addBits(m_cHeader.temporal_level, entry, static_cast<int>(m_acLayerBits.back().total));
  if (level == m_rcLayer.settings.qualityForLayerAbove && !m_bPastInterLayerPoint) {
    m_bPastInterLayerPoint = true;
    TRY(m_rcStores.fillWorkingStore(m_rcEncoder));
  }
  return m_rcStores.finishLayer(m_rcEncoder, level);
}

ResultCode RefinementLayerCoder::encodeWholeLayer() {
  const RateBudget* interLayer = getOpenInterLayerBudget();
  const int64_t limit = getBitLimit(interLayer ? interLayer : m_rcLayer.rate.getBudget());
  LayerBits& bits = m_acLayerBits.back();
  for (const SliceSpan& span : m_rcContext.slices) {
    TRY(startSlice(span));
    // The limit is for the layer, so each slice gets what the ones before it left: of 5000 bits
    // with 1800 coded, the next slice may use 3200.
    const bool complete = m_rcEncoder.encodeSlice(limit == WalkLimits::kNone ? limit : limit - bits.data);
    TRY(m_rcEncoder.finishSlice());
    bits.data += m_rcEncoder.getSliceData().getCodedBits();
    const std::vector<Piece> pieces = m_rcEncoder.getSliceData().getPieces();
    m_cHeader.fgs_frag_flag = pieces.size() > 1;
    for (int order = 0; order < std::ssize(pieces); ++order)
      TRY(appendUnit(pieces[order], order, order + 1 == std::ssize(pieces)));
    m_bStopped = !complete || m_rcEncoder.isBudgetSpent();
    if (m_bStopped) break;
  }
  return finishPass(bits.total);
}

// The layer's one slice in two fragments, with the inter-layer point between them.
ResultCode RefinementLayerCoder::encodeSplitLayer() {
  TRY(startSlice(m_rcContext.slices.front()));
  const RefinementSliceWriter& data = m_rcEncoder.getSliceData();
  const auto finishSlice = [&](int start, int order) {
    TRY(m_rcEncoder.finishSlice());
    m_bStopped = m_rcEncoder.isBudgetSpent();
    return appendUnit({start, data.getWrittenBits()}, order, true);
  };
  m_cHeader.fgs_frag_flag = true;
  const LayerBits& bits = m_acLayerBits.back();
  // Data that ends within the limit needs no second fragment, so one unit carries it all and is
  // marked as the last.
  if (m_rcEncoder.encodeSlice(getBitLimit(getOpenInterLayerBudget())) || m_rcEncoder.isBudgetSpent()) {
    TRY(finishSlice(0, 0));
    return finishPass(bits.total);
  }

  // A decoder drops the last byte of the first fragment with its stop bit, so the second repeats that byte's data.
  const int cut = data.getWrittenBits();
  // If the first unit holds 1043 bits before its stop bit, 1043 % 8 = 3 data bits share the
  // dropped byte, and the second fragment starts at cut - 3.
  int repeatedBits = 0;
  m_rcEncoder.mergeFragment();
  TRY(appendUnit({0, cut}, 0, false, &repeatedBits));
  const int64_t firstBits = bits.total;
  // This has to run before the point is marked as passed, since finishPass fills the working store
  // only while the inter-layer budget is open.
  TRY(finishPass(firstBits));
  m_bPastInterLayerPoint = m_cHeader.discardable_flag = true;
  if (m_bStopped) return ResultCode::Ok;

  m_rcEncoder.encodeSlice(WalkLimits::kNone);
  TRY(finishSlice(cut - repeatedBits, 1));
  // The total covers both fragments by now, and the first has already been charged.
  return finishPass(bits.total - firstBits);
}

ResultCode RefinementLayerCoder::startSlice(const SliceSpan& span) {
  m_cHeader.first_mb_in_slice = span.firstMb;
  m_cHeader.num_mbs_in_slice = m_cHeader.getSliceGroupMap().countMbsInRange(span.firstMb, span.lastMb);
  return m_rcEncoder.startSlice(m_cHeader, {m_dLambda, m_rcStores.getAdaptiveReference()});
}

// `pendingBits` receives the number of data bits that share the unit's last byte with the stop bit.
ResultCode RefinementLayerCoder::appendUnit(Piece piece, int order, bool last, int* pendingBits) {
  m_cHeader.fgs_frag_order = order;
  m_cHeader.fgs_last_frag_flag = last;
  TRY(m_rcUnitWriter.writeSliceHeader(m_cHeader));
  BufferBitWriter& bits = m_rcUnitWriter.getBitWriter();
  if (order > 0 || m_cHeader.isCabac()) bits.alignWithOnes();
  m_rcEncoder.getSliceData().copyBits(piece, bits);
  if (pendingBits) *pendingBits = bits.getWrittenBits() % 8;

  const int unitBits =
      getBitsWithStartCode(m_rcContext.accessUnit.nalUnits.emplace_back(m_rcUnitWriter.closeNalUnit()));
  m_acLayerBits.back().total += unitBits;
  m_rcLayer.sip.addBits(m_rcContext.picture.frameIndex, unitBits);
  if (!m_rcLayer.rate.getInterLayerBudget() || !m_bPastInterLayerPoint)
    m_rcLayer.statistics.addBitsForLayerAbove(unitBits);
  return ResultCode::Ok;
}

// A pass is a whole layer, or one fragment of a split layer.
ResultCode RefinementLayerCoder::finishPass(int64_t bits) {
  StatusLine line = StatusLine::of(m_cHeader, static_cast<int>(m_acLayerBits.back().total));
  line.opensAccessUnit = false;
  line.type = "PR";
  m_rcLayer.statistics.addLine(line);

  if (RateBudget* budget = m_rcLayer.rate.getBudget()) {
    budget->spend(bits);
    m_bStopped |= !budget->allowsAnotherUnit();
  }
  RateBudget* interLayer = getOpenInterLayerBudget();
  if (!interLayer || m_cHeader.quality_level > m_rcLayer.settings.qualityForLayerAbove) return ResultCode::Ok;
  interLayer->spend(bits);
  m_bPastInterLayerPoint = !interLayer->allowsAnotherUnit();
  // While the budget is open each pass refills the store, so the last pass before the point
  // decides its quality.
  return m_rcStores.fillWorkingStore(m_rcEncoder);
}

// A layer that will be cut has to leave room for its headers.
int64_t RefinementLayerCoder::getBitLimit(const RateBudget* budget) const {
  if (!budget) return WalkLimits::kNone;
  const int64_t bits = budget->getBitsLeft();
  // With 3000 bits left, 5000 expected and an overhead of 200, the limit is 2800. With 6000 left
  // the layer is expected to fit, and the limit stays 6000.
  return m_rcLayer.rate.getBudget() && bits < getExpectedDataBits() ? bits - m_cRateLine.getOverhead() : bits;
}

// By the analysis run, which may not have reached this layer.
int64_t RefinementLayerCoder::getExpectedDataBits() const {
  const int64_t bits = m_cRateLine.layers[m_cHeader.quality_level - 1].total - m_cRateLine.getOverhead();
  // A total below the overhead gives no usable figure, so the layer counts as unlimited instead of
  // getting a negative size.
  return bits < 0 ? WalkLimits::kNone : bits;
}

}  // namespace quarvel
