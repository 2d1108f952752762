/*
 * Estimates an explicit weight or offset from the sample sums of two blocks, and tells whether the
 * blocks differ mainly in brightness. Both blocks are read over the same size, which must not be
 * empty where a mean or variance is formed.
 */
#include "encoder/search/weight_estimation.h"

#include <algorithm>
#include <numeric>

namespace quarvel {
namespace {

constexpr int kMinWeight = -64;
constexpr int kMaxWeight = 127;
constexpr int kMinOffset = -128;
constexpr int kMaxOffset = 127;

double sumOfSamples(ConstBlock plane, BlockSize size) {
  int64_t sum = 0;
  for (int y = 0; y < size.height; ++y) sum = std::accumulate(plane.row(y), plane.row(y) + size.width, sum);
  return static_cast<double>(sum);
}

template <class ValueAt>
double varianceOf(BlockSize size, ValueAt valueAt) {
  double sum = 0, squares = 0;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const double value = valueAt(x, y);
      sum += value;
      squares += value * value;
    }
  }
  const int count = size.width * size.height;
  return (squares - sum * sum / count) / count;
}

}  // namespace

int estimateWeight(ConstBlock source, ConstBlock reference, BlockSize size, int log2Denominator) {
  const int neutral = 1 << log2Denominator;
  const double referenceSum = sumOfSamples(reference, size);
  if (referenceSum == 0) return neutral;
  const auto weight = static_cast<int64_t>(sumOfSamples(source, size) * neutral / referenceSum + 0.5);
  // A weight out of bounds falls back to neutral and is not clamped. With a neutral of 32, sums of
  // 3000 and 2000 give 48, while 9000 and 2000 give 144 and so 32.
  return weight < kMinWeight || weight > kMaxWeight ? neutral : static_cast<int>(weight);
}

int estimateOffset(ConstBlock source, ConstBlock reference, BlockSize size) {
  const double mean = (sumOfSamples(source, size) - sumOfSamples(reference, size)) / (size.width * size.height);
  // Unlike a weight, an offset out of bounds is clamped: a mean difference of 200 yields 127.
  return std::clamp(static_cast<int>(mean + 0.5), kMinOffset, kMaxOffset);
}

bool isDifferenceVarianceLow(ConstBlock a, ConstBlock b, BlockSize size) {
  const double ofA = varianceOf(size, [&](int x, int y) { return a.at(x, y); });
  const double ofB = varianceOf(size, [&](int x, int y) { return b.at(x, y); });
  // A constant brightness step cancels out, as b = a + 10 leaves a difference variance of 0. If
  // either block is flat the limit is 0, so the answer is no.
  return varianceOf(size, [&](int x, int y) { return a.at(x, y) - b.at(x, y); }) < std::min(ofA, ofB) / 2;
}

}  // namespace quarvel
