#pragma once

#include <array>
#include <bitset>
#include <climits>
#include <compare>
#include <vector>

#include "common/syntax/scalable_sei.h"
#include "common/syntax/slice_header.h"
#include "decoder/access_unit/lost_picture.h"

namespace quarvel {

// Follows a stream of one or two layers through the fixed order of its hierarchical groups of pictures, and names
// the frames that fail to arrive. It learns the group sizes from the scalability information, and gives up for good
// at the first picture that the order cannot explain.
class LossDetector {
 public:
  // Only a message ahead of the first picture counts.
  void setStructure(const ScalableSEI& sei);

  // The pictures, in coding order, that should have come between the last slice and this one.
  std::vector<LostPicture> detectLostPictures(const SliceHeader& header);
  // At most one. The first and the last picture of a group cannot be missed: the stream may simply end before them.
  std::vector<LostPicture> detectLostPicturesAtEnd();

 private:
  static constexpr int kMaxFollowedLayers = 2;

  enum class State { AwaitingStructure, AwaitingIdr, Following, Off };

  // The place of a picture in its group. Slots compare in coding order.
  struct Slot {
    int level = 0;
    int position = 0;  // in order counts from the previous key picture
    int layer = 0;

    auto operator<=>(const Slot&) const = default;
  };

  static constexpr Slot kEndOfGroup{INT_MAX, 0, 0};

  struct Group {
    int index = 0;
    int length = 0;  // only the last group is short, and only frame_num tells
    Slot last;       // the latest picture that is accounted for
  };

  int getGroupSize() const { return 1 << m_iLog2GroupSize; }
  int getLayerStep(int layer) const { return getGroupSize() >> m_aiLog2LayerGroupSize[layer]; }
  Group makeGroup(int index) const { return {index, getGroupSize(), {}}; }
  std::vector<Slot> listSlots(int length) const;
  int getFrameNum(const Group& group, Slot slot) const;
  bool fitLength(Group& group, Slot slot, const SliceHeader& header) const;
  LostPicture describe(const Group& group, Slot slot) const;
  void appendLost(std::vector<LostPicture>& lost, const Group& group, Slot end) const;

  bool acceptIdr(const SliceHeader& header);
  bool follow(const SliceHeader& header, std::vector<LostPicture>& lost);

  State m_eState = State::AwaitingStructure;
  int m_iLayers = 0;
  int m_iLog2GroupSize = 0;  // of the top layer
  std::array<int, kMaxFollowedLayers> m_aiLog2LayerGroupSize{};
  std::bitset<kMaxFollowedLayers> m_cStartedLayers;
  Group m_cGroup;
};

}  // namespace quarvel
