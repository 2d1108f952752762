#include "decoder/app/video_output.h"

#include <cstdio>

#include "common/base/report.h"

namespace quarvel {

ResultCode VideoOutput::check() const {
  if (mayWriteFile(m_cName)) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, YuvFileWriter::kOpenFailure, m_cName.c_str());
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
