#include "decoder/decoder_engine.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/base/report.h"
#include "common/syntax/sei.h"
#include "decoder/layer/status_lines.h"

namespace quarvel {
namespace {

bool isEnd(NalUnitType type) { return type == NalUnitType::EndOfSequence || type == NalUnitType::EndOfStream; }

// The types that Ostrane reads. Data partitions and the unspecified types are refused.
bool isDecoded(NalUnitType type) {
  switch (type) {
    case NalUnitType::Slice:
    case NalUnitType::IdrSlice:
    case NalUnitType::Sei:
    case NalUnitType::Sps:
    case NalUnitType::Pps:
    case NalUnitType::AccessUnitDelimiter:
    case NalUnitType::EndOfSequence:
    case NalUnitType::EndOfStream:
    case NalUnitType::Prefix:
    case NalUnitType::ScalableSlice:
    case NalUnitType::ScalableIdrSlice: return true;
    default: return false;
  }
}

}  // namespace

ResultCode DecoderEngine::decodeNalUnit(NalUnit unit) {
  const NalUnitHeader& nal = unit.header;
  // Before anything else looks at it: such a unit may stand between a prefix unit and its slice.
  if (nal.isDecodedToNothing()) return ResultCode::Ok;
  // Wherever it stands, also in the place of a prefix unit's slice.
  if (!isDecoded(nal.nal_unit_type)) {
    return reportFailure(ResultCode::Failure, "NAL unit type %d is not supported", static_cast<int>(nal.nal_unit_type));
  }
  const bool lossCounted = std::exchange(m_bSliceCutOff, false) && nal.nal_unit_type == NalUnitType::Slice;
  if (isNalUnitDiscarded(nal)) return ResultCode::Ok;
  switch (nal.nal_unit_type) {
    case NalUnitType::Sps: return readSps(unit);
    case NalUnitType::Pps: return readPps(unit);
    case NalUnitType::Sei: return readSei(unit);
    case NalUnitType::AccessUnitDelimiter: return ResultCode::Ok;
    case NalUnitType::EndOfSequence:
    case NalUnitType::EndOfStream: return endSequence(nal);
    case NalUnitType::Prefix: return m_cSliceReader.readPrefixMarking(unit);
    // The slices.
    default: return nal.isPrefixOrSuffix() ? readBaseLayerSuffix(unit) : readSlice(std::move(unit), lossCounted);
  }
}

bool DecoderEngine::isNalUnitDiscarded(const NalUnitHeader& nal) {
  if (nal.isScalableSlice() && !m_cDescribedLayers[nal.dependency_id]) {
    ++m_aiUndescribedUnits[nal.dependency_id];
    return true;
  }
  // Concealment knows only the AVC slices of layer 0.
  if (m_bConceals && nal.isScalableSlice() && nal.dependency_id == 0) {
    m_iPassedOverQualityUnits += nal.quality_level > 0;
    return true;
  }
  // A prefix unit without its slice takes the next unit with it, unless the slice is going to be concealed. A prefix
  // unit that comes next belongs to the next AVC slice, and an end of the sequence still ends it.
  if (nal.isAvcSlice() || !m_cSliceReader.dropPrefix() || m_bConceals) return false;
  // The access unit decoder counts such a unit with the AVC picture that it goes with.
  m_bFollowsLostSlice = nal.isScalableSlice() && nal.dependency_id == 0 && nal.quality_level > 0;
  if (m_bFollowsLostSlice) return false;
  m_cAccessUnitDecoder.countLostUnit(nal);
  m_bSliceCutOff = isEnd(nal.nal_unit_type);
  return nal.nal_unit_type != NalUnitType::Prefix && !isEnd(nal.nal_unit_type);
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

ResultCode DecoderEngine::readSlice(NalUnit unit, bool lossCounted) {
  const NalUnitHeader nal = unit.header;
  const bool hasPrefix = m_cSliceReader.holdsPrefix();
  const bool followsLostSlice = std::exchange(m_bFollowsLostSlice, false);
  std::optional<CodedSlice> slice;
  if (const ResultCode read = m_cSliceReader.readSliceHeader(std::move(unit), slice); read != ResultCode::Ok) {
    // A unit above quality level 0 belongs to the access unit that has begun, whose pictures it would have refined.
    if (nal.quality_level > 0) m_cAccessUnitDecoder.discardAccessUnit();
    return read;
  }
  if (!slice) {
    if (followsLostSlice) m_cAccessUnitDecoder.countLostAvcPicture(nal);
    return ResultCode::Ok;
  }
  // The first AVC slice of a picture comes with its prefix unit. Without it, the picture would decode to other samples
  // where it keeps a base representation, which its prefix unit marks; the rest of its access unit tells.
  slice->lossCounted = lossCounted;
  slice->prefixLost = nal.isAvcSlice() && m_bPrefixesMark && !hasPrefix && !m_bConceals &&
                      slice->header.detectNewPicture(m_cAccessUnitDecoder.getLastHeader(0)).newPicture;
  TRY(conceal(m_cLossDetector.detectLostPictures(slice->header)));
  return m_cAccessUnitDecoder.addSlice(std::move(*slice));
}

ResultCode DecoderEngine::conceal(const std::vector<LostPicture>& pictures) {
  for (const LostPicture& lost : pictures) TRY(m_cAccessUnitDecoder.addLostPicture(lost));
  return ResultCode::Ok;
}

ResultCode DecoderEngine::flush() {
  const ResultCode flushed = m_cAccessUnitDecoder.flush();
  const std::string units = listByLayer(m_aiUndescribedUnits);
  if (units.empty()) return flushed;
  const ResultCode passed = reportFailure(
      ResultCode::Failure, "units of layers that the stream does not describe were passed over: %s", units.c_str());
  return flushed != ResultCode::Ok ? flushed : passed;
}

// Clause 7.4.2.5: the next access unit is an IDR access unit, as where another stream is joined to this one.
ResultCode DecoderEngine::endSequence(const NalUnitHeader& nal) {
  TRY(finishPictures());
  if (nal.nal_unit_type == NalUnitType::EndOfStream) std::printf("end of stream\n");
  return m_cAccessUnitDecoder.endSequence();
}

ResultCode DecoderEngine::finishPictures() {
  // A prefix unit whose slice the end of the stream cut off, as where another unit came in its slice's place.
  if (!m_bConceals && m_cSliceReader.dropPrefix()) m_cAccessUnitDecoder.countLostUnit(NalUnitHeader{});
  TRY(conceal(m_cLossDetector.detectLostPicturesAtEnd()));
  return m_cAccessUnitDecoder.finishAccessUnit();
}

}  // namespace quarvel
