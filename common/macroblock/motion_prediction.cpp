// Vector prediction, P_Skip and direct prediction (clause 8.4.1).

#include <cstdlib>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/syntax/level_limits.h"

namespace quarvel {
namespace {

// With direct_8x8_inference_flag, the block in the macroblock's corner speaks for its quadrant.
constexpr int kCornerBlocks[4] = {0, 3, 12, 15};

// Calls visit(partition, co-located block index) for each unit of direct prediction in the mask of quadrants.
template <class Visitor>
void forEachDirectPartition(unsigned quadrants, bool inference, Visitor visit) {
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (!(quadrants >> quadrant & 1)) continue;
    // With inference, quadrant 1 is one visit with co-located block 3; without it, blocks 2, 3, 6
    // and 7 are visited one by one.
    if (inference) {
      visit(kQuadrants[quadrant], kCornerBlocks[quadrant]);
    } else {
      for (const Partition& part : partitionsOf(BlockMode::Sub4x4, quadrant)) visit(part, part.block);
    }
  }
}

// The smallest index that is a reference, or kRefUnused.
int minPositive(const MacroblockNeighbourhood::PredictorCandidates& candidates) {
  unsigned smallest = ~0u;
  // As unsigned numbers, both markers wrap round to huge values and lose to any real index: stored
  // 2, -1 and 1 become 1, 4294967294 and 0, so the result is 0 + 1 = 1.
  for (const MvRef& candidate : candidates) smallest = std::min(smallest, static_cast<unsigned>(candidate.refIdx - 1));
  return smallest < PictureList::kCapacity ? static_cast<int>(smallest) + 1 : kRefUnused;
}

}  // namespace

// What direct prediction needs from the co-located picture. The record tells which units the
// vector is in and which slice's lists the index belongs to.
struct MacroblockNeighbourhood::ColocatedBlock {
  const MacroblockRecord* record;
  int list;
  MvRef motion;  // in the co-located macroblock's own units

  bool isAtRest() const {
    return motion.refIdx == kFirstRef && std::abs(motion.mv.x) <= 1 && std::abs(motion.mv.y) <= 1;
  }
};

inline MvRef MacroblockNeighbourhood::getMotionOf(NeighbourBlock at, int list) const {
  const MvRef motion = at.record->m_acMotion[list].getMotion(at.block);
  // Units differ only between frame and field macroblocks of an MBAFF frame. Stored index 2 of a
  // frame neighbour reads as 3 from a field macroblock, and 3 goes back to 2; the markers pass
  // unchanged.
  if (!m_bMbaff || at.record->m_bField == m_pcCurrent->m_bField) return motion;
  return m_pcCurrent->m_bField ? motion.toField() : motion.toFrame();
}

MacroblockNeighbourhood::PredictorCandidates MacroblockNeighbourhood::getPredictorCandidates(
    int list, const Partition& part) const {
  NeighbourBlock c = getAboveRight4x4(part.block + part.width - 1);
  // The above-left block stands in only when C is not available at all; an intra C stays. For
  // quadrant 3, block 11 has its above-right neighbour coded later, so block 5 is taken.
  if (!isAvailable(*c.record)) c = getAboveLeft4x4(part.block);
  return {getMotionOf(getLeft4x4(part.block), list), getMotionOf(getAbove4x4(part.block), list), getMotionOf(c, list)};
}

MotionVector MacroblockNeighbourhood::predictMv(const PredictorCandidates& candidates, int refIdx, MvPrediction rule) {
  // The rule's value doubles as the candidate's index. If that candidate has another reference,
  // the median rules below apply.
  if (rule != MvPrediction::Median && candidates[static_cast<int>(rule)].refIdx == refIdx) {
    return candidates[static_cast<int>(rule)].mv;
  }
  const auto& [a, b, c] = candidates;
  // An intra neighbour is kRefUnused, not kRefUnavailable, so it does not trigger this shortcut.
  if (b.refIdx == kRefUnavailable && c.refIdx == kRefUnavailable) return a.mv;
  // A single candidate with the wanted reference wins outright. With none, or with two or more (A
  // and C give 5), the median is taken over all three.
  switch ((a.refIdx == refIdx) | (b.refIdx == refIdx) << 1 | (c.refIdx == refIdx) << 2) {
    case 1: return a.mv;
    case 2: return b.mv;
    case 4: return c.mv;
    default: return {median(a.mv.x, b.mv.x, c.mv.x), median(a.mv.y, b.mv.y, c.mv.y)};
  }
}

MotionVector MacroblockNeighbourhood::getSkipMv() const {
  const PredictorCandidates candidates = getPredictorCandidates(0, kWholeMb);
  for (const MvRef& neighbour : {candidates[0], candidates[1]}) {
    // A missing A or B, or one at rest on the first reference, makes the skip vector zero. An
    // intra neighbour does not, and C counts only in the median below.
    if (neighbour.refIdx == kRefUnavailable || (neighbour.refIdx == kFirstRef && neighbour.mv.isZero())) return {};
  }
  return predictMv(candidates, kFirstRef, MvPrediction::Median);
}

void MacroblockNeighbourhood::setSkipMotion() const {
  m_pcCurrent->m_acMotion[0].setAll(MvRef{getSkipMv(), kFirstRef});
  // setAll leaves these flags alone, whereas reset clears them for list 1.
  m_pcCurrent->m_acMotion[0].m_uiMotionPredFlags = 0;
  m_pcCurrent->m_acMotion[1].reset(kRefUnused);
  m_pcCurrent->m_uiDirections = kList0 * kAllQuadrants;
}

MotionVectorRange MacroblockNeighbourhood::getMvRange() const {
  return getLevelMvRange(getSliceHeader().getSps().level_idc, isField(getStructure()));
}

bool MacroblockNeighbourhood::isMotionWithin(const MotionVectorRange& range, unsigned quadrants) const {
  bool inRange = true;
  const bool inference = getSliceHeader().getSps().direct_8x8_inference_flag;
  // Checks both lists whether used or not, so an unused list must hold a vector that is in range.
  // With inference, only the first block of a quadrant is read, which is enough for direct motion
  // because it is then uniform there.
  forEachDirectPartition(quadrants, inference, [&](const Partition& part, int) {
    for (const MacroblockMotion& motion : m_pcCurrent->m_acMotion) {
      inRange = inRange && range.contains(motion[part.block]);
    }
  });
  return inRange;
}

// Clause 8.4.1.2.1.
MacroblockNeighbourhood::ColocatedBlock MacroblockNeighbourhood::getColocatedBlock(int block) const {
  const MacroblockDataArray* data = m_pcSlice->m_pcColocated;
  const Picture* picture = getList(1).get(kFirstRef);
  // Its kRefUnused makes isAtRest false and maps to the first reference with a zero vector in
  // temporal prediction.
  const ColocatedBlock none{&MacroblockDataArray::getSentinel(), 0, {{}, kRefUnused}};
  if (!data || !picture) return none;

  const MbLocation at = getLocation();
  int index = data->getIndex(at);
  const bool colocatedIsField = data->isFieldCoded() || (data->isMbaffFrame() && data->getRecord(index).m_bField);
  if (isField(at.structure) && data->isFieldCoded()) {
    // The reference field can have the other parity than the current one, so its own structure
    // picks the record.
    index = data->getIndex(MbLocation{picture->getStructure(), at.row, at.column});
  } else if (isField(at.structure) && !colocatedIsField) {
    // A field macroblock spans two frame macroblocks: block 15 lies in the lower one, at 3 + 2 * 4
    // = block 11.
    index = data->getIndex(MbLocation{PicStructure::Frame, 2 * at.row + (block >= 8), at.column});
    block = (block & 3) + 2 * (block & 4);
  } else if (!isField(at.structure) && colocatedIsField) {
    const auto distance = [&](PicStructure field) {
      return std::abs(int64_t{picture->getView(field).getPoc()} - getSliceHeader().getPoc());
    };
    // On equal distance the bottom field is taken.
    const PicStructure closer = fieldOfParity(distance(PicStructure::TopField) >= distance(PicStructure::BottomField));
    index = data->getIndex(MbLocation{closer, at.row >> 1, at.column});
    // A frame macroblock covers half the height of a field one. In an odd row, block 12 maps to 0
    // + 4 + 8 = 12; in an even row, to 4.
    block = (block & 3) + 4 * (block >> 3) + 8 * (at.row & 1);
  }

  const MacroblockRecord& record = data->getRecord(index);
  if (record.isIntra() || record.m_iSliceIndex == MacroblockRecord::kNotCoded) return none;
  const auto& motion = data->getColocatedMotion(index);
  // List 1 counts only where list 0 is not used.
  const int list = motion[0].getRefIdx(block) >= kFirstRef ? 0 : 1;
  return {&record, list, motion[list].getMotion(block)};
}

bool MacroblockNeighbourhood::deriveDirectMotion(unsigned quadrants, bool allowFallback) const {
  if (!getSliceHeader().direct_spatial_mv_pred_flag) return deriveTemporalDirectMotion(quadrants, allowFallback);
  deriveSpatialDirectMotion(quadrants);
  return true;
}

// Clause 8.4.1.2.2.
void MacroblockNeighbourhood::deriveSpatialDirectMotion(unsigned quadrants) const {
  std::array<MvRef, 2> predicted;
  for (int list = 0; list < 2; ++list) {
    const PredictorCandidates candidates = getPredictorCandidates(list, kWholeMb);
    const int refIdx = minPositive(candidates);
    predicted[list] = {refIdx > 0 ? predictMv(candidates, refIdx, MvPrediction::Median) : MotionVector{}, refIdx};
  }
  // With no reference among the neighbours, both lists use the first one with zero vectors.
  if (predicted[0].refIdx < 0 && predicted[1].refIdx < 0) predicted[0].refIdx = predicted[1].refIdx = kFirstRef;
  const int direction = (predicted[0].refIdx > 0 ? kList0 : 0) | (predicted[1].refIdx > 0 ? kList1 : 0);

  auto& motion = m_pcCurrent->m_acMotion;
  if (quadrants == kAllQuadrantsMask) {
    for (int list = 0; list < 2; ++list) motion[list].setAll(predicted[list]);
    m_pcCurrent->m_uiDirections = direction * kAllQuadrants;
  } else {
    // The prediction is the same for the whole macroblock, so quadrants suffice here; only the
    // zeroing below may need 4x4 blocks.
    forEachDirectPartition(quadrants, /*inference=*/true, [&](const Partition& part, int) {
      for (int list = 0; list < 2; ++list) {
        motion[list].setMv(part, predicted[list].mv);
        motion[list].setRefIdx(part, predicted[list].refIdx);
      }
      m_pcCurrent->setDirection(part.quadrant(), direction);
    });
  }

  const auto mayRest = [&](int list) { return predicted[list].refIdx == kFirstRef && !predicted[list].mv.isZero(); };
  // Saves the co-located lookups when they could not change a vector.
  if (!mayRest(0) && !mayRest(1)) return;
  const bool inference = getSliceHeader().getSps().direct_8x8_inference_flag;
  forEachDirectPartition(quadrants, inference, [&](const Partition& part, int block) {
    if (!getColocatedBlock(block).isAtRest()) return;
    for (int list = 0; list < 2; ++list) {
      if (mayRest(list)) motion[list].setMv(part, {});
    }
  });
}

// The stored index in list 0 of the frame or field that the co-located block refers to, or kRefUnavailable.
int MacroblockNeighbourhood::mapColocatedReference(const ColocatedBlock& colocated) const {
  if (colocated.motion.refIdx < kFirstRef) return kFirstRef;
  const MacroblockDataArray& data = *m_pcSlice->m_pcColocated;
  // The index counts in the lists of the slice that coded the co-located macroblock, so it is
  // turned into a picture key before list 0 is searched.
  const ReferenceKey key = data.getSlice(colocated.record->m_iSliceIndex)
                               .getReferenceKey(data.getLocation(data.getIndex(*colocated.record)).structure,
                                                colocated.list, colocated.motion.refIdx);
  if (key == kNoReference) return kRefUnavailable;
  const PicStructure referenced = structureOf(key);
  // A field macroblock looks for the very field referenced, or for its own parity if a frame was
  // referenced; a frame macroblock looks for the frame that holds it. The lowest matching index
  // wins.
  const PicStructure wanted = isField(getStructure()) && isField(referenced) ? referenced : getStructure();
  for (int refIdx = kFirstRef; refIdx <= getNumActiveRefs(0); ++refIdx) {
    const Picture* entry = getList(0).get(refIdx);
    if (entry && entry->getStructure() == wanted && referenceKeyOf(&entry->getView(referenced)) == key) return refIdx;
  }
  return kRefUnavailable;
}

// Clause 8.4.1.2.3.
bool MacroblockNeighbourhood::deriveTemporalDirectMotion(unsigned quadrants, bool allowFallback) const {
  // The standard clips DistScaleFactor to at most 1023, so 1024 is free to mean that the vector is
  // used as it is.
  constexpr int kUnscaled = 1024;
  const SliceHeader& header = getSliceHeader();
  const bool inField = isField(getStructure());
  bool derived = true;
  forEachDirectPartition(quadrants, header.getSps().direct_8x8_inference_flag, [&](const Partition& part, int block) {
    const ColocatedBlock colocated = getColocatedBlock(block);
    int refIdx = mapColocatedReference(colocated);
    if (refIdx == kRefUnavailable) {
      // Motion is still written for every partition in the mask; only the result reports the
      // failure.
      derived = derived && allowFallback;
      refIdx = kFirstRef;
    }
    MotionVector mv = colocated.motion.mv;
    // Only the vector needs converting, since refIdx already counts in the current macroblock's
    // list. This must precede the scaling.
    if (colocated.record->m_bField != inField) mv = inField ? mv.toField() : mv.toFrame();

    const Picture *first = getList(0).get(refIdx), *second = getList(1).get(kFirstRef);
    const int factor =
        first && second ? header.getDistScaleFactor(getStructure(), first->getPoc(), second->getPoc()) : kUnscaled;
    // The factor is in 1/256 units: with 128, an x of 8 becomes 4 and list 1 gets 4 - 8 = -4.
    // Unscaled, list 1 gets zero.
    const MotionVector forward = factor == kUnscaled ? mv : mv.scaled(factor);
    auto& motion = m_pcCurrent->m_acMotion;
    motion[0].setMv(part, forward);
    motion[0].setRefIdx(part, refIdx);
    motion[1].setMv(part, forward - mv);
    motion[1].setRefIdx(part, kFirstRef);
    m_pcCurrent->setDirection(part.quadrant(), kBothLists);
  });
  return derived;
}

}  // namespace quarvel
