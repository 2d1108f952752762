/*
 * Tries the inter modes of one macroblock and hands each completed attempt to the evaluator. Skip
 * and direct derive their motion, the partition modes search for it, and 8x8 settles its quadrants
 * one after another. Attempts are built in the pool's work candidate, so a quadrant's best choice
 * is copied out and put back before the next quadrant is tried. Two limits end attempts early: a
 * cost budget taken from the best candidate so far, and the allowance of motion vectors.
 * estimatePartitions() sets the search position that the partition modes rely on.
 */
#include "encoder/mode/inter_estimator.h"

#include "encoder/mode/low_complexity.h"

namespace quarvel {
namespace {

// The lengths of mb_type, shared out among the partitions. In a P slice both halves carry the whole length.
DirectionBits mbTypeBits(bool bSlice, MbMode mode, int directionBefore) {
  if (mode == MbMode::Inter16x16) return bSlice ? DirectionBits{3, 3, 5} : DirectionBits{1};
  if (!bSlice) return {3};
  // For the first half, and for the second after a first from list 0, list 1 or both.
  constexpr DirectionBits k16x8[] = {{0, 0, 3}, {5, 7, 7}, {7, 5, 7}, {6, 6, 6}};
  constexpr DirectionBits k8x16[] = {{0, 2, 3}, {5, 7, 7}, {5, 5, 7}, {6, 6, 6}};
  // A 16x8 macroblock with list 0 in both halves costs 0 + 5 = 5 bits, and one with both lists
  // twice costs 3 + 6 = 9.
  return (mode == MbMode::Inter16x8 ? k16x8 : k8x16)[directionBefore];
}

// A first half from list 0 costs nothing in a B slice, so the entry for a second half after it is
// already the least for the whole macroblock.
int leastMbTypeBits(bool bSlice, MbMode mode) { return mbTypeBits(bSlice, mode, kList0)[0]; }

struct SubMbType {
  BlockMode mode;
  int bitsInP;
  DirectionBits bitsInB;
};
// The rows must stay in the order of their partition counts and least bits, because
// estimateQuadrant() stops at the first type that does not fit. With 2 bits for each vector, the
// least bits in a P slice are 1 + 2 = 3, 3 + 4 = 7, 7 again and 5 + 8 = 13.
constexpr SubMbType kSubMbTypes[] = {{BlockMode::Sub8x8, 1, {3, 3, 5}},
                                     {BlockMode::Sub8x4, 3, {5, 5, 7}},
                                     {BlockMode::Sub4x8, 3, {5, 7, 7}},
                                     {BlockMode::Sub4x4, 5, {7, 7, 7}}};
constexpr int kDirectSubMbTypeBits = 1;
constexpr int k8x8TypeBitsInP = 5;
constexpr int k8x8TypeBitsInB = 9;

constexpr int kLeastVectorBits = 2;

int countLists(const std::array<MacroblockMotion, 2>& motion, int quadrant) {
  return (motion[0].m_aiRefIdx[quadrant] >= kFirstRef) + (motion[1].m_aiRefIdx[quadrant] >= kFirstRef);
}

// The low-complexity decision favours direct prediction by this many bits, weighted at a QP this much lower.
constexpr int kDirectBonusBits = 8;
constexpr int kDirectBonusQpOffset = 12;

}  // namespace

InterEstimator::InterEstimator(const MotionSearchParams& params, DecisionContext& context, CandidatePool& pool)
    : m_rcContext(context),
      m_rcPool(pool),
      m_cEvaluator(context, pool),
      m_cSearch(params, context.tools.getInterpolator(), context.tools.getWeightedPredictor(), context.rdCost) {}

MacroblockCandidate& InterEstimator::start(MbMode mode, ResidualPrediction residualPrediction) {
  MacroblockCandidate& work = m_rcPool.start(mode);
  work.record.m_bResidualPrediction = residualPrediction == ResidualPrediction::On;
  return work;
}

ResultCode InterEstimator::estimateSkip() {
  if (!m_rcContext.getHeader().isP()) return ResultCode::Ok;
  const MacroblockNeighbourhood& candidate = start(MbMode::Skip, ResidualPrediction::Off).getNeighbourhood();
  candidate.setSkipMotion();
  // Skip motion is derived and not searched, so there is no other vector to turn to when one is
  // out of range.
  if (!candidate.isMotionWithin(m_rcContext.getMvRange(), MacroblockNeighbourhood::kAllQuadrantsMask)) {
    return ResultCode::Ok;
  }
  return m_cEvaluator.offer();
}

// Scalable slices have a direct mode of their own: the first reference of both lists with the predicted vectors.
bool InterEstimator::setDirectMotion(const MacroblockNeighbourhood& candidate, const Partition& area) const {
  MacroblockRecord& record = candidate.getCurrent();
  for (int list = 0; list < 2; ++list) {
    // Direct prediction sends no vector differences, so what an earlier attempt left in the work
    // record has to go.
    record.m_acMotion[list].setMotionPredFlags(area, false);
    record.m_acMvd[list].setMv(area, {});
  }
  const unsigned quadrants =
      area.width == kWholeMb.width ? MacroblockNeighbourhood::kAllQuadrantsMask : 1u << area.quadrant();
  if (!m_rcContext.getHeader().isScalableSlice()) {
    return candidate.deriveDirectMotion(quadrants, false) &&
           candidate.isMotionWithin(m_rcContext.getMvRange(), quadrants);
  }
  for (int list = 0; list < 2; ++list) {
    record.m_acMotion[list].setMv(area, candidate.predictMv(kFirstRef, list, area));
    record.m_acMotion[list].setRefIdx(area, kFirstRef);
  }
  record.deriveDirections();
  return candidate.isMotionWithin(m_rcContext.getMvRange(), quadrants);
}

ResultCode InterEstimator::estimateDirect16x16(ResidualPrediction residualPrediction) {
  // A slice that does not use list 1 has no active references in it, so this also keeps direct
  // prediction out of P slices.
  if (m_rcContext.getActiveRefs(1) == 0) return ResultCode::Ok;
  const MacroblockCandidate& work = start(MbMode::Skip, residualPrediction);
  if (!setDirectMotion(work.getNeighbourhood(), kWholeMb)) return ResultCode::Ok;
  return m_cEvaluator.offer({}, kDirectBonusBits * lowComplexityWeight(work.record.m_iQp - kDirectBonusQpOffset));
}

ResultCode InterEstimator::estimateMbPartitions(MbMode mode, ResidualPrediction residualPrediction) {
  const bool bSlice = m_rcContext.getHeader().isB();
  const auto parts = partitionsOf(mode);
  CostBudget budget = m_rcContext.getBudget(m_rcPool.getBest().cost);
  // These bits are due whatever the search finds: for 16x8 in a B slice, 5 for the type, the least
  // pattern and 2 for each of two vectors.
  budget.spend(leastMbTypeBits(bSlice, mode) + kLeastPatternBits + kLeastVectorBits * std::ssize(parts));

  MacroblockCandidate& work = start(mode, residualPrediction);
  work.cost = 0;
  int directionBefore = 0;
  int vectors = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    const Partition& part = parts[index];
    const int after = static_cast<int>(parts.size() - index - 1);
    // The allowance must hold one vector for this partition and one for each that follows, or the
    // mode could not be completed.
    if (budget.isExceeded() || !m_rcContext.allowance.fits(vectors, 1, after)) return ResultCode::Ok;
    const MotionArea area = {part, {&part, 1}, mbTypeBits(bSlice, mode, directionBefore)};
    const bool biPrediction = m_rcContext.allowance.allowsBiPrediction(vectors, 1, after, false);
    const AreaMotion motion = PartitionSearch(m_rcContext, m_cSearch, work.getNeighbourhood(), area).run(biPrediction);
    // Stored before the next partition is searched, since its vector may be predicted from this
    // one.
    motion.storeTo(work.record, area);
    vectors += motion.getDirection() == kBothLists ? 2 : 1;
    work.cost += static_cast<double>(motion.cost);
    // The least bits were charged up front, so a partition with 9 vector bits spends 7 more.
    budget.spend(motion.getVectorBits() - kLeastVectorBits);
    directionBefore = motion.getDirection();
  }
  return m_cEvaluator.offer();
}

CostBudget InterEstimator::QuadrantChoice::chargedTo(CostBudget budget) const {
  budget.spend(certainBits);
  // The residual counts only once it is settled. Charging it earlier could give up a macroblock
  // that would still win.
  if (luma.residual.settled) budget.spend(luma.residual.coded.bits, luma.residual.distortion);
  return budget;
}

// The first quadrant carries the bits of mb_type.
int InterEstimator::getMbTypeBitsOf(int quadrant) const {
  if (quadrant != 0) return 0;
  return m_rcContext.getHeader().isB() ? k8x8TypeBitsInB : k8x8TypeBitsInP;
}

ResultCode InterEstimator::offerQuadrant(int quadrant, const QuadrantSide& side, QuadrantChoice& best) {
  if (!m_rcContext.getBudget(best.luma.cost).affords(side.bits)) return ResultCode::Ok;
  MacroblockCandidate& work = m_rcPool.getWork();
  QuadrantCost luma;
  TRY(m_cEvaluator.evaluate8x8Block(work, quadrant, side.bits, side.searchCost, luma));
  const MacroblockRecord& record = work.record;
  // A tie keeps the earlier choice. Motion, differences and coefficient counts are copied because
  // the next type tried overwrites them in the work record.
  if (luma.cost < best.luma.cost) {
    best = {.luma = luma,
            .certainBits = side.certainBits,
            .mode = record.m_aeBlockModes[quadrant],
            .motion = record.m_acMotion,
            .differences = record.m_acMvd,
            .coeffCounts = record.m_auiCoeffCounts};
  }
  return ResultCode::Ok;
}

ResultCode InterEstimator::offerMotion(const MotionArea& area, const AreaMotion& motion, QuadrantChoice& best) {
  const int quadrant = area.whole.quadrant();
  motion.storeTo(m_rcPool.getWork().record, area);
  // The first quadrant's type bits include those of mb_type, which estimate8x8() has already
  // charged to the macroblock. An 8x8 block from list 0 in a B slice has 9 + 3 = 12 there, of
  // which only 3 are charged here.
  const int typeBits = area.typeBits[motion.getDirection() - kList0] - getMbTypeBitsOf(quadrant);
  return offerQuadrant(quadrant, {motion.bits, typeBits + motion.getVectorBits(), motion.cost}, best);
}

ResultCode InterEstimator::estimateDirect8x8Block(int quadrant, const VectorBudget& vectors, QuadrantChoice& best) {
  MacroblockCandidate& work = m_rcPool.getWork();
  work.record.m_aeBlockModes[quadrant] = BlockMode::Direct;
  if (!setDirectMotion(work.getNeighbourhood(), kQuadrants[quadrant])) return ResultCode::Ok;
  // Derived motion may use one list or both, so its vectors can be counted only now.
  if (!m_rcContext.allowance.fits(vectors.used, countLists(work.record.m_acMotion, quadrant), vectors.after)) {
    return ResultCode::Ok;
  }
  return offerQuadrant(quadrant, {getMbTypeBitsOf(quadrant) + kDirectSubMbTypeBits, kDirectSubMbTypeBits}, best);
}

ResultCode InterEstimator::estimateSub8x8(const MotionArea& area, bool biPrediction, QuadrantChoice& best) {
  const MacroblockNeighbourhood& candidate = m_rcPool.getWork().getNeighbourhood();
  std::array<MacroblockNeighbourhood::PredictorCandidates, 2> neighbours{};
  for (int list = 0; list < m_rcContext.getHeader().getNumLists(); ++list) {
    neighbours[list] = candidate.getPredictorCandidates(list, area.whole);
  }
  std::optional<QuadrantSearch>& known = m_acQuadrantSearches[area.whole.quadrant()];
  // The predictors depend on what the earlier quadrants chose, so a kept search holds only while
  // they and the bi-prediction setting are unchanged. The pass with the 8x8 transform can then
  // take over what the 4x4 pass found.
  if (!known || known->neighbours != neighbours || known->biPrediction != biPrediction) {
    known = {neighbours, biPrediction, PartitionSearch(m_rcContext, m_cSearch, candidate, area).run(biPrediction)};
  }
  return offerMotion(area, known->motion, best);
}

// Bi-prediction whose bits alone cost more than the best choice matters only if it displaces a single list that would
// win.
ResultCode InterEstimator::estimateSubPartitions(const MotionArea& area, bool biPrediction, QuadrantChoice& best) {
  PartitionSearch search(m_rcContext, m_cSearch, m_rcPool.getWork().getNeighbourhood(), area);
  const AreaMotion& single = search.searchSingleLists();
  if (!biPrediction) return offerMotion(area, single, best);
  const int leastBiBits = area.typeBits[kBothLists - kList0] + 2 * kLeastVectorBits * std::ssize(area.parts);
  if (m_rcContext.getHeader().isB() && !m_rcContext.getBudget(best.luma.cost).affords(leastBiBits)) {
    // The trial competes with the best cost but leaves the best choice untouched. If its cost
    // stays the same, the single lists lose and bi-prediction is too dear, so nothing here can
    // win. Otherwise the search must still decide between them.
    QuadrantChoice trial = {.luma = best.luma};
    TRY(offerMotion(area, single, trial));
    if (trial.luma.cost == best.luma.cost) return ResultCode::Ok;
  }
  return offerMotion(area, search.searchBiPrediction(), best);
}

// The types come in the order of their least bits, so the first that is too dear ends the loop.
ResultCode InterEstimator::estimateQuadrant(int quadrant, const CostBudget& mbBudget, const VectorBudget& vectors,
                                            QuadrantChoice& best) {
  MacroblockCandidate& work = m_rcPool.getWork();
  const SliceHeader& header = m_rcContext.getHeader();
  const VectorAllowance& allowance = m_rcContext.allowance;
  const int mbBits = getMbTypeBitsOf(quadrant);
  if (offersDirectQuadrants()) TRY(estimateDirect8x8Block(quadrant, vectors, best));
  // Partitions below 8x8 cannot be combined with the 8x8 transform.
  const bool wholeOnly = work.record.m_bTransform8x8 || header.getSps().rdco_block_sizes;
  for (const SubMbType& type : std::span(kSubMbTypes).first(wholeOnly ? 1 : std::size(kSubMbTypes))) {
    MotionArea area = {kQuadrants[quadrant], partitionsOf(type.mode, quadrant),
                       header.isB() ? type.bitsInB : DirectionBits{type.bitsInP}};
    const int parts = static_cast<int>(area.parts.size());
    const int leastBits = area.typeBits[0] + kLeastVectorBits * parts;
    // The types come with more partitions too.
    if (!allowance.fits(vectors.used, parts, vectors.after)) break;
    if (!m_rcContext.getBudget(best.luma.cost).affords(mbBits + leastBits)) break;
    // The macroblock's budget already includes mb_type, so only the type's own least bits are
    // tested. When neither this type nor the best choice so far stays within that budget, further
    // types cannot help, and estimate8x8() gives up after this quadrant.
    const bool mbLostEitherWay = !mbBudget.affords(leastBits) && best.chargedTo(mbBudget).isExceeded();
    if (mbLostEitherWay) break;
    for (int& bits : area.typeBits) bits += mbBits;
    work.record.m_aeBlockModes[quadrant] = type.mode;
    const bool biPrediction = allowance.allowsBiPrediction(vectors.used, parts, vectors.after, parts > 1);
    TRY(parts == 1 ? estimateSub8x8(area, biPrediction, best) : estimateSubPartitions(area, biPrediction, best));
  }
  return ResultCode::Ok;
}

// The macroblock's luma will be coded just as its quadrants were, so their costs show early when it cannot win.
ResultCode InterEstimator::estimate8x8(ResidualPrediction residualPrediction, TransformSizes size) {
  MacroblockCandidate& work = start(MbMode::Inter8x8, residualPrediction);
  MacroblockRecord& record = work.record;
  if (!m_rcContext.getTransformSizes(record).has(size.with8x8)) return ResultCode::Ok;
  record.m_bTransform8x8 = size.with8x8;
  work.cost = 0;

  const int leastQuadrantBits =
      offersDirectQuadrants() ? kDirectSubMbTypeBits : kSubMbTypes[0].bitsInP + kLeastVectorBits;
  CostBudget budget = m_rcContext.getBudget(m_rcPool.getBest().cost);
  // In a P slice without direct quadrants this charges 5 bits for mb_type, the least pattern and 4
  // * (1 + 2) = 12 for the quadrants.
  budget.spend(getMbTypeBitsOf(0) + kLeastPatternBits + 4 * leastQuadrantBits);
  VectorBudget vectors;
  for (int quadrant = 0; quadrant < 4 && !budget.isExceeded(); ++quadrant) {
    budget.spend(-leastQuadrantBits);  // the quadrant's choice is charged instead
    // Keeps one vector in reserve for each quadrant still to come.
    vectors.after = 3 - quadrant;
    QuadrantChoice best;
    TRY(estimateQuadrant(quadrant, budget, vectors, best));
    // What the quadrants before have left may fit no way of coding this one.
    if (!best.isChosen()) return ResultCode::Ok;
    vectors.used += countSubPartitions(best.mode) * countLists(best.motion, quadrant);
    // The work record still holds the last type tried, so the best one is put back before later
    // quadrants are predicted from it.
    record.m_aeBlockModes[quadrant] = best.mode;
    record.m_acMotion = best.motion;
    record.m_acMvd = best.differences;
    record.m_auiCoeffCounts = best.coeffCounts;
    work.cost += best.luma.cost;
    // With 3 bits refunded above and 9 certain bits in the choice, the budget falls by 6 bits, and
    // by the residual's cost too if that is settled.
    budget = best.chargedTo(budget);
  }
  return budget.isExceeded() ? ResultCode::Ok : m_cEvaluator.offer(size);
}

ResultCode InterEstimator::estimatePartitions(ResidualPrediction residualPrediction) {
  const MacroblockNeighbourhood& mb = *m_rcContext.mb;
  m_cSearch.setMbPosition(m_rcContext.source, mb.getLocation(), m_rcContext.format, m_rcContext.getMvRange());
  for (const MbMode mode : {MbMode::Inter16x16, MbMode::Inter16x8, MbMode::Inter8x16}) {
    TRY(estimateMbPartitions(mode, residualPrediction));
  }
  // Kept searches are tied to one macroblock and one state of the source. They are cleared here
  // but not between the two passes below, so that the second can reuse them.
  m_acQuadrantSearches = {};
  TRY(estimate8x8(residualPrediction, kOnly4x4));
  return estimate8x8(residualPrediction, kOnly8x8);
}

}  // namespace quarvel
