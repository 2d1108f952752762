/*
 * Builds the samples of one macroblock from its parsed record. deriveMotion has to run first,
 * because it settles the mode and the motion that reconstructMb then works from. reconstructMb
 * merges what the base layer contributes, predicts, and adds the residual, taking separate paths
 * for inter and intra. The QP of the shared transformer is set for each macroblock before its
 * levels are used. When an AVC base is rewritten, the QP is also carried from one macroblock to
 * the next, so the calls must follow decoding order.
 */
#include "decoder/slice/macroblock_reconstructor.h"

#include "common/recon/macroblock_residual.h"
#include "common/recon/motion_deriver.h"

namespace quarvel {
namespace {

// The samples of an I_PCM macroblock stand in place of its levels, plane by plane in raster order.
void storePcmSamples(const CoefficientArray& levels, const Planes& samples) {
  // The planes follow each other without a gap, so one pointer runs through all of them. With a
  // kMbSize of 16 and chroma halved, luma takes the first 256 entries and each chroma plane 64
  // more.
  const Coefficient* next = levels.data();
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int size = kMbSize >> planeShift(plane);
    for (int y = 0; y < size; ++y, next += size) std::copy_n(next, size, samples[plane].row(y));
  }
}

// An intra base has no motion to hand up, so the macroblock takes its samples from the base
// picture instead, and its references are marked unused. Otherwise the mode, the block modes, the
// directions and the motion are copied together, since they only make sense as a set.
void inheritMode(MacroblockRecord& mb, const MacroblockRecord& base) {
  if (mb.m_bIntraBl || base.isIntra()) {
    mb.m_eMode = MbMode::IntraBase;
    mb.m_uiDirections = 0;
    mb.resetMotion(kRefUnused);
  } else {
    mb.m_eMode = base.m_eMode;
    mb.m_aeBlockModes = base.m_aeBlockModes;
    mb.m_uiDirections = base.m_uiDirections;
    mb.m_acMotion = base.m_acMotion;
  }
}

}  // namespace

// The header is kept by reference and must outlive this object, while the picture pointers are
// copied. The rewritten QP starts at the slice QP, as the first macroblock has none before it.
MacroblockReconstructor::MacroblockReconstructor(ControlManager& tools, const SliceHeader& header,
                                                 const SlicePictures& pictures)
    : m_rcTransformer(tools.getTransformer()),
      m_rcIntraPredictor(tools.getIntraPredictor()),
      m_rcCompensator(tools.getMotionCompensator()),
      m_rcHeader(header),
      m_cPictures(pictures),
      m_cFormat(header.getSps().getVideoFormat()),
      m_iRewrittenQp(header.getSliceQp()) {}

ResultCode MacroblockReconstructor::deriveMotion(MacroblockNeighbourhood& neighbourhood) const {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  const MacroblockRecord* base = neighbourhood.getBase();
  // Later steps dereference the base of a macroblock in base mode or with residual prediction
  // without asking again, so a missing one has to be refused here.
  if (!base && (mb.m_bBaseMode || mb.m_bResidualPrediction)) return ResultCode::Failure;
  if (mb.m_bBaseMode) {
    // Tested before the other cases, so that inherited motion is not derived a second time from
    // the neighbours.
    inheritMode(mb, *base);
  } else if (mb.isInter() && m_rcHeader.isAvcSlice()) {
    MotionDeriver(neighbourhood).deriveMbMotion();
  } else if (mb.isInter()) {
    MotionDeriver(neighbourhood).deriveMbMotionFromPredictors();
  }
  return ResultCode::Ok;
}

// Without rewriting, only the transform size is taken over here, and the residual or the
// coefficients of the base are added later. With rewriting, the levels themselves are merged now,
// before anything is predicted.
void MacroblockReconstructor::inheritCoefficients(const MacroblockNeighbourhood& neighbourhood) {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  const MacroblockRecord* base = neighbourhood.getBase();
  if (!m_rcHeader.avc_rewrite_flag) {
    if (mb.m_bResidualPrediction && neighbourhood.isBaseResidualUsable()) inheritTransformSize(mb, *base);
    return;
  }
  if (mb.isIntraBase() || mb.m_bResidualPrediction) rewriteAvcMacroblock(mb, *base);
  // The rewritten stream has no mb_qp_delta for a macroblock without coefficients.
  if (m_rcHeader.baseLayerId != m_rcHeader.dependency_id && mb.m_uiCbpBits == 0 && !mb.isIntra16x16()) {
    // With no delta to change it, the QP stays that of the previous macroblock: after one at 28, a
    // macroblock without coefficients becomes 28 even if its record says 30. Intra 16x16 is left
    // out because its syntax has a delta in any case.
    mb.m_iQp = static_cast<int8_t>(m_iRewrittenQp);
  }
  m_iRewrittenQp = mb.m_iQp;
}

// The macroblock's own flag counts only if it has coded luma blocks and its partitions permit the
// 8x8 transform. In any other case the size comes from the base, whose coefficients may still have
// to be combined with these.
void MacroblockReconstructor::inheritTransformSize(MacroblockRecord& mb, const MacroblockRecord& base) const {
  if (mb.getCodedLumaBlocks() == 0 || !mb.isTransform8x8Allowed(m_rcHeader.getSps().direct_8x8_inference_flag)) {
    mb.m_bTransform8x8 = base.m_bTransform8x8;
  }
}

// The macroblock becomes the one that a single-layer stream of this quality would have.
void MacroblockReconstructor::rewriteAvcMacroblock(MacroblockRecord& mb, const MacroblockRecord& base) {
  // From here on reconstructIntra sees the mode of the base, so it predicts from neighbouring
  // samples instead of copying the base texture, unless that mode is IntraBase itself. A
  // macroblock with only residual prediction keeps its own mode.
  if (mb.isIntraBase() && base.isIntra()) {
    mb.m_eMode = base.m_eMode;
    mb.m_aiIntraModes = base.m_aiIntraModes;
    mb.m_uiIntraChromaMode = base.m_uiIntraChromaMode;
  }
  inheritTransformSize(mb, base);
  // The two sets of levels may belong to different QPs: the transformer holds this macroblock's,
  // and the base's is passed along.
  m_rcTransformer.setQp(mb.m_iQp);
  addBaseLevels(m_rcTransformer, mb, mb.getLevels().data(), base.getLevels().data(), base.m_iQp);
}

ResultCode MacroblockReconstructor::reconstructMb(const MacroblockNeighbourhood& neighbourhood) {
  const MacroblockRecord& mb = neighbourhood.getCurrent();
  // Must come before the QP is set and the intra mode is looked at, because rewriting can change
  // both.
  if (neighbourhood.getBase()) inheritCoefficients(neighbourhood);
  const MbLocation at = neighbourhood.getLocation();
  const Planes samples = m_cPictures.target->getMb(at);
  m_rcTransformer.setQp(mb.m_iQp);
  if (mb.isInter()) return reconstructInter(neighbourhood, samples);
  // Intra residual is added straight to the samples, so the residual picture gets zeros in its
  // place.
  if (m_cPictures.residual) clearMacroblock(m_cPictures.residual->getMb(at));
  // A missing neighbour is damage, unlike a missing reference picture.
  return reconstructIntra(neighbourhood, samples) == ResultCode::Ok ? ResultCode::Ok : ResultCode::Failure;
}

ResultCode MacroblockReconstructor::reconstructInter(const MacroblockNeighbourhood& neighbourhood,
                                                     const Planes& samples) {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  if (m_cPictures.compensates) TRY(predictInter(neighbourhood, samples));
  const MbLocation at = neighbourhood.getLocation();
  // Rewriting has already merged the base levels, so adding the base residual too would count it
  // twice. The base pictures are touched only if the macroblock uses residual prediction.
  const bool addsBase =
      mb.m_bResidualPrediction && !m_rcHeader.avc_rewrite_flag && m_cPictures.base->mayHaveResidual(at);
  // With no residual to keep and none from the base, the macroblock's own residual can go directly
  // onto the prediction.
  if (!m_cPictures.residual && !addsBase) {
    if (m_cPictures.compensates && mb.getCbp() != 0) {
      addResidual(m_rcTransformer, mb, mb.getLevels().data(), samples, Clipping::On);
    }
    return ResultCode::Ok;
  }
  // Both residuals are summed unclipped and clipped once with the prediction. For 8-bit samples,
  // 250 + 20 - 30 gives 240, whereas clipping after the first addition would give 225.
  MbSampleBuffer buffer;
  const Planes residual = m_cPictures.residual ? m_cPictures.residual->getMb(at) : buffer;
  // Either branch overwrites the whole macroblock, which matters because addCoefficients only adds
  // to what is there.
  if (addsBase) {
    copyMb(residual, m_cPictures.base->getResidualMb(at));
  } else {
    clearMacroblock(residual);
  }
  addCoefficients(neighbourhood, residual);
  // The base may have put residual into blocks for which this macroblock has no coefficients, so
  // the mask is taken from the sum.
  if (addsBase) mb.m_uiResidualBlockMask = getNonZeroLumaBlocks(residual[kLuma]);
  if (m_cPictures.compensates) addMbClipped(samples, samples, residual, m_cFormat);
  return ResultCode::Ok;
}

ResultCode MacroblockReconstructor::predictInter(const MacroblockNeighbourhood& neighbourhood,
                                                 const Planes& samples) const {
  TRY(m_rcCompensator.predictMb(neighbourhood, samples, {.smoothingAllowed = true}));
  // The whole macroblock is compensated first, then the parts whose base is intra are overwritten
  // with base texture. The prediction is kept only after that, so that it includes them.
  if (const MacroblockRecord* base = neighbourhood.getBase(); hasIntraBaseAreas(neighbourhood.getCurrent(), base)) {
    fillFromIntraBase(samples, m_cPictures.base->getTextureMb(neighbourhood.getLocation()), base->m_cIntraBaseAreas);
  }
  keepPrediction(neighbourhood, samples);
  return ResultCode::Ok;
}

// The macroblock's own coefficients, and those of a base layer of the same resolution.
void MacroblockReconstructor::addCoefficients(const MacroblockNeighbourhood& neighbourhood, const Planes& residual) {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  const bool addsBaseCoefficients = mb.m_bResidualPrediction && neighbourhood.isBaseResidualUsable();
  Coefficient* dequantized = mb.getDequantized().data();
  if (addsBaseCoefficients || m_cPictures.keepsCoefficients) {
    // The result stays in the macroblock's record, where a layer above can read it as its base.
    dequantizeMb(m_rcTransformer, mb, mb.getLevels().data(), dequantized);
  }
  if (addsBaseCoefficients) {
    const VideoFormat& baseFormat = m_cPictures.base->getResizeParameters().m_cBase;
    // The base is scaled by the difference in bit depth, which is 2 for 10-bit samples over an
    // 8-bit base.
    mb.getDequantized().addScaled(neighbourhood.getBase()->getDequantized(),
                                  m_cFormat.bitDepthLuma - baseFormat.bitDepthLuma,
                                  m_cFormat.bitDepthChroma - baseFormat.bitDepthChroma);
    // Runs whatever the macroblock's own coded block pattern says, since that need not cover
    // coefficients that came from the base. Clipping is off because a residual may be negative.
    addDequantizedMb(m_rcTransformer, mb, dequantized, residual, Clipping::Off);
  } else if (mb.getCbp() != 0) {
    addResidual(m_rcTransformer, mb, mb.getLevels().data(), residual, Clipping::Off);
  }
}

ResultCode MacroblockReconstructor::reconstructIntra(const MacroblockNeighbourhood& neighbourhood,
                                                     const Planes& samples) {
  const MacroblockRecord& mb = neighbourhood.getCurrent();
  const Coefficient* levels = mb.getLevels().data();
  if (mb.isPcm()) {
    storePcmSamples(mb.getLevels(), samples);
    // PCM samples have no residual, so the prediction that is kept is the final result.
    keepPrediction(neighbourhood, samples);
    return ResultCode::Ok;
  }
  if (mb.isIntraBase()) {
    copyMb(samples, m_cPictures.base->getTextureMb(neighbourhood.getLocation()));
  } else {
    // Also governs the luma blocks that reconstructIntraNxN predicts later.
    m_rcIntraPredictor.setAvailability(neighbourhood.getIntraAvailability());
    TRY(m_rcIntraPredictor.predictChroma(samples, mb.m_uiIntraChromaMode));
    if (mb.isIntra16x16()) TRY(m_rcIntraPredictor.predict16x16(samples[kLuma], mb.getIntra16x16PredMode()));
  }
  // Must precede the residual, which is added in place. For NxN modes luma is not predicted yet,
  // and reconstructIntraNxN stores that part block by block.
  keepPrediction(neighbourhood, samples);
  if (!mb.isIntraNxN()) {
    addResidual(m_rcTransformer, mb, levels, samples, Clipping::On);
    return ResultCode::Ok;
  }
  addChromaResidual(m_rcTransformer, mb, levels, samples, Clipping::On);
  return reconstructIntraNxN(neighbourhood, samples[kLuma]);
}

// Each block is predicted from the reconstruction of those before it.
ResultCode MacroblockReconstructor::reconstructIntraNxN(const MacroblockNeighbourhood& neighbourhood,
                                                        Block luma) const {
  const MacroblockRecord& mb = neighbourhood.getCurrent();
  const Block kept =
      m_cPictures.prediction ? m_cPictures.prediction->getMb(neighbourhood.getLocation())[kLuma] : Block{};
  // With the 8x8 transform the index runs 0, 4, 8, 12, so index 8 is the third block and its
  // levels are luma8x8(2). The 4x4 levels are addressed by the block's position instead of its
  // index.
  for (int index = 0; index < 16; index += mb.m_bTransform8x8 ? 4 : 1) {
    const int block = kBlockOrder[index], mode = mb.m_aiIntraModes[block];
    const Block samples = luma.offset(blockX(block), blockY(block));
    if (mb.m_bTransform8x8) {
      TRY(m_rcIntraPredictor.predict8x8(samples, mode, block));
      // The copy has to fall between prediction and residual, as both write the same samples.
      if (kept.data) copyBlock<8, 8>(kept.offset(blockX(block), blockY(block)), samples);
      if (mb.isBlockCoded(block)) m_rcTransformer.addLevels8x8(samples, mb.getLevels().luma8x8(index / 4), true);
    } else {
      TRY(m_rcIntraPredictor.predict4x4(samples, mode, block));
      if (kept.data) copyBlock<4, 4>(kept.offset(blockX(block), blockY(block)), samples);
      if (mb.isBlockCoded(block)) m_rcTransformer.addLevels4x4(samples, mb.getLevels().luma4x4(block), true);
    }
  }
  return ResultCode::Ok;
}

void MacroblockReconstructor::keepPrediction(const MacroblockNeighbourhood& neighbourhood,
                                             const ConstPlanes& samples) const {
  if (m_cPictures.prediction) copyMb(m_cPictures.prediction->getMb(neighbourhood.getLocation()), samples);
}

}  // namespace quarvel
