/*
 * Quantises coefficients eight at a time and reconstructs them in place. quantize() writes the
 * levels, replaces the coefficients with their dequantised values and returns the sum of the level
 * magnitudes. Blocks with weights or with magnitudes too large for 32-bit products go to the plain
 * kernel instead. Counts must be multiples of 8, as there is no loop for a remainder.
 */
#include "common/dsp/x86/avx2.h"
#include "common/dsp/x86/recon_avx2.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

// Up to here a magnitude times any quantisation factor, plus any rounding offset, fits 32 unsigned bits.
constexpr int kMaxMagnitudeBits = 17;

QUARVEL_BEGIN_AVX2

inline __m256i load(const int32_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
inline void store(int32_t* at, __m256i values) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), values); }

inline void dequantize(int32_t* out, const int32_t* levels, const int32_t* levelScale, int scaleShift, int count) {
  const __m256i shift = _mm256_set1_epi32(std::abs(scaleShift));
  if (scaleShift >= 0) {
    for (int i = 0; i < count; i += 8) {
      store(out + i, _mm256_sllv_epi32(_mm256_mullo_epi32(load(levels + i), load(levelScale + i)), shift));
    }
    return;
  }
  // Adding half before the arithmetic shift rounds ties upwards: with scaleShift -4, a product of
  // 24 gives 32 >> 4 = 2 and -24 gives -16 >> 4 = -1.
  const __m256i half = _mm256_set1_epi32(1 << (-scaleShift - 1));
  for (int i = 0; i < count; i += 8) {
    const __m256i product = _mm256_mullo_epi32(load(levels + i), load(levelScale + i));
    store(out + i, _mm256_srav_epi32(_mm256_add_epi32(product, half), shift));
  }
}

inline int sumLanes(__m256i lanes) {
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  sum = _mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum));
  return _mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_shuffle_epi32(sum, 1)));
}

int quantize(int32_t* levels, int32_t* coefficients, const Quantizer& quantizer, int count) {
  const int32_t* factors = quantizer.factors;
  const __m256i offset = _mm256_set1_epi32(quantizer.offset);
  const __m256i shift = _mm256_set1_epi32(quantizer.shift);
  __m256i magnitudeBits = _mm256_setzero_si256();
  __m256i sums = _mm256_setzero_si256();
  for (int i = 0; i < count; i += 8) {
    const __m256i values = load(coefficients + i);
    const __m256i magnitudes = _mm256_abs_epi32(values);
    const __m256i products = _mm256_mullo_epi32(magnitudes, load(factors + i));
    // The shift is logical because the sum may use all 32 bits as an unsigned value.
    const __m256i quantized = _mm256_srlv_epi32(_mm256_add_epi32(products, offset), shift);
    magnitudeBits = _mm256_or_si256(magnitudeBits, magnitudes);
    sums = _mm256_add_epi32(sums, quantized);
    store(levels + i, _mm256_sign_epi32(quantized, values));
  }
  // The OR of all magnitudes has a bit at position 17 or above exactly when one of them does. This
  // must be tested before dequantize() overwrites the coefficients, since the plain kernel starts
  // again from them; the levels stored so far are simply replaced.
  if (quantizer.weights || !_mm256_testz_si256(magnitudeBits, _mm256_set1_epi32(-1 << kMaxMagnitudeBits))) {
    return quantizationKernels(CpuLevel::Plain).quantize(levels, coefficients, quantizer, count);
  }
  dequantize(coefficients, levels, quantizer.levelScale, quantizer.scaleShift, count);
  return sumLanes(sums);
}

QUARVEL_END_AVX2

}  // namespace

const QuantizationKernels kAvx2QuantizationKernels{quantize, dequantize};

}  // namespace quarvel

#endif
