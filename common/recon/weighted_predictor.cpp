/*
 * Derives the prediction weights of a slice, applies them to motion-compensated samples and
 * inverts them for the motion search. The free functions produce per-plane weights, which callers
 * pass back into the methods. initSlice sets the sample maxima, denominators and switches that
 * those methods share, so it has to run before the samples of a slice are weighted.
 */
#include "common/recon/weighted_predictor.h"

#include <cstdlib>

#include "common/syntax/slice_header.h"

namespace quarvel {
namespace {

constexpr int kImplicitLog2Denom = 5;
constexpr int kInverseWeightBits = 8;  // the precision of the search targets' reciprocal weights
constexpr double kInverseWeightOne = 1 << kInverseWeightBits;

template <class TargetAt>
void fillTarget(Block target, BlockSize size, int max, TargetAt targetAt) {
  using Value = decltype(targetAt(0, 0));
  // The clip runs in the type that targetAt returns, so a 64-bit result is limited before it is
  // narrowed to a sample.
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) target.at(x, y) = static_cast<Sample>(clip3<Value>(0, max, targetAt(x, y)));
  }
}

// With a weight of zero any prediction is as good as any other.
double fillNeutralTarget(Block target, BlockSize size, int max) {
  fillTarget(target, size, max, [max](int, int) { return (max + 1) / 2; });
  return 1;
}

}  // namespace

PredictionWeights explicitWeights(const SliceHeader& header, int list, int refIdx) {
  const WeightedPredEntry entry = header.weights.getEntry(list, refIdx);
  return {{{entry.weight[kLuma], entry.offset[kLuma], entry.luma_weight_flag},
           {entry.weight[kCb], entry.offset[kCb], entry.chroma_weight_flag},
           {entry.weight[kCr], entry.offset[kCr], entry.chroma_weight_flag}}};
}

std::array<PredictionWeights, 2> implicitWeights(int distScaleFactor) {
  constexpr int kTotal = 2 << kImplicitLog2Denom;
  const int scaled = distScaleFactor >> 2;
  // Weights add up to 64. A factor of 64 gives 16 for list 1 and 48 for list 0. A scaled value
  // below -64 or above 128 falls back to 32 and 32.
  const PlaneWeight second{scaled < -kTotal || scaled > 2 * kTotal ? kTotal / 2 : scaled};
  const PlaneWeight first{kTotal - second.weight};
  return {{{first, first, first}, {second, second, second}}};
}

void WeightedPredictor::initSlice(const SliceHeader& header) {
  const int maxChroma = maxSampleValue(header.getSps().bit_depth_chroma);
  m_aiMax = {maxSampleValue(header.getSps().bit_depth_luma), maxChroma, maxChroma};
  // The maxima are already updated here, while the switches and denominators keep the values of
  // the preceding initSlice.
  if (header.isRefinement()) return;  // it weights as the slice that it refines
  m_bSingleWeighted = header.hasExplicitWeights();
  m_bBiWeighted = header.isB() && header.getPps().weighted_bipred_idc != 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    m_aiLog2Denom[plane] = m_bSingleWeighted ? header.weights.getLogDenominator(plane) : kImplicitLog2Denom;
  }
}

void WeightedPredictor::weightSingle(Block samples, int plane, BlockSize size, const PlaneWeight& weight) const {
  if (!m_bSingleWeighted || !weight.present) return;
  const int shift = m_aiLog2Denom[plane];
  // The addend holds the offset in units of 1 << shift plus half a unit for rounding: offset 3 at
  // shift 5 gives 7 << 5 >> 1 = 112 = 96 + 16. At shift 0 the half vanishes and the offset alone
  // remains.
  const Weighting weighting{weight.weight, 0, (2 * weight.offset + 1) << shift >> 1, shift, m_aiMax[plane]};
  m_pcKernels->weight[widthIndex(size.width)](samples, samples, samples, size.height, weighting);
}

void WeightedPredictor::weightBi(Block first, ConstBlock second, int plane, BlockSize size, const PlaneWeight& weight0,
                                 const PlaneWeight& weight1) const {
  const int shift = m_aiLog2Denom[plane], offset = (weight0.offset + weight1.offset + 1) >> 1;
  const bool neutral = weight0.weight == 1 << shift && weight1.weight == 1 << shift && offset == 0;
  // With unit weights and no offset the formula reduces to (a + b + 1) >> 1, so the plain average
  // serves.
  if (!m_bBiWeighted || neutral) return average(first, second, size);
  const Weighting weighting{weight0.weight, weight1.weight, (2 * offset + 1) << shift, shift + 1, m_aiMax[plane]};
  m_pcKernels->weight[widthIndex(size.width)](first, first, second, size.height, weighting);
}

void WeightedPredictor::getBiPredTarget(Block target, ConstBlock source, ConstBlock other, BlockSize size) const {
  // Solves (target + other) / 2 = source. Source 100 and other 90 give 110.
  const Weighting twiceLessOther{.weight0 = 2, .weight1 = -1, .addend = 0, .shift = 0, .max = m_aiMax[kLuma]};
  m_pcKernels->weight[widthIndex(size.width)](target, source, other, size.height, twiceLessOther);
}

double WeightedPredictor::getWeightedTarget(Block target, ConstBlock source, int plane, BlockSize size,
                                            const PlaneWeight& weight) const {
  // This must come before the divisions by the weight below.
  if (weight.weight == 0) return fillNeutralTarget(target, size, m_aiMax[plane]);
  if (!weight.present) {
    for (int y = 0; y < size.height; ++y) std::copy_n(source.row(y), size.width, target.row(y));
    return 1;
  }
  const int denominator = 1 << m_aiLog2Denom[plane];
  // Inverts the forward formula in 1/256 steps. With denominator 32, weight 16 and no offset,
  // inverse is 512 and rounding 256, so source 100 gives (51200 - 256) >> 8 = 199, and weighting
  // that yields (199 * 16 + 16) >> 5 = 100. The factor returned is 256 / 512 = 0.5, as an error in
  // the target is halved on its way to the source.
  const int inverse = (denominator << kInverseWeightBits) / weight.weight;
  const int rounding = (denominator >> 1 << kInverseWeightBits) / weight.weight;
  fillTarget(target, size, m_aiMax[plane], [&](int x, int y) {
    return ((source.at(x, y) - weight.offset) * inverse - rounding) >> kInverseWeightBits;
  });
  return kInverseWeightOne / std::abs(inverse);
}

double WeightedPredictor::getWeightedBiPredTarget(Block target, ConstBlock source, ConstBlock other, BlockSize size,
                                                  const PlaneWeight& weight, const PlaneWeight& otherWeight) const {
  if (weight.weight == 0) return fillNeutralTarget(target, size, m_aiMax[kLuma]);
  const int log2Denom = m_aiLog2Denom[kLuma], shift = log2Denom + kInverseWeightBits;
  const int offset = (weight.offset + otherWeight.offset + 1) >> 1;
  const int inverse = (1 << shift) / weight.weight, rounding = (1 << log2Denom << shift) / weight.weight;
  fillTarget(target, size, m_aiMax[kLuma], [&](int x, int y) {
    // What the other prediction leaves for this one, in units of 1 / (2 << log2Denom). With
    // log2Denom 5, weights 16 and 48 and both samples 100, share is 6400 - 4800 = 1600 and the
    // target (512 * 1600 - 16384) >> 13 = 98. It is 64 bits wide because inverse reaches 32768 at
    // log2Denom 7 and weight 1, where a share of 65536 would overflow an int product.
    const int64_t share = ((source.at(x, y) - offset) << (log2Denom + 1)) - otherWeight.weight * other.at(x, y);
    return (inverse * share - rounding) >> shift;
  });
  return kInverseWeightOne / 2 / std::abs(inverse);
}

}  // namespace quarvel
