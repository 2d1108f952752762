/*
 * Transforms the difference of source and prediction into coefficients, and adds the inverse
 * transform of coefficients to the samples in place. Both directions run a butterfly over the rows
 * and then over the columns. transformKernels returns these templates for 4x4 and 8x8, or the AVX2
 * table.
 */
#include "common/dsp/transform.h"

#include <algorithm>

#include "common/dsp/butterflies.h"
#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

using butterfly::Lane;

template <int kSize>
void forward(int32_t* coefficients, ConstBlock source, ConstBlock prediction) {
  Lane rows[kSize][kSize];
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) rows[y][x] = {source.at(x, y) - prediction.at(x, y)};
    butterfly::forward(rows[y]);
  }
  for (int x = 0; x < kSize; ++x) {
    Lane column[kSize];
    for (int y = 0; y < kSize; ++y) column[y] = rows[y][x];
    butterfly::forward(column);
    for (int y = 0; y < kSize; ++y) coefficients[y * kSize + x] = column[y].value;
  }
}

template <int kSize>
void inverse(Block samples, const int32_t* coefficients, SampleRange range) {
  Lane rows[kSize][kSize];
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) rows[y][x] = {coefficients[y * kSize + x]};
    butterfly::inverse(rows[y]);
  }
  for (int x = 0; x < kSize; ++x) {
    Lane column[kSize];
    for (int y = 0; y < kSize; ++y) column[y] = rows[y][x];
    butterfly::inverse(column);
    for (int y = 0; y < kSize; ++y) {
      // Adding 32 rounds the division by 64. The residual is clipped to what a Sample holds before
      // it is added, and the sum is clipped to the range afterwards.
      samples.at(x, y) = range.clip(samples.at(x, y) + kSignedRange.clip((column[y] + Lane{32}).value >> 6));
    }
  }
}

void inverseQuad(Block samples, const int32_t* dc, const int32_t* ac, int rowStep, SampleRange range) {
  for (int block = 0; block < 4; ++block) {
    // Block 3 has column 1 and row 1: it reads from ac + rowStep + 16 and goes to the samples at
    // (4, 4).
    const int column = block & 1, row = block >> 1;
    int32_t coefficients[16] = {};
    if (ac) std::copy_n(ac + row * rowStep + 16 * column, 16, coefficients);
    // Replaces whatever `ac` has in the DC place.
    coefficients[0] = dc[block];
    inverse<4>(samples.offset(4 * column, 4 * row), coefficients, range);
  }
}

constexpr TransformKernels kPlainKernels{forward<4>, forward<8>, inverse<4>, inverse<8>, inverseQuad};

}  // namespace

const TransformKernels& transformKernels([[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2) return kAvx2TransformKernels;
#endif
  return kPlainKernels;
}

}  // namespace quarvel
