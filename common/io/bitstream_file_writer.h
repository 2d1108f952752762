#pragma once

#include <array>
#include <string>

#include "common/io/raw_file.h"

namespace quarvel {

inline constexpr std::array<uint8_t, 4> kStartCode = {0, 0, 0, 1};

// Writes an H.264 Annex B byte stream.
class BitstreamFileWriter {
 public:
  ResultCode open(const std::string& name);
  ResultCode writeBytes(ByteRange bytes) { return m_cFile.write(bytes); }
  // A start code, then the unit.
  ResultCode writeNalUnit(ByteRange unit);
  ResultCode close() { return m_cFile.close(); }

 private:
  RawFile m_cFile;
};

}  // namespace quarvel
