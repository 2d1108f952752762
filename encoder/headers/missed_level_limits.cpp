/*
 * Explains in text why a layer fits no level. The demand is held against the highest level it may
 * take, and each limit missed there gives one line, made of the caller's prefix, the need set
 * against what the level allows, and the keys that could cure it. Those keys are found by trial:
 * each is lowered to its least value on a copy of the demand, and the same limit is tested again.
 */
#include "encoder/headers/missed_level_limits.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace quarvel {
namespace {

// A key, what it sets, and the least that it can set there.
struct Key {
  // The pointer to member lets one loop lower whichever field of the demand a key controls.
  const char* name;
  int LevelDemand::*field;
  int lowest;
};

// The level number is ten times the level, so 31 reads "3.1" and 40 reads "4.0".
std::string getLevelName(const LevelLimits& level) {
  return std::to_string(level.levelIdc / 10) + "." + std::to_string(level.levelIdc % 10);
}

std::string describeNeed(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit) {
  const std::string name = getLevelName(level);
  const int frameSize = demand.widthInMbs * demand.heightInMbs;
  std::array<char, 256> text;
  switch (limit) {
    case LevelLimit::FrameSize:
      std::snprintf(text.data(), text.size(),
                    "frame size: a frame of %dx%d macroblocks, and level %s holds %d in all and %d on a side (MaxFS)",
                    demand.widthInMbs, demand.heightInMbs, name.c_str(), level.maxFrameSizeInMbs,
                    level.getLongestSideInMbs());
      break;
    // The product is taken in 64 bits, as a large frame at a high rate could overflow an int. A
    // frame of 8160 macroblocks 30 times a second gives 244800.
    case LevelLimit::MbRate:
      std::snprintf(text.data(), text.size(),
                    "macroblock rate: %d macroblocks %d times a second are %lld, and level %s allows %d (MaxMBPS)",
                    frameSize, demand.framesPerSecond,
                    static_cast<long long>(int64_t{frameSize} * demand.framesPerSecond), name.c_str(),
                    level.maxMbsPerSecond);
      break;
    case LevelLimit::FrameBuffer:
      // The cap on the number of frames holds whatever their size, so it is reported ahead of the
      // limit in macroblocks.
      if (demand.dpbFrames > kMaxDpbFrames) {
        std::snprintf(text.data(), text.size(), "frame buffer: %d frames, and no level holds more than %d",
                      demand.dpbFrames, kMaxDpbFrames);
      } else {
        std::snprintf(text.data(), text.size(),
                      "frame buffer: %d frames of %d macroblocks are %lld, and level %s holds %d (MaxDpbMbs)",
                      demand.dpbFrames, frameSize, static_cast<long long>(int64_t{frameSize} * demand.dpbFrames),
                      name.c_str(), level.getDpbMbs());
      }
      break;
    case LevelLimit::VerticalMvRange:
      // The ranges are kept in quarter samples, so 512 is printed as 128.
      std::snprintf(text.data(), text.size(),
                    "vertical vector range: %g samples up and down, and level %s allows %g (MaxVmvR)",
                    demand.verticalMvRange / 4.0, name.c_str(), level.maxVerticalMvRange / 4.0);
      break;
  }
  return text.data();
}

// "lower A, B or C", of the keys that alone can bring the demand within the limit.
std::string describeWayOut(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit,
                           const LevelKeys& keys) {
  const Key all[] = {
      {keys.frames, &LevelDemand::dpbFrames, keys.fewestFrames},
      {keys.frameRate, &LevelDemand::framesPerSecond, 1},
      {"SourceWidth", &LevelDemand::widthInMbs, 1},
      {"SourceHeight", &LevelDemand::heightInMbs, demand.interlaced ? 2 : 1},  // a pair of rows at least
      {"SearchRange", &LevelDemand::verticalMvRange, 0},
  };
  std::vector<const char*> names;
  // Each key is tried alone with the others left as they are, so a key that would help only
  // together with another is not named.
  for (const Key& key : all) {
    LevelDemand lowered = demand;
    lowered.*key.field = key.lowest;
    if (meetsLimit(level, lowered, limit)) names.push_back(key.name);
  }
  std::string text;
  // One name gives "; lower A", two give "; lower A or B" and three give "; lower A, B or C". With
  // no name the text stays empty and the line ends after the need.
  for (size_t index = 0; index < names.size(); ++index) {
    text += index == 0 ? "; lower " : index + 1 == names.size() ? " or " : ", ";
    text += names[index];
  }
  return text;
}

}  // namespace

std::string describeMissedLimits(const std::string& start, const LevelDemand& demand, const LevelKeys& keys) {
  const LevelLimits& level = getHighestLevel(demand);
  std::string text;
  for (const LevelLimit limit : kLevelLimits) {
    if (meetsLimit(level, demand, limit)) continue;
    // The break goes between lines, never after the last one.
    if (!text.empty()) text += '\n';
    text += start + describeNeed(level, demand, limit) + describeWayOut(level, demand, limit, keys);
  }
  return text;
}

}  // namespace quarvel
