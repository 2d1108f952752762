#pragma once

#include <optional>
#include <utility>

#include "common/syntax/parameter_set_store.h"
#include "decoder/bitstream/nal_unit_reader.h"
#include "decoder/slice/coded_slice.h"

namespace quarvel {

// Reads slice headers, and the prefix and suffix units that carry the scalable part of an AVC slice's header.
class SliceSyntaxReader {
 public:
  explicit SliceSyntaxReader(const ParameterSetStore& parameterSets) : m_rcParameterSets(parameterSets) {}

  // `slice` stays empty for a refinement unit with a bad header: these units may be cut anywhere.
  ResultCode readSliceHeader(NalUnit unit, std::optional<CodedSlice>& slice);
  // Held for the AVC slice that follows.
  ResultCode readPrefixMarking(const NalUnit& unit) { return readMarking(unit, m_cPrefix.emplace()); }
  ResultCode readSuffixMarking(const NalUnit& unit, SliceHeader& suffix) const { return readMarking(unit, suffix); }
  bool holdsPrefix() const { return m_cPrefix.has_value(); }
  // False when none was held.
  bool dropPrefix() { return std::exchange(m_cPrefix, std::nullopt).has_value(); }

 private:
  ResultCode readMarking(const NalUnit& unit, SliceHeader& header) const;

  const ParameterSetStore& m_rcParameterSets;
  std::optional<SliceHeader> m_cPrefix;
};

}  // namespace quarvel
