/*
 * Builds the slice group map of a picture and answers searches in it. init first gives each map
 * unit a group by the method of the map type, then translates macroblock addresses to map units
 * and links each macroblock to the next one of its group. The searches follow these links or read
 * the extents stored with them. A picture with one group has no tables, and plain address
 * arithmetic replaces them.
 */
#include "common/syntax/slice_group_map.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/base/report.h"

namespace quarvel {
namespace {

// The slice group of each map unit (H.264 clauses 8.2.2.1 to 8.2.2.7).
struct UnitMap {
  int width;
  int height;
  // Must stay below width and height, because members are initialized in order and this one reads
  // both. All units start in group 0.
  std::vector<uint8_t> group = std::vector<uint8_t>(size_t{1} * width * height);

  int size() const { return width * height; }
  uint8_t& at(int x, int y) { return group[y * width + x]; }
};

// Deals out runs in raster order, going round the groups until the map is full. Two groups with
// run_length_minus1 of 2 and 1 give 0 0 0 1 1 0 0 0 1 1 and so on; the inner size test cuts the
// last run.
void fillInterleaved(UnitMap& map, const SliceGroupParameters& parameters) {
  int unit = 0;
  for (int group = 0; unit < map.size(); group = (group + 1) % parameters.getNumSliceGroups()) {
    for (int i = 0; i <= parameters.run_length_minus1[group] && unit < map.size(); ++i) map.group[unit++] = group;
  }
}

void fillDispersed(UnitMap& map, int groups) {
  for (int y = 0; y < map.height; ++y) {
    // The product is taken before the halving, so odd group counts shift correctly by row. With
    // four groups, row 0 starts 0 1 2 3 and row 1 starts 2 3 0 1.
    for (int x = 0; x < map.width; ++x) map.at(x, y) = (x + y * groups / 2) % groups;
  }
}

ResultCode fillForeground(UnitMap& map, const SliceGroupParameters& parameters) {
  // The last group is the background and has no rectangle.
  std::ranges::fill(map.group, parameters.num_slice_groups_minus1);
  // Goes down so that the lower group number wins where rectangles overlap.
  for (int group = parameters.num_slice_groups_minus1 - 1; group >= 0; --group) {
    const int topLeft = parameters.top_left[group];
    const int bottomRight = parameters.bottom_right[group];
    if (std::min(topLeft, bottomRight) < 0 || std::max(topLeft, bottomRight) >= map.size()) {
      return reportFailure(ResultCode::InvalidValue, "the rectangle of slice group %d leaves the picture", group);
    }
    // The corners are unit addresses. In a map 10 units wide, 12 and 34 span rows 1 to 3 and
    // columns 2 to 4.
    for (int y = topLeft / map.width; y <= bottomRight / map.width; ++y) {
      for (int x = topLeft % map.width; x <= bottomRight % map.width; ++x) map.at(x, y) = group;
    }
  }
  return ResultCode::Ok;
}

// A spiral from the centre. The walk may cross a unit twice, so only those still in group 1 count.
void fillBoxOut(UnitMap& map, int direction, int unitsInGroup0) {
  std::ranges::fill(map.group, 1);
  int x = (map.width - direction) / 2;
  int y = (map.height - direction) / 2;
  int left = x, right = x, top = y, bottom = y;
  // Direction 0 sets off to the left and turns clockwise; direction 1 sets off downwards and turns
  // the other way. One of the two steps is always 0.
  int stepX = direction - 1;
  int stepY = direction;
  const int turn = 2 * direction - 1;
  // Ends only because fillUnits caps unitsInGroup0 at the map size. In a 3x3 map with direction 0
  // the walk visits (1,1), (0,1), (0,0), (1,0), (2,0), (2,1), (2,2).
  for (int assigned = 0; assigned < unitsInGroup0;) {
    // The exchange returns 1 on the first visit and 0 later, so a repeated unit adds nothing.
    assigned += std::exchange(map.at(x, y), 0);
    if (stepX < 0 && x == left) {
      // On reaching the edge of the box, the walk widens it by one and turns. At the picture
      // border the clamp keeps the position, and the same unit is visited again.
      x = left = std::max(left - 1, 0);
      stepY = -turn * std::exchange(stepX, 0);
    } else if (stepX > 0 && x == right) {
      x = right = std::min(right + 1, map.width - 1);
      stepY = -turn * std::exchange(stepX, 0);
    } else if (stepY < 0 && y == top) {
      y = top = std::max(top - 1, 0);
      stepX = turn * std::exchange(stepY, 0);
    } else if (stepY > 0 && y == bottom) {
      y = bottom = std::min(bottom + 1, map.height - 1);
      stepX = turn * std::exchange(stepY, 0);
    } else {
      x += stepX;
      y += stepY;
    }
  }
}

void fillRasterOrWipe(UnitMap& map, const SliceGroupParameters& parameters, int unitsInGroup0) {
  const bool byColumns = parameters.slice_group_map_type == SliceGroupMapType::Wipe;
  const int direction = parameters.slice_group_change_direction_flag;
  // Group 0 grows from the start with direction 0 and from the end with direction 1. For 30 of 100
  // units, direction 1 puts the first 70 in group 1 and the last 30 in group 0.
  const int upperLeftUnits = direction ? map.size() - unitsInGroup0 : unitsInGroup0;
  for (int i = 0; i < map.size(); ++i) {
    uint8_t& unit = byColumns ? map.at(i / map.height, i % map.height) : map.group[i];
    unit = i < upperLeftUnits ? direction : 1 - direction;
  }
}

ResultCode fillExplicit(UnitMap& map, const SliceGroupParameters& parameters) {
  if (parameters.slice_group_id.size() != map.group.size()) {
    std::printf("wrong pps_.num_slice_group_map_units_minus1 for used SPS and FMO type 6");
    return ResultCode::InvalidValue;
  }
  // init uses these numbers as indexes into the extents, so they must be checked before the map is
  // taken over.
  if (std::ranges::max(parameters.slice_group_id) > parameters.num_slice_groups_minus1) {
    return reportFailure(ResultCode::InvalidValue, "a slice_group_id names no slice group");
  }
  map.group = parameters.slice_group_id;
  return ResultCode::Ok;
}

ResultCode fillUnits(UnitMap& map, const SliceGroupParameters& parameters, int changeCycle) {
  // The product is formed in 64 bits and capped before it is narrowed. A
  // slice_group_change_rate_minus1 of 9 and a changeCycle of 3 give 30 units.
  const int unitsInGroup0 = static_cast<int>(
      std::min<int64_t>((int64_t{parameters.slice_group_change_rate_minus1} + 1) * changeCycle, map.size()));
  switch (parameters.slice_group_map_type) {
    case SliceGroupMapType::Interleaved: fillInterleaved(map, parameters); break;
    case SliceGroupMapType::Dispersed: fillDispersed(map, parameters.getNumSliceGroups()); break;
    case SliceGroupMapType::Foreground: return fillForeground(map, parameters);
    case SliceGroupMapType::BoxOut: fillBoxOut(map, parameters.slice_group_change_direction_flag, unitsInGroup0); break;
    case SliceGroupMapType::RasterScan:
    case SliceGroupMapType::Wipe: fillRasterOrWipe(map, parameters, unitsInGroup0); break;
    case SliceGroupMapType::Explicit: return fillExplicit(map, parameters);
    default:
      std::printf("Illegal slice_group_map_type %d , exit \n", static_cast<int>(parameters.slice_group_map_type));
      return ResultCode::InvalidValue;
  }
  return ResultCode::Ok;
}

// H.264 clause 8.2.2.8.
int getMapUnit(const SeqParameterSet& sps, bool fieldPicture, int address) {
  // Here a map unit is one macroblock of the picture.
  if (sps.frame_mbs_only_flag || fieldPicture) return address;
  // Addresses run through vertical pairs, and a pair shares one unit: 6 and 7 both give 3.
  if (sps.mb_adaptive_frame_field_flag) return address / 2;
  const int width = sps.getWidthInMbs();
  // Two frame rows share one row of units. With a width of 10, addresses 25 and 35 both give 15.
  return width * (address / (2 * width)) + address % width;
}

}  // namespace

// The map is first reset to a single group of the new size, and that is what remains if the
// parameters fail.
ResultCode SliceGroupMap::init(const SeqParameterSet& sps, const SliceGroupParameters& parameters, bool fieldPicture,
                               int changeCycle) {
  *this = SliceGroupMap(sps.getWidthInMbs() * (sps.getFrameHeightInMbs() >> fieldPicture));
  if (parameters.getNumSliceGroups() == 1) return ResultCode::Ok;

  // Counted in map units, which can be half the rows of the frame.
  UnitMap units{sps.getWidthInMbs(), sps.getHeightInMapUnits()};
  TRY(fillUnits(units, parameters, changeCycle));

  auto tables = std::make_shared<Tables>();
  tables->groupCount = parameters.getNumSliceGroups();
  tables->group.resize(m_iPicSizeInMbs);
  tables->next.resize(m_iPicSizeInMbs);
  // Runs backwards so that extent.first holds the following macroblock of the group when an
  // address is reached. For groups 0 1 0 1, next becomes 2, 3, kNoMb, kNoMb, and each first ends
  // at the lowest address.
  for (int address = m_iPicSizeInMbs - 1; address >= 0; --address) {
    tables->group[address] = units.group[getMapUnit(sps, fieldPicture, address)];
    Extent& extent = tables->extents[tables->group[address]];
    tables->next[address] = std::exchange(extent.first, address);
    // The first address met from the end is the last of its group.
    if (extent.count++ == 0) extent.last = address;
  }
  // Replaces the pointer instead of changing the old tables, which copies of this map may still
  // share.
  m_pcTables = std::move(tables);
  return ResultCode::Ok;
}

int SliceGroupMap::getPreviousMbAddress(int address) const {
  // There are no backward links, so this scans down. Address 0 leads to -1, which is kNoMb, and
  // the loop stops before looking up its group.
  int previous = address - 1;
  while (previous != kNoMb && getSliceGroup(previous) != getSliceGroup(address)) --previous;
  return previous;
}

int SliceGroupMap::getNthNextMbAddress(int address, int count) const {
  for (; count > 1 && getNextMbAddress(address) != kNoMb; --count) address = getNextMbAddress(address);
  return address;
}

int SliceGroupMap::countMbsInRange(int first, int last) const {
  int count = 0;
  // The links always lead to higher addresses, so the count can stop at the first one past last,
  // even if last belongs to another group. A first of kNoMb gives 0.
  for (int address = first; address != kNoMb && address <= last; address = getNextMbAddress(address)) ++count;
  return count;
}

SliceGroupMap::Extent SliceGroupMap::getExtent(int group) const {
  if (m_pcTables) return m_pcTables->extents[group];
  // Without tables, group 0 covers the picture and any other group is empty, with kNoMb at both
  // ends.
  return group == 0 ? Extent{0, m_iPicSizeInMbs - 1, m_iPicSizeInMbs} : Extent{};
}

}  // namespace quarvel
