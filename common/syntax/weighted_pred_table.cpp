#include "common/syntax/weighted_pred_table.h"

namespace quarvel {
namespace {

constexpr Range kLogDenominator = {0, 7};
constexpr Range kWeightOrOffset = {-128, 127};

template <class Syntax>
ResultCode walkWeight(Syntax& s, WeightedPredEntry& entry, int plane) {
  TRY(s.se(entry.weight[plane], kWeightOrOffset, "PWT: weight"));
  return s.se(entry.offset[plane], kWeightOrOffset, "PWT: offset");
}

template <class Syntax>
ResultCode walkEntry(Syntax& s, WeightedPredEntry& entry) {
  TRY(s.flag(entry.luma_weight_flag, "PWT: luma_weight_flag"));
  if (entry.luma_weight_flag) TRY(walkWeight(s, entry, kLuma));
  TRY(s.flag(entry.chroma_weight_flag, "PWT: chroma_weight_flag"));
  if (!entry.chroma_weight_flag) return ResultCode::Ok;
  TRY(walkWeight(s, entry, kCb));
  return walkWeight(s, entry, kCr);
}

template <class Syntax, class Table>
ResultCode walkTable(Syntax& s, Table& table, const std::array<int, 2>& activeReferences) {
  TRY(s.ue(table.luma_log_weight_denom, kLogDenominator, "PWT: luma_log_weight_denom"));
  TRY(s.ue(table.chroma_log_weight_denom, kLogDenominator, "PWT: chroma_log_weight_denom"));
  for (int list = 0; list < 2; ++list) {
    for (int refIdx = 0; refIdx < activeReferences[list]; ++refIdx) {
      WeightedPredEntry entry = table.getEntry(list, refIdx);
      TRY(walkEntry(s, entry));
      if constexpr (Syntax::kReading) table.entries[list].push_back(entry);
    }
  }
  return ResultCode::Ok;
}

}  // namespace

void WeightedPredTable::setEntry(int list, int refIdx, const std::array<int, kPlanes>& weight,
                                 const std::array<int, kPlanes>& offset) {
  const WeightedPredEntry defaults = getDefaultEntry();
  const auto differs = [&](int plane) { return weight[plane] != defaults.weight[plane] || offset[plane] != 0; };
  if (static_cast<size_t>(refIdx) >= entries[list].size()) entries[list].resize(refIdx + 1, defaults);
  entries[list][refIdx] = {differs(kLuma), differs(kCb) || differs(kCr), weight, offset};
}

ResultCode WeightedPredTable::write(HeaderSyntaxWriter& writer, const std::array<int, 2>& activeReferences) const {
  return walkTable(writer, *this, activeReferences);
}

ResultCode WeightedPredTable::read(HeaderSyntaxReader& reader, const std::array<int, 2>& activeReferences) {
  return walkTable(reader, *this, activeReferences);
}

}  // namespace quarvel
