#pragma once

#include "common/dsp/deblocking.h"
#include "common/dsp/interpolation.h"
#include "common/dsp/quantization.h"
#include "common/dsp/separable_filter.h"
#include "common/dsp/transform.h"
#include "common/dsp/weighting.h"

namespace quarvel {

// The two families that compute in 16 bits have a limit on the bit depth.
inline constexpr int kMaxAvx2InterpolationDepth = 8;
inline constexpr int kMaxAvx2DeblockingDepth = 12;

extern const DeblockingKernels kAvx2DeblockingKernels;
extern const InterpolationKernels kAvx2InterpolationKernels;
extern const QuantizationKernels kAvx2QuantizationKernels;
extern const SeparableKernel kAvx2SeparableKernel;
extern const TransformKernels kAvx2TransformKernels;
extern const WeightingKernels kAvx2WeightingKernels;

}  // namespace quarvel
