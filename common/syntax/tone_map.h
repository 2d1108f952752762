#pragma once

#include <cstdint>
#include <vector>

#include "common/base/video_format.h"
#include "common/syntax/header_syntax.h"

namespace quarvel {

// The numbers are those of the encoder's configuration. A stream does not tell the two kinds of table apart.
enum class ToneMapMode { None = 0, DerivedTable = 1, Table = 2, Segments = 3, SameAsLuma = 4 };

// One piece of a piecewise-linear map.
struct ToneMapSegment {
  int pivot_bit_offset = 0;  // log2 of its length in table entries, 0 to ToneMap::kMaxBits
  int pivot_val_offset = 0;  // its rise, 0 to 65535: a segment never falls, though the running sum wraps

  bool operator==(const ToneMapSegment&) const = default;
};

// For each sample value of a base layer, the prediction of the deeper layer above it.
struct ToneMap {
  static constexpr int kMaxBits = 16;

  ToneMapMode mode = ToneMapMode::None;
  int bits = 0;  // the base layer's bit depth
  std::vector<ToneMapSegment> segments;
  std::vector<uint16_t> table;  // 2^bits entries

  void fillFromSegments();
  bool operator==(const ToneMap&) const = default;
};

// The tone maps of a sequence parameter set, or their override in a picture parameter set.
struct ToneMapSet {
  ToneMap luma;
  ToneMap chroma;  // only sent along with a luma map

  bool isPresent() const { return luma.mode != ToneMapMode::None; }

  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const ToneMapSet&) const = default;
};

// The maps that a picture applies. A picture parameter set may override the luma map alone, and then the chroma map
// of the sequence still holds: each plane takes the override's map where it has one, else the sequence's. Points into
// the two sets.
struct PlaneToneMaps {
  const ToneMap* luma = nullptr;  // null: a plain shift
  const ToneMap* chroma = nullptr;

  static PlaneToneMaps select(const ToneMapSet& picture, const ToneMapSet& sequence);
  const ToneMap* forPlane(int plane) const { return plane == kLuma ? luma : chroma; }
  // Whether each map has an entry for every sample value of the base layer.
  bool covers(const VideoFormat& base) const;
  bool operator==(const PlaneToneMaps&) const = default;
};

}  // namespace quarvel
