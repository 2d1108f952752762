#pragma once

#include <array>
#include <bitset>

#include "decoder/bitstream/annex_b_reader.h"
#include "decoder/decoder_engine.h"

namespace quarvel {

// The decode loop: takes a byte stream unit by unit through the engine.
class DecoderApplication {
 public:
  DecoderApplication(AnnexBReader& source, PictureSink& output, ConcealmentMode concealment)
      : m_rcSource(source), m_rcOutput(output), m_cEngine(output, concealment) {}

  // Up to the end of the data. A failure still outputs every frame decoded before it.
  ResultCode decode();
  // By layer.
  const std::array<int, kMaxLayers>& getConcealedPictures() const { return m_cEngine.getConcealedPictures(); }
  int getPassedOverQualityUnits() const { return m_cEngine.getPassedOverQualityUnits(); }

 private:
  // What a first pass over the stream finds.
  struct Survey {
    long long units = 0;                 // up to the end of the data or a unit that the reader refuses
    ResultCode result = ResultCode::Ok;  // of the reader, which has reported a failure
    bool hasBaseMarkings = false;        // prefix units that mark base representations
    std::array<TemporalLevels, kMaxLayers> temporalLevels;  // of each layer's scalable slices
    std::bitset<kMaxLayers> namedLayers;                    // by its scalable SEI messages
    bool hasScalableSps = false;                            // one of the profile of the layers above the AVC layer

    // Layer 0, and those that the scalable SEI names. Where no scalable SEI came, the parameter sets tell: a stream
    // with a scalable SPS may have any layer, and one without holds the AVC layer alone.
    std::bitset<kMaxLayers> getDescribedLayers() const;
    // The highest that is described and has slices.
    int getHighestLayer() const;
  };

  Survey surveyStream();
  ResultCode decodeUnits(const Survey& survey);

  AnnexBReader& m_rcSource;
  const PictureSink& m_rcOutput;
  DecoderEngine m_cEngine;
};

}  // namespace quarvel
