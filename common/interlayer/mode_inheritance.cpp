/*
 * Turns the mode and motion of base macroblocks into those of a macroblock of the same size in the
 * layer above. The getExplicit functions give a uniform reading of the base, with skip, direct and
 * uncoded macroblocks already resolved, and the other functions build on it. inheritFromBase()
 * copies where both sides agree on frame or field coding; otherwise it picks vectors from the rows
 * of the pair and derives the partitions from what results.
 */
#include "common/interlayer/mode_inheritance.h"

namespace quarvel {
namespace {

// Field row 0 and 1 of a frame macroblock's half, for the top and the bottom field. Where both quadrants of the half
// have the same reference, the rows are spread more evenly.
int getFrameRow(int fieldRow, bool topField, bool sameReference) {
  // With different references the top field takes rows 0 and 1 and the bottom field rows 2 and 3,
  // so each stays inside one quadrant of the frame macroblock, because a quadrant of the result
  // can hold only one reference index. With equal references they take rows 0 and 2, and 1 and 3.
  if (topField) return fieldRow == 0 ? 0 : sameReference ? 2 : 1;
  return fieldRow == 1 ? 3 : sameReference ? 1 : 2;
}

// The upper half of the field macroblock comes from the top frame macroblock, the lower half from
// the bottom one. Block 4 of a top field, with equal references, reads frame row 2 and so block 8
// of pair.top.
void toFieldMotion(MacroblockMotion& motion, const BasePair& pair, int list, bool topField) {
  const bool sameSlice = pair.top.m_iSliceIndex == pair.bottom.m_iSliceIndex;
  for (int block = 0; block < 16; ++block) {
    const MacroblockRecord& frameMb = block < 8 ? pair.top : pair.bottom;
    const int column = block & 3;
    const bool sameReference =
        getExplicitMotion(frameMb, list, column).refIdx == getExplicitMotion(frameMb, list, column + 8).refIdx;
    const int row = getFrameRow((block >> 2) & 1, topField, sameSlice && sameReference);
    const MvRef source = getExplicitMotion(frameMb, list, 4 * row + column).toField();
    motion[block] = source.mv;
    // Written once for each of the quadrant's four blocks; they agree because getFrameRow() mixes
    // rows only where the references are equal.
    motion.m_aiRefIdx[quadrantOf(block)] = static_cast<int8_t>(source.refIdx);
  }
}

// Each field row serves two frame rows: in the bottom macroblock, blocks 9 and 13 both read field
// block 8 + 4 + 1 = 13. `second` fills in where `first` does not use the list.
void toFrameMotion(MacroblockMotion& motion, const MacroblockRecord& first, const MacroblockRecord& second, int list,
                   bool isTop) {
  for (int block = 0; block < 16; ++block) {
    const int fieldBlock = (isTop ? 0 : 8) + 4 * (block >> 3) + (block & 3);
    MvRef source = getExplicitMotion(first, list, fieldBlock);
    if (source.refIdx == kRefUnused) source = getExplicitMotion(second, list, fieldBlock);
    motion[block] = source.toFrame().mv;
    motion.m_aiRefIdx[quadrantOf(block)] = static_cast<int8_t>(source.toFrame().refIdx);
  }
}

// Compares the quadrant's four vectors, at offsets 0, 1, 4 and 5. A difference between rows splits
// Sub8x8 into Sub8x4, one between columns into Sub4x8, and both into Sub4x4. The mode never gets
// coarser, so the caller can pass the result for list 0 on to list 1.
BlockMode deriveSubPartition(const MacroblockMotion& motion, int quadrant, BlockMode mode) {
  const MotionVector* mv = &motion.m_acVectors[firstBlockOf(quadrant)];
  if (mv[0] != mv[4] || mv[1] != mv[5]) mode = mode == BlockMode::Sub8x8 ? BlockMode::Sub8x4 : BlockMode::Sub4x4;
  if (mv[0] != mv[1] || mv[4] != mv[5]) mode = mode == BlockMode::Sub8x8 ? BlockMode::Sub4x8 : BlockMode::Sub4x4;
  return mode;
}

}  // namespace

MbMode getExplicitMode(const MacroblockRecord& base) {
  // An uncoded macroblock counts as intra, so no motion is taken from it.
  if (base.m_iSliceIndex == MacroblockRecord::kNotCoded) return MbMode::IntraNxN;
  return base.isSkipOrDirect() || base.isInter8x8Mode() ? MbMode::Inter8x8 : base.m_eMode;
}

BlockMode getExplicitBlockMode(const MacroblockRecord& base, int quadrant, bool direct8x8Inference) {
  if (getExplicitMode(base) != MbMode::Inter8x8) return BlockMode::Sub8x8;
  const BlockMode mode = base.isSkipOrDirect() ? BlockMode::Direct : base.m_aeBlockModes[quadrant];
  if (mode != BlockMode::Direct) return mode;
  return direct8x8Inference ? BlockMode::Sub8x8 : BlockMode::Sub4x4;
}

// The comparison relies on the inter modes standing before IntraNxN in the enumeration. Intra
// macroblocks and unused lists give a zero vector with kRefUnused.
MvRef getExplicitMotion(const MacroblockRecord& base, int list, int block) {
  const MvRef motion = base.m_acMotion[list].getMotion(block);
  return getExplicitMode(base) < MbMode::IntraNxN && motion.refIdx >= kFirstRef ? motion : MvRef{{}, kRefUnused};
}

void copyModeForCrop(MacroblockRecord& target, const MacroblockRecord& base, bool direct8x8Inference) {
  target.m_eMode = getExplicitMode(base);
  target.resetMotion(kRefUnused);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    target.m_aeBlockModes[quadrant] = getExplicitBlockMode(base, quadrant, direct8x8Inference);
    for (int list = 0; list < 2 && target.isInter(); ++list) {
      // Skipped quadrants keep the zero vectors and kRefUnused from the reset.
      if (base.m_acMotion[list].m_aiRefIdx[quadrant] < kFirstRef) continue;
      target.m_acMotion[list].copy8x8Motion(base.m_acMotion[list], quadrant);
      target.m_acMotion[list].m_uiMotionPredFlags = 0;
    }
  }
  target.deriveDirections();
}

void inheritWithOtherIndices(MacroblockRecord& target, const MacroblockRecord& base, bool direct8x8Inference,
                             bool field) {
  copyModeForCrop(target, base, direct8x8Inference);
  for (MacroblockMotion& motion : target.m_acMotion) {
    // Unused entries are converted too, so the conversions have to leave kRefUnused as it is.
    for (int8_t& refIdx : motion.m_aiRefIdx) {
      refIdx = static_cast<int8_t>(field ? toFieldRefIdx(refIdx) : toFrameRefIdx(refIdx));
    }
  }
}

void inheritFromBase(MacroblockRecord& target, const BasePair& pair, bool field, bool isTop) {
  const auto isIntra = [](const MacroblockRecord& record) { return getExplicitMode(record) >= MbMode::IntraNxN; };
  const MacroblockRecord* own = isTop ? &pair.top : &pair.bottom;
  const MacroblockRecord* other = isTop ? &pair.bottom : &pair.top;
  if (field && !own->m_bField && isIntra(*own) != isIntra(*other)) {
    own = other = isIntra(*own) ? other : own;  // the inter macroblock alone gives both fields
  }
  // At this point a field target over a frame pair has two intra or two inter macroblocks. A frame
  // target over a field pair follows its own macroblock alone; if only the other one is intra,
  // that one merely supplies no motion.
  if (isIntra(*own) || own->m_bField == field) return copyModeForCrop(target, *own, pair.direct8x8Inference);

  // Puts the two back in top and bottom order. When one inter macroblock stands for both, it
  // appears here twice.
  const BasePair frames{isTop ? *own : *other, isTop ? *other : *own, pair.direct8x8Inference};
  const bool acrossSlices = field && own->m_iSliceIndex != other->m_iSliceIndex;
  target.m_eMode = MbMode::Inter8x8;
  target.m_aeBlockModes.fill(acrossSlices ? BlockMode::Sub4x4 : BlockMode::Sub8x8);
  for (int list = 0; list < 2; ++list) {
    MacroblockMotion& motion = target.m_acMotion[list];
    if (field) {
      toFieldMotion(motion, frames, list, isTop);
    } else {
      toFrameMotion(motion, *own, *other, list, isTop);
    }
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      target.m_aeBlockModes[quadrant] = deriveSubPartition(motion, quadrant, target.m_aeBlockModes[quadrant]);
    }
  }
  target.deriveDirections();
}

}  // namespace quarvel
