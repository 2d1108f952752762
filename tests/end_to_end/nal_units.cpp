/*
 * Cuts an H.264 byte stream at its start codes into units labelled with type, layer and access
 * unit, so that callers can drop, reorder or rewrite them and join them again. Parameter sets are
 * read as text of bits. Joining writes four-byte start codes, so even an unchanged stream may come
 * back with other bytes.
 */
#include "tests/end_to_end/nal_units.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string_view>

#include "encoder/bitstream/nal_unit_writer.h"

namespace quarvel {
namespace {

using namespace std::string_view_literals;

constexpr int kSps = 7, kPps = 8, kPrefix = 14;

// The bits of a parameter set as the characters 0 and 1, read from behind the NAL unit header.
struct BitText {
  std::string bits;
  size_t at = 8;

  explicit BitText(std::string_view unit) {
    for (size_t index = 0; index < unit.size(); index++) {
      const bool isEscape = index >= 2 && unit.substr(index - 2, 3) == "\0\0\3"sv;
      if (!isEscape) bits += std::bitset<8>(unit[index]).to_string();
    }
  }

  int u(size_t count) { return std::stoi(bits.substr(std::exchange(at, at + count), count), nullptr, 2); }
  // Exp-Golomb: n zeros announce a code of 2n + 1 bits, whose value less 1 is the result. For
  // 00101, n is 2 and the result 5 - 1 = 4.
  int ue() { return u(2 * (bits.find('1', at) - at) + 1) - 1; }
  void skipUe(int count) {
    while (count-- > 0) ue();
  }
};

// Keeps what precedes the VUI flag. Fields of scaling lists, POC type 1 and cropping are not read,
// so the SPS must have none.
Bytes removeVuiFromSps(const Bytes& unit) {
  BitText sps(unit);
  const bool isHighProfile = sps.u(24) >> 16 == 100;
  sps.skipUe(1);
  if (isHighProfile) {
    sps.skipUe(3);
    sps.u(2);
  }
  sps.skipUe(1);
  if (const int pocType = sps.ue(); pocType == 0) sps.skipUe(1);
  sps.skipUe(1);
  sps.u(1);
  sps.skipUe(2);
  if (const bool framesOnly = sps.u(1); !framesOnly) sps.u(1);
  sps.u(2);

  const std::string bits = sps.bits.substr(0, sps.at) + "010000000";  // no VUI, the stop bit, padding
  ByteBuffer bytes;
  // Only whole bytes are taken, which drops surplus padding: 50 bits kept make 59 with the tail,
  // and 7 bytes come out.
  for (size_t at = 0; at + 8 <= bits.size(); at += 8) bytes.push_back(std::bitset<8>(bits, at, 8).to_ulong());
  const ByteBuffer escaped = insertEmulationPrevention(bytes);
  return {escaped.begin(), escaped.end()};
}

}  // namespace

std::vector<StreamUnit> splitUnits(const Bytes& stream) {
  constexpr std::string_view kStart = "\0\0\1"sv;
  std::vector<StreamUnit> units;
  int accessUnit = -1;
  for (size_t start = stream.find(kStart); start != Bytes::npos;) {
    const size_t end = stream.find(kStart, start += kStart.size());
    StreamUnit unit{.data = stream.substr(start, end - start)};
    // This zero opens a four-byte start code; a NAL unit itself never ends in zero.
    if (end != Bytes::npos && unit.data.back() == 0) unit.data.pop_back();
    unit.type = unit.data[0] & 31;
    // Units ahead of the first prefix unit stay at -1.
    unit.accessUnit = accessUnit += unit.type == kPrefix;
    if (unit.type == kPrefix || unit.type == 20 || unit.type == 21) {
      // Unsigned, so that the shift brings in no sign bits: 0x4D gives temporal level 2,
      // dependency 3, quality 1.
      const auto ids = static_cast<uint8_t>(unit.data[2]);
      unit.temporalLevel = ids >> 5;
      unit.dependencyId = ids >> 2 & 7;
      unit.qualityLevel = ids & 3;
    } else if ((unit.type == 1 || unit.type == 5) && !units.empty()) {
      // A further slice of the picture takes the level from the slice before it.
      unit.temporalLevel = units.back().temporalLevel;
    }
    units.push_back(unit);
    start = end;
  }
  return units;
}

Bytes joinUnits(const std::vector<StreamUnit>& units) {
  Bytes stream;
  for (const StreamUnit& unit : units) stream.append("\0\0\0\1"sv).append(unit.data);
  return stream;
}

Bytes keepUnits(const Bytes& stream, const std::function<bool(const StreamUnit&)>& wanted) {
  std::vector<StreamUnit> units = splitUnits(stream);
  std::erase_if(units, std::not_fn(wanted));
  return joinUnits(units);
}

std::vector<StreamUnit> swapAccessUnits(std::vector<StreamUnit> units, int first) {
  const auto start = [&](int accessUnit) { return std::ranges::find(units, accessUnit, &StreamUnit::accessUnit); };
  // Needs ascending access units; the moved units keep their old numbers. Without a following
  // access unit, nothing moves.
  std::rotate(start(first), start(first + 1), start(first + 2));
  return units;
}

Bytes extractBaseLayer(const Bytes& stream) {
  return keepUnits(stream, [](const StreamUnit& unit) {
    constexpr char kScalableProfile = 83;
    if (unit.type == kSps) return unit.data[1] != kScalableProfile;
    if (unit.type != kPps) return unit.type == 1 || unit.type == 5;
    BitText pps(unit.data);
    pps.skipUe(1);
    return pps.ue() == 0;
  });
}

Bytes removeVui(const Bytes& stream) {
  std::vector<StreamUnit> units = splitUnits(stream);
  for (StreamUnit& unit : units) {
    if (unit.type == kSps) unit.data = removeVuiFromSps(unit.data);
  }
  return joinUnits(units);
}

}  // namespace quarvel
