#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarvel {

// Bytes that are owned, and bytes that somebody else owns.
using ByteBuffer = std::vector<uint8_t>;
using ByteRange = std::span<const uint8_t>;

void appendBytes(ByteBuffer& buffer, ByteRange bytes);

// The position of the first `value` that follows two zero bytes, or the size of `bytes`.
size_t findAfterTwoZeros(ByteRange bytes, uint8_t value);

}  // namespace quarvel
