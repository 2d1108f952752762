#pragma once

#include <algorithm>

#include "common/syntax/slice_header.h"

namespace quarvel {

// No transform coefficient level of a sound stream is larger.
inline int getMaxLevelMagnitude(const SliceHeader& header) {
  return 1 << (7 + std::max(header.getSps().bit_depth_luma, header.getSps().bit_depth_chroma));
}

}  // namespace quarvel
