/*
 * Turns a macroblock QP into the period, remainder, shift and rounding offset of each plane;
 * initSlice must come before setQp, which reads the bit depths and chroma offsets it stores.
 */
#include "common/recon/quantizer_state.h"

#include "common/recon/scaling_tables.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

void QuantizerState::initSlice(const SliceHeader& header) {
  const SeqParameterSet& sps = header.getSps();
  const PicParameterSet& pps = header.getPps();
  m_aiBitDepth = {sps.bit_depth_luma, sps.bit_depth_chroma, sps.bit_depth_chroma};
  m_aiQpOffset = {0, pps.chroma_qp_index_offset, pps.second_chroma_qp_index_offset};
}

void QuantizerState::setQp(int qp, Rounding rounding) {
  constexpr int kFactorBits = 15;
  for (int plane = 0; plane < kPlanes; ++plane) {
    QuantizerParams& params = m_aParams[plane];
    params.m_iQp = getPlaneQp(plane, qp);
    // Luma QP 28 at 8 bits gives 28 / 6 = 4, remainder 4 and shift 19. A negative sum is held at
    // 0, since the unsigned conversion would make it huge.
    const unsigned fullQp = std::max(0, params.m_iQp + getQpBdOffset(plane));
    params.m_iPer = static_cast<int>(fullQp / kQpPeriod);
    params.m_iRem = static_cast<int>(fullQp % kQpPeriod);
    params.m_iShift = params.m_iPer + kFactorBits;
    const int step = 1 << params.m_iShift;
    params.m_iOffset = rounding == Rounding::Intra ? step / 3 : step / 6;
  }
}

}  // namespace quarvel
