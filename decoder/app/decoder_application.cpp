#include "decoder/app/decoder_application.h"

#include <algorithm>
#include <utility>

#include "common/base/report.h"

namespace quarvel {
namespace {

// The NAL unit header with its extension, and room for emulation prevention in it.
constexpr size_t kHeaderBytes = 8;

}  // namespace

ResultCode DecoderApplication::decode() {
  const Survey survey = surveyStream();
  TRY(m_rcSource.rewind());
  // A layer that begins late is the target all the same: the output holds pictures of one size.
  m_cEngine.setTargetLayer(survey.highestLayer, survey.temporalLevels[survey.highestLayer]);
  m_cEngine.setPrefixesMark(survey.hasBaseMarkings);
  const ResultCode result = decodeUnits(survey);
  if (result != ResultCode::Ok) static_cast<void>(m_cEngine.finishAccessUnit());
  const ResultCode flushed = m_cEngine.flush();
  return result != ResultCode::Ok ? result : flushed;
}

DecoderApplication::Survey DecoderApplication::surveyStream() {
  Survey survey;
  for (;; ++survey.units) {
    ByteRange bytes;
    survey.result = m_rcSource.extractNalUnit(bytes);
    if (survey.result != ResultCode::Ok || bytes.empty()) return survey;
    // The decode loop reports a malformed header.
    NalUnit unit;
    if (readNalUnit(bytes.first(std::min(bytes.size(), kHeaderBytes)), unit) != ResultCode::Ok) continue;
    const NalUnitHeader& nal = unit.header;
    survey.hasBaseMarkings |= nal.nal_unit_type == NalUnitType::Prefix && nal.use_base_prediction_flag;
    if (!nal.isScalableSlice()) continue;
    survey.highestLayer = std::max(survey.highestLayer, nal.dependency_id);
    survey.temporalLevels[nal.dependency_id].set(nal.temporal_level);
  }
}

ResultCode DecoderApplication::decodeUnits(const Survey& survey) {
  for (long long index = 0; index < survey.units; ++index) {
    ByteRange bytes;
    TRY(m_rcSource.extractNalUnit(bytes));
    NalUnit unit;
    if (readNalUnit(bytes, unit) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "NAL unit %lld has a malformed header", index);
    }
    if (const ResultCode result = m_cEngine.decodeNalUnit(std::move(unit)); result != ResultCode::Ok) {
      // The output has said why it failed.
      return m_rcOutput.hasFailed() ? result : reportFailure(result, "decoding stopped at NAL unit %lld", index);
    }
  }
  TRY(survey.result);
  return m_cEngine.finishPictures();
}

}  // namespace quarvel
