/*
 * Moves rows of 16-bit samples between memory and AVX2 registers without touching anything beyond
 * kWidth samples per row. load() and store() pick between one full row and two short ones, and the
 * short ones pass through the Halves functions, which also serve callers whose halves come from
 * unrelated addresses. No alignment is required.
 */
#pragma once

#include <cstring>

#include "common/base/block.h"
#include "common/dsp/x86/avx2.h"

#if QUARVEL_X86

// Loads and stores of exactly kWidth samples of a row. A register holds one row of 16, or two shorter rows, one at the
// start of each half.
namespace quarvel::rows {

// Callers advance y by this amount. For widths below 16 the row at the following stride is
// accessed too, so the number of rows must be even or the last step shifted back.
template <int kWidth>
inline constexpr int kPerRegister = kWidth == 16 ? 1 : 2;

QUARVEL_BEGIN_AVX2

template <int kWidth>
inline __m128i loadShort(const Sample* at) {
  if constexpr (kWidth == 8) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if constexpr (kWidth == 4) return _mm_loadu_si64(at);
  // Two samples are 4 bytes; memcpy reads them without alignment or aliasing trouble, and the
  // remaining lanes become zero.
  int32_t pair;
  std::memcpy(&pair, at, sizeof pair);
  return _mm_cvtsi32_si128(pair);
}

template <int kWidth>
inline void storeShort(Sample* at, __m128i samples) {
  if constexpr (kWidth == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), samples);
  } else if constexpr (kWidth == 4) {
    _mm_storeu_si64(at, samples);
  } else {
    const int32_t pair = _mm_cvtsi128_si32(samples);
    std::memcpy(at, &pair, sizeof pair);
  }
}

template <int kWidth>
inline __m256i loadHalves(const Sample* low, const Sample* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(loadShort<kWidth>(low)), loadShort<kWidth>(high), 1);
}

template <int kWidth>
inline void storeHalves(Sample* low, Sample* high, __m256i samples) {
  storeShort<kWidth>(low, _mm256_castsi256_si128(samples));
  storeShort<kWidth>(high, _mm256_extracti128_si256(samples, 1));
}

template <int kWidth>
inline __m256i load(const Sample* at, ptrdiff_t stride) {
  if constexpr (kWidth == 16) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  } else {
    return loadHalves<kWidth>(at, at + stride);
  }
}

template <int kWidth>
inline void store(Sample* at, ptrdiff_t stride, __m256i samples) {
  if constexpr (kWidth == 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), samples);
  } else {
    storeHalves<kWidth>(at, at + stride, samples);
  }
}

// The comparison is signed, so negative filter results are raised to low rather than taken for
// large values.
inline __m256i clamp(__m256i samples, __m256i low, __m256i high) {
  return _mm256_min_epi16(_mm256_max_epi16(samples, low), high);
}

QUARVEL_END_AVX2

}  // namespace quarvel::rows

#endif
