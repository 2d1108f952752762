#pragma once

#include <limits>
#include <optional>

#include "common/base/motion_vector.h"

namespace quarvel {

// One row of H.264 Table A-1.
struct LevelLimits {
  int levelIdc;
  int maxMbsPerSecond;
  int maxFrameSizeInMbs;
  int maxDpbBytes;  // doubled
  int maxBitRate;
  int maxCpbSize;
  int maxVerticalMvRange;  // quarter samples
  int minCompressionRatio;
  int maxMvsPerTwoMbs;  // -1 without a limit

  bool holdsFrame(int widthInMbs, int heightInMbs) const;
  // Whether a sequence of this level may have field pictures or MBAFF frames.
  bool allowsInterlace() const;
  int getDpbFrames(int frameSizeInMbs) const;
  int getDpbMbs() const;  // MaxDpbMbs
  int getLongestSideInMbs() const;
};

inline constexpr int kHighestLevelIdc = 51;
// Annex A caps the frames of every level's buffer, and so the reference frames of every stream.
inline constexpr int kMaxDpbFrames = 16;

// An unlisted level counts as the highest.
const LevelLimits& getLevelLimits(int levelIdc);

// What a layer asks of its level.
struct LevelDemand {
  int widthInMbs = 0;
  int heightInMbs = 0;
  int framesPerSecond = 0;
  int verticalMvRange = 0;  // quarter samples
  int dpbFrames = 0;
  bool interlaced = false;  // frame_mbs_only_flag 0
};

// The level_idc of the lowest level that meets the demand.
std::optional<int> selectLevel(const LevelDemand& demand);

// The limits of H.264 Table A-1 that a demand may miss.
enum class LevelLimit { FrameSize, MbRate, FrameBuffer, VerticalMvRange };
inline constexpr LevelLimit kLevelLimits[] = {LevelLimit::FrameSize, LevelLimit::MbRate, LevelLimit::FrameBuffer,
                                              LevelLimit::VerticalMvRange};

bool meetsLimit(const LevelLimits& level, const LevelDemand& demand, LevelLimit limit);

// The highest level that a demand may take. No limit shrinks from one level to the next, so a limit that this one
// misses is met by no level that the demand may take.
const LevelLimits& getHighestLevel(const LevelDemand& demand);

// The vectors that a level allows in a frame or a field macroblock; a field's vertical unit is its own row.
MotionVectorRange getLevelMvRange(int levelIdc, bool field);

// What a level allows the inter partitions of a stream: MaxMvsPer2Mb of H.264 Table A-1 and MinLumaBiPredSize of
// Table A-4. An encoder may keep stricter limits, for the layers that inherit its partitions.
struct PartitionLimits {
  static constexpr int kUnlimited = std::numeric_limits<int>::max();

  int maxVectorsPerTwoMbs = kUnlimited;  // in two macroblocks that follow each other in decoding order
  int maxVectorsPerMb = kUnlimited;      // where the macroblock beside it is not known when it is decided
  bool smallBiPrediction = true;         // bi-predicted partitions below 8x8
  bool skipAsQuadrants = false;          // P_Skip counts the four 8x8 blocks that a copy of it becomes

  bool isUnlimited() const {
    return maxVectorsPerTwoMbs == kUnlimited && maxVectorsPerMb == kUnlimited && smallBiPrediction && !skipAsQuadrants;
  }
  PartitionLimits stricter(const PartitionLimits& other) const;
  bool operator==(const PartitionLimits&) const = default;
  // Where the macroblock beside this one in decoding order is not decided with it, each of the two keeps to half.
  PartitionLimits halved() const;
};

PartitionLimits getPartitionLimits(int levelIdc);

}  // namespace quarvel
