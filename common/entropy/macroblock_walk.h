/*
 * Takes one macroblock through its syntax elements in stream order, with the record as source or
 * destination of the values. codeMacroblock settles the base mode first, then type and prediction,
 * then the coded block pattern, transform size, QP, residual prediction and levels. Each step
 * decides from fields that earlier steps have filled in, so the order matters inside the program
 * as well as in the stream. Values that the stream leaves out go through inferElement, and TRY
 * passes a failing ResultCode up at once.
 */
#pragma once

#include <bit>
#include <cstring>

#include "common/entropy/motion_walk.h"
#include "common/entropy/residual_block.h"

namespace quarvel {

// A slice whose macroblocks all follow the base layer. It has no skip, field or base-mode flags and no mb_type.
inline bool isIntraBlOnly(const SliceHeader& header) { return header.hasBaseLayer() && header.intra_bl_only_flag; }

inline bool hasMbSkip(const SliceHeader& header) { return !header.isIntra() && !isIntraBlOnly(header); }

// The macroblock layer (clause 7.3.5 with the scalable extension) of a macroblock that is not skipped: the one place
// that says which elements it has and in which order. `Symbols` writes them from the record or reads them into it.
// In both directions the record ends with the QP, coded blocks and coded-block flags that the stream implies.
template <class Symbols>
class MacroblockWalk {
 public:
  MacroblockWalk(Symbols& symbols, const MacroblockNeighbourhood& nb)
      : m_rcSymbols(symbols),
        m_rcNb(nb),
        m_rcMb(nb.getCurrent()),
        m_rcHeader(nb.getSliceHeader()),
        m_cMotion(symbols, nb) {}

  ResultCode codeMacroblock() const {
    TRY(codeBaseMode());
    if (!m_rcMb.m_bBaseMode) {
      TRY(m_cMotion.codeMbType());
      if (m_rcMb.isPcm()) return codePcm();
      TRY(m_rcMb.isIntra() ? codeIntraPrediction() : m_cMotion.codeInterPrediction());
    } else if (m_rcMb.isIntra16x16() || m_rcMb.isPcm()) {
      return ResultCode::Failure;  // base mode has the residual syntax of an inter macroblock
    }
    // The pattern has to be known first: the transform size flag depends on its luma part, and the
    // QP difference on whether there is any residual.
    TRY(codeCodedBlockPattern());
    TRY(codeTransformSize());
    TRY(codeQp());
    TRY(codeResidualPrediction());
    return hasResidual() ? codeResidual() : ResultCode::Ok;
  }

 private:
  static constexpr int kFullCbp = 47;
  // Sets bits 0 to kCbfLumaDc inclusive.
  static constexpr uint32_t kAllBlockFlags = (2u << kCbfLumaDc) - 1;
  static constexpr unsigned kIntraChromaModes = 4;

  // An Intra16x16 macroblock has a residual even with a pattern of 0, since its luma DC block is
  // coded regardless.
  bool hasResidual() const { return m_rcMb.getCbp() != 0 || m_rcMb.isIntra16x16(); }

  ResultCode codeBaseMode() const {
    if (!m_rcHeader.hasBaseLayer()) return inferElement<Symbols>(m_rcMb.m_bBaseMode, false);
    if (m_rcHeader.intra_bl_only_flag) {
      m_rcMb.m_bIntraBl = m_rcSymbols.codeIntraBlFlag(m_rcMb.m_bIntraBl);
      // Base mode holds whichever way the flag goes; the flag decides whether the mode becomes
      // IntraBase.
      if (m_rcMb.m_bIntraBl) {
        m_rcMb.m_eMode = MbMode::IntraBase;
        m_rcMb.m_bBaseMode = true;
      }
      return inferElement<Symbols>(m_rcMb.m_bBaseMode, true);
    }
    if (!m_rcNb.isInCropWindow() || !m_rcHeader.adaptive_prediction_flag) {
      // Outside the crop window base mode is ruled out. Inside it, without the adaptive flag, the
      // slice's default applies to the macroblock.
      return inferElement<Symbols>(m_rcMb.m_bBaseMode, m_rcNb.isInCropWindow() && m_rcHeader.default_base_mode_flag);
    }
    m_rcMb.m_bBaseMode = m_rcSymbols.codeBaseModeFlag(m_rcNb, m_rcMb.m_bBaseMode);
    return ResultCode::Ok;
  }

  // To its neighbours an I_PCM macroblock looks fully coded.
  ResultCode codePcm() const {
    m_rcSymbols.codePcmSamples(m_rcMb, m_rcHeader.getSps().getVideoFormat());
    m_rcSymbols.omitMbQpDelta();
    // No QP difference is coded, so the macroblock takes over the last QP, and the call above
    // clears the state that a difference would have left.
    m_rcMb.m_iQp = static_cast<int8_t>(m_rcNb.getLastQp());
    m_rcMb.setCbp(m_rcMb.m_cSent.cbp = kFullCbp);
    m_rcMb.m_uiCodedBlockFlags = m_rcMb.m_cSent.codedBlockFlags = kAllBlockFlags;
    m_rcMb.m_auiCoeffCounts.fill(16);
    return ResultCode::Ok;
  }

  ResultCode codeIntraPrediction() const {
    if (m_rcMb.isIntraNxN()) {
      // The flag precedes the modes because it sets their number: one for each quadrant with the
      // 8x8 transform, otherwise 16. Stepping by 4 through kBlockOrder picks the first block of
      // each quadrant.
      TRY(codeTransformSizeIf(m_rcHeader.getPps().transform_8x8_mode_flag));
      for (int i = 0; i < 16; i += m_rcMb.m_bTransform8x8 ? 4 : 1) codeIntraPredMode(kBlockOrder[i]);
    }
    const unsigned chromaMode = m_rcSymbols.codeIntraChromaPredMode(m_rcNb, m_rcMb.m_uiIntraChromaMode);
    // The range check comes before the value is narrowed to a byte and stored.
    if (chromaMode >= kIntraChromaModes) return ResultCode::InvalidValue;
    m_rcMb.m_uiIntraChromaMode = static_cast<uint8_t>(chromaMode);
    return ResultCode::Ok;
  }

  void codeIntraPredMode(int block) const {
    int8_t* modes = &m_rcMb.m_aiIntraModes[block];
    const int predicted = m_rcNb.getPredIntraMode(block);
    // The remainder skips the predicted mode, which has a code of its own. With prediction 2, mode
    // 5 is sent as 4 and restored as 4 + 1, while mode 1 stays 1.
    const int remainder = m_rcSymbols.codeIntraPredMode(*modes == predicted ? -1 : *modes - (*modes > predicted));
    *modes = static_cast<int8_t>(remainder < 0 ? predicted : remainder + (remainder >= predicted));
    // Fills the other three 4x4 blocks of the quadrant, so that later predictions can look up any
    // block without regard to the transform size.
    if (m_rcMb.m_bTransform8x8) modes[1] = modes[4] = modes[5] = *modes;
  }

  ResultCode codeCodedBlockPattern() const {
    const unsigned cbp =
        m_rcMb.isIntra16x16() ? m_rcMb.getIntra16x16Cbp() : m_rcSymbols.codeCodedBlockPattern(m_rcNb, m_rcMb.getCbp());
    if (cbp > kFullCbp) return ResultCode::InvalidValue;
    // Two copies are kept because they may part: the residual steps drop empty blocks from the
    // record's bits, while m_cSent.cbp keeps what the stream said, for the contexts of later
    // macroblocks.
    m_rcMb.setCbp(m_rcMb.m_cSent.cbp = static_cast<uint8_t>(cbp));
    return ResultCode::Ok;
  }

  ResultCode codeTransformSize() const {
    // Intra macroblocks with their own prediction have dealt with the flag in codeIntraPrediction,
    // or have none.
    if (m_rcMb.getLumaCbp() == 0 || (m_rcMb.isIntra() && !m_rcMb.m_bBaseMode)) return ResultCode::Ok;
    return codeTransformSizeIf(mayChooseTransformSize());
  }

  // The intra-base flag gives the choice whatever the PPS says.
  bool mayChooseTransformSize() const {
    if (m_rcMb.m_bIntraBl && isIntraBlOnly(m_rcHeader)) return true;
    return m_rcHeader.getPps().transform_8x8_mode_flag &&
           (m_rcMb.m_bBaseMode || m_rcMb.isTransform8x8Allowed(m_rcHeader.getSps().direct_8x8_inference_flag));
  }

  ResultCode codeTransformSizeIf(bool present) const {
    if (!present) return inferElement<Symbols>(m_rcMb.m_bTransform8x8, false);
    m_rcMb.m_bTransform8x8 = m_rcSymbols.codeTransformSize8x8Flag(m_rcNb, m_rcMb.m_bTransform8x8);
    return ResultCode::Ok;
  }

  // Clause 7.4.5. The difference may be as large as the whole range of QPs.
  ResultCode codeQp() const {
    int qp = m_rcNb.getLastQp();
    if (hasResidual()) {
      const int offset = m_rcHeader.getSps().getQpBdOffset(kLuma), range = kMaxQp + 1 + offset;
      const int delta = m_rcSymbols.codeMbQpDelta(m_rcMb.m_iQp - qp);
      if (delta <= -range || delta >= range) return ResultCode::InvalidValue;
      qp += delta;
      // Wraps the sum back into the legal range. With an offset of 0 and a kMaxQp of 51, last QP
      // 50 and difference 5 give 55 - 52 = 3. One correction is enough, because the difference was
      // checked to be smaller than the range.
      if (qp < -offset) qp += range;
      if (qp > kMaxQp) qp -= range;
    } else {
      m_rcSymbols.omitMbQpDelta();
    }
    m_rcMb.m_iQp = static_cast<int8_t>(qp);
    return ResultCode::Ok;
  }

  ResultCode codeResidualPrediction() const {
    if (m_rcMb.isIntra() && !m_rcMb.m_bBaseMode) return ResultCode::Ok;
    if (!m_rcHeader.adaptive_residual_prediction_flag || m_rcHeader.isIntra()) {
      if (m_rcMb.isIntra() || m_rcHeader.isIntra()) return ResultCode::Ok;  // the flag means nothing there
      return inferElement<Symbols>(m_rcMb.m_bResidualPrediction,
                                   m_rcHeader.hasBaseLayer() && !m_rcHeader.intra_bl_only_flag);
    }
    // A reference into the record, so the assignment below stores the coded flag as well as
    // testing it.
    bool& predicted = m_rcMb.m_bResidualPrediction;
    using enum ResidualPredictionContext;
    predicted = m_rcSymbols.codeResidualPredictionFlag(m_rcMb.m_bBaseMode ? BaseMode : OwnMotion, predicted);
    if (!predicted || !m_rcMb.m_bBaseMode || !m_rcHeader.use_smoothed_ref_flag || m_rcHeader.avc_rewrite_flag) {
      return inferElement<Symbols>(m_rcMb.m_bSmoothedReference, false);
    }
    m_rcMb.m_bSmoothedReference = m_rcSymbols.codeSmoothedRefFlag(m_rcMb.m_bSmoothedReference);
    return ResultCode::Ok;
  }

  ResultCode codeResidual() const {
    m_rcSymbols.startResidual(m_rcNb);
    if (m_rcMb.isIntra16x16()) {
      TRY(codeIntra16x16Luma());
    } else {
      // Visits the set bits from the lowest up: 1010 gives quadrants 1 and 3. The loop runs on a
      // copy because coding a quadrant can clear bits in the record.
      for (unsigned cbp = m_rcMb.getLumaCbp(); cbp != 0; cbp &= cbp - 1) {
        const int quadrant = std::countr_zero(cbp);
        TRY(m_rcMb.m_bTransform8x8 ? codeLuma8x8(quadrant) : codeLuma4x4Blocks(quadrant));
      }
    }
    if (m_rcMb.getChromaCbp() != 0) TRY(codeChroma());
    // Published once all blocks are done; startResidual of later macroblocks reads this copy. The
    // flags are merged in with OR, so the record must start with none set.
    m_rcMb.m_cSent.codedBlockFlags = m_rcMb.m_uiCodedBlockFlags;
    return ResultCode::Ok;
  }

  ResultCode codeIntra16x16Luma() const {
    // The DC levels lie in the first entries of the 4x4 blocks, so everything is cleared before
    // them. Clearing each block ahead of its AC levels would wipe out the DC level just read.
    for (int quadrant = 0; quadrant < 4; ++quadrant) clearForReading<64>(m_rcMb.getLevels().luma8x8(quadrant));
    TRY(codeBlock(LumaDcBlock{}));
    if (m_rcMb.getLumaCbp() == 0) return ResultCode::Ok;
    for (const int block : kBlockOrder) TRY(codeBlock(LumaAcBlock{block}));
    return ResultCode::Ok;
  }

  ResultCode codeLuma4x4Blocks(int quadrant) const {
    for (int i = 0; i < 4; ++i) {
      const int block = kBlockOrder[4 * quadrant + i];
      clearForReading<16>(m_rcMb.getLevels().luma4x4(block));
      TRY(codeBlock(Luma4x4Block{block}));
    }
    // Drops the bits of blocks that turned out empty. The inverted mask leaves the other quadrants
    // as they are.
    m_rcMb.m_uiCbpBits &= m_rcMb.m_uiCodedBlockFlags | ~blockMaskOf(quadrant);
    return ResultCode::Ok;
  }

  ResultCode codeLuma8x8(int quadrant) const {
    clearForReading<64>(m_rcMb.getLevels().luma8x8(quadrant));
    const int count = m_rcSymbols.codeBlock(m_rcNb, Luma8x8Block{quadrant});
    // Set even when the block is empty, because an 8x8 block has no coded_block_flag and counts as
    // coded for the contexts. The emptiness shows in the pattern bits instead.
    m_rcMb.m_uiCodedBlockFlags |= blockMaskOf(quadrant);
    if (count == 0) m_rcMb.m_uiCbpBits &= ~blockMaskOf(quadrant);
    return count == kInvalidBlock ? kInvalidBlockResult : ResultCode::Ok;
  }

  ResultCode codeChroma() const {
    for (int component = 0; component < 2; ++component) {
      // Covers the component's four blocks of 16 levels, DC entries included, and so has to come
      // before the DC block is read.
      clearForReading<64>(m_rcMb.getLevels().chroma(4 * component));
      TRY(codeBlock(ChromaDcBlock{component}));
    }
    // A chroma value of 1 means DC levels alone; 2 adds the AC blocks, which follow the DC blocks
    // of both components.
    if (m_rcMb.getChromaCbp() < 2) return ResultCode::Ok;
    for (int block = 0; block < 8; ++block) TRY(codeBlock(ChromaAcBlock{block}));
    return ResultCode::Ok;
  }

  template <class Block>
  ResultCode codeBlock(Block block) const {
    const int count = m_rcSymbols.codeBlock(m_rcNb, block);
    // Recorded at once, because the context of the next block's flag depends on it.
    m_rcMb.m_uiCodedBlockFlags |= uint32_t{count != 0} << block.getFlagBit();
    return count == kInvalidBlock ? kInvalidBlockResult : ResultCode::Ok;
  }

  // In pieces, which become plain vector stores where one large fill becomes a slow string instruction.
  template <int Count>
  static void clearForReading(Coefficient* levels) {
    // When writing, the levels are the input and must stay untouched.
    if constexpr (Symbols::kReading) {
      for (int i = 0; i < Count; i += 16) std::memset(levels + i, 0, 16 * sizeof(Coefficient));
    }
  }

  // A bad block is invalid input when reading, but a failure of the operation when writing.
  static constexpr ResultCode kInvalidBlockResult = Symbols::kReading ? ResultCode::InvalidValue : ResultCode::Failure;

  Symbols& m_rcSymbols;
  const MacroblockNeighbourhood& m_rcNb;
  // The const methods can still change the record, since constness does not extend through a
  // reference. The record, like the other objects referred to, must outlive the walk.
  MacroblockRecord& m_rcMb;
  const SliceHeader& m_rcHeader;
  MotionWalk<Symbols> m_cMotion;
};

}  // namespace quarvel
