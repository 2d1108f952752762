#pragma once

#include <optional>
#include <string>

#include "common/base/block.h"
#include "common/io/raw_file.h"

namespace quarvel {

// Raw video files hold planar 4:2:0 frames without a header: one byte for each sample when both depths are 8,
// else two, the low one first.
constexpr int getYuvSampleBytes(const VideoFormat& format) {
  return format.bitDepthLuma == 8 && format.bitDepthChroma == 8 ? 1 : 2;
}
constexpr int64_t getYuvFrameBytes(const VideoFormat& format) {
  return int64_t{format.width} * format.height * 3 / 2 * getYuvSampleBytes(format);
}

// Unpacks one frame as a raw video file holds it; `bytes` holds getYuvFrameBytes(format). Samples above the format's
// depth are clipped to it.
void unpackYuvFrame(ByteRange bytes, const VideoFormat& format, Planes frame);

// What the rows of a buffer below the frame become. A pair of rows continues both fields.
enum class YuvPadding { Zero, RepeatRow, RepeatRowPair, Keep };

// A buffer that may be larger than the frame, and the rows of the frame that it takes; all in luma samples.
struct YuvFraming {
  int width = 0;
  int height = 0;
  int firstRow = 0;
  std::optional<int> endRow{};
  YuvPadding padding = YuvPadding::Zero;  // always Zero when the frame's last rows are left out
};

// Reads a raw video file frame by frame.
class YuvFileReader {
 public:
  ResultCode open(const std::string& name, const VideoFormat& format);
  // Samples above the format's depth are clipped to it. A file that ends before the frame does is reported and
  // gives FileEnded.
  ResultCode readFrame(Planes frame);
  // The other rows of the frame and the columns right of it become 0.
  ResultCode readFrame(Planes buffer, const YuvFraming& framing);

 private:
  RawFile m_cFile;
  VideoFormat m_cFormat;
  ByteBuffer m_cRows;
};

// Writes a raw video file frame by frame.
class YuvFileWriter {
 public:
  // What a failed open prints, with the name.
  static constexpr const char* kOpenFailure = "failed to open YUV output file %s";

  ResultCode open(const std::string& name);
  // The samples lie within the format's depth.
  ResultCode writeFrame(ConstPlanes frame, const VideoFormat& format);
  ResultCode close() { return m_cFile.close(); }

 private:
  RawFile m_cFile;
  ByteBuffer m_cRows;
};

}  // namespace quarvel
