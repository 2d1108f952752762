#pragma once

#include <cstdint>

#include "common/io/buffer_bit_writer.h"

namespace quarvel {

// Stands in for a BufferBitWriter where only the number of bits is wanted.
class CountingBitWriter {
 public:
  void writeBits(uint32_t, int count) { m_iBits += count; }
  void writeFlag(bool) { ++m_iBits; }
  void writeUe(uint32_t value) { m_iBits += ueLength(value); }
  void writeSe(int value) { m_iBits += seLength(value); }

  int getWrittenBits() const { return m_iBits; }
  void reset() { m_iBits = 0; }

 private:
  int m_iBits = 0;
};

}  // namespace quarvel
