/*
 * Keeps the state of a candidate under trial and the pool's pair of work and best candidates. Each
 * is bound to the macroblock once and then reset for every mode tried; the copies carry over
 * chroma or motion that another candidate has settled, and the winner's residual is stored to the
 * macroblock.
 */
#include "encoder/mode/macroblock_candidate.h"

#include <algorithm>

namespace quarvel {
namespace {

constexpr int kLumaBlocks = 16;

void copyChroma(CoefficientArray& to, const CoefficientArray& from) {
  std::copy(from.begin() + CoefficientArray::kLumaCount, from.end(), to.begin() + CoefficientArray::kLumaCount);
}

}  // namespace

void MacroblockCandidate::initForMacroblock(const MacroblockNeighbourhood& mb) {
  record.getModeInfo() = mb.getCurrent().getModeInfo();
  m_cNeighbourhood = mb.copyForCandidate(record);
  cost = kUndecided;
}

void MacroblockCandidate::reset(MbMode mode) {
  // Assigning the base part alone clears the costs and leaves the neighbourhood binding and the
  // sample buffers alone.
  static_cast<CodingCost&>(*this) = {};
  luma = chroma = {};
  record.reset();
  record.m_eMode = mode;
  record.m_auiCoeffCounts = {};
  record.resetMotion(kRefUnused);
  record.clearMvds();
}

void MacroblockCandidate::fixSkippedQp() {
  // Without levels no QP difference is sent, so a decoder stays at the last QP. Intra16x16 always
  // sends one.
  if (record.getCbp() == 0 && !record.isIntra16x16()) record.m_iQp = static_cast<int8_t>(m_cNeighbourhood->getLastQp());
}

void MacroblockCandidate::copyChromaFrom(const MacroblockCandidate& other) {
  copyChroma(record.getLevels(), other.record.getLevels());
  copyChroma(record.getDequantized(), other.record.getDequantized());
  const auto& counts = other.record.m_auiCoeffCounts;
  std::copy(counts.begin() + kLumaBlocks, counts.end(), record.m_auiCoeffCounts.begin() + kLumaBlocks);
  record.m_uiIntraChromaMode = other.record.m_uiIntraChromaMode;
  copyChroma(prediction, other.prediction);
  copyChroma(samples, other.samples);
  chroma = other.chroma;
  distortion[kCb] = other.distortion[kCb];
  distortion[kCr] = other.distortion[kCr];
}

void MacroblockCandidate::copyForOtherLuma(const MacroblockCandidate& other) {
  record.copyWithoutCoefficients(other.record);
  copyLuma(prediction, other.prediction);
  copyChromaFrom(other);
}

void MacroblockCandidate::storeResidualToMb(MacroblockRecord& target) const {
  target.m_uiCbpBits = record.m_uiCbpBits;
  target.m_uiCodedBlockFlags = record.m_uiCodedBlockFlags;
  target.m_iQp = record.m_iQp;
  // With an empty luma pattern the transform size is not sent, so the macroblock must not claim
  // 8x8.
  target.m_bTransform8x8 = record.m_bTransform8x8 && record.getLumaCbp() != 0;
  target.m_bResidualPrediction = record.m_bResidualPrediction;
  target.m_auiCoeffCounts = record.m_auiCoeffCounts;
  *target.m_pcCoefficients = *record.m_pcCoefficients;
}

void CandidatePool::initForMacroblock(const MacroblockNeighbourhood& mb) {
  for (MacroblockCandidate& candidate : m_acCandidates) candidate.initForMacroblock(mb);
}

bool CandidatePool::keepBetterCandidate() {
  // An equal cost does not win, so the earlier candidate stays. Only the pointers swap, which
  // makes the old best the next work candidate.
  if (m_pcWork->cost >= m_pcBest->cost) return false;
  std::swap(m_pcWork, m_pcBest);
  return true;
}

}  // namespace quarvel
