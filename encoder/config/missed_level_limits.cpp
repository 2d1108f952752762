/*
 * Puts into words which level limits an encoder setting misses and which configuration keys could
 * be lowered to meet them. Everything is measured against the level that getHighestLevel gives for
 * the demand. For each missed limit the text states the need beside what the level allows, then
 * tries the prepared changes of each key and names the keys that help. getSizeKeys prepares such
 * changes for the picture size and the search range; a caller passes them, or a list of its own,
 * to the describing functions.
 */
#include "encoder/config/missed_level_limits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace quarvel {
namespace {

// The last digit of levelIdc is the part after the point: 51 becomes "5.1".
std::string getLevelName(const LevelLimits& level) {
  return std::to_string(level.levelIdc / 10) + "." + std::to_string(level.levelIdc % 10);
}

const char* getLimitName(LevelLimit limit) {
  switch (limit) {
    case LevelLimit::FrameSize: return "frame size";
    case LevelLimit::MbRate: return "macroblock rate";
    case LevelLimit::FrameBuffer: return "frame buffer";
    case LevelLimit::VerticalMvRange: return "vertical vector range";
  }
  return "";
}

std::string describeNeed(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit) {
  const std::string name = getLevelName(level);
  // Widened before the multiplication, so that the products with the frame rate and the buffer
  // size below are formed in 64 bits too.
  const int64_t frameSize = int64_t{demand.widthInMbs} * demand.heightInMbs;
  std::array<char, 256> text;
  switch (limit) {
    case LevelLimit::FrameSize:
      std::snprintf(text.data(), text.size(),
                    "a frame of %dx%d macroblocks, and level %s holds %d in all and %d on a side (MaxFS)",
                    demand.widthInMbs, demand.heightInMbs, name.c_str(), level.maxFrameSizeInMbs,
                    level.getLongestSideInMbs());
      break;
    case LevelLimit::MbRate:
      std::snprintf(text.data(), text.size(),
                    "%lld macroblocks %d times a second are %lld, and level %s allows %d (MaxMBPS)",
                    static_cast<long long>(frameSize), demand.framesPerSecond,
                    static_cast<long long>(frameSize * demand.framesPerSecond), name.c_str(), level.maxMbsPerSecond);
      break;
    case LevelLimit::FrameBuffer:
      // This bound on the number of frames holds at every level, so the macroblock count of one
      // level would not explain the miss.
      if (demand.dpbFrames > kMaxDpbFrames) {
        std::snprintf(text.data(), text.size(), "%d frames, and no level holds more than %d", demand.dpbFrames,
                      kMaxDpbFrames);
      } else {
        std::snprintf(text.data(), text.size(),
                      "%d frames of %lld macroblocks are %lld, and level %s holds %d (MaxDpbMbs)", demand.dpbFrames,
                      static_cast<long long>(frameSize), static_cast<long long>(frameSize * demand.dpbFrames),
                      name.c_str(), level.getDpbMbs());
      }
      break;
    case LevelLimit::VerticalMvRange:
      // Vector ranges are in quarter samples: 2048 is shown as 512.
      std::snprintf(text.data(), text.size(), "%g samples up and down, and level %s allows %g (MaxVmvR)",
                    demand.verticalMvRange / 4.0, name.c_str(), level.maxVerticalMvRange / 4.0);
      break;
  }
  // The returned string copies the characters, so it outlives the local buffer.
  return text.data();
}

// A change mends a limit when it brings the demand within it and keeps every limit that the demand meets.
bool mends(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit, const LevelChange& change) {
  // Another limit may stay missed if it was missed before, but one that was met must not be lost.
  // So a smaller width can mend the frame size while the macroblock rate is still too high, and
  // each missed limit gets advice of its own.
  return std::ranges::all_of(kLevelLimits, [&](LevelLimit other) {
    return meetsLimit(level, change.demand, other) || (other != limit && !meetsLimit(level, demand, other));
  });
}

// "; lower A, B or C", of the first change of each key that mends the limit.
std::string describeWayOut(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit,
                           const std::vector<LevelKey>& keys) {
  std::vector<std::string> ways;
  for (const LevelKey& key : keys) {
    // The changes of a key are tried in their order, and the first that works supplies the
    // wording. A key with none that works is left out.
    const auto way =
        std::ranges::find_if(key, [&](const LevelChange& change) { return mends(level, demand, limit, change); });
    if (way != key.end()) ways.push_back(way->keys);
  }
  std::string text;
  for (size_t index = 0; index < ways.size(); ++index) {
    // One way gives "; lower A", two give "; lower A or B", three "; lower A, B or C". Without any
    // way the text stays empty and the message ends with the need.
    text += index == 0 ? "; lower " : index + 1 == ways.size() ? " or " : ", ";
    text += ways[index];
  }
  return text;
}

}  // namespace

// Each key gets a single change, to its lowest possible value with all else kept. It is therefore
// suggested only if lowering it alone can be enough. A null base stands for no lower bound from
// another layer.
std::vector<LevelKey> getSizeKeys(const LevelDemand& demand, const VideoFormat* base, bool interlaced) {
  const int pairs = interlaced ? 2 : 1;
  // Works on a copy, so the changes do not add up from one key to the next.
  const auto lowered = [&](int LevelDemand::*field, int lowest) {
    LevelDemand changed = demand;
    changed.*field = lowest;
    return changed;
  };
  const int lowestWidth = base ? base->widthInMbs() : 1;
  int lowestHeight = std::max(base ? base->heightInMbs() : 1, pairs);
  // Interlaced coding needs an even number of macroblock rows: a base of 9 rows raises the lowest
  // height to 10. Otherwise pairs is 1 and nothing is added.
  lowestHeight += lowestHeight % pairs;
  return {
      {{"SourceWidth", lowered(&LevelDemand::widthInMbs, lowestWidth)}},
      {{"SourceHeight", lowered(&LevelDemand::heightInMbs, lowestHeight)}},
      {{"SearchRange", lowered(&LevelDemand::verticalMvRange, 0)}},
  };
}

// Meant for a limit that the demand misses, as it does not test this itself. The level is chosen
// from the original demand, and the changes are judged against that same level.
std::string describeMissedLimit(const LevelDemand& demand, LevelLimit limit, const std::vector<LevelKey>& keys) {
  const LevelLimits& level = getHighestLevel(demand);
  return describeNeed(level, demand, limit) + describeWayOut(level, demand, limit, keys);
}

// Gives one line for each missed limit, each beginning with `start`, in the order of kLevelLimits.
// The lines are parted by line breaks with none at the end, and the text is empty when every limit
// is met.
std::string describeMissedLimits(const std::string& start, const LevelDemand& demand,
                                 const std::vector<LevelKey>& keys) {
  std::string text;
  for (const LevelLimit limit : kLevelLimits) {
    if (meetsLimit(getHighestLevel(demand), demand, limit)) continue;
    if (!text.empty()) text += '\n';
    text += start + getLimitName(limit) + ": " + describeMissedLimit(demand, limit, keys);
  }
  return text;
}

}  // namespace quarvel
