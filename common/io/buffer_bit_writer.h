#pragma once

#include <bit>
#include <cstdint>

#include "common/base/byte_buffer.h"

namespace quarvel {

// The code number of a signed Exp-Golomb value (H.264 clause 9.1.1).
constexpr uint32_t signedCodeNumber(int value) {
  return value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : 0 - 2 * static_cast<uint32_t>(value);
}
constexpr int ueLength(uint32_t value) { return 2 * static_cast<int>(std::bit_width(uint64_t{value} + 1)) - 1; }
constexpr int seLength(int value) { return ueLength(signedCodeNumber(value)); }

// Gathers bits, the most significant first, in a buffer that grows as needed, so no write can fail.
// A copy is a complete snapshot.
class BufferBitWriter {
 public:
  // Writes the low `count` bits of `value`; count is 0 to 32.
  void writeBits(uint32_t value, int count) {
    m_uiPending = (m_uiPending << count) | (value & ((uint64_t{1} << count) - 1));
    m_iPendingBits += count;
    if (m_iPendingBits >= 32) storeWholeBytes();
  }
  void writeFlag(bool flag) { writeBits(flag, 1); }
  void writeUe(uint32_t value) {
    const int leadingZeros = ueLength(value) / 2;
    writeBits(0, leadingZeros);
    writeBits(value + 1, leadingZeros + 1);
  }
  void writeSe(int value) { writeUe(signedCodeNumber(value)); }
  void writeBytes(ByteRange bytes);

  void alignWithZeros() { writeBits(0, getBitsToByteBoundary()); }
  void alignWithOnes() { writeBits(0xFF, getBitsToByteBoundary()); }
  // A one, then zeros up to the byte boundary.
  void writeTrailingBits();

  int getWrittenBits() const { return 8 * static_cast<int>(m_cBytes.size()) + m_iPendingBits; }
  int getBitsToByteBoundary() const { return -m_iPendingBits & 7; }

  // Pads with zeros to a whole byte and gives everything written, valid until the next write.
  ByteRange flush();
  // Takes back everything written after the first `bits` bits.
  void rewindTo(int bits);
  void reset() { rewindTo(0); }

 private:
  void storeWholeBytes();

  ByteBuffer m_cBytes;
  uint64_t m_uiPending = 0;  // its low m_iPendingBits bits follow m_cBytes
  int m_iPendingBits = 0;
};

}  // namespace quarvel
