/*
 * Reads and writes the NAL unit header through a single walk, so both directions share one order
 * of fields and one set of checks. The walk codes one byte for every unit and goes on to three
 * more where hasExtension says so, which it can ask only once the type is known.
 */
#include "common/syntax/nal_unit_header.h"

#include <algorithm>
#include <iterator>

namespace quarvel {
namespace {

template <class Syntax, class Header>
ResultCode walkNalUnitHeader(Syntax& s, Header& header) {
  TRY(walkZeroBits(s, 1, "NALU HEADER: forbidden_zero_bit"));
  TRY(s.u(header.nal_ref_idc, 2, "NALU HEADER: nal_ref_idc"));
  TRY(s.u(header.nal_unit_type, 5, "NALU HEADER: nal_unit_type"));
  if (!header.hasExtension()) return ResultCode::Ok;

  // The fields from here on add up to 24 bits, which keeps the payload after them byte-aligned.
  TRY(walkZeroBits(s, 2, "NALU HEADER: reserved_zero_two_bits"));
  TRY(s.u(header.priority_id, 6, "NALU HEADER: priority_id"));
  TRY(s.u(header.temporal_level, 3, "NALU HEADER: temporal_level"));
  TRY(s.u(header.dependency_id, 3, "NALU HEADER: dependency_id"));
  TRY(s.u(header.quality_level, 2, "NALU HEADER: quality_level"));
  TRY(s.flag(header.layer_base_flag, "NALU HEADER: layer_base_flag"));
  TRY(s.flag(header.use_base_prediction_flag, "NALU HEADER: use_base_prediction_flag"));
  TRY(s.flag(header.discardable_flag, "NALU HEADER: discardable_flag"));
  TRY(s.flag(header.fgs_frag_flag, "NALU HEADER: fgs_frag_flag"));
  TRY(s.flag(header.fgs_last_frag_flag, "NALU HEADER: fgs_last_frag_flag"));
  TRY(s.u(header.fgs_frag_order, 2, "NALU HEADER: fgs_frag_order"));
  return s.flag(header.tl0_pic_idx_present_flag, "NALU HEADER: tl0_pic_idx_present_flag");
}

}  // namespace

bool NalUnitHeader::isDecodedToNothing() const {
  // These values have no enumerator in NalUnitType, but the reader stores any five-bit type, so
  // they are compared as integers.
  constexpr int kReservedTypes[] = {16, 17, 18, 22, 23};
  return nal_unit_type == NalUnitType::FillerData || nal_unit_type == NalUnitType::SpsExtension ||
         nal_unit_type == NalUnitType::AuxiliarySlice ||
         std::ranges::find(kReservedTypes, static_cast<int>(nal_unit_type)) != std::end(kReservedTypes);
}

ResultCode NalUnitHeader::write(HeaderSyntaxWriter& writer) const { return walkNalUnitHeader(writer, *this); }

// Resets the header first, because the walk leaves the extension fields untouched for units
// without them, and a reused header would keep those of the unit before.
ResultCode NalUnitHeader::read(HeaderSyntaxReader& reader) {
  *this = {};
  return walkNalUnitHeader(reader, *this);
}

}  // namespace quarvel
