#pragma once

#include "common/dsp/cpu.h"

#if QUARVEL_X86

#include <immintrin.h>

// Functions between these two marks may use AVX2. Put the marks after all includes: inline functions that the whole
// program shares must stay runnable on any x86-64.
#if defined(__clang__)
#define QUARVEL_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUARVEL_END_AVX2 _Pragma("clang attribute pop")
#else
#define QUARVEL_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUARVEL_END_AVX2 _Pragma("GCC pop_options")
#endif

#endif
