#pragma once

#include <cstring>

#include "common/base/block.h"

// Operations on the samples of one macroblock, wherever they are: in an MbSampleBuffer or in a picture.

namespace quarvel {

template <int Width, int Height>
inline void copyBlock(Block dst, ConstBlock src) {
  for (int y = 0; y < Height; ++y) std::memcpy(dst.row(y), src.row(y), Width * sizeof(Sample));
}

template <int Width, int Height>
inline void clearBlock(Block dst) {
  for (int y = 0; y < Height; ++y) std::memset(dst.row(y), 0, Width * sizeof(Sample));
}

void copyBlock(Block dst, ConstBlock src, int width, int height);

inline void copyLuma(const Planes& dst, const ConstPlanes& src) { copyBlock<16, 16>(dst[kLuma], src[kLuma]); }

inline void copyChroma(const Planes& dst, const ConstPlanes& src) {
  copyBlock<8, 8>(dst[kCb], src[kCb]);
  copyBlock<8, 8>(dst[kCr], src[kCr]);
}

inline void copyMb(const Planes& dst, const ConstPlanes& src) {
  copyLuma(dst, src);
  copyChroma(dst, src);
}

inline void clearMacroblock(const Planes& dst) {
  clearBlock<16, 16>(dst[kLuma]);
  clearBlock<8, 8>(dst[kCb]);
  clearBlock<8, 8>(dst[kCr]);
}

// dst may be one of the operands. Sums and differences wrap at 16 bits.
void addMb(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b);
void subtractMb(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b);
void addMbClipped(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b, const VideoFormat& format);
void clipMb(const Planes& mb, const VideoFormat& format);

bool isZeroMb(const ConstPlanes& mb);

// Bit b is set when luma 4x4 block b (raster order) holds a sample other than 0.
unsigned getNonZeroLumaBlocks(ConstBlock luma);
// The same, and also when one of the chroma samples at that block's place is not 0.
unsigned getNonZeroBlockMask(const ConstPlanes& mb);

// The (1, 2, 1) filter across and then down the inner samples of each plane.
void smoothMacroblock(const Planes& mb);

}  // namespace quarvel
