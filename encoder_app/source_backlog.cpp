/*
 * Queues bytes first in, first out across a memory buffer and a temporary file. Appending fills
 * the memory while the file holds nothing unread, and goes to the file otherwise; taking empties
 * the memory first and then reads the file, which keeps the order. Each store has a start offset
 * that taking moves forward, so taken bytes need not be removed at once.
 */
#include "encoder_app/source_backlog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/base/report.h"

namespace quarvel {

// While the file holds bytes, all that comes goes behind them, so that the memory always holds the oldest.
ResultCode SourceBacklog::append(ByteRange bytes, const std::string& source) {
  // A block is never split: with a limit of 32 and 30 unread, 3 more go to the file whole, and so
  // does a later 1, though it would fit.
  if (m_iSpillEnd > m_iSpillStart || std::ssize(m_cMemory) - m_iMemoryStart + std::ssize(bytes) > m_iMemoryBytes) {
    return spill(bytes, source);
  }
  // What was taken leaves the front once it is as large as what stays.
  if (m_iMemoryStart > 0 && 2 * m_iMemoryStart >= std::ssize(m_cMemory)) {
    // The bytes moved here are no more than those already taken, so the cost of moving stays in
    // proportion.
    m_cMemory.erase(m_cMemory.begin(), m_cMemory.begin() + m_iMemoryStart);
    m_iMemoryStart = 0;
  }
  appendBytes(m_cMemory, bytes);
  return ResultCode::Ok;
}

ResultCode SourceBacklog::spill(ByteRange bytes, const std::string& source) {
  if (!m_cSpill.isOpen() && m_cSpill.createUnnamed() != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "%s can be read only once, and there is no file to keep its frames in",
                         source.c_str());
  }
  if (m_cSpill.writeAt(bytes, m_iSpillEnd) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure,
                         "%s can be read only once, and its frames do not fit a temporary file: %s", source.c_str(),
                         std::strerror(errno));
  }
  // Moved only after the write succeeds, so a failed block is not counted in the size.
  m_iSpillEnd += std::ssize(bytes);
  return ResultCode::Ok;
}

ResultCode SourceBacklog::take(std::span<uint8_t> bytes) {
  if (std::ssize(bytes) > size()) return ResultCode::Failure;
  // With 5 bytes in memory and 8 asked for, 5 come from here and 3 from the file.
  const auto fromMemory = static_cast<size_t>(std::min(std::ssize(m_cMemory) - m_iMemoryStart, std::ssize(bytes)));
  std::copy_n(m_cMemory.begin() + m_iMemoryStart, fromMemory, bytes.begin());
  m_iMemoryStart += static_cast<int64_t>(fromMemory);
  if (m_iMemoryStart == std::ssize(m_cMemory)) {
    m_cMemory.clear();
    m_iMemoryStart = 0;
  }
  for (bytes = bytes.subspan(fromMemory); !bytes.empty();) {
    // The offset is passed in, so the descriptor's own position plays no part; a short read goes
    // round again for the rest.
    const ssize_t count = pread(m_cSpill.getDescriptor(), bytes.data(), bytes.size(), m_iSpillStart);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      return reportFailure(ResultCode::Failure, "cannot read back the frames kept in a temporary file: %s",
                           count < 0 ? std::strerror(errno) : "it is shorter than written");
    }
    m_iSpillStart += count;
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  // An empty file gives its room back, and the memory takes the next bytes again.
  if (m_iSpillStart > 0 && m_iSpillStart == m_iSpillEnd) {
    m_iSpillStart = m_iSpillEnd = 0;
    if (ftruncate(m_cSpill.getDescriptor(), 0) != 0) {
      return reportFailure(ResultCode::Failure, "cannot empty the temporary file of kept frames: %s",
                           std::strerror(errno));
    }
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
