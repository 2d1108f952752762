/*
 * Builds one NAL unit at a time in a single bit buffer. A write method clears the buffer and puts
 * a header in it, the caller may add slice data through getBitWriter, and closeNalUnit ends the
 * unit and escapes its bytes. Starting another unit before closing loses the current one.
 */
#include "encoder/bitstream/nal_unit_writer.h"

#include "common/base/report.h"

namespace quarvel {

ByteBuffer insertEmulationPrevention(ByteRange unit) {
  const size_t headerBytes = countUnescapedBytes(unit);
  ByteBuffer escaped;
  escaped.reserve(unit.size() + unit.size() / 64 + 1);
  appendBytes(escaped, unit.first(headerBytes));
  int zeros = 0;
  for (const uint8_t byte : unit.subspan(headerBytes)) {
    // Two zeros before a byte of 0 to 3 would look like a start code or an escape: 00 00 01
    // becomes 00 00 03 01. The count restarts, so four zeros at the end become 00 00 03 00 00 03.
    if (zeros == 2 && byte <= kEmulationPreventionByte) {
      escaped.push_back(kEmulationPreventionByte);
      zeros = 0;
    }
    escaped.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  if (zeros == 2) escaped.push_back(kEmulationPreventionByte);
  return escaped;
}

template <class Write>
ResultCode NalUnitWriter::startUnit(Write write) {
  // Also clears what a failed write has left behind.
  m_cBits.reset();
  HeaderSyntaxWriter writer(m_cBits);
  const ResultCode result = write(writer);
  if (result == ResultCode::Ok) return result;
  return reportFailure(result, "the stream cannot carry this value of %s", writer.getFailedElement());
}

ResultCode NalUnitWriter::writeSps(const SeqParameterSet& sps) {
  return startUnit([&](HeaderSyntaxWriter& writer) { return sps.write(writer); });
}

ResultCode NalUnitWriter::writePps(const PicParameterSet& pps) {
  return startUnit([&](HeaderSyntaxWriter& writer) { return pps.write(writer); });
}

ResultCode NalUnitWriter::writeSei(const SEIMessage& message) {
  return startUnit([&](HeaderSyntaxWriter& writer) { return writeSeiNalUnit(writer, {&message, 1}); });
}

ResultCode NalUnitWriter::writeSliceHeader(const SliceHeader& header) {
  return startUnit([&](HeaderSyntaxWriter& writer) { return header.write(writer); });
}

ByteBuffer NalUnitWriter::closeNalUnit() {
  // Escaping has to come last, since it works on whole bytes and the trailing bits are part of
  // what it must look at.
  m_cBits.writeTrailingBits();
  return insertEmulationPrevention(m_cBits.flush());
}

}  // namespace quarvel
