#pragma once

#include <array>

#include "common/entropy/context_variables.h"

namespace quarvel {

using ContextInitSet = std::array<ContextInit, ctx::kCount>;

// The (m, n) pairs by ctxIdx: for I slices, and for the other slices by cabac_init_idc.
extern const ContextInitSet kIntraContextInits;
extern const std::array<ContextInitSet, 3> kInterContextInits;

}  // namespace quarvel
