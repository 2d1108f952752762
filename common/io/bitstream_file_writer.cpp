/*
 * Writes NAL units to a file, each behind a start code, and can carry on in numbered follow-up
 * files; open() must come first, since it sets the name and restarts the count that
 * startNextFile() builds on.
 */
#include "common/io/bitstream_file_writer.h"

#include <filesystem>

#include "common/base/report.h"

namespace quarvel {

ResultCode BitstreamFileWriter::open(const std::string& name) {
  m_cFirstName = name;
  m_iFileCount = 0;
  return create(name);
}

ResultCode BitstreamFileWriter::startNextFile() {
  TRY(close());
  std::filesystem::path name = m_cFirstName;
  const std::string extension = name.extension();
  // Built from the first name each time, so the second split gives name2.264 and not name12.264.
  return create(name.replace_extension().string() + std::to_string(++m_iFileCount) + extension);
}

ResultCode BitstreamFileWriter::create(const std::string& name) {
  if (m_cFile.open(name, RawFile::Mode::Create) == ResultCode::Ok) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, kOpenFailure, name.c_str());
}

ResultCode BitstreamFileWriter::writeNalUnit(ByteRange unit) {
  TRY(m_cFile.write(kStartCode));
  return m_cFile.write(unit);
}

}  // namespace quarvel
