#pragma once

#include <array>
#include <vector>

#include "encoder/layer/picture_group.h"

namespace quarvel {

// A frame or field of the group of pictures.
struct Reference {
  int position = 0;
  PicStructure structure = PicStructure::Frame;

  bool operator==(const Reference&) const = default;
};

// The active entries of lists 0 and 1. The slice type, the reordering commands and the lists all follow from it.
using ReferenceSelection = std::array<std::vector<Reference>, 2>;

// The frames that the picture may use in each list, within the delay and the intra period.
std::array<int, 2> countReferences(const LayerSettings& settings, const PictureGroup& group, int position);

ReferenceSelection selectReferences(const LayerSettings& settings, const PictureGroup& group, int position,
                                    PicStructure structure);

}  // namespace quarvel
