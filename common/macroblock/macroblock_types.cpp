// mb_type and sub_mb_type (Tables 7-11, 7-13, 7-14, 7-17 and 7-18).

#include <algorithm>

#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {
namespace {

// A mode with its directions, one hex digit for each quadrant and quadrant 0 lowest: 1 is list 0,
// 2 is list 1, 3 is both. Sub-macroblock types use a single digit.
template <class Mode>
struct BType {
  Mode mode;
  uint16_t directions;
  bool operator==(const BType&) const = default;
};

using enum MbMode;
// Indexed by the mb_type of a B slice, so the order is fixed. Entry 8, Inter16x8 with 0x2211,
// predicts the upper half from list 0 and the lower half from list 1.
constexpr BType<MbMode> kBMbTypes[] = {
    {Skip, 0},           {Inter16x16, 0x1111}, {Inter16x16, 0x2222}, {Inter16x16, 0x3333}, {Inter16x8, 0x1111},
    {Inter8x16, 0x1111}, {Inter16x8, 0x2222},  {Inter8x16, 0x2222},  {Inter16x8, 0x2211},  {Inter8x16, 0x2121},
    {Inter16x8, 0x1122}, {Inter8x16, 0x1212},  {Inter16x8, 0x3311},  {Inter8x16, 0x3131},  {Inter16x8, 0x3322},
    {Inter8x16, 0x3232}, {Inter16x8, 0x1133},  {Inter8x16, 0x1313},  {Inter16x8, 0x2233},  {Inter8x16, 0x2323},
    {Inter16x8, 0x3333}, {Inter8x16, 0x3333},  {Inter8x8, 0}};

using enum BlockMode;
constexpr BType<BlockMode> kBSubMbTypes[] = {{Direct, 0}, {Sub8x8, 1}, {Sub8x8, 2}, {Sub8x8, 3}, {Sub8x4, 1},
                                             {Sub4x8, 1}, {Sub8x4, 2}, {Sub4x8, 2}, {Sub8x4, 3}, {Sub4x8, 3},
                                             {Sub4x4, 1}, {Sub4x4, 2}, {Sub4x4, 3}};

constexpr int kFirstIntraMode = static_cast<int>(IntraNxN);
constexpr unsigned kIntraTypes = static_cast<int>(Pcm) - kFirstIntraMode + 1;
constexpr unsigned kPInterTypes = 5;
constexpr unsigned kBInterTypes = std::size(kBMbTypes);

template <class Mode, size_t Count>
int findType(const BType<Mode> (&types)[Count], Mode mode, int directions) {
  const auto found = std::ranges::find(types, BType<Mode>{mode, static_cast<uint16_t>(directions)});
  return found == std::end(types) ? -1 : static_cast<int>(found - types);
}

// Reads one quadrant of each partition. For Inter8x16 with list 0 on the left and list 1 on the
// right, 0x0101 + 2 * 0x1010 gives 0x2121, which is entry 9, so the result is 10. Skip and
// Inter8x8 keep 0, as their entries do.
int getBInterTypeValue(const MacroblockRecord& mb) {
  const int first = mb.getDirection(0);
  int directions = 0;
  if (mb.m_eMode == Inter16x16) directions = first * kAllQuadrants;
  if (mb.m_eMode == Inter16x8) directions = first * 0x0011 + mb.getDirection(2) * 0x1100;
  if (mb.m_eMode == Inter8x16) directions = first * 0x0101 + mb.getDirection(1) * 0x1010;
  const int type = findType(kBMbTypes, mb.m_eMode, directions);
  return type < 0 ? type : type + 1;
}

}  // namespace

int MacroblockNeighbourhood::getMbTypeValue() const {
  const int mode = static_cast<int>(m_pcCurrent->m_eMode);
  // In a B slice the intra types follow the 23 inter types, so IntraNxN gives 0 + 23 + 1 = 24. The
  // default case needs MbMode to be numbered as a P slice's mb_type plus one.
  switch (getSliceHeader().slice_type) {
    case SliceType::I: return m_pcCurrent->isIntra() ? mode - kFirstIntraMode : -1;
    case SliceType::B:
      return m_pcCurrent->isIntra() ? mode - kFirstIntraMode + kBInterTypes + 1 : getBInterTypeValue(*m_pcCurrent);
    default: return mode;
  }
}

int MacroblockNeighbourhood::getSubMbTypeValue(int quadrant) const {
  const BlockMode mode = m_pcCurrent->m_aeBlockModes[quadrant];
  if (getSliceHeader().slice_type != SliceType::B) return static_cast<int>(mode) - static_cast<int>(Sub8x8);
  // A direct block may already hold the directions of its derived motion, while its table entry
  // has 0.
  return findType(kBSubMbTypes, mode, mode == Direct ? 0 : m_pcCurrent->getDirection(quadrant));
}

ResultCode MacroblockNeighbourhood::setMbTypeValue(unsigned value) const {
  const SliceType type = getSliceHeader().slice_type;
  const unsigned interTypes = type == SliceType::I ? 0 : type == SliceType::B ? kBInterTypes : kPInterTypes;
  // Refused before anything is written, so the record keeps its old type.
  if (value >= interTypes + kIntraTypes) return ResultCode::Failure;
  // Kept only for the inter types of a P slice, where adding 1 steps over Skip; the branches below
  // replace it otherwise.
  BType<MbMode> result{static_cast<MbMode>(value + 1), kList0 * kAllQuadrants};
  if (value >= interTypes) {
    result = {static_cast<MbMode>(value - interTypes + kFirstIntraMode), 0};
  } else if (type == SliceType::B) {
    result = kBMbTypes[value];
  }
  m_pcCurrent->m_eMode = result.mode;
  m_pcCurrent->m_uiDirections = result.directions;
  return ResultCode::Ok;
}

ResultCode MacroblockNeighbourhood::setSubMbTypeValue(int quadrant, unsigned value) const {
  const bool inBSlice = getSliceHeader().slice_type == SliceType::B;
  if (value >= (inBSlice ? std::size(kBSubMbTypes) : 4)) return ResultCode::Failure;
  const BType<BlockMode> result =
      inBSlice ? kBSubMbTypes[value]
               : BType<BlockMode>{static_cast<BlockMode>(static_cast<int>(Sub8x8) + value), kList0};
  m_pcCurrent->m_aeBlockModes[quadrant] = result.mode;
  // A direct block gets 0 here; deriving its motion sets the real directions.
  m_pcCurrent->setDirection(quadrant, result.directions);
  return ResultCode::Ok;
}

}  // namespace quarvel
