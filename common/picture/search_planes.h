#pragma once

#include <array>

#include "common/base/aligned_buffer.h"
#include "common/picture/picture_buffer.h"

namespace quarvel {

// What the motion search keeps of a reference frame or field. The search fills it on first use.
struct SearchPlanes {
  bool valid = false;
  AlignedBuffer<Sample> memory;
  PictureBuffer full;           // a padded copy
  std::array<Block, 3> half{};  // luma at the horizontal, vertical and diagonal half-sample positions
};

}  // namespace quarvel
