/*
 * Merges two predictions sample by sample, either by a rounded average or by a weighted sum with
 * clipping. Each width has its own instance, and weightingKernels returns the table of these or
 * the AVX2 one.
 */
#include "common/dsp/weighting.h"

#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

template <int kWidth>
void average(Block dst, ConstBlock first, ConstBlock second, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kWidth; ++x) dst.at(x, y) = static_cast<Sample>((first.at(x, y) + second.at(x, y) + 1) >> 1);
  }
}

template <int kWidth>
void weight(Block dst, ConstBlock first, ConstBlock second, int height, const Weighting& weighting) {
  const auto [weight0, weight1, addend, shift, max] = weighting;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // With weights 40 and -8, addend 16 and shift 5, the samples 100 and 200 give 2416 >> 5 =
      // 75.
      const int sum = weight0 * first.at(x, y) + weight1 * second.at(x, y) + addend;
      dst.at(x, y) = static_cast<Sample>(clip3(0, max, sum >> shift));
    }
  }
}

constexpr WeightingKernels kPlainKernels{{average<2>, average<4>, average<8>, average<16>},
                                         {weight<2>, weight<4>, weight<8>, weight<16>}};

}  // namespace

const WeightingKernels& weightingKernels([[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2) return kAvx2WeightingKernels;
#endif
  return kPlainKernels;
}

}  // namespace quarvel
