#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "encoder/layer/layer_settings.h"

namespace quarvel {

// Selective inter-layer prediction. Two analysis runs, with and without prediction, list the bits of each frame; from
// them somebody makes the list of frames that the layer above shall not predict from, which may then be discarded.
class SipFiles {
 public:
  // What a failed open prints, with the name.
  static constexpr const char* kCreateFailure = "cannot create SIP file '%s'";

  // Reads the list that the layer above names, if it does.
  explicit SipFiles(const LayerSettings& settings);

  bool isDiscardable(int frameIndex) const { return frameIndex != 0 && m_cSipPocList.contains(frameIndex); }

  // Whether the layer lists its bits in a file, which happens after its last picture.
  static bool writesAnalysis(const LayerConfig& layer) {
    return layer.m_eSipAnalysisMode != SipAnalysisMode::Off && !layer.m_cSipAnalysisFile.empty();
  }

  void addBits(int frameIndex, int64_t bits);
  ResultCode writeAnalysis() const;

 private:
  bool isAnalysing() const { return m_rcLayer.m_eSipAnalysisMode != SipAnalysisMode::Off; }

  const LayerConfig& m_rcLayer;
  std::set<int> m_cSipPocList;  // frame indices, which an IDR picture does not restart
  std::map<int, int64_t> m_cSipPictureBits;
};

}  // namespace quarvel
