#include "decoder/slice/slice_syntax_reader.h"

#include "common/base/report.h"

namespace quarvel {

ResultCode SliceSyntaxReader::readSliceHeader(NalUnit unit, std::optional<CodedSlice>& slice) {
  SliceHeader header;
  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  if (const ResultCode result = header.read(reader, unit.header, m_rcParameterSets); result != ResultCode::Ok) {
    // The cut may even come before the slice type. A parameter set that never came is no cut: it is lost, and the
    // units that refer to it are damaged.
    const bool cut = result == ResultCode::OutOfBits || (header.isRefinement() && header.getSharedPps());
    return unit.header.quality_level > 0 && cut ? ResultCode::Ok : reportReadFailure(result, reader);
  }
  if (m_cPrefix) header.copyPrefixInfo(*std::exchange(m_cPrefix, std::nullopt));
  slice = {.header = std::move(header), .payload = std::move(unit.payload), .dataPosition = bits.getPosition()};
  return ResultCode::Ok;
}

ResultCode SliceSyntaxReader::readMarking(const NalUnit& unit, SliceHeader& header) const {
  return unit.readPayload(
      [&](HeaderSyntaxReader& reader) { return header.read(reader, unit.header, m_rcParameterSets); });
}

}  // namespace quarvel
