/*
 * Writes macroblock records as slice data with CABAC or VLC symbols, a choice fixed by the slice
 * header at construction. writeMacroblock dispatches to writeRecord, which settles the skip and
 * field flags and leaves the remaining syntax to MacroblockWalk. Writing also changes the record:
 * its skip flag, QP and motion end up as they were sent.
 */
#include "encoder/entropy/macroblock_syntax_writer.h"

#include "common/base/report.h"
#include "common/entropy/macroblock_walk.h"

namespace quarvel {
namespace {

// An MBAFF pair sends its field flag with its first macroblock that is not skipped.
bool isFieldFlagDue(const MacroblockNeighbourhood& nb) {
  return nb.isMbaff() && (nb.isTopMb() || nb.getPartner().m_bSkip);
}

// A pair that is skipped as a whole gets the inferred field flag. Where that is the wrong one, the bottom macroblock
// has to be coded, with the motion that it would have had when skipped.
bool mustCarryFieldFlag(const MacroblockNeighbourhood& nb) {
  return !nb.isTopMb() && nb.getPartner().m_bSkip && nb.getCurrent().m_bField != nb.getInferredFieldFlag();
}

// Rate trials leave counts and flags behind.
void forgetTrials(MacroblockRecord& mb) {
  mb.m_uiCodedBlockFlags = 0;
  mb.m_auiCoeffCounts = {};
  mb.m_cSent = {};
}

template <class Symbols>
ResultCode writeRecord(Symbols& symbols, const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  forgetTrials(mb);
  mb.m_bSkip = isSkip(nb);
  if (mb.m_bSkip && mustCarryFieldFlag(nb)) {
    mb.m_bSkip = false;
    // Only a P slice needs the conversion; elsewhere the mode can be sent as direct without a
    // residual.
    if (nb.getSliceHeader().isP()) convertPSkip(nb);
  }

  const bool fieldFlagDue = isFieldFlagDue(nb);
  // The field mode a decoder assumes when it reads the skip flag. If the field flag is still to
  // come, that is the inferred one, and the skip flag has to be coded on the same assumption.
  const bool knownField = fieldFlagDue ? nb.getInferredFieldFlag() : mb.m_bField;
  if (hasMbSkip(nb.getSliceHeader())) symbols.codeMbSkip(nb, {!nb.isTopMb(), knownField}, mb.m_bSkip);
  if (mb.m_bSkip) {
    symbols.omitMbQpDelta();
    // A skipped macroblock sends no QP difference, so it inherits the QP of the one before it.
    mb.m_iQp = static_cast<int8_t>(nb.getLastQp());
    return ResultCode::Ok;
  }
  if (isIntraBlOnly(nb.getSliceHeader())) {
    // No field flag is sent in such a slice, so a mode that differs from the assumed one cannot be
    // expressed.
    if (mb.m_bField != knownField) return ResultCode::Failure;
  } else if (fieldFlagDue) {
    symbols.codeFieldDecodingFlag(nb, mb.m_bField);
  }
  return MacroblockWalk(symbols, nb).codeMacroblock();
}

template <class Symbols>
ResultCode writeRefinedMotion(Symbols& symbols, const MacroblockNeighbourhood& nb) {
  if (nb.getCurrent().isIntra() || !nb.getBase()) return ResultCode::Failure;
  return MotionWalk(symbols, nb, MotionSyntax::Refinement).codeMotionRefinement();
}

}  // namespace

bool isSkip(const MacroblockNeighbourhood& nb) {
  const MacroblockRecord& mb = nb.getCurrent();
  // Base mode, coded coefficients and residual prediction each need syntax that a skipped
  // macroblock does not have.
  return hasMbSkip(nb.getSliceHeader()) && mb.isSkipOrDirect() && !mb.m_bBaseMode && mb.getCbp() == 0 &&
         !mb.m_bResidualPrediction;
}

void convertPSkip(const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  mb.m_eMode = MbMode::Inter16x16;
  mb.m_uiDirections = kList0 * kAllQuadrants;
  mb.m_acMotion[0].m_uiMotionPredFlags = 0;
  // The vector of a skipped macroblock can differ from the 16x16 prediction, for example when it
  // is forced to zero, so the difference is computed and not assumed to be zero.
  mb.m_acMvd[0].setAll(mb.m_acMotion[0][0] - nb.predictMv(kFirstRef, 0, kWholeMb));
}

// The CABAC symbols align the output and start their engine at once, so the slice header must
// already have been written.
MacroblockSyntaxWriter::MacroblockSyntaxWriter(BufferBitWriter& output, const SliceHeader& header)
    : m_cSymbols(header.isCabac() ? Symbols(CabacSymbolWriter(output, header)) : Symbols(VlcSymbolWriter(output))) {}

ResultCode MacroblockSyntaxWriter::writeMacroblock(const MacroblockNeighbourhood& nb, bool lastInSlice) {
  const auto write = [&](auto& symbols) {
    TRY(writeRecord(symbols, nb));
    // An MBAFF pair sends one end-of-slice flag, after its bottom macroblock. `lastInSlice` must
    // therefore not be set for a top one, or the slice would be finished without its terminating
    // bin.
    if (!nb.isMbaff() || !nb.isTopMb()) symbols.writeEndOfSliceFlag(lastInSlice);
    if (lastInSlice) symbols.finishSlice();
    return ResultCode::Ok;
  };
  // TRY returns from the lambda only, so each failure arrives here and is reported with its
  // position.
  if (std::visit(write, m_cSymbols) == ResultCode::Ok) return ResultCode::Ok;
  const MacroblockRecord& mb = nb.getCurrent();
  return reportFailure(ResultCode::Failure,
                       "macroblock (%d, %d) at POC %d cannot be written: mode %d, base mode %d, residual prediction %d",
                       nb.getColumn(), nb.getRow(), nb.getSliceHeader().getPoc(), static_cast<int>(mb.m_eMode),
                       mb.m_bBaseMode, mb.m_bResidualPrediction);
}

int MacroblockSyntaxWriter::getWrittenBits() const {
  return std::visit([](const auto& symbols) { return symbols.getWrittenBits(); }, m_cSymbols);
}

// Both overloads bypass writeRecord, so no skip, field or end-of-slice flag is handled here. An
// intra macroblock or one without a base fails.
ResultCode writeMotionRefinement(CabacSymbolWriter& symbols, const MacroblockNeighbourhood& nb) {
  return writeRefinedMotion(symbols, nb);
}

ResultCode writeMotionRefinement(VlcSymbolWriter<BufferBitWriter>& symbols, const MacroblockNeighbourhood& nb) {
  return writeRefinedMotion(symbols, nb);
}

}  // namespace quarvel
