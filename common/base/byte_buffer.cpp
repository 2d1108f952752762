/*
 * Appends byte ranges to a buffer and finds a byte that follows two zeros, letting memchr jump
 * from candidate to candidate.
 */
#include "common/base/byte_buffer.h"

#include <cstring>

namespace quarvel {

void appendBytes(ByteBuffer& buffer, ByteRange bytes) { buffer.insert(buffer.end(), bytes.begin(), bytes.end()); }

size_t findAfterTwoZeros(ByteRange bytes, uint8_t value) {
  // Starts at 2 so that both look-behind reads stay in range; with fewer than three bytes the
  // result is the size.
  for (size_t position = 2; position < bytes.size(); ++position) {
    const void* found = std::memchr(&bytes[position], value, bytes.size() - position);
    if (!found) break;
    position = static_cast<const uint8_t*>(found) - bytes.data();
    if (bytes[position - 1] == 0 && bytes[position - 2] == 0) return position;
  }
  return bytes.size();
}

}  // namespace quarvel
