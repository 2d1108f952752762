/*
 * Applies one four-tap filter across the rows of a block and another down its columns, keeping
 * unrounded sums in between and rounding and clipping once at the end.
 */
#include "common/dsp/separable_filter.h"

#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

template <class T>
int applyTaps(const FourTaps& taps, const T* at, ptrdiff_t step) {
  return taps[0] * at[-step] + taps[1] * at[0] + taps[2] * at[step] + taps[3] * at[2 * step];
}

void filterSeparably(Block dst, ConstBlock src, BlockSize size, const SeparableFilter& filter) {
  int32_t storage[(kMbSize + 3) * kMbSize];
  // The view starts one row into the storage, so that row -1 is valid; with the two rows below the
  // block this makes three extra rows.
  const BlockView<int32_t> sums{storage + kMbSize, kMbSize};
  for (int y = -1; y < size.height + 2; ++y) {
    for (int x = 0; x < size.width; ++x) sums.at(x, y) = applyTaps(filter.across, &src.at(x, y), 1);
  }
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      dst.at(x, y) =
          filter.range.clip(roundSymmetrically(applyTaps(filter.down, &sums.at(x, y), kMbSize), filter.shift));
    }
  }
}

}  // namespace

SeparableKernel separableKernel([[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2) return kAvx2SeparableKernel;
#endif
  return filterSeparably;
}

}  // namespace quarvel
