/*
 * Reads macroblocks one at a time with the entropy coder that the slice header picks once, in the
 * constructor. Each goes through its skip and field flags, then the macroblock walk unless it is
 * skipped, then the end-of-slice flag. The macroblocks of an MBAFF pair must be read top first,
 * since the top one may read the bottom one's skip flag ahead. Motion refinement runs the motion
 * syntax alone and falls back on the base record.
 */
#include "decoder/entropy/macroblock_syntax_reader.h"

#include "common/entropy/macroblock_walk.h"

namespace quarvel {
namespace {

// In scalable slices, skip and direct stand for the first reference picture of each list.
void inferScalableDirectReferences(MacroblockRecord& mb, int lists) {
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (!mb.isSkipOrDirect() && mb.m_aeBlockModes[quadrant] != BlockMode::Direct) continue;
    mb.setDirection(quadrant, lists == 2 ? kBothLists : kList0);
    for (int list = 0; list < lists; ++list) mb.m_acMotion[list].m_aiRefIdx[quadrant] = kFirstRef;
  }
}

template <class Reader>
ResultCode readRefinedMotion(Reader& symbols, const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  if (!nb.getBase() || nb.getBase()->isIntra()) return ResultCode::Failure;
  mb.m_aeBlockModes.fill(BlockMode::Sub8x8);
  mb.resetMotion(kRefUnused);
  mb.clearMvds();
  ResultCode result = MotionWalk(symbols, nb, MotionSyntax::Refinement).codeMotionRefinement();
  // Running dry outranks the walk's own result, because values read past the end of the data mean
  // nothing.
  if (symbols.hasRunDry()) result = ResultCode::OutOfBits;
  if (result != ResultCode::Ok || mb.m_bBaseMode || mb.isIntra()) {
    mb.copyMotion(*nb.getBase());
    mb.m_bBaseMode = true;
  } else {
    inferScalableDirectReferences(mb, nb.getSliceHeader().getNumLists());
  }
  return result;
}

}  // namespace

MacroblockSyntaxReader::MacroblockSyntaxReader(const BitReadBuffer& bits, const SliceHeader& header)
    : m_cSymbols(header.isCabac() ? Symbols(CabacSymbolReader(bits, header)) : Symbols(VlcSymbolReader(bits, header))) {
}

ResultCode MacroblockSyntaxReader::readMacroblock(MacroblockNeighbourhood& nb, bool& endOfSlice) {
  return std::visit([&](auto& symbols) { return readMacroblock(symbols, nb, endOfSlice); }, m_cSymbols);
}

bool MacroblockSyntaxReader::endsAtStopBit() const {
  return std::visit([](const auto& symbols) { return symbols.endsAtStopBit(); }, m_cSymbols);
}

template <class Reader>
ResultCode MacroblockSyntaxReader::readMacroblock(Reader& symbols, MacroblockNeighbourhood& nb, bool& endOfSlice) {
  const SliceHeader& header = nb.getSliceHeader();
  MacroblockRecord& mb = nb.getCurrent();
  mb.m_bSkip =
      nb.isMbaff() ? readSkipAndFieldFlags(symbols, nb) : hasMbSkip(header) && symbols.codeMbSkip(nb, {}, false);

  ResultCode result = ResultCode::Ok;
  if (!mb.m_bSkip || header.isScalableSlice()) mb.resetMotion(kRefUnused);
  if (mb.m_bSkip) {
    symbols.omitMbQpDelta();
  } else {
    result = MacroblockWalk(symbols, nb).codeMacroblock();
  }
  if (header.isScalableSlice() && !mb.m_bBaseMode) inferScalableDirectReferences(mb, header.getNumLists());

  // The top macroblock of an MBAFF pair cannot end the slice, and the short circuit leaves the
  // flag unread for it.
  endOfSlice = !(nb.isMbaff() && nb.isTopMb()) && symbols.readEndOfSliceFlag();
  return symbols.hasRunDry() ? ResultCode::OutOfBits : result;
}

// Clause 7.3.4: the field flag comes with the pair's first macroblock that is not skipped.
template <class Reader>
bool MacroblockSyntaxReader::readSkipAndFieldFlags(Reader& symbols, MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  const auto readSkip = [&](bool bottom) {
    return hasMbSkip(nb.getSliceHeader()) && symbols.codeMbSkip(nb, {bottom, mb.m_bField}, false);
  };
  // Below a skipped top macroblock the flag has been read ahead; reading it again would take a
  // symbol that belongs to something else.
  if (!nb.isTopMb()) return nb.getPartner().m_bSkip ? m_bBottomSkipped : readSkip(true);

  // The skip flags come before the field flag but are read with the pair's field mode, so the
  // inferred mode stands in until the real one is known.
  nb.setFieldMode(nb.getInferredFieldFlag());
  mb.m_bSkip = readSkip(false);
  m_bBottomSkipped = mb.m_bSkip && readSkip(true);
  // With the top macroblock coded, m_bBottomSkipped is false and the field flag follows at once.
  // With only the top one skipped, it follows both skip flags. With both skipped there is none,
  // and the inferred mode stays.
  if (!m_bBottomSkipped && !isIntraBlOnly(nb.getSliceHeader())) {
    nb.setFieldMode(symbols.codeFieldDecodingFlag(nb, false));
  }
  return mb.m_bSkip;
}

ResultCode readMotionRefinement(CabacSymbolReader& symbols, const MacroblockNeighbourhood& nb) {
  return readRefinedMotion(symbols, nb);
}

ResultCode readMotionRefinement(VlcSymbolReader& symbols, const MacroblockNeighbourhood& nb) {
  return readRefinedMotion(symbols, nb);
}

}  // namespace quarvel
