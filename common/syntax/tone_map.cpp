/*
 * Reads and writes tone maps and turns them into lookup tables. A map is sent either as a table of
 * differences or as linear segments, which fillFromSegments expands after reading, so that both
 * forms end up in the same table. PlaneToneMaps then picks for luma and chroma separately between
 * the maps of the picture and those of the sequence.
 */
#include "common/syntax/tone_map.h"

namespace quarvel {
namespace {

template <class Syntax, class Map>
ResultCode walkTable(Syntax& s, Map& map) {
  TRY(s.resize(map.table, 1 << map.bits, "tone map: table"));
  uint16_t last = 0;
  for (auto& entry : map.table) {
    // Entries 10, 12 and 9 travel as 10, 2 and -3. When reading, the sum is cut to 16 bits, so
    // 65535 followed by a difference of 2 gives 1.
    int difference = entry - last;
    TRY(s.se(difference, {-UINT16_MAX, UINT16_MAX}, "tone map: map_val_offset"));
    last = static_cast<uint16_t>(last + difference);
    s.derive(entry, last);
  }
  return ResultCode::Ok;
}

template <class Syntax, class Map>
ResultCode walkSegments(Syntax& s, Map& map) {
  TRY(walkCount(s, map.segments, biased(1, INT_MAX), "tone map: num_pivot_points_minus_1"));
  for (auto& segment : map.segments) {
    TRY(s.ue(segment.pivot_bit_offset, {0, ToneMap::kMaxBits}, "tone map: pivot_bit_offset"));
    TRY(s.ue(segment.pivot_val_offset, {0, UINT16_MAX}, "tone map: pivot_val_offset"));
  }
  // Must stay a compile-time branch: the writer's instance has a const map, on which this call
  // would not compile.
  if constexpr (Syntax::kReading) map.fillFromSegments();
  return ResultCode::Ok;
}

template <class Syntax, class Map>
ResultCode walkMap(Syntax& s, Map& map) {
  // The depth goes first because it fixes the table size, 1 << bits entries.
  TRY(s.ue(map.bits, biased(kMinBitDepth, ToneMap::kMaxBits), "tone map: tone_map_bits"));
  bool isTable = map.mode != ToneMapMode::Segments;
  TRY(s.flag(isTable, "tone map: lookup_table_tone_mapping_flag"));
  s.derive(map.mode, isTable ? ToneMapMode::Table : ToneMapMode::Segments);
  return isTable ? walkTable(s, map) : walkSegments(s, map);
}

template <class Syntax, class Set>
ResultCode walkToneMaps(Syntax& s, Set& set) {
  bool hasLuma = set.isPresent();
  TRY(s.flag(hasLuma, "tone map: tone_mapping_flag"));
  if (!hasLuma) return ResultCode::Ok;
  TRY(walkMap(s, set.luma));

  bool hasChroma = set.chroma.mode != ToneMapMode::None;
  TRY(s.flag(hasChroma, "tone map: chroma_tone_mapping_flag"));
  if (!hasChroma) return ResultCode::Ok;
  bool sameAsLuma = set.chroma.mode == ToneMapMode::SameAsLuma;
  TRY(s.flag(sameAsLuma, "tone map: same_tone_mapping_flag"));
  if (!sameAsLuma) return walkMap(s, set.chroma);
  s.derive(set.chroma.mode, ToneMapMode::SameAsLuma);
  return ResultCode::Ok;
}

}  // namespace

void ToneMap::fillFromSegments() {
  const size_t size = size_t{1} << bits;
  table.clear();
  // A rise is unsigned: every segment climbs, and only the sum wraps modulo 2^16. With at most 2^16 entries in a
  // segment, the rounded step fits unsigned 32 bits.
  uint16_t start = 0;
  for (const ToneMapSegment& segment : segments) {
    const int log2Length = segment.pivot_bit_offset;
    const uint32_t length = uint32_t{1} << log2Length;
    const uint32_t half = length >> 1;
    const auto rise = static_cast<uint32_t>(segment.pivot_val_offset);
    for (uint32_t j = 0; j < length && table.size() < size; ++j) {
      // From start 0, a segment with pivot_bit_offset 2 and pivot_val_offset 10 yields 0, 3, 5 and
      // 8, and the next segment starts at 10.
      table.push_back(static_cast<uint16_t>(start + ((half + j * rise) >> log2Length)));
    }
    start = static_cast<uint16_t>(start + rise);
  }
  // The loop cuts off segments that reach beyond size. If they fall short, the remaining entries
  // repeat the end value of the last one.
  table.resize(size, start);
}

// The result points into the two sets, which therefore have to outlive it. A plane with no map in
// either set gets null.
PlaneToneMaps PlaneToneMaps::select(const ToneMapSet& picture, const ToneMapSet& sequence) {
  const auto choose = [](const ToneMap& override, const ToneMap& fallback) {
    if (override.mode != ToneMapMode::None) return &override;
    return fallback.mode != ToneMapMode::None ? &fallback : nullptr;
  };
  PlaneToneMaps maps{.luma = choose(picture.luma, sequence.luma), .chroma = choose(picture.chroma, sequence.chroma)};
  // Resolved after both choices, so chroma that follows luma in the sequence set takes the
  // picture's luma map if there is one.
  if (maps.chroma && maps.chroma->mode == ToneMapMode::SameAsLuma) maps.chroma = maps.luma;
  return maps;
}

// A table of 1 << bits entries has one for each sample value as long as bits is not below the
// sample depth. A plane without a map passes.
bool PlaneToneMaps::covers(const VideoFormat& base) const {
  // A luma map that chroma shares is made for the luma depth alone.
  return (!luma || luma->bits >= base.bitDepthLuma) &&
         (!chroma || chroma == luma || chroma->bits >= base.bitDepthChroma);
}

ResultCode ToneMapSet::write(HeaderSyntaxWriter& writer) const { return walkToneMaps(writer, *this); }

ResultCode ToneMapSet::read(HeaderSyntaxReader& reader) { return walkToneMaps(reader, *this); }

}  // namespace quarvel
