#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/base/byte_buffer.h"
#include "common/io/temporary_file.h"

namespace quarvel {

// The bytes that a source gave before its layer needed them, in the order they came: in memory up to a limit, and past
// it in a file without a name, so that a writer that gives a whole source before the others is served as well as one
// that gives a frame of each in turn.
class SourceBacklog {
 public:
  static constexpr int64_t kMemoryBytes = int64_t{32} << 20;

  explicit SourceBacklog(int64_t memoryBytes = kMemoryBytes) : m_iMemoryBytes(memoryBytes) {}

  int64_t size() const { return std::ssize(m_cMemory) - m_iMemoryStart + m_iSpillEnd - m_iSpillStart; }
  // `source` names where the bytes came from, for the messages.
  ResultCode append(ByteRange bytes, const std::string& source);
  // Takes the oldest bytes, as many as `bytes` holds; there must be that many.
  ResultCode take(std::span<uint8_t> bytes);

 private:
  ResultCode spill(ByteRange bytes, const std::string& source);

  int64_t m_iMemoryBytes;
  ByteBuffer m_cMemory;
  int64_t m_iMemoryStart = 0;
  TemporaryFile m_cSpill;  // what came while the memory was full, and all that came after, until it is taken
  int64_t m_iSpillStart = 0;
  int64_t m_iSpillEnd = 0;
};

}  // namespace quarvel
