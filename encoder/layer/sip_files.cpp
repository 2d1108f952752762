/*
 * Loads the frames that the layer above names in its list, sums up the bits of each frame during
 * an analysis run, and writes the sums out at the end.
 */
#include "encoder/layer/sip_files.h"

#include <cstdio>
#include <fstream>

#include "common/base/report.h"
#include "common/io/raw_file.h"

namespace quarvel {

SipFiles::SipFiles(const LayerSettings& settings) : m_rcLayer(settings.layer) {
  const LayerConfig* above = settings.getLayerAbove();
  if (!above || above->m_cEncSIPFile.empty()) return;

  std::ifstream file(above->m_cEncSIPFile);
  // A missing file is only reported: the list stays empty, and no frame is discardable.
  if (!file) std::printf("\nCan't open SIP file %s", above->m_cEncSIPFile.c_str());
  for (int frameIndex = 0; file >> frameIndex;) m_cSipPocList.insert(frameIndex);
}

void SipFiles::addBits(int frameIndex, int64_t bits) {
  if (isAnalysing()) m_cSipPictureBits[frameIndex] += bits;
}

ResultCode SipFiles::writeAnalysis() const {
  if (!writesAnalysis(m_rcLayer)) return ResultCode::Ok;
  std::string text;
  // The map is sorted by frame index, so sums of 1200, 300 and 450 for frames 0, 2 and 1 are
  // written as "1200 450 300 ".
  for (const auto& [frameIndex, bits] : m_cSipPictureBits) text += std::to_string(bits) + ' ';
  RawFile file;
  if (file.open(m_rcLayer.m_cSipAnalysisFile, RawFile::Mode::Create) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, kCreateFailure, m_rcLayer.m_cSipAnalysisFile.c_str());
  }
  TRY(file.write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  return file.close();
}

}  // namespace quarvel
