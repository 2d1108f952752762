#pragma once

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "common/base/video_format.h"

namespace quarvel {

class MacroblockDataArray;
class SliceHeader;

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
  // Every picture of every layer and quality level as soon as it is decoded, with the header of its first slice: for
  // a tool that studies what a stream codes.
  virtual void inspectPicture(const SliceHeader& /*header*/, const MacroblockDataArray& /*records*/) {}
};

}  // namespace quarvel
