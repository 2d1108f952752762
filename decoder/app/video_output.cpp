/*
 * Turns the pictures that arrive into frames of the output, fills gaps in their order counts by
 * repeating the last frame, and settles at the end what becomes of the file. prepare() comes
 * before the first putPicture(), and finish() after the last. They share m_bWriteFailed: once a
 * write has failed, it stops later writes and keeps finish() from committing the file.
 */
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

ResultCode VideoOutput::prepare(const FilePlace& input) {
  if (isHeldByLiveRun(input.name)) {
    return reportFailure(ResultCode::Failure, "%s is in use: a live process holds its lock", input.name.c_str());
  }
  TRY(m_cFile.check());
  return m_cFile.claim({&input, 1});
}

ResultCode VideoOutput::putPicture(const OutputPicture& picture) {
  // With a last order count of 0 and a step of 1000, a picture at 2500 gets two repeats, for 1000
  // and 2000, and one at 1000 gets none. The 64-bit sum cannot overflow near the top of the int
  // range.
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
  // The writer opens with the first frame, so a run without frames never opens it.
  ResultCode result = m_iFrameCount == 0 ? m_cWriter.open(m_cFile.getWrittenName()) : ResultCode::Ok;
  if (result == ResultCode::Ok) result = m_cWriter.writeFrame(picture.planes, picture.format);
  m_bWriteFailed = result != ResultCode::Ok;
  if (result == ResultCode::Ok) ++m_iFrameCount;
  return result;
}

ResultCode VideoOutput::finish() {
  // close() stands first so that an earlier failure does not short-circuit it away.
  m_bWriteFailed = m_cWriter.close() != ResultCode::Ok || m_bWriteFailed;
  if (m_iFrameCount == 0 && !m_bWriteFailed) {
    m_cFile.discard();
    std::fflush(stdout);
    std::fprintf(stderr, "no frame was written: %s\n", describeWhatIsLeft().c_str());
    return ResultCode::Ok;
  }
  if (m_bWriteFailed) {
    if (m_cFile.isDirect()) return ResultCode::Failure;
    return reportFailure(ResultCode::Failure, "%s", describeWhatIsLeft().c_str());
  }
  if (m_cFile.commit() == ResultCode::Ok) return ResultCode::Ok;
  // Taken before describeWhatIsLeft(), whose file operations may overwrite errno.
  const std::string reason = std::strerror(errno);
  const std::string left = describeWhatIsLeft();
  if (!m_cFile.isInPlace()) {
    return reportFailure(ResultCode::Failure,
                         "cannot put %s in place: %s, where this run wrote it, was removed or replaced; %s",
                         m_cFile.getName().c_str(), m_cFile.getTemporaryName().c_str(), left.c_str());
  }
  return reportFailure(ResultCode::Failure, "cannot rename %s to %s: %s; %s", m_cFile.getTemporaryName().c_str(),
                       m_cFile.getTarget().c_str(), reason.c_str(), left.c_str());
}

// Names only files that are there.
std::string VideoOutput::describeWhatIsLeft() {
  // More than a query: keepPartialOutput() decides what becomes of this run's frames, so finish()
  // calls this once on each path.
  const std::string& name = m_cFile.getName();
  std::string text = m_cFile.isDirect() || m_cFile.hasTarget() ? name + " is left as it was" : name + " is not created";
  switch (m_cFile.keepPartialOutput()) {
    case OutputFile::Partial::None: return text;
    case OutputFile::Partial::Kept: return text + "; the frames of this run are in " + m_cFile.getTemporaryName();
    case OutputFile::Partial::Lost: return text + "; the frames of this run are lost";
  }
  return text;
}

}  // namespace quarvel
