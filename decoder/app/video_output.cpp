#include "decoder/app/video_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/base/report.h"
#include "common/io/standard_streams.h"

namespace quarvel {

void VideoOutput::placeReport(HeldReport& report) {
  OutputFile* outputs[] = {&m_cFile};
  quarvel::placeReport(report, outputs);
}

ResultCode VideoOutput::prepare() {
  TRY(m_cFile.check());
  return m_cFile.claim();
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
  // Nothing more is written after a failure, so that the output holds whole frames only up to it.
  if (m_bWriteFailed) return ResultCode::Failure;
  ResultCode result = m_iFrameCount == 0 ? m_cWriter.open(m_cFile.getWrittenName()) : ResultCode::Ok;
  if (result == ResultCode::Ok) result = m_cWriter.writeFrame(picture.planes, picture.format);
  m_bWriteFailed = result != ResultCode::Ok;
  if (result == ResultCode::Ok) ++m_iFrameCount;
  return result;
}

ResultCode VideoOutput::finish() {
  m_bWriteFailed = m_cWriter.close() != ResultCode::Ok || m_bWriteFailed;
  const std::string& name = m_cFile.getName();
  if (m_iFrameCount == 0 && !m_bWriteFailed) {
    m_cFile.discard();
    std::fflush(stdout);
    std::fprintf(stderr, "no frame was written: %s is left as it was\n", name.c_str());
    return ResultCode::Ok;
  }
  if (m_bWriteFailed) {
    if (m_cFile.isDirect()) return ResultCode::Failure;
    if (!m_cFile.keepPartialOutput()) return reportFailure(ResultCode::Failure, "%s is left as it was", name.c_str());
    return reportFailure(ResultCode::Failure, "%s is left as it was; the frames of this run are in %s", name.c_str(),
                         m_cFile.getTemporaryName().c_str());
  }
  if (m_cFile.commit() == ResultCode::Ok) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot rename %s to %s: %s; the frames of this run are in %s",
                       m_cFile.getTemporaryName().c_str(), m_cFile.getTarget().c_str(), std::strerror(errno),
                       m_cFile.getTemporaryName().c_str());
}

}  // namespace quarvel
