/*
 * Completes the motion vectors of the current macroblock by adding coded differences to
 * predictors, and writes them back into its record. The public methods sort macroblocks by mode
 * into partitions, which pass through derivePartition one at a time, while H.264 direct motion and
 * P skip are handed to the neighbourhood. Reference indices must be in the record before
 * derivePartition runs, because it picks lists and predictors by them.
 */
#include "common/recon/motion_deriver.h"

#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {
namespace {

enum class Difference : bool { None, Coded };

void derivePartition(const MacroblockNeighbourhood& neighbourhood, const Partition& part, Difference difference) {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  const MacroblockRecord* base = neighbourhood.getBase();
  const int lists = neighbourhood.getSliceHeader().isB() ? 2 : 1;
  for (int list = 0; list < lists; ++list) {
    MacroblockMotion& motion = mb.m_acMotion[list];
    const int refIdx = motion.getRefIdx(part.block);
    // A list whose index is below kFirstRef is not used by this partition, and its vector is left
    // untouched.
    if (refIdx < kFirstRef) continue;
    const bool fromBase = base && motion.getMotionPredFlag(firstBlockOf(part.quadrant()));
    const MotionVector predictor =
        fromBase ? base->m_acMotion[list][part.block] : neighbourhood.predictMv(refIdx, list, part);
    motion.setMv(part, difference == Difference::Coded ? predictor + mb.m_acMvd[list][part.block] : predictor);
  }
}

void derivePartitions(const MacroblockNeighbourhood& neighbourhood, std::span<const Partition> parts) {
  // The order of the partitions matters, since median prediction can read the vector that an
  // earlier partition has just written.
  for (const Partition& part : parts) derivePartition(neighbourhood, part, Difference::Coded);
}

// A temporal direct reference that is missing from list 0 becomes its first picture.
constexpr bool kAllowFallback = true;

void deriveScalableDirect(const MacroblockNeighbourhood& neighbourhood, const Partition& part) {
  // Both indices are written first, as derivePartition would otherwise skip a list or predict for
  // a stale reference.
  for (MacroblockMotion& motion : neighbourhood.getCurrent().m_acMotion) motion.setRefIdx(part, kFirstRef);
  derivePartition(neighbourhood, part, Difference::None);
}

// H.264 direct motion depends on other macroblocks only, so all of it can come first.
void deriveAll8x8(const MacroblockNeighbourhood& neighbourhood) {
  const auto& modes = neighbourhood.getCurrent().m_aeBlockModes;
  unsigned direct = 0;
  // One bit per quadrant: with quadrants 0 and 3 direct, the mask is 1 | 8 = 9.
  for (int quadrant = 0; quadrant < 4; ++quadrant) direct |= (modes[quadrant] == BlockMode::Direct) << quadrant;
  if (direct) neighbourhood.deriveDirectMotion(direct, kAllowFallback);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (modes[quadrant] != BlockMode::Direct) derivePartitions(neighbourhood, partitionsOf(modes[quadrant], quadrant));
  }
}

}  // namespace

void MotionDeriver::deriveMbMotion() const {
  const MacroblockRecord& mb = m_rcNeighbourhood.getCurrent();
  if (mb.isIntra()) return;
  if (mb.isInter8x8Mode()) {
    deriveAll8x8(m_rcNeighbourhood);
  } else if (!mb.isSkipOrDirect()) {
    derivePartitions(m_rcNeighbourhood, partitionsOf(mb.m_eMode));
  } else if (m_rcNeighbourhood.getSliceHeader().isB()) {
    m_rcNeighbourhood.deriveDirectMotion(MacroblockNeighbourhood::kAllQuadrantsMask, kAllowFallback);
  } else {
    m_rcNeighbourhood.setSkipMotion();
  }
}

void MotionDeriver::deriveMbMotionFromPredictors() const {
  const MacroblockRecord& mb = m_rcNeighbourhood.getCurrent();
  if (mb.isInter8x8Mode()) {
    // Direct quadrants take their turn here, unlike in deriveAll8x8, because their predictor can
    // depend on vectors of the quadrants before them.
    for (int quadrant = 0; quadrant < 4; ++quadrant) derive8x8Motion(quadrant);
  } else if (mb.isSkipOrDirect() && m_rcNeighbourhood.getSliceHeader().isB()) {
    deriveScalableDirect(m_rcNeighbourhood, kWholeMb);
  } else {
    // Intra macroblocks, P skip and the modes without 8x8 blocks need no separate path.
    deriveMbMotion();
  }
}

void MotionDeriver::derive8x8Motion(int block8x8) const {
  const BlockMode mode = m_rcNeighbourhood.getCurrent().m_aeBlockModes[block8x8];
  if (mode == BlockMode::Direct) return deriveScalableDirect(m_rcNeighbourhood, kQuadrants[block8x8]);
  derivePartitions(m_rcNeighbourhood, partitionsOf(mode, block8x8));
}

}  // namespace quarvel
