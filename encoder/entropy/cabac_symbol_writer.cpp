/*
 * Supplies the coding steps for PCM samples, vector differences and residual blocks, on an engine
 * that shares its bit writer with the raw PCM path. A block is coded as a flag, a map of its
 * non-zero positions, and then the magnitudes and signs.
 */
#include "encoder/entropy/cabac_symbol_writer.h"

namespace quarvel {

CabacSymbolWriter::CabacSymbolWriter(BufferBitWriter& output, const SliceHeader& header)
    : CabacElements(header), m_pcOutput(&output), m_cEngine(output) {
  m_cEngine.start();
}

void CabacSymbolWriter::codePcmSamples(MacroblockRecord& mb, const VideoFormat& format) {
  // Raw samples bypass the engine, so it must be flushed first. The trailing bits supply the final
  // 1 that finish leaves out and align the output.
  m_cEngine.finish();
  m_pcOutput->writeTrailingBits();
  forEachPcmSample(mb, format, [&](Coefficient sample, int bitDepth) { m_pcOutput->writeBits(sample, bitDepth); });
  m_cEngine.start();
}

int CabacSymbolWriter::codeMvdComponent(ContextVariable* contexts, int ctxInc, int value) {
  if (codeBin(contexts[ctxInc], value != 0)) {
    m_cEngine.encodeMvdSuffix(std::abs(value) - 1, contexts + kMvdSuffixContexts);
    m_cEngine.encodeBypass(value < 0);
  }
  return value;
}

int CabacSymbolWriter::writeBlock(BlockCategory category, const Coefficient* levels, bool field, int cbfCtxInc) {
  const uint8_t* scan = codedScan(category, field);
  const int size = coefficientCount(category);
  std::array<Coefficient, 64> nonZero;
  int count = 0;
  for (int i = 0; i < size; ++i) {
    // Every level is stored, but the index advances only past non-zero ones: 3, 0, -1 leaves 3,
    // -1.
    nonZero[count] = levels[scan[i]];
    count += nonZero[count] != 0;
  }

  // An empty 8x8 luma block writes nothing here and reports kInvalidBlock; the other categories
  // send a flag and return 0.
  if (category == BlockCategory::Luma8x8) {
    if (count == 0) return kInvalidBlock;
  } else if (!codeBin(m_cContexts[residualContexts(category).codedBlockFlag + cbfCtxInc], count != 0)) {
    return 0;
  }
  // The last position is never sent: if a level is still left there, it must be non-zero.
  for (int i = 0, left = count; left > 0 && i < size - 1; ++i) {
    if (codeBin(m_cContexts[significantCtxIdx(category, field, i)], levels[scan[i]] != 0)) {
      codeBin(m_cContexts[lastCtxIdx(category, field, i)], --left == 0);
    }
  }
  writeMagnitudesAndSigns(category, std::span(nonZero).first(count));
  return count;
}

void CabacSymbolWriter::writeMagnitudesAndSigns(BlockCategory category, std::span<const Coefficient> nonZeroLevels) {
  ContextVariable* contexts = &m_cContexts[residualContexts(category).level];
  LevelContextState state;
  // Levels go out from the last in scan order to the first, and the contexts adapt to the
  // magnitudes already sent.
  for (auto level = nonZeroLevels.rbegin(); level != nonZeroLevels.rend(); ++level) {
    const int magnitude = std::abs(*level);
    if (codeBin(contexts[state.getFirstBinCtxInc()], magnitude > 1)) {
      m_cEngine.encodeLevelSuffix(magnitude - 2, contexts[state.getFurtherBinsCtxInc()]);
      state.countLarger();
    } else {
      state.countOne();
    }
    m_cEngine.encodeBypass(*level < 0);
  }
}

}  // namespace quarvel
