#include "decoder/app/decoder_application.h"

#include <algorithm>
#include <utility>

#include "common/base/report.h"
#include "common/syntax/sei.h"
#include "common/syntax/seq_parameter_set.h"

namespace quarvel {
namespace {

// The NAL unit header with its extension, and room for emulation prevention in it.
constexpr size_t kHeaderBytes = 8;

// The dependency layers that the scalable SEI messages of an SEI unit name. The decode loop reports a malformed unit.
std::bitset<kMaxLayers> findNamedLayers(ByteRange bytes) {
  std::bitset<kMaxLayers> layers;
  NalUnit unit;
  if (readNalUnit(bytes, unit) != ResultCode::Ok) return layers;
  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  std::vector<SEIMessage> messages;
  static_cast<void>(readSeiMessageList(reader, messages));
  for (const SEIMessage& message : messages) {
    if (const auto* structure = std::get_if<ScalableSEI>(&message)) {
      for (const ScalableLayerInfo& layer : structure->layers) layers.set(layer.dependency_level);
    }
  }
  return layers;
}

}  // namespace

std::bitset<kMaxLayers> DecoderApplication::Survey::getDescribedLayers() const {
  if (namedLayers.none() && hasScalableSps) return std::bitset<kMaxLayers>().set();
  return std::bitset<kMaxLayers>(namedLayers).set(0);
}

int DecoderApplication::Survey::getHighestLayer() const {
  const std::bitset<kMaxLayers> described = getDescribedLayers();
  for (int layer = kMaxLayers - 1; layer > 0; --layer) {
    if (described[layer] && temporalLevels[layer].any()) return layer;
  }
  return 0;
}

ResultCode DecoderApplication::decode() {
  const Survey survey = surveyStream();
  TRY(m_rcSource.rewind());
  // A layer that begins late is the target all the same: the output holds pictures of one size.
  const int target = survey.getHighestLayer();
  m_cEngine.setTargetLayer(target, survey.temporalLevels[target]);
  m_cEngine.setDescribedLayers(survey.getDescribedLayers());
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
    if (nal.nal_unit_type == NalUnitType::Sei) survey.namedLayers |= findNamedLayers(bytes);
    survey.hasScalableSps |= nal.nal_unit_type == NalUnitType::Sps && !unit.payload.empty() &&
                             unit.payload.front() == static_cast<uint8_t>(Profile::Scalable);
    if (nal.isScalableSlice()) survey.temporalLevels[nal.dependency_id].set(nal.temporal_level);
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
