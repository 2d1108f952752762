/*
 * Passes NAL units on to one file and counts the bytes, so that the start of the last unit is
 * known when the stream ends. Closing a collected stream then copies that file in two ranges. An
 * object serves one stream, as open leaves the counts as they are.
 */
#include "encoder_app/stream_output.h"

#include <algorithm>

#include "common/base/report.h"

namespace quarvel {
namespace {

ResultCode copyRange(RawFile& source, int64_t begin, int64_t end, BitstreamFileWriter& target) {
  constexpr int64_t kBlockSize = 1 << 16;
  TRY(source.seek(begin));
  ByteBuffer block;
  for (int64_t position = begin; position < end; position += kBlockSize) {
    // The last block shrinks to what is left: 100000 bytes go as 65536 and 34464.
    block.resize(std::min(kBlockSize, end - position));
    TRY(source.read(block));
    TRY(target.writeBytes(block));
  }
  return ResultCode::Ok;
}

}  // namespace

ResultCode StreamOutput::open(const std::string& destination, const std::string& collecting) {
  m_cDestination = destination;
  m_cCollecting = collecting;
  return m_cWriter.open(isCollected() ? collecting : destination);
}

ResultCode StreamOutput::writeNalUnit(ByteRange unit) {
  // Taken before the size grows, so the offset points at the unit's start code.
  m_iLastUnitStart = m_iSize;
  m_iSize += std::ssize(kStartCode) + std::ssize(unit);
  return m_cWriter.writeNalUnit(unit);
}

ResultCode StreamOutput::close() {
  // Has to come first, since a collected file is opened again below for reading.
  TRY(m_cWriter.close());
  if (!isCollected()) return ResultCode::Ok;
  if (moveLastNalUnitToFront() == ResultCode::Ok) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot copy the collected stream to where it goes");
}

ResultCode StreamOutput::moveLastNalUnitToFront() const {
  RawFile source;
  BitstreamFileWriter target;
  TRY(source.open(m_cCollecting, RawFile::Mode::Read));
  TRY(target.open(m_cDestination));
  TRY(copyRange(source, m_iLastUnitStart, m_iSize, target));
  TRY(copyRange(source, 0, m_iLastUnitStart, target));
  return target.close();
}

}  // namespace quarvel
