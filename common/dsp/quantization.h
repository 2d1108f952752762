#pragma once

#include <cstdint>
#include <cstdlib>

#include "common/dsp/cpu.h"

namespace quarvel {

// How one kind of block is quantised and dequantised at one QP. The tables are in raster order.
struct Quantizer {
  const int32_t* factors;
  const int32_t* levelScale;
  const uint8_t* weights;  // null if flat
  int shift;
  int offset;
  int scaleShift;  // left shift after levelScale; a rounded right shift if negative

  // DC coefficients that went through a Hadamard transform are twice as large.
  constexpr Quantizer forDc() const { return {factors, levelScale, weights, shift + 1, 2 * offset, scaleShift}; }

  int32_t quantize(int32_t coefficient, int position) const {
    int64_t product = std::abs(int64_t{coefficient}) * factors[position];
    if (weights) product = product * 16 / weights[position];
    const auto level = static_cast<int32_t>((product + offset) >> shift);
    return coefficient < 0 ? -level : level;
  }
};

// Clause 8.5.12.1, wrapping at 32 bits.
constexpr int32_t scaleLevel(int32_t level, int32_t levelScale, int scaleShift) {
  const uint32_t product = static_cast<uint32_t>(level) * static_cast<uint32_t>(levelScale);
  if (scaleShift >= 0) return static_cast<int32_t>(product << scaleShift);
  return static_cast<int32_t>(product + (1u << (-scaleShift - 1))) >> -scaleShift;
}

// `count` is 16 or 64.
struct QuantizationKernels {
  // Replaces the coefficients by their dequantised values and returns the sum of the absolute levels.
  int (*quantize)(int32_t* levels, int32_t* coefficients, const Quantizer& quantizer, int count);
  void (*dequantize)(int32_t* out, const int32_t* levels, const int32_t* levelScale, int scaleShift, int count);
};

const QuantizationKernels& quantizationKernels(CpuLevel level = bestCpuLevel());

}  // namespace quarvel
