/*
 * Copies the samples bordering a macroblock above and to the left into the buffer's negative
 * offsets.
 */
#include "common/picture/mb_sample_buffer.h"

namespace quarvel {
namespace {

template <int AboveLength, int Height>
void copyNeighbours(Block dst, ConstBlock src) {
  copyBlock<AboveLength + 1, 1>(dst.offset(-1, -1), src.offset(-1, -1));
  copyBlock<1, Height>(dst.offset(-1, 0), src.offset(-1, 0));
}

}  // namespace

void MbSampleBuffer::loadIntraNeighbours(const ConstPlanes& mb) {
  // Luma takes the corner and 24 samples above, eight of them beyond the macroblock's own width.
  copyNeighbours<24, 16>((*this)[kLuma], mb[kLuma]);
  copyNeighbours<8, 8>((*this)[kCb], mb[kCb]);
  copyNeighbours<8, 8>((*this)[kCr], mb[kCr]);
}

}  // namespace quarvel
