/*
 * Supplies the reading side of the CABAC syntax that the base class template shares, by handing
 * bins from one arithmetic engine to it. The code... methods take the value to be coded as an
 * unnamed argument, ignore it and return what was read instead. Residual blocks pass through
 * codeLevels(), which settles whether there is anything to read, to readLevels().
 */
#pragma once

#include "common/entropy/cabac_elements.h"
#include "common/io/bit_read_buffer.h"
#include "decoder/entropy/binary_arithmetic_decoder.h"
#include "decoder/entropy/level_range.h"

namespace quarvel {

// Reads the slice data of one CABAC slice, from the next byte boundary of `bits` on.
class CabacSymbolReader : public CabacElements<CabacSymbolReader> {
 public:
  static constexpr bool kReading = true;

  CabacSymbolReader(const BitReadBuffer& bits, const SliceHeader& header);

  BinaryArithmeticDecoder& getEngine() { return m_cEngine; }
  bool hasRunDry() const { return m_cEngine.hasRunDry(); }

  bool readEndOfSliceFlag() { return m_cEngine.decodeTerminate(); }
  bool endsAtStopBit() const { return m_cEngine.endsAtStopBit(); }
  void codePcmSamples(MacroblockRecord& mb, const VideoFormat& format);

 private:
  friend CabacElements;

  [[gnu::noinline]] bool readBin(ContextVariable& context);
  bool codeBin(ContextVariable& context, bool) { return readBin(context); }
  bool codeTerminate(bool) { return m_cEngine.decodeTerminate(); }

  int readMvdComponent(ContextVariable* contexts, int ctxInc);
  int codeMvdComponent(ContextVariable* contexts, int ctxInc, int) { return readMvdComponent(contexts, ctxInc); }

  // Stores only the non-zero levels.
  template <BlockCategory Category>
  int readLevels(Coefficient* levels, bool field);

  template <BlockCategory Category>
  int codeLevels(Coefficient* levels, bool field, int cbfCtxInc) {
    constexpr int kCodedBlockFlag = residualContexts(Category).codedBlockFlag;
    // Luma8x8 reads no coded block flag and goes straight to its significance map. In the other
    // categories a zero bin means an empty block, and `levels` is left untouched.
    if (Category != BlockCategory::Luma8x8 && !m_cEngine.decodeBin(m_cContexts[kCodedBlockFlag + cbfCtxInc])) return 0;
    return readLevels<Category>(levels, field);
  }

  BinaryArithmeticDecoder m_cEngine;
  int m_iMaxMagnitude;
};

}  // namespace quarvel
