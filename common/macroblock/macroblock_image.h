#pragma once

#include <array>
#include <cstdint>

#include "common/base/result_code.h"
#include "common/macroblock/macroblock_record.h"

namespace quarvel {

// One macroblock of a motion-information file.
using MacroblockImage = std::array<uint8_t, 3440>;

MacroblockImage writeMacroblockImage(const MacroblockRecord& record);

// InvalidValue for a mode, block mode, intra mode, QP or slice index that no encoder writes, or for a reference index
// beyond `activeRefs` of its list. The record is then left half read.
ResultCode readMacroblockImage(const MacroblockImage& image, std::array<int, 2> activeRefs, MacroblockRecord& record);

}  // namespace quarvel
