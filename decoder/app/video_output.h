#pragma once

#include <optional>
#include <string>

#include "common/base/report.h"
#include "common/io/output_file.h"
#include "common/io/yuv_file.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Writes the decoded frames, and repeats the last one for each `maxPocDiff` order counts that have no frame. A file
// is written under a temporary name and takes its place only when the run has written frames and no write failed,
// as the encoder writes its outputs; a device, a pipe or a descriptor is written as the frames come.
class VideoOutput final : public PictureSink {
 public:
  VideoOutput(std::string name, int maxPocDiff)
      : m_cFile(std::move(name), YuvFileWriter::kOpenFailure), m_iMaxPocDiff(maxPocDiff) {}

  // Where the frames go, as the walk of the name found it.
  FilePlace getPlace() const { return m_cFile.getPlace(); }
  // Where the output is the process's standard output, the report goes to standard error from here on, what was held
  // of it included.
  void placeReport(HeldReport& report);
  // Before decoding: fails, without creating or changing any file, where the output could not be written or put in
  // place or where a live run is writing `input`, and creates the temporary file.
  ResultCode prepare(const FilePlace& input);
  ResultCode putPicture(const OutputPicture& picture) override;
  bool hasFailed() const override { return m_bWriteFailed; }
  // After decoding: the frames take their place, or a message says why not and where they are.
  ResultCode finish();
  int getFrameCount() const { return m_iFrameCount; }

 private:
  ResultCode write(const OutputPicture& picture);
  // What a run that puts no frames in place has left: the earlier file, and where this run's frames are.
  std::string describeWhatIsLeft();

  OutputFile m_cFile;
  YuvFileWriter m_cWriter;
  int m_iMaxPocDiff;
  int m_iFrameCount = 0;
  bool m_bWriteFailed = false;
  std::optional<OutputPicture> m_cLast;
};

}  // namespace quarvel
