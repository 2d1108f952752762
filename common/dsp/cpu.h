#pragma once

#if defined(__x86_64__)
#define QUARVEL_X86 1
#else
#define QUARVEL_X86 0
#endif

namespace quarvel {

// Each kernel family has a table of function pointers for each level; its users take the table of bestCpuLevel().
enum class CpuLevel { Plain, Avx2 };

CpuLevel bestCpuLevel();

}  // namespace quarvel
