#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/syntax/pic_parameter_set.h"
#include "common/syntax/seq_parameter_set.h"

namespace quarvel {

inline constexpr int kNoMb = -1;

// The slice group of each macroblock address of a picture (H.264 clause 8.2.2). Copies share their tables, and a
// picture with one group has none. Searches give kNoMb when they find nothing.
class SliceGroupMap {
 public:
  SliceGroupMap() = default;
  // A single group.
  explicit SliceGroupMap(int picSizeInMbs) : m_iPicSizeInMbs(picSizeInMbs) {}

  // Fails when the parameters do not fit the picture.
  ResultCode init(const SeqParameterSet& sps, const SliceGroupParameters& parameters, bool fieldPicture,
                  int changeCycle);

  int getPicSizeInMbs() const { return m_iPicSizeInMbs; }
  int getNumSliceGroups() const { return m_pcTables ? m_pcTables->groupCount : 1; }
  int getSliceGroup(int address) const { return m_pcTables ? m_pcTables->group[address] : 0; }
  int getNextMbAddress(int address) const {
    if (m_pcTables) return m_pcTables->next[address];
    return address + 1 < m_iPicSizeInMbs ? address + 1 : kNoMb;
  }
  int getPreviousMbAddress(int address) const;
  // The last macroblock of a slice of `count` that starts at `address`, or of its group when that ends earlier.
  int getNthNextMbAddress(int address, int count) const;
  // The macroblocks of the group of `first`, from there up to and including `last`.
  int countMbsInRange(int first, int last) const;

  int getFirstMbInSliceGroup(int group) const { return getExtent(group).first; }
  int getLastMbInSliceGroup(int group) const { return getExtent(group).last; }
  int getMbCountOfSliceGroup(int group) const { return getExtent(group).count; }
  bool isSliceGroupEmpty(int group) const { return getExtent(group).count == 0; }

 private:
  struct Extent {
    int first = kNoMb;
    int last = kNoMb;
    int count = 0;
  };
  struct Tables {
    int groupCount = 0;
    std::vector<uint8_t> group;
    std::vector<int> next;
    std::array<Extent, kMaxSliceGroups> extents;
  };

  Extent getExtent(int group) const;

  int m_iPicSizeInMbs = 0;
  std::shared_ptr<const Tables> m_pcTables;
};

}  // namespace quarvel
