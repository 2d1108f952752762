#include "decoder/app/video_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/base/report.h"

namespace quarvel {

// Looks without opening: a pipe's reader would take an open and a close for the end of the video.
ResultCode VideoOutput::check() const {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path name = m_cName;
  const bool writable =
      fs::exists(name, ignored)
          ? !fs::is_directory(name, ignored) && access(m_cName.c_str(), W_OK) == 0
          : !m_cName.empty() && access(name.has_parent_path() ? name.parent_path().c_str() : ".", W_OK | X_OK) == 0;
  return writable ? ResultCode::Ok : reportFailure(ResultCode::Failure, YuvFileWriter::kOpenFailure, m_cName.c_str());
}

ResultCode VideoOutput::putPicture(const OutputPicture& picture) {
  if (m_cLast) {
    // The order counts step back around an IDR picture, which is no gap.
    for (int64_t poc = int64_t{m_cLast->poc} + m_iMaxPocDiff; poc < picture.poc; poc += m_iMaxPocDiff) {
      TRY(write(*m_cLast));
      std::printf("REPEAT FRAME\n");
    }
  }
  m_cLast = picture;
  return write(picture);
}

ResultCode VideoOutput::write(const OutputPicture& picture) {
  if (m_iFrameCount == 0) TRY(m_cFile.open(m_cName));
  TRY(m_cFile.writeFrame(picture.planes, picture.format));
  ++m_iFrameCount;
  return ResultCode::Ok;
}

}  // namespace quarvel
