#include "decoder/app/decoder_application.h"

#include <cstdio>
#include <utility>

#include "common/base/report.h"

namespace quarvel {

ResultCode DecoderApplication::decode() {
  bool endOfStreamUnit = false;
  for (long long index = 0;; ++index) {
    ByteRange bytes;
    TRY(m_rcSource.extractNalUnit(bytes));
    if (bytes.empty()) break;

    NalUnit unit;
    if (readNalUnit(bytes, unit) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "NAL unit %lld has a malformed header", index);
    }
    endOfStreamUnit = unit.header.nal_unit_type == NalUnitType::EndOfStream;
    if (endOfStreamUnit) break;
    if (const ResultCode result = m_cEngine.decodeNalUnit(std::move(unit)); result != ResultCode::Ok) {
      return reportFailure(result, "decoding stopped at NAL unit %lld", index);
    }
  }
  TRY(m_cEngine.finishPictures());
  if (endOfStreamUnit) std::printf("end of stream\n");
  return m_cEngine.flush();
}

}  // namespace quarvel
