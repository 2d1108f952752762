/*
 * Connects the shared CABAC element code to the arithmetic encoder: the base class is given this
 * type as its template argument and reaches the private coding steps through it. The bit writer is
 * held by pointer and must outlive this object.
 */
#pragma once

#include "common/entropy/cabac_elements.h"
#include "common/io/buffer_bit_writer.h"
#include "encoder/entropy/binary_arithmetic_encoder.h"

namespace quarvel {

// Writes the slice data of one CABAC slice. Construction aligns the output and starts the engine.
class CabacSymbolWriter : public CabacElements<CabacSymbolWriter> {
 public:
  static constexpr bool kReading = false;

  CabacSymbolWriter(BufferBitWriter& output, const SliceHeader& header);

  BinaryArithmeticEncoder& getEngine() { return m_cEngine; }
  int getWrittenBits() const { return m_cEngine.getWrittenBits(); }

  // The flag must be sent as true before finishSlice, because the engine's flush relies on a
  // terminating bin of 1.
  void writeEndOfSliceFlag(bool last) { m_cEngine.encodeTerminate(last); }
  void finishSlice() { m_cEngine.finish(); }
  void codePcmSamples(MacroblockRecord& mb, const VideoFormat& format);

 private:
  friend CabacElements;

  // Returns the bin it was given, so callers can code a decision and branch on it in one
  // expression.
  bool codeBin(ContextVariable& context, bool bin) {
    m_cEngine.encodeBin(bin, context);
    return bin;
  }
  bool codeTerminate(bool bin) {
    m_cEngine.encodeTerminate(bin);
    return bin;
  }
  int codeMvdComponent(ContextVariable* contexts, int ctxInc, int value);

  // The category becomes a run-time argument, so one writeBlock body serves all categories.
  template <BlockCategory Category>
  int codeLevels(const Coefficient* levels, bool field, int cbfCtxInc) {
    return writeBlock(Category, levels, field, cbfCtxInc);
  }
  int writeBlock(BlockCategory category, const Coefficient* levels, bool field, int cbfCtxInc);
  void writeMagnitudesAndSigns(BlockCategory category, std::span<const Coefficient> nonZeroLevels);

  BufferBitWriter* m_pcOutput;
  BinaryArithmeticEncoder m_cEngine;
};

}  // namespace quarvel
