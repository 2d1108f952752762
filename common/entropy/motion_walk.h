#pragma once

#include <cstdint>
#include <utility>

#include "common/base/result_code.h"
#include "common/entropy/neighbour_contexts.h"
#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {

// An element that the stream does not carry: a reader sets it, and a writer refuses any other value.
template <class Symbols, class Field, class Value>
ResultCode inferElement(Field& field, Value value) {
  if constexpr (Symbols::kReading) field = static_cast<Field>(value);
  return field == static_cast<Field>(value) ? ResultCode::Ok : ResultCode::Failure;
}

// What the base record is: that of the base layer in a slice, or the macroblock's earlier quality in a refinement.
enum class MotionSyntax { Slice, Refinement };

// mb_type and the inter prediction syntax of the current macroblock (clauses 7.3.5.1 and 7.3.5.2), in either direction.
template <class Symbols>
class MotionWalk {
 public:
  MotionWalk(Symbols& symbols, const MacroblockNeighbourhood& nb, MotionSyntax syntax = MotionSyntax::Slice)
      : m_rcSymbols(symbols), m_rcNb(nb), m_rcMb(nb.getCurrent()), m_rcHeader(nb.getSliceHeader()), m_eSyntax(syntax) {}

  ResultCode codeMbType() const {
    if constexpr (Symbols::kReading) {
      return m_rcNb.setMbTypeValue(m_rcSymbols.codeMbType(m_rcNb, 0));
    } else {
      const int type = m_rcNb.getMbTypeValue() - (m_rcHeader.isIntra() ? 0 : 1);
      const bool needsRef0Type = m_rcMb.m_eMode == MbMode::Inter8x8Ref0;
      if (type < 0 || m_rcMb.isIntraBase() || (needsRef0Type && !Symbols::kHasInter8x8Ref0)) return ResultCode::Failure;
      m_rcSymbols.codeMbType(m_rcNb, type);
      return ResultCode::Ok;
    }
  }

  // All that follows the mb_type of an inter macroblock.
  ResultCode codeInterPrediction() const {
    if (m_rcMb.isSkipOrDirect()) return ResultCode::Ok;
    if (m_rcMb.isInter8x8Mode()) TRY(codeSubMbTypes());
    const int lists = m_rcHeader.isB() ? 2 : 1;
    if (!Symbols::kReading || m_rcNb.getBase()) {
      for (int list = 0; list < lists; ++list) TRY(codeMotionPredFlags(list));
    }
    for (int list = 0; list < lists; ++list) TRY(codeRefIdxs(list));
    for (int list = 0; list < lists; ++list) TRY(codeMvds(list));
    return ResultCode::Ok;
  }

  // The motion refinement of an inter macroblock, whose earlier quality is the neighbourhood's base record.
  ResultCode codeMotionRefinement() const {
    using enum ResidualPredictionContext;
    m_rcMb.m_cSent = {};
    m_rcMb.m_bBaseMode = m_rcSymbols.codeBaseModeFlag(m_rcNb, m_rcMb.m_bBaseMode);
    if (m_rcMb.m_bBaseMode) return keepBaseMvds();
    TRY(codeMbType());
    if (m_rcMb.isIntra()) return keepBaseMvds();  // a reader then takes the earlier quality's motion back
    TRY(codeInterPrediction());
    const auto context = m_rcNb.getBase()->getCbp() != 0 ? OverResidual : OverNoResidual;
    m_rcMb.m_bResidualPrediction = m_rcSymbols.codeResidualPredictionFlag(context, m_rcMb.m_bResidualPrediction);
    return ResultCode::Ok;
  }

  ResultCode codeSubMbTypes() const {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      if constexpr (Symbols::kReading) {
        TRY(m_rcNb.setSubMbTypeValue(quadrant, m_rcSymbols.codeSubMbType(m_rcNb, 0)));
      } else {
        const int type = m_rcNb.getSubMbTypeValue(quadrant);
        if (type < 0) return ResultCode::Failure;
        m_rcSymbols.codeSubMbType(m_rcNb, type);
      }
    }
    return ResultCode::Ok;
  }

  ResultCode codeMotionPredFlags(int list) const {
    MacroblockMotion& motion = m_rcMb.m_acMotion[list];
    for (const Partition& part : partitionsOf(m_rcMb.m_eMode)) {
      if (!isCoded(part, list)) continue;
      bool flag = motion.getMotionPredFlag(part.block);
      if (hasMotionPredFlag(part, list)) {
        flag = m_rcSymbols.codeMotionPredFlag(list, flag);
      } else {
        TRY(inferElement<Symbols>(flag, isSliceOverBase() && m_rcHeader.default_motion_prediction_flag));
      }
      if constexpr (Symbols::kReading) motion.setMotionPredFlags(part, flag);
    }
    return ResultCode::Ok;
  }

  ResultCode codeRefIdxs(int list) const {
    MacroblockMotion& motion = m_rcMb.m_acMotion[list];
    const unsigned active = m_rcNb.getNumActiveRefs(list);
    const bool hasChoice = active > 1 && m_rcMb.m_eMode != MbMode::Inter8x8Ref0;
    for (const Partition& part : partitionsOf(m_rcMb.m_eMode)) {
      if (!isCoded(part, list)) continue;
      const bool fromBase = motion.getMotionPredFlag(part.block);
      // Without adaptive prediction the index is sent even where the base record overrules it.
      const bool omitted = fromBase && (m_rcHeader.adaptive_prediction_flag || m_eSyntax != MotionSyntax::Slice);
      int stored = motion.getRefIdx(part.block);
      unsigned refIdx = 0;
      if (hasChoice && !omitted) refIdx = m_rcSymbols.codeRefIdx(m_rcNb, list, part, stored - kFirstRef);
      if (fromBase) refIdx = m_rcNb.getBase()->m_acMotion[list].getRefIdx(part.block) - kFirstRef;
      if (refIdx >= active) return ResultCode::InvalidValue;
      TRY(inferElement<Symbols>(stored, refIdx + kFirstRef));
      if constexpr (Symbols::kReading) motion.setRefIdx(part, stored);
    }
    return ResultCode::Ok;
  }

  ResultCode codeMvds(int list) const {
    for (const Partition& part : partitionsOf(m_rcMb.m_eMode)) {
      if (!isCoded(part, list)) continue;
      if (!m_rcMb.isInter8x8Mode()) {
        TRY(codeMvd(list, part));
        continue;
      }
      const int quadrant = part.quadrant();
      for (const Partition& sub : partitionsOf(m_rcMb.m_aeBlockModes[quadrant], quadrant)) TRY(codeMvd(list, sub));
    }
    return ResultCode::Ok;
  }

 private:
  // Whether the syntax of a macroblock of modes 1 to 5 carries the motion of a quadrant in a list.
  static bool carriesMotion(const MacroblockRecord& mb, int quadrant, int list) {
    return mb.usesList(quadrant, list) && !(mb.isInter8x8Mode() && mb.m_aeBlockModes[quadrant] == BlockMode::Direct);
  }

  bool isCoded(const Partition& part, int list) const { return carriesMotion(m_rcMb, part.quadrant(), list); }

  // A macroblock that keeps the motion of its earlier quality keeps its differences, and the mvd contexts of its
  // neighbours count them; its reference indices count as 0 all the same. They are the differences that the earlier
  // quality's syntax carried, and 0 wherever it carried none: in skipped, direct, base-mode and intra macroblocks, and
  // in the lists and direct blocks that a partition leaves out.
  ResultCode keepBaseMvds() const {
    const MacroblockRecord& base = *m_rcNb.getBase();
    if (base.m_bBaseMode || base.isIntra() || base.isSkipOrDirect()) return ResultCode::Ok;
    for (int list = 0; list < 2; ++list) {
      for (int block = 0; block < 16; ++block) {
        if (!carriesMotion(base, quadrantOf(block), list)) continue;
        const MotionVector mvd = base.m_acMvd[list][block];
        m_rcMb.m_cSent.mvd[list][block] = {SentSyntax::saturate(mvd.x), SentSyntax::saturate(mvd.y)};
      }
    }
    return ResultCode::Ok;
  }

  bool isSliceOverBase() const {
    return m_eSyntax == MotionSyntax::Slice && m_rcHeader.hasBaseLayer() && m_rcNb.isInCropWindow();
  }

  bool hasMotionPredFlag(const Partition& part, int list) const {
    if (m_eSyntax == MotionSyntax::Refinement) return m_rcNb.getBase()->m_acMotion[list].getRefIdx(part.block) > 0;
    return isSliceOverBase() && m_rcHeader.adaptive_motion_prediction_flag;
  }

  ResultCode codeMvd(int list, const Partition& part) const {
    MotionVectorSet& differences = m_rcMb.m_acMvd[list];
    const auto [x, y] = m_rcSymbols.codeMvd(m_rcNb, list, part, differences[part.block]);
    if (!std::in_range<int16_t>(x) || !std::in_range<int16_t>(y)) return ResultCode::InvalidValue;
    if constexpr (Symbols::kReading) differences.setMv(part, {x, y});
    return ResultCode::Ok;
  }

  Symbols& m_rcSymbols;
  const MacroblockNeighbourhood& m_rcNb;
  MacroblockRecord& m_rcMb;
  const SliceHeader& m_rcHeader;
  MotionSyntax m_eSyntax;
};

}  // namespace quarvel
