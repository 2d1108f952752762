#pragma once

#include <cstdint>

#include "common/base/arithmetic.h"

namespace quarvel {

inline constexpr int kMaxLayers = 8;
inline constexpr int kMinBitDepth = 8;
inline constexpr int kMaxBitDepth = 14;
inline constexpr int kMaxQp = 51;
inline constexpr int kMbSize = 16;

// Plane indices.
inline constexpr int kLuma = 0;
inline constexpr int kCb = 1;
inline constexpr int kCr = 2;
inline constexpr int kPlanes = 3;

// log2 of a plane's subsampling, the same in both directions (4:2:0).
constexpr int planeShift(int plane) { return plane == kLuma ? 0 : 1; }

enum class PicStructure : uint8_t { TopField = 1, BottomField = 2, Frame = 3 };

constexpr bool isField(PicStructure structure) { return structure != PicStructure::Frame; }
constexpr PicStructure fieldOfParity(bool bottom) {
  return bottom ? PicStructure::BottomField : PicStructure::TopField;
}
constexpr PicStructure oppositeField(PicStructure field) { return fieldOfParity(field == PicStructure::TopField); }

// 0 to 2, for tables with one entry for each structure.
constexpr int structureIndex(PicStructure structure) { return static_cast<int>(structure) - 1; }

// Size (in luma samples) and depth of a 4:2:0 picture.
struct VideoFormat {
  int width = 0;
  int height = 0;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;

  constexpr int planeWidth(int plane) const { return width >> planeShift(plane); }
  constexpr int planeHeight(int plane) const { return height >> planeShift(plane); }
  constexpr int bitDepth(int plane) const { return plane == kLuma ? bitDepthLuma : bitDepthChroma; }
  constexpr int maxSample(int plane) const { return maxSampleValue(bitDepth(plane)); }
  constexpr int widthInMbs() const { return width / kMbSize; }
  constexpr int heightInMbs() const { return height / kMbSize; }
  bool operator==(const VideoFormat&) const = default;
};

// Where a macroblock's samples are: row and column count macroblocks of that frame or field.
struct MbLocation {
  PicStructure structure = PicStructure::Frame;
  int row = 0;
  int column = 0;
};

}  // namespace quarvel
