#pragma once

#include <cstddef>
#include <string>

#include "common/base/byte_buffer.h"
#include "common/io/raw_file.h"

namespace quarvel {

// Splits an H.264 Annex B byte stream, from a file or from memory, at its start codes.
class AnnexBReader {
 public:
  AnnexBReader() = default;
  explicit AnnexBReader(ByteRange stream) : m_cWindow(stream.begin(), stream.end()) {}

  // An empty file gives FileEnded.
  ResultCode open(const std::string& name);

  // Gives the next unit as it stands, valid until the next call: up to the next start code or the next three zero
  // bytes, whichever comes first. An empty unit marks the end of the data.
  ResultCode extractNalUnit(ByteRange& unit);
  // Back to the first unit.
  ResultCode rewind();
  // The file being read; -1 once a pipe has been read whole.
  int getDescriptor() const { return m_cFile.getDescriptor(); }

 private:
  ByteRange getUnread() const { return ByteRange(m_cWindow).subspan(m_uiConsumed); }
  ResultCode skipStartCode(bool& found);
  ResultCode readUnit(ByteRange& unit);
  ResultCode readMore(bool& gotBytes);

  RawFile m_cFile;
  ByteBuffer m_cWindow;
  size_t m_uiConsumed = 0;  // bytes at the front of the window that have been given out
  long long m_llUnits = 0;  // given out since the first
};

}  // namespace quarvel
