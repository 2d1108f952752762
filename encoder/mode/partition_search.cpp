/*
 * Finds the cheapest motion for one area of a macroblock, first with each list alone and then with
 * both. searchSingleLists has to run before searchBiPrediction, which starts from its results in
 * m_acSingle and from the vectors it left in m_aaauiLatest. Both go through improve and
 * searchReference, which use the candidate's record as scratch space. After a search that record
 * therefore holds the last motion tried, and the chosen one gets there through storeTo.
 */
#include "encoder/mode/partition_search.h"

#include <bit>

namespace quarvel {
namespace {

// The distance scale factor of a picture midway between its references, where implicit weights are a plain average.
constexpr int kMidwayScaleFactor = 128;

// Its reference index must not be above 0, or searchReference would take a single-list search for
// bi-prediction.
constexpr ListMotion kUnusedList;

}  // namespace

// Writes both lists, the unused one too, so that nothing left over from the search survives in the
// record. Vectors are matched to parts by index, so the area has to be the one that was searched.
void AreaMotion::storeTo(MacroblockRecord& record, const MotionArea& area) const {
  for (int list = 0; list < 2; ++list) {
    const ListMotion& motion = lists[list];
    record.m_acMotion[list].setRefIdx(area.whole, motion.refIdx);
    record.m_acMotion[list].setMotionPredFlags(area.whole, motion.predictedFromBase);
    for (size_t i = 0; i < area.parts.size(); ++i) {
      record.m_acMotion[list].setMv(area.parts[i], motion.vectors[i]);
      // A vector of (5, -2) with the predictor (3, 1) is stored as the difference (2, -3).
      record.m_acMvd[list].setMv(area.parts[i], motion.vectors[i] - motion.predictors[i]);
    }
  }
  record.deriveDirections();
}

PartitionSearch::PartitionSearch(const DecisionContext& context, MotionSearch& search,
                                 const MacroblockNeighbourhood& candidate, const MotionArea& area)
    : m_rcContext(context), m_rcSearch(search), m_rcCandidate(candidate), m_rcArea(area) {}

// The length of te(v); `refIdx` counts from 1.
int PartitionSearch::getRefIdxBits(int list, int refIdx) const {
  // One active reference costs 0 bits and two cost 1. With more, index 1 takes 1 bit, indices 2
  // and 3 take 3, and 4 to 7 take 5. A list without active references never gets here, since the
  // loop in improve does not run.
  const int active = m_rcContext.getActiveRefs(list);
  return active <= 2 ? active - 1 : 2 * static_cast<int>(std::bit_width(static_cast<unsigned>(refIdx))) - 1;
}

// The reference for which the base layer's vectors may serve as predictors.
int PartitionSearch::getBaseRefIdx(int list) const {
  const SliceHeader& header = m_rcContext.getHeader();
  const bool offered =
      m_rcContext.knownCoefficients || (m_rcContext.hasBase() && m_rcCandidate.isInCropWindow() &&
                                        header.adaptive_prediction_flag && header.adaptive_motion_prediction_flag);
  const MacroblockRecord* base = m_rcCandidate.getBase();
  // For a missing or intra base the result matches no index that improve tries, so no search with
  // base predictors is added.
  return offered && base && base->isInter() ? base->m_acMotion[list].getRefIdx(m_rcArea.whole.block) : kRefUnused;
}

std::optional<PartitionSearch::Weighting> PartitionSearch::getWeighting(int list, int refIdx, int otherRefIdx) const {
  const WeightedPredictor& predictor = m_rcContext.tools.getWeightedPredictor();
  const bool bi = otherRefIdx > 0;
  if (!(bi ? predictor.isBiWeighted() : predictor.isSingleWeighted())) return {};

  const SliceHeader& header = m_rcContext.getHeader();
  if (!header.hasExplicitWeights()) {
    // Indexed by list and not by role, so that the scale factor comes out the same whichever of
    // the two lists is being searched.
    std::array<int, 2> pocs;
    pocs[list] = m_rcContext.getList(list).get(refIdx)->getPoc();
    pocs[1 - list] = m_rcContext.getList(1 - list).get(otherRefIdx)->getPoc();
    const int scaleFactor = header.getDistScaleFactor(m_rcCandidate.getStructure(), pocs[0], pocs[1]);
    if (scaleFactor == kMidwayScaleFactor) return {};
    const auto weights = implicitWeights(scaleFactor);
    return Weighting{weights[list], weights[1 - list][kLuma]};
  }
  // In a field macroblock two neighbouring indices are the fields of one frame and share its
  // weights: stored indices 1 and 2 both give entry 0, and 3 and 4 give entry 1.
  const auto weightsOf = [&](int ofList, int stored) {
    return explicitWeights(header, ofList, (stored - kFirstRef) >> m_rcCandidate.isMbaffField());
  };
  const Weighting weighting = {weightsOf(list, refIdx), bi ? weightsOf(1 - list, otherRefIdx)[kLuma] : PlaneWeight{}};
  // For a single list, chroma weights alone are reason enough to keep the weighting. With two
  // lists only the luma weights decide.
  const bool matters = weighting.own[kLuma].present || (bi ? weighting.other.present : weighting.own[kCb].present);
  return matters ? std::optional(weighting) : std::nullopt;
}

// Searches the parts in turn, each predicted from those before it. `motion` comes with its reference.
AreaMotion PartitionSearch::searchReference(int list, ListMotion motion, const ListMotion& other) {
  const bool bi = other.refIdx > 0;
  const std::optional<Weighting> weighting = getWeighting(list, motion.refIdx, other.refIdx);
  // The other list's vectors count too, or bi-prediction would seem cheaper than it is coded.
  const int sideBits = m_rcArea.typeBits[bi ? 2 : list] + other.bits;
  MacroblockMotion& scratch = m_rcCandidate.getCurrent().m_acMotion[list];
  // Set before the loop, as each vector is below, so that the predictors of later parts see this
  // reference and the vectors already found.
  scratch.setRefIdx(m_rcArea.whole, motion.refIdx);

  AreaMotion result = {.cost = 0};
  for (size_t i = 0; i < m_rcArea.parts.size(); ++i) {
    const Partition& part = m_rcArea.parts[i];
    uint32_t& latest = m_aaauiLatest[list][motion.refIdx - kFirstRef][i];
    const auto neighbours = m_rcCandidate.getPredictorCandidates(list, part);
    const MotionVector predictor = motion.predictedFromBase
                                       ? m_rcCandidate.getBase()->m_acMotion[list][part.block]
                                       : MacroblockNeighbourhood::predictMv(neighbours, motion.refIdx, part.prediction);
    // For bi-prediction, predictFixedList must have filled this entry for the same fixed motion.
    const BiPredSearchContext fixed = {m_acFixedPrediction[i], weighting ? &weighting->other : nullptr};
    const SearchResult found =
        m_rcSearch.estimateBlock({.reference = m_rcContext.getList(list).get(motion.refIdx),
                                  .partition = part,
                                  .start = bi ? std::bit_cast<MotionVector>(latest) : predictor,
                                  .predictor = predictor,
                                  .candidates = neighbours,
                                  .bits = i == 0 ? sideBits + getRefIdxBits(list, motion.refIdx) : 0,
                                  .predictorOnly = motion.predictedFromBase,
                                  .weights = weighting ? &weighting->own : nullptr,
                                  .other = bi ? &fixed : nullptr});
    // One part out of reach gives up the reference for the whole area, and the sums so far are
    // dropped.
    if (found.cost == MotionSearch::kOutOfReach) return {};
    // Vectors tied to the base's predictor are kept out, so bi-prediction starts from the last
    // freely searched one.
    if (!motion.predictedFromBase) latest = found.mv.packed();
    scratch.setMv(part, found.mv);
    motion.vectors[i] = found.mv;
    motion.predictors[i] = predictor;
    result.bits += found.bits;
    result.cost += found.cost;
  }
  // The first part was charged for the side bits and the reference index. With 13 side bits, 1
  // index bit and 8 vector bits the total is 22, which leaves 9 here and 8 in vectorBits.
  motion.bits = result.bits - sideBits;
  motion.vectorBits = motion.bits - getRefIdxBits(list, motion.refIdx);
  result.lists[list] = motion;
  result.lists[1 - list] = other;
  return result;
}

// Tries every reference of the list beside the fixed motion of the other one, and says whether `best` gave way.
bool PartitionSearch::improve(int list, AreaMotion& best, const ListMotion& other) {
  const int64_t costBefore = best.cost;
  const int baseRefIdx = getBaseRefIdx(list);
  const auto offer = [&](const AreaMotion& motion) {
    // Strictly cheaper, so on a tie the lower reference index stays, and its ordinary predictor
    // wins over the base's.
    if (motion.cost < best.cost) best = motion;
  };
  for (int refIdx = kFirstRef; refIdx <= m_rcContext.getActiveRefs(list); ++refIdx) {
    offer(searchReference(list, {.refIdx = refIdx}, other));
    if (refIdx == baseRefIdx) offer(searchReference(list, {.refIdx = refIdx, .predictedFromBase = true}, other));
  }
  return best.cost < costBefore;
}

// Compensates the fixed side once for all the references tried against it. The parts lie at their
// own offsets in a single buffer, so each call replaces the predictions of the one before.
void PartitionSearch::predictFixedList(int list, const ListMotion& motion) {
  const Picture& reference = *m_rcContext.getList(list).get(motion.refIdx);
  for (size_t i = 0; i < m_rcArea.parts.size(); ++i) {
    const Partition& part = m_rcArea.parts[i];
    const Block scratch = Block{m_aScratch, kMbSize}.offset(part.x(), part.y());
    m_acFixedPrediction[i] = m_rcSearch.compensateBlock(reference, part, motion.vectors[i], scratch);
  }
}

const AreaMotion& PartitionSearch::searchSingleLists() {
  for (int list = 0; list < 2; ++list) improve(list, m_acSingle[list], kUnusedList);
  return getBetterSingle();
}

AreaMotion PartitionSearch::searchBiPrediction() {
  if (m_rcContext.getActiveRefs(1) == 0) return m_acSingle[0];
  AreaMotion both = {.lists = {m_acSingle[0].lists[0], m_acSingle[1].lists[1]}};
  // Round 0 searches list 0 against a fixed list 1, round 1 the reverse, and so on. At least one
  // round runs, even with a parameter of 0. A round without gain ends the loop, as the next would
  // face an unchanged partner.
  for (int iteration = 0; iteration < std::max(1, m_rcSearch.getParams().m_iBiPredIter); ++iteration) {
    const int list = iteration & 1;
    // Has to be a copy: improve overwrites `both` while it still reads the fixed motion.
    const ListMotion fixed = both.lists[1 - list];
    predictFixedList(1 - list, fixed);
    if (!improve(list, both, fixed)) break;
  }
  // On a tie bi-prediction is returned, since a single list must be strictly cheaper.
  return getBetterSingle().cost < both.cost ? getBetterSingle() : both;
}

}  // namespace quarvel
