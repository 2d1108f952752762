#include "encoder_app/stream_output.h"

#include <algorithm>
#include <cstdio>

#include "common/base/report.h"

namespace quarvel {
namespace {

ResultCode copyRange(RawFile& source, int64_t begin, int64_t end, BitstreamFileWriter& target) {
  constexpr int64_t kBlockSize = 1 << 16;
  TRY(source.seek(begin));
  ByteBuffer block;
  for (int64_t position = begin; position < end; position += kBlockSize) {
    block.resize(std::min(kBlockSize, end - position));
    TRY(source.read(block));
    TRY(target.writeBytes(block));
  }
  return ResultCode::Ok;
}

}  // namespace

ResultCode StreamOutput::open(const std::string& name, Order order) {
  m_cName = name;
  m_eOrder = order;
  return m_cWriter.open(order == Order::LastUnitFirst ? getTemporaryName(name) : name);
}

ResultCode StreamOutput::writeNalUnit(ByteRange unit) {
  m_iLastUnitStart = m_iSize;
  m_iSize += std::ssize(kStartCode) + std::ssize(unit);
  return m_cWriter.writeNalUnit(unit);
}

ResultCode StreamOutput::close() {
  TRY(m_cWriter.close());
  if (m_eOrder == Order::AsWritten) return ResultCode::Ok;
  const std::string temporary = getTemporaryName(m_cName);
  if (moveLastNalUnitToFront() != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "cannot copy %s to %s", temporary.c_str(), m_cName.c_str());
  }
  if (std::remove(temporary.c_str()) != 0) {
    return reportFailure(ResultCode::Failure, "cannot remove %s", temporary.c_str());
  }
  return ResultCode::Ok;
}

ResultCode StreamOutput::moveLastNalUnitToFront() const {
  RawFile source;
  BitstreamFileWriter target;
  TRY(source.open(getTemporaryName(m_cName), RawFile::Mode::Read));
  TRY(target.open(m_cName));
  TRY(copyRange(source, m_iLastUnitStart, m_iSize, target));
  TRY(copyRange(source, 0, m_iLastUnitStart, target));
  return target.close();
}

}  // namespace quarvel
