#pragma once

#include <string>
#include <vector>

#include "common/base/video_format.h"
#include "common/syntax/level_limits.h"

namespace quarvel {

// A change of a configuration that lowers what a layer asks of its level: the keys that a refusal names for it, and
// the demand that it leaves.
struct LevelChange {
  std::string keys;
  LevelDemand demand;
};

// The changes that one key allows, from the least to the most; a refusal offers the first that mends a limit.
using LevelKey = std::vector<LevelChange>;

// SourceWidth, SourceHeight and SearchRange, each lowered as far as the checks allow: to the size of the `base`
// layer where there is one, and to pairs of macroblock rows in an `interlaced` layer.
std::vector<LevelKey> getSizeKeys(const LevelDemand& demand, const VideoFormat* base, bool interlaced);

// What the highest level that the demand may take gives of one limit that the demand misses: "a frame of 576x4
// macroblocks, and level 5.1 holds 36864 in all and 543 on a side (MaxFS)", then "; lower A, B or C" of the changes
// that bring the demand within the limit and miss no limit that it meets.
std::string describeMissedLimit(const LevelDemand& demand, LevelLimit limit, const std::vector<LevelKey>& keys);

// For a demand that no level meets, a line for each limit of H.264 Table A-1 that every level it may take misses:
// `start`, the limit's name, and what describeMissedLimit gives.
std::string describeMissedLimits(const std::string& start, const LevelDemand& demand,
                                 const std::vector<LevelKey>& keys);

}  // namespace quarvel
