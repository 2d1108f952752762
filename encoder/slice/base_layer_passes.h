#pragma once

#include "common/recon/transformer.h"
#include "encoder/slice/slice_context.h"

// What a decoder takes from the base layer without being told. The records follow suit only when all slices of the
// picture have been written, because the entropy coders must see them as they are in the stream.

namespace quarvel {

// A macroblock that adds no luma coefficients to those of its base has the base's transform size.
void inheritBaseTransformSize(const SliceContext& slice);

// Turns the macroblocks of an AVC-rewrite slice into those of the equivalent single-layer slice.
void rewriteAvcMacroblocks(const SliceContext& slice, Transformer& transformer);

}  // namespace quarvel
