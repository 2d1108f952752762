/*
 * Answers what each level allows and which level a stream needs, all from one constant table.
 * selectLevel walks the rows upwards and returns the first that passes meets, which joins the
 * interlace rule to a meetsLimit test for each entry of kLevelLimits. The motion vector range and
 * the partition limits start instead from getLevelLimits, which looks a row up by its level_idc.
 */
#include "common/syntax/level_limits.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quarvel {
namespace {

// A 4:2:0 macroblock of 8-bit samples has 256 luma and 128 chroma bytes. The table's buffer sizes
// are doubled, so this is too: level 10 gives 304128 / 768 = 396 macroblocks.
constexpr int kDoubledBytesPerMb = 2 * 384;
constexpr int kLowestInterlacedLevelIdc = 21;
constexpr int kHighestInterlacedLevelIdc = 41;

// [-2048, 2047.75] samples at every level.
constexpr int kMaxHorizontalMv = 4 * 2048;

// The rows must stay in ascending order: selectLevel takes the first match as the lowest level,
// and back() stands for the highest.
constexpr std::array<LevelLimits, 15> kLevels = {{
    {10, 1485, 99, 304128, 64, 175, 256, 2, -1},
    {11, 3000, 396, 691200, 192, 500, 512, 2, -1},
    {12, 6000, 396, 1824768, 384, 1000, 512, 2, -1},
    {13, 11880, 396, 1824768, 768, 2000, 512, 2, -1},
    {20, 11880, 396, 1824768, 2000, 2000, 512, 2, -1},
    {21, 19800, 792, 3649536, 4000, 4000, 1024, 2, -1},
    {22, 20250, 1620, 6220800, 4000, 4000, 1024, 2, -1},
    {30, 40500, 1620, 6220800, 10000, 10000, 1024, 2, 32},
    {31, 108000, 3600, 13824000, 14000, 14000, 2048, 4, 16},
    {32, 216000, 5120, 15728640, 20000, 20000, 2048, 4, 16},
    {40, 245760, 8192, 25165824, 20000, 25000, 2048, 4, 16},
    {41, 245760, 8192, 25165824, 50000, 62500, 2048, 2, 16},
    {42, 522240, 8704, 26738688, 50000, 62500, 2048, 2, 16},
    {50, 589824, 22080, 84787200, 135000, 135000, 2048, 2, 16},
    {51, 983040, 36864, 141557760, 240000, 240000, 2048, 2, 16},
}};

bool meets(const LevelLimits& level, const LevelDemand& demand) {
  if (demand.interlaced && !level.allowsInterlace()) return false;
  return std::ranges::all_of(kLevelLimits, [&](LevelLimit limit) { return meetsLimit(level, demand, limit); });
}

}  // namespace

// A frame that no level holds may still be asked about, so no product of its sides with more is formed.
bool meetsLimit(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit) {
  const int64_t frameSize = int64_t{demand.widthInMbs} * demand.heightInMbs;
  switch (limit) {
    case LevelLimit::FrameSize: return level.holdsFrame(demand.widthInMbs, demand.heightInMbs);
    case LevelLimit::MbRate:
      // Dividing the limit avoids forming frameSize * framesPerSecond. At level 10, 15 frames per
      // second leave 1485 / 15 = 99 macroblocks for a frame. A rate of zero or less asks for
      // nothing and never reaches the division.
      return demand.framesPerSecond <= 0 || frameSize <= level.maxMbsPerSecond / demand.framesPerSecond;
    case LevelLimit::FrameBuffer:
      // Level 10 buffers 396 / 99 = 4 frames of 99 macroblocks. An empty frame counts as one
      // macroblock, which avoids a division by zero.
      return demand.dpbFrames <= std::min<int64_t>(level.getDpbMbs() / std::max<int64_t>(1, frameSize), kMaxDpbFrames);
    case LevelLimit::VerticalMvRange: return demand.verticalMvRange <= level.maxVerticalMvRange;
  }
  return false;
}

const LevelLimits& getHighestLevel(const LevelDemand& demand) {
  return demand.interlaced ? getLevelLimits(kHighestInterlacedLevelIdc) : kLevels.back();
}

bool LevelLimits::holdsFrame(int widthInMbs, int heightInMbs) const {
  const int64_t longerSide = std::max(widthInMbs, heightInMbs);
  // The second test bars long, thin frames. At level 10 a side may have 28 macroblocks, as 784 <=
  // 8 * 99 = 792, but not 29.
  return int64_t{widthInMbs} * heightInMbs <= maxFrameSizeInMbs && longerSide * longerSide <= 8 * maxFrameSizeInMbs;
}

// H.264 Table A-4: frame_mbs_only_flag is 1 up to level 2 and from level 4.2 on.
bool LevelLimits::allowsInterlace() const {
  return levelIdc >= kLowestInterlacedLevelIdc && levelIdc <= kHighestInterlacedLevelIdc;
}

int LevelLimits::getDpbFrames(int frameSizeInMbs) const { return getDpbMbs() / std::max(1, frameSizeInMbs); }

int LevelLimits::getDpbMbs() const { return maxDpbBytes / kDoubledBytesPerMb; }

int LevelLimits::getLongestSideInMbs() const {
  // Stops at the last side that passes the side test of holdsFrame, so the two must change
  // together.
  int side = 0;
  while (int64_t{side + 1} * (side + 1) <= int64_t{8} * maxFrameSizeInMbs) ++side;
  return side;
}

const LevelLimits& getLevelLimits(int levelIdc) {
  const auto found = std::ranges::find(kLevels, levelIdc, &LevelLimits::levelIdc);
  return found != kLevels.end() ? *found : kLevels.back();
}

std::optional<int> selectLevel(const LevelDemand& demand) {
  for (const LevelLimits& level : kLevels) {
    if (meets(level, demand)) return level.levelIdc;
  }
  return std::nullopt;
}

MotionVectorRange getLevelMvRange(int levelIdc, bool field) {
  // A field macroblock gets half the range: at level 10, 256 becomes 128 and the vertical
  // components run from -128 to 127.
  const int vertical = getLevelLimits(levelIdc).maxVerticalMvRange >> field;
  return {{-kMaxHorizontalMv, -vertical}, {kMaxHorizontalMv - 1, vertical - 1}};
}

// kUnlimited is the largest int, so std::min lets any real limit win. A permission needs both
// sides to grant it, while the stricter counting of skips applies if either side asks for it.
PartitionLimits PartitionLimits::stricter(const PartitionLimits& other) const {
  return {.maxVectorsPerTwoMbs = std::min(maxVectorsPerTwoMbs, other.maxVectorsPerTwoMbs),
          .maxVectorsPerMb = std::min(maxVectorsPerMb, other.maxVectorsPerMb),
          .smallBiPrediction = smallBiPrediction && other.smallBiPrediction,
          .skipAsQuadrants = skipAsQuadrants || other.skipAsQuadrants};
}

PartitionLimits PartitionLimits::halved() const {
  PartitionLimits half = *this;
  // An unlimited pair is left alone, since half of kUnlimited would pass for a real limit. A pair
  // limit of 16 caps each macroblock at 8.
  if (maxVectorsPerTwoMbs != kUnlimited) half.maxVectorsPerMb = std::min(maxVectorsPerMb, maxVectorsPerTwoMbs / 2);
  return half;
}

PartitionLimits getPartitionLimits(int levelIdc) {
  constexpr int kFirstLevelWithout8x4BiPrediction = 31;
  const LevelLimits& level = getLevelLimits(levelIdc);
  // Tests the row found and not the argument, so an unlisted level is treated as level 51 here as
  // well.
  return {.maxVectorsPerTwoMbs = level.maxMvsPerTwoMbs < 0 ? PartitionLimits::kUnlimited : level.maxMvsPerTwoMbs,
          .smallBiPrediction = level.levelIdc < kFirstLevelWithout8x4BiPrediction};
}

}  // namespace quarvel
