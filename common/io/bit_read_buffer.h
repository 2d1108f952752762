#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/base/byte_buffer.h"
#include "common/base/result_code.h"

namespace quarvel {

// The number of bits in `rbsp` up to and including its last set bit, the stop bit; 0 when there is none.
int64_t findStopBit(ByteRange rbsp);

// Reads the bits of a payload that somebody else owns. Reads never fail: past the last byte they give zeros, and
// hasRunDry() tells afterwards. The reader is a small value, so a copy remembers a position.
class BitReadBuffer {
 public:
  BitReadBuffer() = default;
  // The payload ends with its stop bit, which can still be read.
  explicit BitReadBuffer(ByteRange rbsp) : BitReadBuffer(rbsp, findStopBit(rbsp)) {}
  BitReadBuffer(ByteRange bytes, int64_t lengthInBits)
      : m_pcData(bytes.data()), m_iSize((lengthInBits + 7) / 8), m_iLength(lengthInBits) {}

  // At least the next 57 bits, the first in the top bit.
  uint64_t peekWindow() const {
    const int64_t byte = m_iPosition >> 3;
    if (byte + 8 > m_iSize) [[unlikely]]
      return loadTail(byte) << (m_iPosition & 7);
    uint64_t word;
    std::memcpy(&word, m_pcData + byte, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word << (m_iPosition & 7);
  }
  // count is 0 to 32.
  uint32_t peek(int count) const { return static_cast<uint32_t>(peekWindow() >> 32 >> (32 - count)); }
  void skip(int64_t count) { m_iPosition += count; }

  uint32_t get(int count) {
    const uint32_t value = peek(count);
    skip(count);
    return value;
  }
  bool getFlag() { return get(1) != 0; }

  // A code with 32 or more leading zeros is no code: it gives 0 and leaves the reader dry.
  uint32_t getUe() {
    const uint64_t window = peekWindow();
    const int zeros = std::countl_zero(window);
    if (zeros > kLongestPrefixInWindow) [[unlikely]]
      return getLongUe(zeros);
    skip(2 * zeros + 1);
    return static_cast<uint32_t>(window >> (63 - 2 * zeros)) - 1;
  }
  int getSe() {
    const uint32_t code = getUe();
    const int magnitude = static_cast<int>((code >> 1) + (code & 1));
    return code & 1 ? magnitude : -magnitude;
  }

  // True once a read has gone past the end.
  bool hasRunDry() const { return m_iPosition > m_iLength; }
  // The stop bit included; negative once dry.
  int64_t getBitsLeft() const { return m_iLength - m_iPosition; }
  bool hasMoreRbspData() const { return getBitsLeft() > 1; }

  int getBitsToByteBoundary() const { return static_cast<int>(-m_iPosition & 7); }
  void skipToByteBoundary() { skip(getBitsToByteBoundary()); }

  // For readers with a window of their own, such as the arithmetic decoder.
  ByteRange getBytes() const { return {m_pcData, static_cast<size_t>(m_iSize)}; }
  int64_t getPosition() const { return m_iPosition; }
  void setPosition(int64_t bitPosition) { m_iPosition = bitPosition; }

 private:
  static constexpr int kLongestPrefixInWindow = 28;

  uint64_t loadTail(int64_t byte) const {
    uint64_t word = 0;
    for (int shift = 56; byte < m_iSize; ++byte, shift -= 8) word |= uint64_t{m_pcData[byte]} << shift;
    return word;
  }
  uint32_t getLongUe(int zeros);

  const uint8_t* m_pcData = nullptr;
  int64_t m_iSize = 0;      // bytes
  int64_t m_iLength = 0;    // bits
  int64_t m_iPosition = 0;  // bits
};

}  // namespace quarvel
