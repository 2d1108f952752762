/*
 * Gives a macroblock of a scaled layer its mode, motion and coded-block bits from the base
 * macroblocks under it. The constructor maps each macroblock column and row of the range to the
 * base once; after that the deriver does not change. inheritFromBaseExtended() combines one column
 * with one row, tries the single-partition shortcut, then the all-intra case, and otherwise picks
 * a source block for each of the 16 blocks. Quadrants get their motion from those sources, and the
 * macroblock mode follows from which quadrants share a partition.
 */
#include "common/interlayer/scaled_mode_deriver.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "common/interlayer/mode_inheritance.h"

namespace quarvel {
namespace {

constexpr int kIntraPartition = -1;

// Cell `cell` (0 to 3, raster order) of a quadrant.
constexpr int blockOf(int quadrant, int cell) { return kBlockOrder[4 * quadrant + cell]; }

// Of four cells in a square: the nearest one that is valid, trying beside, then above or below, then across.
template <class IsValid>
int findDonor(int cell, IsValid isValid) {
  // Bit 0 of the flip changes the column and bit 1 the row, so cell 1 tries 1, 0, 3, 2. If none is
  // valid the cell itself comes back, so a result is not proof of a valid cell.
  for (int flip = 0; flip < 4; ++flip) {
    if (isValid(cell ^ flip)) return cell ^ flip;
  }
  return cell;
}

// A quadrant has one reference: the smallest of its cells. The others take a neighbour's vector.
void unifyReferences(std::array<MvRef, 4>& cells) {
  int smallest = kRefUnused;
  for (const MvRef& cell : cells) {
    if (cell.refIdx >= kFirstRef && (smallest == kRefUnused || cell.refIdx < smallest)) smallest = cell.refIdx;
  }
  for (int cell = 0; cell < 4; ++cell) {
    // References 1, 0, 1, 1 end as four copies of cell 1, vector included.
    cells[cell] = cells[findDonor(cell, [&](int other) { return cells[other].refIdx == smallest; })];
  }
}

}  // namespace

int scaleMotionComponent(int value, int windowSize, int baseSize) {
  if (windowSize == 2 * baseSize) return 2 * value;
  // Rounding the magnitude treats both signs alike: from 352 to 528, 3 gives (176 + 1584) / 352 =
  // 5 and -3 gives -5. The product is formed in 64 bits so that it cannot overflow.
  const auto magnitude = static_cast<int>((baseSize / 2 + int64_t{std::abs(value)} * windowSize) / baseSize);
  return value < 0 ? -magnitude : magnitude;
}

struct ScaledModeDeriver::SourceBlock {
  const MacroblockRecord* record;
  int block;
  int partition;  // equal for blocks of one base partition

  bool isInter() const { return partition != kIntraPartition; }
};

ScaledModeDeriver::ScaledModeDeriver(const ScaledGeometry& geometry, MbPosition first, MbPosition end)
    : m_cGeometry(geometry), m_cFirst(first) {
  const CropWindow& window = geometry.window;
  for (int column = first.column; column < end.column; ++column) {
    m_cColumns.push_back(makeSpan(column, window.x, window.width, geometry.baseWidth));
  }
  for (int row = first.row; row < end.row; ++row) {
    m_cRows.push_back(makeSpan(row, window.y, window.height, geometry.baseHeight));
  }
}

// Each 4x4 block is mapped by its second sample.
ScaledModeDeriver::Span ScaledModeDeriver::makeSpan(int mb, int windowStart, int windowSize, int baseSize) {
  Span span{};
  for (int i = 0; i < 4; ++i) {
    const int64_t inWindow = kMbSize * mb + 4 * i + 1 - windowStart;
    // With base 352, window 528 at 0 and macroblock 1, samples 17, 21, 25 and 29 fall on base
    // samples 11, 14, 17 and 19, so on 4x4 columns 2, 3, 4 and 4. Clipping keeps the result inside
    // the base picture.
    span.blocks[i] =
        static_cast<int>(clip3<int64_t>(0, baseSize - 1, (windowSize / 2 + baseSize * inWindow) / windowSize)) >> 2;
  }
  const int64_t secondMb = kMbSize * (span.blocks[3] >> 2);
  // Maps the first sample of the second base macroblock back to the layer. In the example above
  // that is (16 * 528 + 176) / 352 = 24, so the split is 8. With one base macroblock the split is
  // 16, and that macroblock owns the whole span.
  const auto edge = static_cast<int>((secondMb * windowSize + baseSize / 2) / baseSize) + windowStart;
  span.split = span.coversTwoMbs() ? std::max(0, edge % kMbSize) : kMbSize;
  return span;
}

bool ScaledModeDeriver::keepsHalvesWhole(int windowStart, int windowSize, int baseSize, int layerSize) {
  // Partly covered macroblocks are left out: the end rounds down and the start rounds up. A window
  // from 8 to 48 checks macroblocks 1 and 2; an empty range gives true.
  const int end = clip3(0, layerSize, windowStart + windowSize) / kMbSize;
  for (int mb = divideRoundingUp(std::max(0, windowStart), kMbSize); mb < end; ++mb) {
    const Span span = makeSpan(mb, windowStart, windowSize, baseSize);
    if (span.blocks[0] != span.blocks[1] || span.blocks[2] != span.blocks[3]) return false;
  }
  return true;
}

const MacroblockRecord& ScaledModeDeriver::getBaseMb(int row, int column) const {
  return m_cGeometry.base->getRecord(m_cGeometry.base->getIndex(MbLocation{m_cGeometry.baseStructure, row, column}));
}

// The number of a 4x4 partition can equal that of a partition in another quadrant. Streams depend on that.
int ScaledModeDeriver::getPartitionId(const MacroblockRecord& base, int block) const {
  const int quadrant = quadrantOf(block);
  switch (getExplicitMode(base)) {
    case MbMode::Inter16x16: return 0;
    case MbMode::Inter16x8: return 2 * (quadrant & 2);
    case MbMode::Inter8x16: return 4 * (quadrant & 1);
    case MbMode::Inter8x8: break;
    default: return kIntraPartition;
  }
  switch (getExplicitBlockMode(base, quadrant, m_cGeometry.base->hasDirect8x8Inference())) {
    case BlockMode::Sub8x4: return 4 * quadrant + ((block >> 2) & 1);
    case BlockMode::Sub4x8: return 4 * quadrant + (block & 1);
    case BlockMode::Sub4x4: return block;
    default: return 4 * quadrant;
  }
}

MotionVector ScaledModeDeriver::scaleMotion(MotionVector mv) const {
  return {scaleMotionComponent(mv.x, m_cGeometry.window.width, m_cGeometry.baseWidth),
          scaleMotionComponent(mv.y, m_cGeometry.window.height, m_cGeometry.baseHeight)};
}

// The common case, and always so in a dyadic layer over partitions of 8x8 or more.
bool ScaledModeDeriver::inheritOnePartition(MacroblockRecord& target, const Span& columns, const Span& rows) const {
  if (columns.coversTwoMbs() || rows.coversTwoMbs()) return false;
  const MacroblockRecord& base = getBaseMb(rows.firstMb(), columns.firstMb());
  const auto baseBlock = [&](int block) { return 4 * (rows.blocks[block >> 2] & 3) + (columns.blocks[block & 3] & 3); };
  // The mapping never runs backwards and partitions are rectangles, so the two opposite corners
  // can speak for the 16 blocks.
  const int first = baseBlock(0), last = baseBlock(15);
  const int partition = getPartitionId(base, first);
  if (partition == kIntraPartition || partition != getPartitionId(base, last)) return false;
  // Numbers can repeat across quadrants, so here an equal number proves one partition only inside
  // one quadrant.
  if (getExplicitMode(base) == MbMode::Inter8x8 && quadrantOf(first) != quadrantOf(last)) return false;

  target.m_eMode = MbMode::Inter16x16;
  for (int list = 0; list < 2; ++list) {
    const MvRef motion = getExplicitMotion(base, list, first);
    target.m_acMotion[list].setAll(MvRef{scaleMotion(motion.mv), motion.refIdx});
  }
  for (int block = 0; block < 16 && base.getCodedLumaBlocks() != 0; ++block) {
    // Bits are only added, here and in inheritQuadrantMotion(), so bits already set in the target
    // stay.
    target.m_uiCbpBits |= base.isBlockCoded(baseBlock(block)) << block;
  }
  return true;
}

// Blocks over intra macroblocks borrow from their neighbours: first inside each quadrant, then quadrant by quadrant.
ScaledModeDeriver::SourceBlocks ScaledModeDeriver::findSourceBlocks(const Span& columns, const Span& rows) const {
  SourceBlocks under;
  for (int block = 0; block < 16; ++block) {
    const int column = columns.blocks[block & 3], row = rows.blocks[block >> 2];
    const MacroblockRecord& base = getBaseMb(row >> 2, column >> 2);
    const int baseBlock = 4 * (row & 3) + (column & 3), partition = getPartitionId(base, baseBlock);
    const int baseMb = 2 * ((row >> 2) - rows.firstMb()) + (column >> 2) - columns.firstMb();
    // Numbers inside a macroblock stay below 16, so partition 4 of the right-hand one becomes 20
    // and cannot match partition 4 of the left.
    under[block] = {&base, baseBlock, partition == kIntraPartition ? partition : partition + 16 * baseMb};
  }
  const auto findInterBlock = [&](int quadrant, int cell) -> const SourceBlock& {
    return under[blockOf(quadrant,
                         findDonor(cell, [&](int other) { return under[blockOf(quadrant, other)].isInter(); }))];
  };
  SourceBlocks sources;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // Asking for cell 0 is enough, since findInterBlock() finds an inter block wherever the
    // quadrant has one. A borrowing quadrant takes the donor's four blocks in their own positions.
    // The caller has already dealt with an all-intra base; with no inter block at all, intra
    // blocks would stay in the result.
    const int donor = findDonor(quadrant, [&](int other) { return findInterBlock(other, 0).isInter(); });
    for (int cell = 0; cell < 4; ++cell) sources[blockOf(quadrant, cell)] = findInterBlock(donor, cell);
  }
  return sources;
}

IntraBaseAreas ScaledModeDeriver::findIntraBaseAreas(const Span& columns, const Span& rows) const {
  IntraBaseAreas areas{0, static_cast<uint8_t>(columns.split), static_cast<uint8_t>(rows.split)};
  for (int down = 0; down <= rows.coversTwoMbs(); ++down) {
    for (int right = 0; right <= columns.coversTwoMbs(); ++right) {
      const bool intra =
          getExplicitMode(getBaseMb(rows.firstMb() + down, columns.firstMb() + right)) >= MbMode::IntraNxN;
      areas.mask |= intra << (2 * down + right);
    }
  }
  return areas;
}

void ScaledModeDeriver::inheritQuadrantMotion(MacroblockRecord& target, const SourceBlocks& sources,
                                              int quadrant) const {
  const auto source = [&](int cell) -> const SourceBlock& { return sources[blockOf(quadrant, cell)]; };
  const auto differ = [&](int a, int b) { return source(a).partition != source(b).partition; };
  // A borrowed block carries its donor's partition number and so makes no split against it.
  // Numbers 0, 0, 4, 4 differ only between rows and give Sub8x4.
  const bool splitsRows = differ(0, 2) || differ(1, 3), splitsColumns = differ(0, 1) || differ(2, 3);
  target.m_aeBlockModes[quadrant] = splitsRows ? (splitsColumns ? BlockMode::Sub4x4 : BlockMode::Sub8x4)
                                               : (splitsColumns ? BlockMode::Sub4x8 : BlockMode::Sub8x8);
  for (int list = 0; list < 2; ++list) {
    std::array<MvRef, 4> cells;
    for (int cell = 0; cell < 4; ++cell) {
      cells[cell] = getExplicitMotion(*source(cell).record, list, source(cell).block);
    }
    // Must come before the reference is stored, as cells[0] then speaks for the whole quadrant.
    if (splitsRows || splitsColumns) unifyReferences(cells);
    target.m_acMotion[list].m_aiRefIdx[quadrant] = static_cast<int8_t>(cells[0].refIdx);
    for (int cell = 0; cell < 4; ++cell) target.m_acMotion[list][blockOf(quadrant, cell)] = scaleMotion(cells[cell].mv);
  }
  for (int cell = 0; cell < 4; ++cell) {
    target.m_uiCbpBits |= source(cell).record->isBlockCoded(source(cell).block) << blockOf(quadrant, cell);
  }
}

void ScaledModeDeriver::inheritFromBaseExtended(MacroblockRecord& target, MbPosition at) const {
  const Span &columns = m_cColumns[at.column - m_cFirst.column], &rows = m_cRows[at.row - m_cFirst.row];
  if (inheritOnePartition(target, columns, rows)) return target.deriveDirections();

  const IntraBaseAreas areas = findIntraBaseAreas(columns, rows);
  // One, two or four base macroblocks are covered; if each is intra, there is no motion to
  // inherit.
  if (std::popcount(areas.mask) == (1 + columns.coversTwoMbs()) * (1 + rows.coversTwoMbs())) {
    target.m_eMode = MbMode::IntraNxN;
    return target.resetMotion(kRefUnused);
  }
  target.m_cIntraBaseAreas = areas;

  const SourceBlocks sources = findSourceBlocks(columns, rows);
  for (int quadrant = 0; quadrant < 4; ++quadrant) inheritQuadrantMotion(target, sources, quadrant);
  const auto areOne = [&](int a, int b) {
    return target.m_aeBlockModes[a] == BlockMode::Sub8x8 && target.m_aeBlockModes[b] == BlockMode::Sub8x8 &&
           sources[firstBlockOf(a)].partition == sources[firstBlockOf(b)].partition;
  };
  const bool wholeColumns = areOne(0, 2) && areOne(1, 3), wholeRows = areOne(0, 1) && areOne(2, 3);
  // Undivided quadrants over partitions 0, 0, 4, 4 pair up along rows and give Inter16x8; 0, 16,
  // 0, 16, from two base macroblocks side by side, give Inter8x16. One split quadrant rules out
  // both pairings and leaves Inter8x8.
  target.m_eMode = wholeColumns ? (wholeRows ? MbMode::Inter16x16 : MbMode::Inter8x16)
                                : (wholeRows ? MbMode::Inter16x8 : MbMode::Inter8x8);
  target.deriveDirections();
}

}  // namespace quarvel
