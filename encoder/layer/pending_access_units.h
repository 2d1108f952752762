#pragma once

#include <deque>
#include <vector>

#include "common/base/byte_buffer.h"
#include "common/syntax/sei.h"
#include "encoder/bitstream/encoder_output.h"

namespace quarvel {

// The NAL units of one instant: a frame or its top field, or its bottom field.
struct PendingAccessUnit {
  int frameIndex = 0;
  bool bottomField = false;
  std::vector<ByteBuffer> nalUnits = {};
  NonRequiredSEI nonRequired = {};
};

// The access units that the layers are still adding to: each layer codes both fields of a frame in one turn.
class PendingAccessUnits {
 public:
  // The result stays valid until emitAll.
  PendingAccessUnit& getOrCreate(int frameIndex, PicStructure structure);
  ResultCode emitAll(EncoderOutput& output);

 private:
  std::deque<PendingAccessUnit> m_cUnits;
};

}  // namespace quarvel
