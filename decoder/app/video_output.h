#pragma once

#include <optional>
#include <string>

#include "common/io/yuv_file.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Writes the decoded frames, and repeats the last one for each `maxPocDiff` order counts that have no frame. The file
// is created with the first frame, so a run that decodes none leaves an earlier file as it was.
class VideoOutput final : public PictureSink {
 public:
  VideoOutput(std::string name, int maxPocDiff) : m_cName(std::move(name)), m_iMaxPocDiff(maxPocDiff) {}

  // Fails, without creating or changing the file, where it could not be written.
  ResultCode check() const;
  ResultCode putPicture(const OutputPicture& picture) override;
  ResultCode close() { return m_cFile.close(); }
  int getFrameCount() const { return m_iFrameCount; }

 private:
  ResultCode write(const OutputPicture& picture);

  std::string m_cName;
  YuvFileWriter m_cFile;
  int m_iMaxPocDiff;
  int m_iFrameCount = 0;
  std::optional<OutputPicture> m_cLast;
};

}  // namespace quarvel
