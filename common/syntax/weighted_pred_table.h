#pragma once

#include <array>
#include <functional>
#include <vector>

#include "common/base/video_format.h"
#include "common/syntax/header_syntax.h"

namespace quarvel {

// The explicit weights of one reference picture, by plane.
struct WeightedPredEntry {
  bool luma_weight_flag = false;
  bool chroma_weight_flag = false;
  std::array<int, kPlanes> weight{};
  std::array<int, kPlanes> offset{};

  bool operator==(const WeightedPredEntry&) const = default;
};

// The pred_weight_table of a slice. A reference without an entry has the default weights.
struct WeightedPredTable {
  int luma_log_weight_denom = 5;
  int chroma_log_weight_denom = 5;
  std::array<std::vector<WeightedPredEntry>, 2> entries;  // by list and reference index (from 0)

  int getLogDenominator(int plane) const { return plane == kLuma ? luma_log_weight_denom : chroma_log_weight_denom; }
  WeightedPredEntry getDefaultEntry() const {
    return {.weight = {1 << luma_log_weight_denom, 1 << chroma_log_weight_denom, 1 << chroma_log_weight_denom}};
  }
  WeightedPredEntry getEntry(int list, int refIdx) const {
    return static_cast<size_t>(refIdx) < entries[list].size() ? entries[list][refIdx] : getDefaultEntry();
  }
  // These work under the present denominators, and flag the planes whose values are not the defaults.
  void setWeights(int list, int refIdx, const std::array<int, kPlanes>& weight);
  void setOffsets(int list, int refIdx, const std::array<int, kPlanes>& offset);
  // Arbitrary entries, for exercising a decoder. `draw` gives random numbers that are not negative.
  void randomize(int list, int count, const std::function<int()>& draw);

  ResultCode write(HeaderSyntaxWriter& writer, const std::array<int, 2>& activeReferences) const;
  ResultCode read(HeaderSyntaxReader& reader, const std::array<int, 2>& activeReferences);
  bool operator==(const WeightedPredTable&) const = default;
};

}  // namespace quarvel
