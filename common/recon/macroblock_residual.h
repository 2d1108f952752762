#pragma once

#include <cstdint>

#include "common/base/block.h"
#include "common/recon/transformer.h"

namespace quarvel {

struct MacroblockRecord;

// The residual of a whole macroblock that is not I_PCM. The arrays have 384 entries; the record gives the mode, the
// transform size and the coded blocks; the transformer must be at the macroblock's QP.

// Writes all of `dequantized`, which may be `levels`. Only the levels of coded blocks are read.
void dequantizeMb(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                  int32_t* dequantized);

// Adds every block of dequantised coefficients, whatever the coded block pattern says.
void addDequantizedMb(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* dequantized,
                      const Planes& samples, Clipping clipping);

// Add the coded blocks straight from their levels; other levels are not read. Intra4x4 and Intra8x8 luma has to go
// block by block instead.
void addChromaResidual(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                       const Planes& samples, Clipping clipping);
void addResidual(const Transformer& transformer, const MacroblockRecord& mb, const int32_t* levels,
                 const Planes& samples, Clipping clipping);

// AVC rewrite: adds the base macroblock's levels, scaled to the QP of `mb`, and derives the coded block pattern (and
// with it the Intra16x16 mode) anew. All levels of both arrays must be valid.
void addBaseLevels(const Transformer& transformer, MacroblockRecord& mb, int32_t* levels, const int32_t* baseLevels,
                   int baseQp);

}  // namespace quarvel
