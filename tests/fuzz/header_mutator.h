#pragma once

#include <vector>

#include "common/base/byte_buffer.h"

namespace quarvel {

// Changes one field of a parameter set, of a slice header, or of all slice headers of a layer. Every header is
// written anew in front of its old slice data, so the stream gets past parsing with values that no encoder gives.
void mutateHeaders(std::vector<ByteBuffer>& units, unsigned seed);

// True for the slices and parameter sets above dependency layer 0.
bool belongsToUpperLayer(ByteRange unit);

}  // namespace quarvel
