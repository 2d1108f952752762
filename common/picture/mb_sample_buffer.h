#pragma once

#include "common/base/block.h"
#include "common/picture/mb_samples.h"

namespace quarvel {

// The samples of one macroblock outside any picture, with room for its intra neighbours at negative offsets (and, in
// the row above, up to x = 23). The samples start undefined. It converts to Planes, so mb_samples.h applies to it.
class MbSampleBuffer {
 public:
  static constexpr ptrdiff_t kStride = 32;

  Block operator[](int plane) { return {m_aSamples + kOrigins[plane], kStride}; }
  ConstBlock operator[](int plane) const { return {m_aSamples + kOrigins[plane], kStride}; }
  Planes getPlanes() { return {{(*this)[kLuma], (*this)[kCb], (*this)[kCr]}}; }
  ConstPlanes getPlanes() const { return {{(*this)[kLuma], (*this)[kCb], (*this)[kCr]}}; }
  operator Planes() { return getPlanes(); }
  operator ConstPlanes() const { return getPlanes(); }

  void clear() { clearMacroblock(*this); }
  void loadFromPicture(const ConstPlanes& mb) { copyMb(*this, mb); }

  // Loads the row above and the column left of a macroblock in a picture, whether they are available or not.
  void loadIntraNeighbours(const ConstPlanes& mb);

 private:
  static constexpr int kRows = 27;
  static constexpr ptrdiff_t kOrigins[kPlanes] = {kStride + 8, 18 * kStride + 8, 18 * kStride + 24};

  alignas(64) Sample m_aSamples[kRows * kStride];
};

}  // namespace quarvel
