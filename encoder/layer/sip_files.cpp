#include "encoder/layer/sip_files.h"

#include <cstdio>
#include <fstream>

#include "common/base/report.h"

namespace quarvel {

SipFiles::SipFiles(const LayerSettings& settings) : m_rcLayer(settings.layer) {
  const LayerConfig* above = settings.getLayerAbove();
  if (!above || above->m_cEncSIPFile.empty()) return;

  std::ifstream file(above->m_cEncSIPFile);
  if (!file) std::printf("\nCan't open SIP file %s", above->m_cEncSIPFile.c_str());
  for (int frameIndex = 0; file >> frameIndex;) m_cSipPocList.insert(frameIndex);
}

void SipFiles::addBits(int frameIndex, int64_t bits) {
  if (isAnalysing()) m_cSipPictureBits[frameIndex] += bits;
}

ResultCode SipFiles::writeAnalysis() const {
  if (!writesAnalysis(m_rcLayer)) return ResultCode::Ok;
  std::ofstream file(m_rcLayer.m_cSipAnalysisFile);
  for (const auto& [frameIndex, bits] : m_cSipPictureBits) file << bits << ' ';
  if (file.flush()) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot write SIP file '%s'", m_rcLayer.m_cSipAnalysisFile.c_str());
}

}  // namespace quarvel
