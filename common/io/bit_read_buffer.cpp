/*
 * Finds where a payload ends and handles Exp-Golomb codes whose prefix is too long for one window.
 */
#include "common/io/bit_read_buffer.h"

#include <algorithm>

namespace quarvel {

int64_t findStopBit(ByteRange rbsp) {
  size_t size = rbsp.size();
  while (size > 0 && rbsp[size - 1] == 0) --size;
  return size == 0 ? 0 : 8 * static_cast<int64_t>(size) - std::countr_zero(rbsp[size - 1]);
}

uint32_t BitReadBuffer::getLongUe(int zeros) {
  if (zeros >= 32) {
    // One past the end makes hasRunDry() true; a position already further on stays.
    m_iPosition = std::max(m_iPosition, m_iLength + 1);
    return 0;
  }
  skip(zeros);
  return get(zeros + 1) - 1;
}

}  // namespace quarvel
