#pragma once

#include <optional>

#include "common/io/yuv_file.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Writes the decoded frames, and repeats the last one for each `maxPocDiff` order counts that have no frame.
class VideoOutput final : public PictureSink {
 public:
  VideoOutput(YuvFileWriter& file, int maxPocDiff) : m_rcFile(file), m_iMaxPocDiff(maxPocDiff) {}

  ResultCode putPicture(const OutputPicture& picture) override;
  int getFrameCount() const { return m_iFrameCount; }

 private:
  ResultCode write(const OutputPicture& picture);

  YuvFileWriter& m_rcFile;
  int m_iMaxPocDiff;
  int m_iFrameCount = 0;
  std::optional<OutputPicture> m_cLast;
};

}  // namespace quarvel
