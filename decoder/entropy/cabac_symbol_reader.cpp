/*
 * Decodes what needs the arithmetic engine directly: single bins, motion vector differences,
 * residual levels, and the raw PCM samples that interrupt the bins. A residual block takes two
 * passes, first the significance map in scan order, then the levels from the last one back to the
 * first. Engine state and context variables carry over from one call to the next, so symbols have
 * to be read in stream order.
 */
#include "decoder/entropy/cabac_symbol_reader.h"

namespace quarvel {
namespace {

ByteRange bytesAfter(const BitReadBuffer& bits) {
  const ByteRange bytes = bits.getBytes();
  // Rounds the bit position up to a whole byte: 17 bits read give (17 + 7) / 8 = 3. The min keeps
  // the offset within the data, so a position past the end yields an empty range.
  return bytes.subspan(std::min(static_cast<size_t>((bits.getPosition() + 7) / 8), bytes.size()));
}

// Fills `indices` with the places of the non-zero levels and returns their number.
template <BlockCategory Category>
[[gnu::always_inline]] inline int readSignificanceMap(BinaryArithmeticDecoder& engine, ContextVariableTable& contexts,
                                                      bool field, int* indices) {
  constexpr int kLast = coefficientCount(Category) - 1;
  int count = 0;
  for (int i = 0; i < kLast; ++i) {
    if (!engine.decodeBin(contexts[significantCtxIdx(Category, field, i)])) continue;
    indices[count++] = i;
    if (engine.decodeBin(contexts[lastCtxIdx(Category, field, i)])) return count;
  }
  // No last flag was set, so the final coefficient must be non-zero; no bins are coded for it. In
  // a block of 16 that is index 15.
  indices[count] = kLast;
  return count + 1;
}

}  // namespace

CabacSymbolReader::CabacSymbolReader(const BitReadBuffer& bits, const SliceHeader& header)
    : CabacElements(header), m_cEngine(bytesAfter(bits)), m_iMaxMagnitude(getMaxLevelMagnitude(header)) {}

// Samples that the data lacks leave nothing for the new engine, which is then dry from its start.
void CabacSymbolReader::codePcmSamples(MacroblockRecord& mb, const VideoFormat& format) {
  const ByteRange rest = m_cEngine.getRemainingData();
  BitReadBuffer bits(rest, 8 * static_cast<int64_t>(rest.size()));
  forEachPcmSample(mb, format, [&](Coefficient& sample, int depth) { sample = static_cast<int>(bits.get(depth)); });
  m_cEngine = BinaryArithmeticDecoder(bytesAfter(bits));
}

bool CabacSymbolReader::readBin(ContextVariable& context) { return m_cEngine.decodeBin(context); }

int CabacSymbolReader::readMvdComponent(ContextVariable* contexts, int ctxInc) {
  if (!m_cEngine.decodeBin(contexts[ctxInc])) return 0;
  return m_cEngine.decodeSign(1 + m_cEngine.decodeMvdSuffix(contexts + kMvdSuffixContexts));
}

template <BlockCategory Category>
int CabacSymbolReader::readLevels(Coefficient* levels, bool field) {
  // The bins are decoded on a local copy that is written back at the end. A return in between
  // would lose the engine's progress, which is why an invalid level leaves the loop with break.
  BinaryArithmeticDecoder engine = m_cEngine;
  std::array<int, coefficientCount(Category)> indices;
  int count = readSignificanceMap<Category>(engine, m_cContexts, field, indices.data());

  const uint8_t* scan = codedScan(Category, field);
  ContextVariable* contexts = &m_cContexts[residualContexts(Category).level];
  LevelContextState state;
  for (int i = count - 1; i >= 0; --i) {
    int magnitude = 1;
    if (engine.decodeBin(contexts[state.getFirstBinCtxInc()])) {
      // The first bin already says that the magnitude is at least 2, so a suffix of 3 means 5.
      magnitude = 2 + engine.decodeLevelSuffix(contexts[state.getFurtherBinsCtxInc()]);
      state.countLarger();
      if (magnitude > m_iMaxMagnitude) [[unlikely]] {
        count = kInvalidBlock;
        break;
      }
    } else {
      state.countOne();
    }
    levels[scan[indices[i]]] = engine.decodeSign(magnitude);
  }
  m_cEngine = engine;
  return count;
}

template int CabacSymbolReader::readLevels<BlockCategory::LumaDc>(Coefficient*, bool);
template int CabacSymbolReader::readLevels<BlockCategory::LumaAc>(Coefficient*, bool);
template int CabacSymbolReader::readLevels<BlockCategory::Luma4x4>(Coefficient*, bool);
template int CabacSymbolReader::readLevels<BlockCategory::ChromaDc>(Coefficient*, bool);
template int CabacSymbolReader::readLevels<BlockCategory::ChromaAc>(Coefficient*, bool);
template int CabacSymbolReader::readLevels<BlockCategory::Luma8x8>(Coefficient*, bool);

}  // namespace quarvel
