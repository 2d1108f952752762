#include "decoder/bitstream/annex_b_reader.h"

#include <cstring>

#include "common/base/report.h"

namespace quarvel {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr uint8_t kStartCodeEnd = 1;
constexpr size_t kStartCodeZeros = 2;

// Clause B.2: a NAL unit ends where three zero bytes begin, as where a start code does. Gives the position of the first
// of those bytes, or the size of `bytes`.
size_t findUnitEnd(ByteRange bytes) {
  for (size_t position = 0; position + kStartCodeZeros < bytes.size(); ++position) {
    const void* found = std::memchr(&bytes[position], 0, bytes.size() - kStartCodeZeros - position);
    if (!found) break;
    position = static_cast<const uint8_t*>(found) - bytes.data();
    if (bytes[position + 1] == 0 && bytes[position + 2] <= kStartCodeEnd) return position;
  }
  return bytes.size();
}

}  // namespace

ResultCode AnnexBReader::open(const std::string& name) {
  if (m_cFile.open(name, RawFile::Mode::Read) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "failed to open input bitstream file %s", name.c_str());
  }
  // The decoder reads the stream twice, so a pipe is read whole.
  const bool seekable = m_cFile.isSeekable();
  bool gotBytes = false;
  TRY(readMore(gotBytes));
  if (!gotBytes) return reportFailure(ResultCode::FileEnded, "bitstream file %s is empty", name.c_str());
  if (seekable) return ResultCode::Ok;
  for (bool more = true; more;) TRY(readMore(more));
  return m_cFile.close();
}

ResultCode AnnexBReader::extractNalUnit(ByteRange& unit) {
  // A start code directly followed by another begins no unit: it is passed over.
  for (unit = {}; unit.empty();) {
    bool found = false;
    TRY(skipStartCode(found));
    if (!found) return ResultCode::Ok;
    TRY(readUnit(unit));
  }
  ++m_llUnits;
  return ResultCode::Ok;
}

// After a start code: up to the next one, or to the end of the stream.
ResultCode AnnexBReader::readUnit(ByteRange& unit) {
  size_t searched = 0;
  for (bool gotBytes = true; gotBytes;) {
    const ByteRange rest = getUnread();
    const size_t end = searched + findUnitEnd(rest.subspan(searched));
    if (end < rest.size()) {
      unit = rest.first(end);
      m_uiConsumed += unit.size();
      return ResultCode::Ok;
    }
    searched = rest.size() - std::min(rest.size(), kStartCodeZeros);
    TRY(readMore(gotBytes));
  }
  unit = getUnread();
  m_uiConsumed += unit.size();
  return unit.empty() ? reportFailure(ResultCode::Failure, "the stream ends with a start code") : ResultCode::Ok;
}

ResultCode AnnexBReader::rewind() {
  m_uiConsumed = 0;
  m_llUnits = 0;
  if (!m_cFile.isOpen()) return ResultCode::Ok;
  m_cWindow.clear();
  return m_cFile.seek(0);
}

// Only zero bytes may come before a start code, or before the end of the stream: others are damage.
ResultCode AnnexBReader::skipStartCode(bool& found) {
  for (bool afterZero = false;; afterZero = true) {
    if (getUnread().empty()) {
      bool gotBytes = false;
      TRY(readMore(gotBytes));
      if (!gotBytes) return ResultCode::Ok;
    }
    const uint8_t byte = m_cWindow[m_uiConsumed++];
    if (byte == 0) continue;
    found = byte == kStartCodeEnd && afterZero;
    if (found) return ResultCode::Ok;
    if (m_llUnits == 0) return reportFailure(ResultCode::Failure, "the stream does not begin with a start code");
    return reportFailure(ResultCode::Failure,
                         "NAL unit %lld is followed by bytes that are neither zero nor a start code", m_llUnits - 1);
  }
}

ResultCode AnnexBReader::readMore(bool& gotBytes) {
  gotBytes = false;
  if (!m_cFile.isOpen()) return ResultCode::Ok;
  m_cWindow.erase(m_cWindow.begin(), m_cWindow.begin() + m_uiConsumed);
  m_uiConsumed = 0;
  const size_t kept = m_cWindow.size();
  m_cWindow.resize(kept + kChunkBytes);
  size_t count = 0;
  const ResultCode result = m_cFile.readSome(std::span(m_cWindow).subspan(kept), count);
  m_cWindow.resize(kept + count);
  gotBytes = count > 0;
  return result;
}

}  // namespace quarvel
