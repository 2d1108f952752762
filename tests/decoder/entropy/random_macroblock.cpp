/*
 * Draws random macroblock contents that a slice can carry, all from one seeded generator, so
 * results repeat only when the calls come in the same order. For a macroblock that is neither
 * skipped nor PCM, the mode comes first, then the coded block pattern, transform size, intra
 * modes, motion and residual. Later steps read what earlier ones stored in the record, so this
 * order matters. The base record must be filled before a macroblock that may copy its reference
 * indices.
 */
#include "tests/decoder/entropy/random_macroblock.h"

#include "common/entropy/macroblock_walk.h"

namespace quarvel {

// Never zero; small values are the most likely.
int RandomMacroblocks::signedValue(int maxBits) {
  // With maxBits 9 the shift is at most 9, so the magnitude runs from 1 to 512.
  const int magnitude = 1 + (below(2) ? 0 : below(1 << below(below(maxBits) + 2)));
  return below(2) ? magnitude : -magnitude;
}

void RandomMacroblocks::fillBase(MacroblockRecord& base, const SliceHeader& header) {
  base.m_bInCropWindow = header.intra_bl_only_flag || below(5) != 0;
  for (int list = 0; list < header.getNumLists(); ++list) {
    for (int8_t& refIdx : base.m_acMotion[list].m_aiRefIdx) {
      refIdx = static_cast<int8_t>(kFirstRef + below(header.getNumRefIdxActive(list)));
    }
  }
}

void RandomMacroblocks::fill(const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  const SliceHeader& header = nb.getSliceHeader();
  mb.resetMotion(kRefUnused);
  // List 1 stays unused after the reset above, and no mode or residual is drawn.
  if (hasMbSkip(header) && below(3) == 0) return mb.m_acMotion[0].reset(kFirstRef);

  fillMode(nb);
  if (mb.isPcm()) {
    for (Coefficient& sample : mb.getLevels()) sample = below(1 << header.getSps().bit_depth_luma);
    return;
  }
  const bool mayUse8x8 = mb.m_bBaseMode || mb.isTransform8x8Allowed(true);
  // Intra 16x16 has its pattern fixed by the type. Others draw 0 to 47, which is 16 luma patterns
  // times 3 chroma states.
  mb.setCbp(mb.isIntra16x16() ? mb.getIntra16x16Cbp() : below(3) ? below(48) : 0);
  mb.m_bTransform8x8 = mayUse8x8 && (mb.isIntraNxN() || mb.getLumaCbp() != 0) && below(2);
  if (!mb.m_bBaseMode && mb.isIntra()) fillIntraModes(mb);
  for (int list = 0; list < 2; ++list) fillMotion(nb, list);
  fillResidualPrediction(mb, header);
  fillResidual(nb);
}

void RandomMacroblocks::fillMode(const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  const SliceHeader& header = nb.getSliceHeader();
  mb.m_bBaseMode = nb.isInCropWindow() && (!header.adaptive_prediction_flag || below(3) == 0);
  if (mb.m_bBaseMode) {
    mb.m_bIntraBl = header.intra_bl_only_flag && below(2);
    mb.m_eMode = mb.m_bIntraBl || header.isIntra() ? MbMode::IntraBase : MbMode::Inter16x16;
    return;
  }
  const int interTypes = header.isB() ? 23 : header.isP() ? 5 : 0;
  // Intra slices must take the first branch, as below(0) would divide by zero. Intra types follow
  // the inter ones, so a P slice draws them from 5 to 30.
  int type = header.isIntra() || below(3) == 0 ? interTypes + (below(2) ? below(26) : 0) : below(interTypes);
  if (header.isB() && below(4) == 0) type = 22;
  // Type 4, which implies zero reference indices, cannot be coded with CABAC.
  if (header.isP() && header.isCabac() && type == 4) type = 3;
  static_cast<void>(nb.setMbTypeValue(type));
  for (int quadrant = 0; quadrant < 4 && mb.isInter8x8Mode(); ++quadrant) {
    static_cast<void>(nb.setSubMbTypeValue(quadrant, below(header.isB() ? 13 : 4)));
  }
}

void RandomMacroblocks::fillMotion(const MacroblockNeighbourhood& nb, int list) {
  MacroblockRecord& mb = nb.getCurrent();
  for (const Partition& part : partitionsOf(mb.m_eMode)) {
    if (!mb.usesList(part.quadrant(), list)) continue;
    const bool fromBase = nb.isInCropWindow() && below(2);
    const int own = kFirstRef + (mb.m_eMode == MbMode::Inter8x8Ref0 ? 0 : below(nb.getNumActiveRefs(list)));
    mb.m_acMotion[list].setMotionPredFlags(part, fromBase);
    mb.m_acMotion[list].setRefIdx(part, fromBase ? nb.getBase()->m_acMotion[list].getRefIdx(part.block) : own);
  }
  for (MotionVector& mvd : mb.m_acMvd[list].m_acVectors) mvd = {below(3) ? signedValue(14) : 0, signedValue(9)};
}

void RandomMacroblocks::fillIntraModes(MacroblockRecord& mb) {
  mb.m_uiIntraChromaMode = static_cast<uint8_t>(below(4));
  for (int block = 0; block < 16 && mb.isIntraNxN(); ++block) {
    // With the 8x8 transform a quadrant shares one mode: its first block draws it and the others
    // copy it.
    const int first = mb.m_bTransform8x8 ? firstBlockOf(quadrantOf(block)) : block;
    mb.m_aiIntraModes[block] = static_cast<int8_t>(block == first ? below(9) : mb.m_aiIntraModes[first]);
  }
}

void RandomMacroblocks::fillResidualPrediction(MacroblockRecord& mb, const SliceHeader& header) {
  if (mb.isIntra() || !header.hasBaseLayer()) return;
  mb.m_bResidualPrediction = header.adaptive_residual_prediction_flag ? below(2) : !header.intra_bl_only_flag;
  mb.m_bSmoothedReference =
      header.adaptive_residual_prediction_flag && mb.m_bResidualPrediction && mb.m_bBaseMode && below(2);
}

void RandomMacroblocks::fillResidual(const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  const SeqParameterSet& sps = nb.getSliceHeader().getSps();
  // The offset extends the range below zero: an offset of 12 gives -12 to kMaxQp.
  if (below(2)) mb.m_iQp = static_cast<int8_t>(kMaxQp - below(kMaxQp + 1 + sps.getQpBdOffset(kLuma)));
  for (int block = 0; block < 24; ++block) {
    const int quadrant = mb.m_bTransform8x8 ? block / 4 : quadrantOf(block);
    const bool ac = block < 16 ? mb.getLumaCbp() >> quadrant & 1 : mb.getChromaCbp() == 2;
    // Intra 16x16 keeps its luma DC even where the pattern is 0. Chroma pattern 1 allows DC only,
    // 2 allows AC too.
    const bool dc = block < 16 ? ac || mb.isIntra16x16() : mb.getChromaCbp() != 0;
    // Out of 16, so 4 fills about a quarter of the allowed positions and 16 or more fills them
    // all.
    const int density = below(3) ? below(20) : 0;
    Coefficient* levels = mb.getLevels().data() + 16 * block;
    for (int i = 0; i < 16; ++i)
      levels[i] = (i ? ac : dc) && below(16) < density ? signedValue(sps.bit_depth_luma + 7) : 0;
    // Set after the loop, which could zero it again, so that a coded 8x8 block is not empty.
    if (mb.m_bTransform8x8 && ac && block % 4 == 0) levels[below(16)] = 1;
  }
}

}  // namespace quarvel
