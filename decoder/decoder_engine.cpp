#include "decoder/decoder_engine.h"

#include <utility>

#include "common/base/report.h"
#include "common/syntax/sei.h"

namespace quarvel {

ResultCode DecoderEngine::decodeNalUnit(NalUnit unit) {
  const NalUnitHeader& nal = unit.header;
  // Before anything else looks at it: such a unit may stand between a prefix unit and its slice.
  if (nal.isDecodedToNothing() || isNalUnitDiscarded(nal)) return ResultCode::Ok;
  switch (nal.nal_unit_type) {
    case NalUnitType::Sps: return readSps(unit);
    case NalUnitType::Pps: return readPps(unit);
    case NalUnitType::Sei: return readSei(unit);
    case NalUnitType::AccessUnitDelimiter:
    case NalUnitType::EndOfSequence: return ResultCode::Ok;
    case NalUnitType::Prefix: return m_cSliceReader.readPrefixMarking(unit);
    case NalUnitType::Slice:
    case NalUnitType::IdrSlice:
    case NalUnitType::ScalableSlice:
    case NalUnitType::ScalableIdrSlice:
      return nal.isPrefixOrSuffix() ? readBaseLayerSuffix(unit) : readSlice(std::move(unit));
    default:
      return reportFailure(ResultCode::Failure, "NAL unit type %d is not supported",
                           static_cast<int>(nal.nal_unit_type));
  }
}

bool DecoderEngine::isNalUnitDiscarded(const NalUnitHeader& nal) {
  // Concealment knows only the AVC slices of layer 0.
  if (m_bConceals && nal.isScalableSlice() && nal.dependency_id == 0) {
    m_iPassedOverQualityUnits += nal.quality_level > 0;
    return true;
  }
  // A prefix unit without its slice takes the next unit with it, unless the slice is going to be concealed. A prefix
  // unit that comes next belongs to the next AVC slice.
  if (nal.isAvcSlice() || !m_cSliceReader.dropPrefix() || m_bConceals) return false;
  // The access unit decoder counts such a unit with the AVC picture that it goes with.
  m_bFollowsLostSlice = nal.isScalableSlice() && nal.dependency_id == 0 && nal.quality_level > 0;
  if (m_bFollowsLostSlice) return false;
  m_cAccessUnitDecoder.countLostUnit(nal);
  return nal.nal_unit_type != NalUnitType::Prefix;
}

ResultCode DecoderEngine::readSps(const NalUnit& unit) {
  SeqParameterSet sps;
  TRY(unit.readPayload([&](HeaderSyntaxReader& reader) { return sps.read(reader); }));
  m_cParameterSets.storeSps(std::move(sps));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readPps(const NalUnit& unit) {
  PicParameterSet pps;
  TRY(unit.readPayload([&](HeaderSyntaxReader& reader) { return pps.read(reader); }));
  m_cParameterSets.storePps(std::move(pps));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readSei(const NalUnit& unit) {
  std::vector<SEIMessage> messages;
  TRY(unit.readPayload([&](HeaderSyntaxReader& reader) { return readSeiMessageList(reader, messages); }));
  for (const SEIMessage& message : messages) {
    const auto* structure = std::get_if<ScalableSEI>(&message);
    if (structure && m_bConceals) m_cLossDetector.setStructure(*structure);
  }
  return ResultCode::Ok;
}

ResultCode DecoderEngine::readBaseLayerSuffix(const NalUnit& unit) {
  SliceHeader suffix;
  TRY(m_cSliceReader.readSuffixMarking(unit, suffix));
  return m_cAccessUnitDecoder.addSuffix(suffix);
}

ResultCode DecoderEngine::readSlice(NalUnit unit) {
  const NalUnitHeader nal = unit.header;
  const bool hasPrefix = m_cSliceReader.holdsPrefix();
  const bool followsLostSlice = std::exchange(m_bFollowsLostSlice, false);
  std::optional<CodedSlice> slice;
  TRY(m_cSliceReader.readSliceHeader(std::move(unit), slice));
  if (!slice) {
    if (followsLostSlice) m_cAccessUnitDecoder.countLostAvcPicture(nal);
    return ResultCode::Ok;
  }
  // The first AVC slice of a picture comes with its prefix unit. Without it, the picture would decode to other samples
  // where it keeps a base representation, which its prefix unit marks; the rest of its access unit tells.
  slice->prefixLost = nal.isAvcSlice() && m_bPrefixesMark && !hasPrefix && !m_bConceals &&
                      slice->header.detectNewPicture(m_cAccessUnitDecoder.getLastHeader(0)).newPicture;
  TRY(conceal(m_cLossDetector.detectLostPictures(slice->header)));
  return m_cAccessUnitDecoder.addSlice(std::move(*slice));
}

ResultCode DecoderEngine::conceal(const std::vector<LostPicture>& pictures) {
  for (const LostPicture& lost : pictures) TRY(m_cAccessUnitDecoder.addLostPicture(lost));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::finishPictures() {
  TRY(conceal(m_cLossDetector.detectLostPicturesAtEnd()));
  return m_cAccessUnitDecoder.finishAccessUnit();
}

}  // namespace quarvel
