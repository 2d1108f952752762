#pragma once

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "common/base/video_format.h"

namespace quarvel {

// A finished frame. The samples stay valid until the frame after it has been handed over.
struct OutputPicture {
  ConstPlanes planes;
  VideoFormat format;
  int poc = 0;
};

// Receives the frames of the target layer in output order.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual ResultCode putPicture(const OutputPicture& picture) = 0;
  // Whether a frame could not be written: the sink has said why, and decoding stops.
  virtual bool hasFailed() const { return false; }
};

}  // namespace quarvel
