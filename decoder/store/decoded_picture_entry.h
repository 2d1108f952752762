#pragma once

#include <algorithm>
#include <array>
#include <memory>

#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

// A set of fields has one bit for each parity, so that a PicStructure is the set of its own fields.
constexpr unsigned fieldsOf(PicStructure structure) { return static_cast<unsigned>(structure); }

// One frame of a decoded picture store.
struct DecodedPictureEntry {
  // At the best quality that arrived. Null for a frame that only fills a gap in frame_num.
  std::shared_ptr<Picture> frame;
  // Of a key picture: its base quality.
  std::shared_ptr<Picture> baseRepresentation;
  // By quality level, for the levels that run a prediction loop of their own.
  std::array<std::shared_ptr<Picture>, kMaxQualityLevel + 1> lowerQualities;
  // Where direct prediction may ask for them.
  std::shared_ptr<const MacroblockDataArray> records;
  int frameNum = 0;
  unsigned referenceFields = 0;
  bool waitsForOutput = false;
  bool baseRepresentationExpired = false;

  bool isReference() const { return referenceFields != 0; }
  bool canPredict(PicStructure structure) const {
    return frame && (referenceFields & fieldsOf(structure)) == fieldsOf(structure);
  }
  // The version of the frame that a slice predicts from.
  const Picture& getReference(const SliceHeader& header, PicStructure structure) const {
    const auto& special = header.use_base_prediction_flag ? baseRepresentation : lowerQualities[header.quality_level];
    return (special ? special : frame)->getView(structure);
  }
  bool holds(const Picture* version) const {
    return version == frame.get() || version == baseRepresentation.get() ||
           std::ranges::any_of(lowerQualities, [=](const auto& lower) { return lower.get() == version; });
  }
};

}  // namespace quarvel
