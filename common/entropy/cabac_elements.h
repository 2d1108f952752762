/*
 * Turns macroblock-layer elements into series of adaptive binary decisions, with one body of code
 * for reading and writing. The public methods choose a context from the neighbourhood and pass
 * each decision through bin() to the derived Coder. Branches follow the bin that comes back and
 * not the argument, so a reader takes the path that the stream dictates. Several methods store
 * what was coded in the current record's m_cSent, which later context choices consult.
 * startResidual must precede the codeBlock calls of a macroblock, and each macroblock has to pass
 * through codeMbQpDelta or omitMbQpDelta to keep the QP context right.
 */
#pragma once

#include <algorithm>
#include <cstdlib>

#include "common/entropy/context_variables.h"
#include "common/entropy/neighbour_contexts.h"
#include "common/entropy/residual_block.h"

namespace quarvel {

// The binarisations and contexts of the macroblock layer (clauses 9.3.2 and 9.3.3.1), for both directions.
// Every operation takes the value to write, which a reader ignores, and returns the value that is in the stream.
// `Coder` supplies codeBin, codeTerminate, codeMvdComponent and codeLevels.
template <class Coder>
class CabacElements {
 public:
  using Neighbourhood = MacroblockNeighbourhood;

  // codePMbType yields 0 to 3 or an intra type from 5 on, so type 4 has no code here.
  static constexpr bool kHasInter8x8Ref0 = false;

  ContextVariableTable& getContexts() { return m_cContexts; }

  bool codeMbSkip(const Neighbourhood& nb, PairMember member, bool skip) {
    return bin((nb.getSliceHeader().isB() ? ctx::kMbSkipB : ctx::kMbSkipP) + getSkipCtxInc(nb, member), skip);
  }
  bool codeFieldDecodingFlag(const Neighbourhood& nb, bool flag) {
    return bin(ctx::kFieldDecoding + getFieldCtxInc(nb), flag);
  }
  bool codeBaseModeFlag(const Neighbourhood& nb, bool flag) {
    return bin(ctx::kBaseMode + getBaseModeCtxInc(nb), flag);
  }
  bool codeIntraBlFlag(bool flag) { return bin(ctx::kIntraBl, flag); }
  bool codeMotionPredFlag(int list, bool flag) { return bin(ctx::kMotionPrediction + list, flag); }
  bool codeResidualPredictionFlag(ResidualPredictionContext context, bool flag) {
    return bin(ctx::kResidualPrediction + static_cast<int>(context), flag);
  }
  bool codeSmoothedRefFlag(bool flag) { return bin(ctx::kSmoothedRef, flag); }

  bool codeTransformSize8x8Flag(const Neighbourhood& nb, bool flag) {
    return nb.getCurrent().m_cSent.transform8x8 = bin(ctx::kTransformSize + getTransform8x8CtxInc(nb), flag);
  }

  unsigned codeMbType(const Neighbourhood& nb, int type) {
    if (nb.getSliceHeader().isB()) return codeBMbType(getBMbTypeCtxInc(nb), type);
    if (nb.getSliceHeader().isP()) return codePMbType(type);
    // The first bin has three contexts, chosen by the neighbours, so those of the further bins
    // start at offset 3.
    return codeIntraMbType({.first = ctx::kMbTypeI + getIntraMbTypeCtxInc(nb), .luma = ctx::kMbTypeI + 3, .spacing = 1},
                           type);
  }

  unsigned codeSubMbType(const Neighbourhood& nb, int type) {
    if (nb.getSliceHeader().isB()) return codeBSubMbType(type);
    if (bin(ctx::kSubMbTypeP, type == 0)) return 0;
    if (!bin(ctx::kSubMbTypeP + 1, type != 1)) return 1;
    // The codes are 1 for type 0, 00 for type 1, 011 for type 2 and 010 for type 3.
    return 3 - bin(ctx::kSubMbTypeP + 2, type == 2);
  }

  // -1 stands for prev_intra_pred_mode_flag.
  int codeIntraPredMode(int remainder) {
    if (bin(ctx::kPrevIntraPredMode, remainder < 0)) return -1;
    int coded = 0;
    // The lowest bit goes first, unlike in codeBits, and all three share one context: 6 is sent as
    // 0, 1, 1.
    for (int i = 0; i < 3; ++i) coded |= bin(ctx::kRemIntraPredMode, remainder >> i & 1) << i;
    return coded;
  }

  unsigned codeIntraChromaPredMode(const Neighbourhood& nb, int mode) {
    if (!bin(ctx::kIntraChromaPredMode + getIntraChromaCtxInc(nb), mode != 0)) return 0;
    nb.getCurrent().m_cSent.intraChromaModeNotDc = true;
    // At the maximum of 3 the closing zero is left out: mode 2 is 1 1 0 and mode 3 is 1 1 1.
    return codeUnaryTail(ctx::kIntraChromaPredMode + 3, mode, 1, 3);
  }

  unsigned codeRefIdx(const Neighbourhood& nb, int list, const Partition& part, int refIdx) {
    // Index 0 returns without a store, so the record must already hold 0 for this partition.
    if (!bin(ctx::kRefIdx + getRefIdxCtxInc(nb, list, part.block), refIdx > 0)) return 0;
    // Index 3 is coded as 1, 1, 1, 0, with the third and later bins sharing a context. The
    // capacity bounds the loop when a damaged stream delivers nothing but ones.
    const int coded =
        bin(ctx::kRefIdx + 4, refIdx > 1) ? codeUnaryTail(ctx::kRefIdx + 5, refIdx, 2, PictureList::kCapacity) : 1;
    MacroblockRecord& mb = nb.getCurrent();
    if (mb.m_acMotion[list].getMotionPredFlag(part.block)) return coded;  // neighbours then see index 0
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      // A partition may cover several quadrants, and each one it touches gets the index.
      if (part.blockMask() & blockMaskOf(quadrant)) mb.m_cSent.refIdx[list][quadrant] = static_cast<uint8_t>(coded);
    }
    return coded;
  }

  std::array<int, 2> codeMvd(const Neighbourhood& nb, int list, const Partition& part, MotionVector mvd) {
    const std::array<int, 2> increments = getMvdCtxIncs(nb, list, part.block);
    const int x = coder().codeMvdComponent(&m_cContexts[ctx::kMvdX], increments[0], mvd.x);
    const int y = coder().codeMvdComponent(&m_cContexts[ctx::kMvdY], increments[1], mvd.y);
    const SentSyntax::MvdMagnitudes magnitudes = {SentSyntax::saturate(x), SentSyntax::saturate(y)};
    SentSyntax::MvdMagnitudes* row = &nb.getCurrent().m_cSent.mvd[list][part.block];
    // Only the last column and the last row of a partition are ever a neighbour.
    for (int i = 1; i < part.height; ++i, row += 4) row[part.width - 1] = magnitudes;
    // The loop has left `row` at the partition's last row. The four stores hit columns 0, 1, 2, 3
    // for a width of 4 and 0, 0, 1, 1 for a width of 2, so no branch on the width is needed.
    row[0] = row[part.width / 4] = row[part.width / 2] = row[part.width - 1] = magnitudes;  // 1, 2 or 4 blocks
    return {x, y};
  }

  unsigned codeCodedBlockPattern(const Neighbourhood& nb, int cbp) {
    const CbpContexts contexts(nb, [](const MacroblockRecord& mb) { return mb.m_cSent.cbp; });
    int coded = 0;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      // The bits coded so far are passed in because a quadrant's context can depend on earlier
      // quadrants of the same macroblock.
      coded |= bin(ctx::kCbpLuma + contexts.getLumaCtxInc(coded, quadrant), cbp >> quadrant & 1) << quadrant;
    }
    if (!bin(ctx::kCbpChromaDc + contexts.getChromaDcCtxInc(), cbp >> 4 != 0)) return coded;
    // The last bin tells chroma value 1 from 2: 16 << 0 adds 16, and 16 << 1 adds 32. A full
    // pattern is thus 15 | 32 = 47.
    return coded | 16 << bin(ctx::kCbpChromaAc + contexts.getChromaAcCtxInc(), cbp >> 4 == 2);
  }

  // Unary over the mapping of Table 9-3.
  int codeMbQpDelta(int delta) {
    // The context depends on whether the previous macroblock had a nonzero difference; the same
    // statement replaces that flag for the next one.
    m_bLastQpDeltaNonZero = bin(ctx::kQpDelta + m_bLastQpDeltaNonZero, delta != 0);
    if (!m_bLastQpDeltaNonZero) return 0;
    // Differences 1, -1, 2, -2 become codes 1, 2, 3, 4. The return below reverses this: 3 gives (3
    // + 1) / 2 = 2 and 4 gives -2.
    const int wanted = delta > 0 ? 2 * delta - 1 : -2 * delta;
    const int code =
        bin(ctx::kQpDelta + 2, wanted > 1) ? codeUnaryTail(ctx::kQpDelta + 3, wanted, 2, kMaxQpDeltaCode) : 1;
    return code & 1 ? (code + 1) / 2 : -code / 2;
  }
  // A macroblock without a coded difference counts as one with difference zero for the context of
  // the next.
  void omitMbQpDelta() { m_bLastQpDeltaNonZero = false; }

  void startResidual(const Neighbourhood& nb) {
    // Gathers the neighbours' flags once for the macroblock; codeBlock combines them with the
    // flags of the macroblock's own blocks.
    m_cCbfContexts = CbfContexts(nb, [](const MacroblockRecord& mb) { return mb.m_cSent.codedBlockFlags; });
  }

  // The record's coded-block flags hold those of the blocks before this one.
  template <class Block>
  int codeBlock(const Neighbourhood& nb, Block block) {
    MacroblockRecord& mb = nb.getCurrent();
    // Uses the flags as they stand now, so the caller has to set a block's flag before it codes
    // the next block.
    const int ctxInc = m_cCbfContexts.getCbfCtxInc(mb.m_uiCodedBlockFlags, block.getFlagBit());
    return coder().template codeLevels<Block::kCategory>(block.getLevels(mb), mb.m_bField, ctxInc);
  }

 protected:
  explicit CabacElements(const SliceHeader& header)
      : m_cContexts(header.isIntra(), header.cabac_init_idc, header.getSliceQp()) {}

  // Within a component's contexts, after the three of the first bin.
  static constexpr int kMvdSuffixContexts = 3;

  ContextVariableTable m_cContexts;

 private:
  static constexpr int kPcmMbType = 25;
  static constexpr int kFirstIntraInP = 5;
  static constexpr int kFirstIntraInB = 23;
  static constexpr int kMaxQpDeltaCode = 256;  // beyond every legal value

  // I slices have one context for each bin of an intra type; the other slices share some (`spacing` 0).
  struct IntraTypeContexts {
    int first;
    int luma;
    int spacing;
  };
  static constexpr IntraTypeContexts kIntraInP = {ctx::kMbTypeIntraInP, ctx::kMbTypeIntraInP + 1, 0};
  static constexpr IntraTypeContexts kIntraInB = {ctx::kMbTypeIntraInB, ctx::kMbTypeIntraInB + 1, 0};

  // The cast is valid because Coder itself derives from CabacElements<Coder>.
  Coder& coder() { return static_cast<Coder&>(*this); }
  bool bin(int ctxIdx, bool value) { return coder().codeBin(m_cContexts[ctxIdx], value); }

  // The rest of a truncated unary code whose first `ones` bins are coded.
  int codeUnaryTail(int ctxIdx, int value, int ones, int maximum) {
    while (ones < maximum && bin(ctxIdx, value > ones)) ++ones;
    // Never above `maximum`, whatever the stream holds, as long as `ones` starts within it.
    return ones;
  }

  // The low `count` bits of `value`, the highest first.
  int codeBits(int ctxIdx, int value, int count) {
    int coded = 0;
    while (count-- > 0) coded |= bin(ctxIdx, value >> count & 1) << count;
    return coded;
  }

  // Table 9-36.
  int codeIntraMbType(IntraTypeContexts contexts, int type) {
    if (!bin(contexts.first, type != 0)) return 0;
    if (coder().codeTerminate(type == kPcmMbType)) return kPcmMbType;
    // Types 1 to 24 number 12 * luma + 4 * chroma + mode, plus one. Type 18 has index 17: luma 1,
    // chroma 17 / 4 % 3 = 1 and mode 1, which add up again as 1 + 12 + 4 + 1.
    const int index = type - 1, chroma = index / 4 % 3;
    // With a spacing of 1 the chroma bins use luma + 1 and + 2 and the mode bins + 3 and + 4. With
    // 0 both chroma bins share luma + 1 and both mode bins luma + 2.
    const int chromaCtx = contexts.luma + 1, modeCtx = chromaCtx + 1 + contexts.spacing;
    int coded = 1 + 12 * bin(contexts.luma, index >= 12);
    if (bin(chromaCtx, chroma != 0)) coded += 4 << bin(chromaCtx + contexts.spacing, chroma == 2);
    coded += 2 * bin(modeCtx, index & 2);
    return coded + bin(modeCtx + contexts.spacing, index & 1);
  }

  // Table 9-37.
  int codePMbType(int type) {
    if (bin(ctx::kMbTypeP, type >= kFirstIntraInP)) {
      return kFirstIntraInP + codeIntraMbType(kIntraInP, type - kFirstIntraInP);
    }
    // After the first 0, types 0 and 3 are 0 0 and 0 1, type 1 is 1 1 and type 2 is 1 0.
    if (bin(ctx::kMbTypeP + 1, type == 1 || type == 2)) return 2 - bin(ctx::kMbTypeP + 3, type == 1);
    return 3 * bin(ctx::kMbTypeP + 2, type == 3);
  }

  // After the bins 1 1 of a B type, four more select types 3 to 10, a pair of types from 12 to 21, or one of these.
  enum BSelector { kBIntra = 13, kBType11 = 14, kBType22 = 15 };

  static int getBSelector(int type) {
    if (type >= kFirstIntraInB) return kBIntra;
    if (type == 11) return kBType11;
    if (type == 22) return kBType22;
    // Types 3 to 10 give selectors 0 to 7. Types 12 to 21 give 8 to 12, two for each: 20 and 21
    // both give 12, and codeBMbType restores them as 2 * 12 - 4 plus a last bin.
    return type <= 10 ? type - 3 : (type + 4) / 2;
  }

  // Table 9-37.
  int codeBMbType(int ctxInc, int type) {
    constexpr int kOtherBins = ctx::kMbTypeB + 5;
    if (!bin(ctx::kMbTypeB + ctxInc, type != 0)) return 0;
    if (!bin(ctx::kMbTypeB + 3, type > 2)) return 1 + bin(kOtherBins, type == 2);
    // The selector's top bit has a context of its own, while the three lower bits share
    // kOtherBins.
    int selector = 8 * bin(ctx::kMbTypeB + 4, getBSelector(type) & 8);
    selector += codeBits(kOtherBins, getBSelector(type), 3);
    switch (selector) {
      case kBType11: return 11;
      case kBType22: return 22;
      case kBIntra: return kFirstIntraInB + codeIntraMbType(kIntraInB, type - kFirstIntraInB);
      default: return selector < 8 ? selector + 3 : 2 * selector - 4 + bin(kOtherBins, type & 1);
    }
  }

  // Table 9-38.
  int codeBSubMbType(int type) {
    constexpr int kOtherBins = ctx::kSubMbTypeB + 3;
    if (!bin(ctx::kSubMbTypeB, type != 0)) return 0;
    if (!bin(ctx::kSubMbTypeB + 1, type > 2)) return 1 + bin(kOtherBins, type == 2);
    // Each further leading 1 moves on to the next group: 1 to 2, 3 to 6, 7 to 10, then 11 and 12.
    // Type 9 is 1 1 1 0, followed by 9 - 7 = 2 as 1 0.
    if (!bin(ctx::kSubMbTypeB + 2, type > 6)) return 3 + codeBits(kOtherBins, type - 3, 2);
    if (!bin(kOtherBins, type > 10)) return 7 + codeBits(kOtherBins, type - 7, 2);
    return 11 + bin(kOtherBins, type == 12);
  }

  // Holds the neighbours of the current macroblock once startResidual has run for it.
  CbfContexts m_cCbfContexts;
  bool m_bLastQpDeltaNonZero = false;
};

}  // namespace quarvel
