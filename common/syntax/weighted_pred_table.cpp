/*
 * Carries the explicit prediction weights of a slice to and from its header, and fills them in for
 * an encoder or a test. Writing and reading share one template walk, so the order of the syntax
 * elements is the same both ways. The setters and the random fill store entries whose flags then
 * decide which values the walk sends.
 */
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
  // The denominators come first because the default weights of the entries below are computed from
  // them: 5 gives 1 << 5 = 32.
  TRY(s.ue(table.luma_log_weight_denom, kLogDenominator, "PWT: luma_log_weight_denom"));
  TRY(s.ue(table.chroma_log_weight_denom, kLogDenominator, "PWT: chroma_log_weight_denom"));
  for (int list = 0; list < 2; ++list) {
    for (int refIdx = 0; refIdx < activeReferences[list]; ++refIdx) {
      // Starts from the defaults, so a plane whose flag is clear keeps them when read. Reading
      // appends, so both lists must be empty beforehand for positions to match reference indices.
      WeightedPredEntry entry = table.getEntry(list, refIdx);
      TRY(walkEntry(s, entry));
      if constexpr (Syntax::kReading) table.entries[list].push_back(entry);
    }
  }
  return ResultCode::Ok;
}

void setValues(WeightedPredTable& table, int list, int refIdx, std::array<int, kPlanes> WeightedPredEntry::*member,
               const std::array<int, kPlanes>& values) {
  const WeightedPredEntry defaults = table.getDefaultEntry();
  // Setting index 2 of an empty list makes three entries, the first two unflagged defaults.
  if (refIdx >= std::ssize(table.entries[list])) table.entries[list].resize(refIdx + 1, defaults);
  WeightedPredEntry& entry = table.entries[list][refIdx];
  entry.*member = values;
  const auto differs = [&](int plane) {
    return entry.weight[plane] != defaults.weight[plane] || entry.offset[plane] != 0;
  };
  // Flags depend on weight and offset together, so the two setters may be called in either order.
  // Cb and Cr share one flag.
  entry.luma_weight_flag = differs(kLuma);
  entry.chroma_weight_flag = differs(kCb) || differs(kCr);
}

}  // namespace

void WeightedPredTable::setWeights(int list, int refIdx, const std::array<int, kPlanes>& weight) {
  setValues(*this, list, refIdx, &WeightedPredEntry::weight, weight);
}

void WeightedPredTable::setOffsets(int list, int refIdx, const std::array<int, kPlanes>& offset) {
  setValues(*this, list, refIdx, &WeightedPredEntry::offset, offset);
}

void WeightedPredTable::randomize(int list, int count, const std::function<int()>& draw) {
  // Gives -64 to 63, within the range that can be written: a draw of 200 becomes 72 - 64 = 8.
  const auto drawValue = [&] { return draw() % 128 - 64; };
  entries[list].assign(count, getDefaultEntry());
  for (WeightedPredEntry& entry : entries[list]) {
    entry.luma_weight_flag = draw() % 2 == 0;
    entry.chroma_weight_flag = draw() % 2 == 0;
    for (int plane = 0; plane < kPlanes; ++plane) {
      if (!(plane == kLuma ? entry.luma_weight_flag : entry.chroma_weight_flag)) continue;
      entry.offset[plane] = drawValue();
      entry.weight[plane] = drawValue();
    }
  }
}

ResultCode WeightedPredTable::write(HeaderSyntaxWriter& writer, const std::array<int, 2>& activeReferences) const {
  return walkTable(writer, *this, activeReferences);
}

ResultCode WeightedPredTable::read(HeaderSyntaxReader& reader, const std::array<int, 2>& activeReferences) {
  return walkTable(reader, *this, activeReferences);
}

}  // namespace quarvel
