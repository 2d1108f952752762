#include "encoder/search/weight_estimation.h"

#include <numeric>

namespace quarvel {
namespace {

constexpr int kMinWeight = -64;
constexpr int kMaxWeight = 127;

double sumOfSamples(ConstBlock plane, int width, int height) {
  int64_t sum = 0;
  for (int y = 0; y < height; ++y) sum = std::accumulate(plane.row(y), plane.row(y) + width, sum);
  return static_cast<double>(sum);
}

}  // namespace

int estimateWeight(ConstBlock source, ConstBlock reference, int width, int height, int log2Denominator) {
  const int neutral = 1 << log2Denominator;
  const double referenceSum = sumOfSamples(reference, width, height);
  if (referenceSum == 0) return neutral;
  const auto weight = static_cast<int64_t>(sumOfSamples(source, width, height) * neutral / referenceSum + 0.5);
  return weight < kMinWeight || weight > kMaxWeight ? neutral : static_cast<int>(weight);
}

}  // namespace quarvel
