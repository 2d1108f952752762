/*
 * Quantises a block into levels and replaces the coefficients by what those levels scale back to,
 * or does the scaling alone for given levels. quantizationKernels returns these loops or their
 * AVX2 counterparts.
 */
#include "common/dsp/quantization.h"

#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

int quantize(int32_t* levels, int32_t* coefficients, const Quantizer& quantizer, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    levels[i] = quantizer.quantize(coefficients[i], i);
    // Overwrites the coefficient, so its level must be taken first.
    coefficients[i] = scaleLevel(levels[i], quantizer.levelScale[i], quantizer.scaleShift);
    sum += std::abs(levels[i]);
  }
  return sum;
}

void dequantize(int32_t* out, const int32_t* levels, const int32_t* levelScale, int scaleShift, int count) {
  for (int i = 0; i < count; ++i) out[i] = scaleLevel(levels[i], levelScale[i], scaleShift);
}

constexpr QuantizationKernels kPlainKernels{quantize, dequantize};

}  // namespace

const QuantizationKernels& quantizationKernels([[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2) return kAvx2QuantizationKernels;
#endif
  return kPlainKernels;
}

}  // namespace quarvel
