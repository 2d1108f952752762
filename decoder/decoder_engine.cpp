#include "decoder/decoder_engine.h"

#include <cstdio>
#include <utility>

#include "common/base/report.h"
#include "common/syntax/sei.h"

namespace quarvel {
namespace {

// Reads a whole structure with `read`, and names the element at which that failed.
template <class Read>
ResultCode readPayload(const NalUnit& unit, Read read) {
  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  const ResultCode result = read(reader);
  return result == ResultCode::Ok ? result : reportFailure(result, "cannot read %s", reader.getFailedElement());
}

}  // namespace

ResultCode DecoderEngine::decodeStream(AnnexBReader& reader) {
  for (long long index = 0;; ++index) {
    ByteRange bytes;
    TRY(reader.extractNalUnit(bytes));
    if (bytes.empty()) break;

    NalUnit unit;
    if (readNalUnit(bytes, unit) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "NAL unit %lld has a malformed header", index);
    }
    if (unit.header.nal_unit_type == NalUnitType::EndOfStream) {
      TRY(finishPictures());
      std::printf("end of stream\n");
      break;
    }
    if (const ResultCode result = decodeNalUnit(std::move(unit)); result != ResultCode::Ok) {
      return reportFailure(result, "decoding stopped at NAL unit %lld", index);
    }
  }
  TRY(finishPictures());
  return m_cAccessUnitDecoder.flush();
}

ResultCode DecoderEngine::decodeNalUnit(NalUnit unit) {
  const NalUnitHeader& nal = unit.header;
  // Concealment knows only the AVC slices of layer 0.
  if (m_eConcealment != ConcealmentMode::Off && nal.isScalableSlice() && nal.dependency_id == 0) return ResultCode::Ok;
  if (m_cPrefix && !nal.isAvcSlice()) {
    // A prefix unit without its slice takes the next unit with it.
    m_cPrefix.reset();
    return ResultCode::Ok;
  }
  switch (nal.nal_unit_type) {
    case NalUnitType::Sps: return readSps(unit);
    case NalUnitType::Pps: return readPps(unit);
    case NalUnitType::Sei: return readSei(unit);
    case NalUnitType::AccessUnitDelimiter:
    case NalUnitType::EndOfSequence: return ResultCode::Ok;
    case NalUnitType::Slice:
    case NalUnitType::IdrSlice:
    case NalUnitType::Prefix:
    case NalUnitType::ScalableSlice:
    case NalUnitType::ScalableIdrSlice: return readSlice(std::move(unit));
    default:
      return reportFailure(ResultCode::Failure, "NAL unit type %d is not supported",
                           static_cast<int>(nal.nal_unit_type));
  }
}

ResultCode DecoderEngine::readSps(const NalUnit& unit) {
  SeqParameterSet sps;
  TRY(readPayload(unit, [&](HeaderSyntaxReader& reader) { return sps.read(reader); }));
  m_cParameterSets.storeSps(std::move(sps));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readPps(const NalUnit& unit) {
  PicParameterSet pps;
  TRY(readPayload(unit, [&](HeaderSyntaxReader& reader) { return pps.read(reader); }));
  m_cParameterSets.storePps(std::move(pps));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readSei(const NalUnit& unit) {
  std::vector<SEIMessage> messages;
  TRY(readPayload(unit, [&](HeaderSyntaxReader& reader) { return readSeiMessageList(reader, messages); }));
  for (const SEIMessage& message : messages) {
    const auto* structure = std::get_if<ScalableSEI>(&message);
    if (structure && m_eConcealment != ConcealmentMode::Off) m_cLossDetector.setStructure(*structure);
  }
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readSlice(NalUnit unit) {
  CodedSlice slice;
  SliceHeader& header = slice.header;
  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  if (const ResultCode result = header.read(reader, unit.header, m_cParameterSets); result != ResultCode::Ok) {
    // Refinement units may be cut anywhere, even before their slice type.
    const bool refinement = unit.header.quality_level > 0 && (header.isRefinement() || result == ResultCode::OutOfBits);
    return refinement ? ResultCode::Ok : reportFailure(result, "cannot read %s", reader.getFailedElement());
  }
  if (unit.header.nal_unit_type == NalUnitType::Prefix) {
    m_cPrefix = std::move(header);
    return ResultCode::Ok;
  }
  if (unit.header.isPrefixOrSuffix()) return m_cAccessUnitDecoder.addSuffix(header);

  if (m_cPrefix) header.copyPrefixInfo(*std::exchange(m_cPrefix, std::nullopt));
  slice.dataPosition = bits.getPosition();
  slice.payload = std::move(unit.payload);
  TRY(conceal(m_cLossDetector.findLostBefore(header)));
  return m_cAccessUnitDecoder.addSlice(std::move(slice));
}

ResultCode DecoderEngine::conceal(const std::vector<LostPicture>& pictures) {
  for (const LostPicture& lost : pictures) TRY(m_cAccessUnitDecoder.addLostPicture(lost));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::finishPictures() {
  TRY(conceal(m_cLossDetector.findLostAtEnd()));
  return m_cAccessUnitDecoder.finishAccessUnit();
}

}  // namespace quarvel
