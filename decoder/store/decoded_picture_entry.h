#pragma once

#include <memory>

#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"

namespace quarvel {

// A set of fields has one bit for each parity, so that a PicStructure is the set of its own fields.
constexpr unsigned fieldsOf(PicStructure structure) { return static_cast<unsigned>(structure); }

// One frame of a decoded picture store.
struct DecodedPictureEntry {
  std::shared_ptr<Picture> frame;                      // null for a frame that only fills a gap in frame_num
  std::shared_ptr<Picture> baseRepresentation;         // of a key picture: its base quality
  std::shared_ptr<const MacroblockDataArray> records;  // where direct prediction may ask for them
  int frameNum = 0;
  unsigned referenceFields = 0;
  bool waitsForOutput = false;
  bool baseRepresentationExpired = false;

  bool isReference() const { return referenceFields != 0; }
  bool canPredict(PicStructure structure) const {
    return frame && (referenceFields & fieldsOf(structure)) == fieldsOf(structure);
  }
  const Picture& getReference(PicStructure structure, bool useBasePrediction) const {
    return (useBasePrediction && baseRepresentation ? baseRepresentation : frame)->getView(structure);
  }
};

}  // namespace quarvel
