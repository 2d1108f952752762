/*
 * Turns the bytes of one NAL unit into a parsed header and a payload without emulation prevention
 * bytes, and words the report of a failed syntax read.
 */
#include "decoder/bitstream/nal_unit_reader.h"

namespace quarvel {
namespace {

// Appends what remains of `bytes`.
void removeEmulationPrevention(ByteRange bytes, ByteBuffer& output) {
  while (!bytes.empty()) {
    // For 00 00 03 01 the escape is at 2: 00 00 is appended, 03 is dropped, and the search starts
    // afresh at 01. Without an escape the rest is appended, and std::min keeps the subspan in
    // range.
    const size_t escape = findAfterTwoZeros(bytes, kEmulationPreventionByte);
    appendBytes(output, bytes.first(escape));
    bytes = bytes.subspan(std::min(escape + 1, bytes.size()));
  }
}

}  // namespace

ResultCode reportReadFailure(ResultCode result, const HeaderSyntaxReader& reader) {
  if (const std::optional<int64_t> value = reader.getUnsupportedValue()) {
    return reportFailure(result, "%s %lld is not supported", reader.getFailedElement(), static_cast<long long>(*value));
  }
  return reportFailure(result, "cannot read %s", reader.getFailedElement());
}

ResultCode readNalUnit(ByteRange bytes, NalUnit& unit) {
  // The last bytes of a long header are escaped like the payload.
  const size_t plainBytes = countUnescapedBytes(bytes);
  unit.payload.clear();
  unit.payload.reserve(bytes.size());
  appendBytes(unit.payload, bytes.first(plainBytes));
  removeEmulationPrevention(bytes.subspan(plainBytes), unit.payload);

  BitReadBuffer bits(unit.payload, 8 * std::ssize(unit.payload));
  HeaderSyntaxReader reader(bits);
  if (unit.header.read(reader) != ResultCode::Ok) return ResultCode::Failure;
  // The header was parsed from the unescaped bytes, so its length in whole bytes is cut here;
  // after a failed read it stays in the payload.
  unit.payload.erase(unit.payload.begin(), unit.payload.begin() + bits.getPosition() / 8);
  return ResultCode::Ok;
}

}  // namespace quarvel
