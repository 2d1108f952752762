/*
 * Reports the fastest kernel level that the processor supports.
 */
#include "common/dsp/cpu.h"

namespace quarvel {

CpuLevel bestCpuLevel() {
#if QUARVEL_X86
  // The comma runs the initialisation before the query, and the static keeps the answer for later
  // calls.
  static const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (hasAvx2) return CpuLevel::Avx2;
#endif
  return CpuLevel::Plain;
}

}  // namespace quarvel
