#pragma once

#include <string>

#include "common/syntax/level_limits.h"

namespace quarvel {

// The keys of a configuration that set what a layer asks of its level, beside SourceWidth, SourceHeight and
// SearchRange.
struct LevelKeys {
  const char* frameRate;  // sets the frames a second
  const char* frames;     // sets the frames that the buffer holds
  int fewestFrames;       // the fewest that `frames` can ask for
};

// For a demand that no level meets, a line for each limit of H.264 Table A-1 that every level it may take misses:
// `start`, then "frame buffer: ..." with what the demand needs, the most that those levels give, and the keys that
// can lower it enough.
std::string describeMissedLimits(const std::string& start, const LevelDemand& demand, const LevelKeys& keys);

}  // namespace quarvel
