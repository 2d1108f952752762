#pragma once

#include <array>
#include <bitset>

#include "common/syntax/parameter_set_store.h"
#include "decoder/access_unit/access_unit_decoder.h"
#include "decoder/access_unit/loss_detector.h"
#include "decoder/bitstream/nal_unit_reader.h"
#include "decoder/slice/concealment_mode.h"
#include "decoder/slice/slice_syntax_reader.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Decodes the NAL units of a stream and hands the frames of its highest layer to a sink. It keeps the parameter sets,
// and routes the slices, with stand-ins for lost pictures, to the access-unit decoder.
class DecoderEngine {
 public:
  DecoderEngine(PictureSink& sink, ConcealmentMode concealment)
      : m_bConceals(concealment != ConcealmentMode::Off), m_cAccessUnitDecoder(sink, concealment) {}

  // Before the first unit. `temporalLevels` are those that the layer has in the stream.
  void setTargetLayer(int dependencyId, TemporalLevels temporalLevels) {
    m_cAccessUnitDecoder.setTargetLayer(dependencyId, temporalLevels);
  }
  // Before the first unit: whether prefix units of the stream mark base representations of AVC pictures, so that an
  // AVC picture that comes without its prefix unit cannot be decoded as it was coded.
  void setPrefixesMark(bool marking) { m_bPrefixesMark = marking; }
  // Before the first unit: the dependency layers that the stream describes. A scalable unit of any other layer is
  // damage, which is passed over, so that the layers of the stream decode whole, and fails the run at the end.
  void setDescribedLayers(std::bitset<kMaxLayers> layers) { m_cDescribedLayers = layers; }
  // The pictures of an access unit are decoded when the next one begins.
  ResultCode decodeNalUnit(NalUnit unit);
  // At the end of the stream: conceals the pictures lost at its end, and decodes the last access unit.
  ResultCode finishPictures();
  // After a failure: decodes what has arrived of the access unit, unless it was its decoding that failed.
  ResultCode finishAccessUnit() { return m_cAccessUnitDecoder.finishAccessUnit(); }
  // Outputs the frames that still wait, and then fails if pictures of the target layer could not be decoded, or units
  // of layers that the stream does not describe were passed over.
  ResultCode flush();
  // By layer.
  const std::array<int, kMaxLayers>& getConcealedPictures() const {
    return m_cAccessUnitDecoder.getConcealedPictures();
  }
  // The units of layer 0's quality levels above 0, which concealment leaves out.
  int getPassedOverQualityUnits() const { return m_iPassedOverQualityUnits; }

 private:
  bool isNalUnitDiscarded(const NalUnitHeader& nal);
  ResultCode readSps(const NalUnit& unit);
  ResultCode readPps(const NalUnit& unit);
  ResultCode readSei(const NalUnit& unit);
  ResultCode readBaseLayerSuffix(const NalUnit& unit);
  // Of the sequence or of the stream: what follows decodes as a stream joined to this one.
  ResultCode endSequence(const NalUnitHeader& nal);
  ResultCode readSlice(NalUnit unit, bool lossCounted);
  ResultCode conceal(const std::vector<LostPicture>& pictures);

  const bool m_bConceals;
  bool m_bPrefixesMark = false;
  std::bitset<kMaxLayers> m_cDescribedLayers = std::bitset<kMaxLayers>().set();
  std::array<int, kMaxLayers> m_aiUndescribedUnits = {};  // by layer
  bool m_bSliceCutOff = false;                            // an end of the sequence came right after a prefix unit alone
  bool m_bFollowsLostSlice = false;  // the unit is of layer 0's quality levels above 0, after a prefix unit alone
  int m_iPassedOverQualityUnits = 0;
  ParameterSetStore m_cParameterSets;
  SliceSyntaxReader m_cSliceReader{m_cParameterSets};
  LossDetector m_cLossDetector;  // stays off without concealment
  AccessUnitDecoder m_cAccessUnitDecoder;
};

}  // namespace quarvel
