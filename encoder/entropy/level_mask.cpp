/*
 * Defines the scan-order tables, with the frame scan at index 0 and the field scan at 1 to suit
 * indexing by a bool; constinit has them built at compile time.
 */
#include "encoder/entropy/level_mask.h"

namespace quarvel::detail {

constinit const std::array<MaskPermutation<16>, 2> kPermutations4x4 = {MaskPermutation(kInverseFrameScan4x4),
                                                                       MaskPermutation(kInverseFieldScan4x4)};
constinit const std::array<MaskPermutation<64>, 2> kPermutations8x8 = {MaskPermutation(kInverseFrameScan8x8),
                                                                       MaskPermutation(kInverseFieldScan8x8)};

}  // namespace quarvel::detail
