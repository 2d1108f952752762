/*
 * Moves pending bits out as whole bytes and can cut the output back to an earlier bit.
 */
#include "common/io/buffer_bit_writer.h"

namespace quarvel {

void BufferBitWriter::writeBytes(ByteRange bytes) {
  for (uint8_t byte : bytes) writeBits(byte, 8);
}

void BufferBitWriter::writeTrailingBits() {
  writeFlag(true);
  alignWithZeros();
}

ByteRange BufferBitWriter::flush() {
  alignWithZeros();
  storeWholeBytes();
  return m_cBytes;
}

void BufferBitWriter::rewindTo(int bits) {
  flush();
  const size_t wholeBytes = bits / 8;
  m_iPendingBits = bits % 8;
  // For 11 bits, byte 1 gives its top three bits back as pending. With none pending, that byte may
  // not exist and is not read.
  m_uiPending = m_iPendingBits ? m_cBytes[wholeBytes] >> (8 - m_iPendingBits) : 0;
  m_cBytes.resize(wholeBytes);
}

void BufferBitWriter::storeWholeBytes() {
  while (m_iPendingBits >= 8) {
    m_iPendingBits -= 8;
    m_cBytes.push_back(static_cast<uint8_t>(m_uiPending >> m_iPendingBits));
  }
}

}  // namespace quarvel
