#pragma once

#include <array>
#include <string>

#include "common/io/raw_file.h"

namespace quarvel {

inline constexpr std::array<uint8_t, 4> kStartCode = {0, 0, 0, 1};

// Writes an H.264 Annex B byte stream.
class BitstreamFileWriter {
 public:
  // What a failed open prints, with the name.
  static constexpr const char* kOpenFailure = "Failed to create output bitstream %s";

  ResultCode open(const std::string& name);
  ResultCode writeBytes(ByteRange bytes) { return m_cFile.write(bytes); }
  // A start code, then the unit.
  ResultCode writeNalUnit(ByteRange unit);
  // Splits the stream: after "name.264", the writing goes on in "name1.264", then in "name2.264".
  ResultCode startNextFile();
  ResultCode close() { return m_cFile.close(); }

 private:
  ResultCode create(const std::string& name);

  RawFile m_cFile;
  std::string m_cFirstName;
  int m_iFileCount = 0;
};

}  // namespace quarvel
