#pragma once

#include <bitset>
#include <cstdint>

#include "common/syntax/header_syntax.h"

namespace quarvel {

enum class NalUnitType : uint8_t {
  Unspecified = 0,
  Slice = 1,
  IdrSlice = 5,
  Sei = 6,
  Sps = 7,
  Pps = 8,
  AccessUnitDelimiter = 9,
  EndOfSequence = 10,
  EndOfStream = 11,
  FillerData = 12,
  SpsExtension = 13,
  Prefix = 14,
  AuxiliarySlice = 19,
  ScalableSlice = 20,
  ScalableIdrSlice = 21,
};

inline constexpr int kHighestNalRefIdc = 3;
inline constexpr int kMaxTemporalLevel = 7;
using TemporalLevels = std::bitset<kMaxTemporalLevel + 1>;
inline constexpr int kMaxQualityLevel = 3;
inline constexpr int kMaxFragmentOrder = 3;
inline constexpr uint8_t kEmulationPreventionByte = 3;

constexpr bool isScalableSliceType(NalUnitType type) {
  return type == NalUnitType::ScalableSlice || type == NalUnitType::ScalableIdrSlice;
}

// The bytes at the start of a unit that take no part in emulation prevention.
constexpr size_t countUnescapedBytes(ByteRange unit) {
  constexpr int kTypeMask = 0x1F;
  if (unit.size() < 2) return unit.size();
  return isScalableSliceType(static_cast<NalUnitType>(unit[0] & kTypeMask)) ? 2 : 1;
}

// The first byte of every NAL unit, and the three that follow it in prefix units and scalable slices.
struct NalUnitHeader {
  int nal_ref_idc = 0;
  NalUnitType nal_unit_type = NalUnitType::Unspecified;

  int priority_id = 0;
  int temporal_level = 0;
  int dependency_id = 0;
  int quality_level = 0;
  bool layer_base_flag = true;
  bool use_base_prediction_flag = false;
  bool discardable_flag = false;
  bool fgs_frag_flag = false;
  bool fgs_last_frag_flag = false;
  int fgs_frag_order = 0;
  bool tl0_pic_idx_present_flag = false;

  bool isReference() const { return nal_ref_idc != 0; }
  bool isAvcSlice() const { return nal_unit_type == NalUnitType::Slice || nal_unit_type == NalUnitType::IdrSlice; }
  bool isScalableSlice() const { return isScalableSliceType(nal_unit_type); }
  bool isIdrNalUnit() const {
    return nal_unit_type == NalUnitType::IdrSlice || nal_unit_type == NalUnitType::ScalableIdrSlice;
  }
  bool hasExtension() const { return isScalableSlice() || nal_unit_type == NalUnitType::Prefix; }
  // Such a unit has no slice of its own: it gives the scalable fields to the AVC slice beside it.
  bool isPrefixOrSuffix() const { return hasExtension() && dependency_id == 0 && quality_level == 0; }
  // Filler data, the types that H.264 reserves, and the units of an auxiliary (alpha) picture: a decoder of the
  // primary coded picture takes nothing from these (clause 7.4.1), wherever they stand.
  bool isDecodedToNothing() const;

  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const NalUnitHeader&) const = default;
};

}  // namespace quarvel
