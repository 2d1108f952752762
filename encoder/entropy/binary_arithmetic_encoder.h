#pragma once

#include <cstdint>

#include "common/entropy/context_variables.h"

namespace quarvel {

class BufferBitWriter;

// The arithmetic encoding engine of clause 9.3.4 with the binarisations that several elements share.
// A byte goes to the bit writer as soon as its last bit is settled: that moment decides where a fragment is cut.
class BinaryArithmeticEncoder {
 public:
  explicit BinaryArithmeticEncoder(BufferBitWriter& output) : m_pcOutput(&output) {}

  // Aligns the output with ones and initialises the engine.
  void start();

  // Flushes after a terminating bin of 1. The last bit of the flush, always 1, is left to the caller: at the end of a
  // slice it is the stop bit.
  void finish();

  // The output's bits and those that the engine holds back, with the first bit, which is never written. After finish()
  // the bits of the last, incomplete byte count twice; the size limits of slices are defined on this figure.
  int getWrittenBits() const;

  void encodeBin(bool bin, ContextVariable& context);
  void encodeBypass(bool bin);
  void encodeTerminate(bool bin);

  // Clause 9.3.2.3.
  void encodeExpGolombBypass(int value, int k);

  // The magnitude less one of a vector difference whose first bin was 1. `contexts` are those of the next four bins.
  void encodeMvdSuffix(int value, ContextVariable* contexts);

  // The magnitude less two of a level whose first bin was 1.
  void encodeLevelSuffix(int value, ContextVariable& context);

 private:
  void renormalise();
  void putBit(bool bit);
  void appendBit(bool bit);

  BufferBitWriter* m_pcOutput;
  uint32_t m_uiRange = 0;
  uint32_t m_uiLow = 0;
  int m_iOutstanding = 0;
  uint32_t m_uiByte = 0;
  int m_iBitsInByte = 0;  // -1 until the first bit has been dropped
};

}  // namespace quarvel
