#pragma once

#include <array>
#include <cstdint>

#include "common/syntax/header_syntax.h"

namespace quarvel {

// Lists 0 to 2 are intra 4x4 Y, Cb, Cr; 3 to 5 inter 4x4 Y, Cb, Cr; 6 and 7 intra and inter 8x8 Y.
inline constexpr int kScalingLists4x4 = 6;
inline constexpr int kScalingLists = 8;

struct ScalingList {
  bool scaling_list_present_flag = false;
  bool useDefault = false;
  std::array<uint8_t, 64> values{};  // raster order; a 4x4 list has the first 16

  bool operator==(const ScalingList&) const = default;
};

// The scaling lists that a sequence or picture parameter set carries.
struct ScalingListSet {
  std::array<ScalingList, kScalingLists> lists;

  // The matrix that the set names for a list, be it the default one; null when the list is not sent.
  const uint8_t* getList(int index) const;
  // H.264 Tables 7-3 and 7-4, in raster order.
  static const uint8_t* getDefaultList(int index);

  ResultCode write(HeaderSyntaxWriter& writer, bool with8x8) const;
  ResultCode read(HeaderSyntaxReader& reader, bool with8x8);
  bool operator==(const ScalingListSet&) const = default;
};

}  // namespace quarvel
