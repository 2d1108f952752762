#pragma once

#include <array>
#include <cstdint>

#include "common/base/video_format.h"
#include "common/recon/scaling_tables.h"

namespace quarvel {

class SliceHeader;

// The dead zone of quantisation: intra rounds up from 2/3 of a step, inter from 5/6.
enum class Rounding : bool { Inter, Intra };

// QPc of H.264 Table 8-15, without the bit-depth offset. Above 8 bits qPI goes down to -QpBdOffsetC (clause 8.5.8).
inline int chromaQpOf(int qp, int chromaQpIndexOffset, int qpBdOffsetChroma) {
  static constexpr uint8_t kChromaQp[kMaxQp + 1] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
      26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  const int qpi = clip3(-qpBdOffsetChroma, kMaxQp, qp + chromaQpIndexOffset);
  return qpi < 0 ? qpi : kChromaQp[qpi];
}

struct QuantizerParams {
  int m_iQp = 0;      // of the plane, without the bit-depth offset
  int m_iPer = 0;     // QP' / 6
  int m_iRem = 0;     // QP' % 6
  int m_iShift = 0;   // of the quantisation of a 4x4 block
  int m_iOffset = 0;  // added before that shift
};

// The quantiser parameters of the three planes of the current macroblock.
class QuantizerState {
 public:
  void initSlice(const SliceHeader& header);
  void setQp(int qp, Rounding rounding = Rounding::Inter);

  const QuantizerParams& getParams(int plane) const { return m_aParams[plane]; }
  int getBitDepth(int plane) const { return m_aiBitDepth[plane]; }
  int getPlaneQp(int plane, int qp) const {
    return plane == kLuma ? qp : chromaQpOf(qp, m_aiQpOffset[plane], getQpBdOffset(plane));
  }

 private:
  int getQpBdOffset(int plane) const { return kQpPeriod * (m_aiBitDepth[plane] - kMinBitDepth); }

  std::array<QuantizerParams, kPlanes> m_aParams{};
  std::array<int, kPlanes> m_aiBitDepth{kMinBitDepth, kMinBitDepth, kMinBitDepth};
  std::array<int, kPlanes> m_aiQpOffset{};
};

}  // namespace quarvel
