#include "decoder/access_unit/loss_detector.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quarvel {
namespace {

// Keeps the work that one damaged header can cause within bounds.
constexpr int kLongestGap = 512;

}  // namespace

void LossDetector::setStructure(const ScalableSEI& sei) {
  if (m_eState != State::AwaitingStructure) return;
  const std::optional<int> lowestLayerLevels = sei.getTopLevelOfLowestLayer();
  m_eState = State::Off;
  m_iLayers = sei.layers.back().dependency_level + 1;
  if (!lowestLayerLevels || m_iLayers > kMaxFollowedLayers) return;

  m_iLog2GroupSize = sei.layers.back().temporal_level;
  m_aiLog2LayerGroupSize[0] = *lowestLayerLevels;
  m_aiLog2LayerGroupSize[m_iLayers - 1] = m_iLog2GroupSize;
  m_cGroup = makeGroup(0);
  if (m_aiLog2LayerGroupSize[0] <= m_iLog2GroupSize) m_eState = State::AwaitingIdr;
}

std::vector<LostPicture> LossDetector::detectLostPictures(const SliceHeader& header) {
  std::vector<LostPicture> lost;
  if (m_eState == State::Off || header.isRefinement()) return lost;
  const bool known = m_eState != State::AwaitingStructure && header.dependency_id < m_iLayers && !header.field_pic_flag;
  if (!known || !(header.isIdrNalUnit() ? acceptIdr(header) : follow(header, lost))) m_eState = State::Off;
  return lost;
}

std::vector<LostPicture> LossDetector::detectLostPicturesAtEnd() {
  if (std::exchange(m_eState, State::Off) != State::Following) return {};
  std::vector<LostPicture> missing;
  appendLost(missing, m_cGroup, kEndOfGroup);
  if (missing.empty() || missing.front().temporalLevel == 0) return {};
  if (std::ranges::count(missing, missing.front().layer, &LostPicture::layer) == 1) return {};
  return {missing.front()};
}

// A later IDR picture restarts the numbering in ways that are not followed.
bool LossDetector::acceptIdr(const SliceHeader& header) {
  m_cStartedLayers.set(header.dependency_id);
  return m_eState == State::AwaitingIdr;
}

bool LossDetector::follow(const SliceHeader& header, std::vector<LostPicture>& lost) {
  const int maxLsb = header.getSps().getMaxPocLsb();
  const int distance = (header.pic_order_cnt_lsb - m_cGroup.index * getGroupSize() - 1) & (maxLsb - 1);
  if (static_cast<int>(m_cStartedLayers.count()) < m_iLayers || distance >= std::min(maxLsb / 2, kLongestGap)) {
    return false;
  }
  m_eState = State::Following;

  const int groupsAhead = distance >> m_iLog2GroupSize;
  const unsigned position = distance % getGroupSize() + 1;
  const Slot slot{m_iLog2GroupSize - std::countr_zero(position), static_cast<int>(position), header.dependency_id};
  if (slot.position % getLayerStep(slot.layer) != 0) return false;
  if (groupsAhead == 0 && slot <= m_cGroup.last) return true;  // a further slice, or a repeated one
  if (groupsAhead > 0 && m_cGroup.length < getGroupSize()) return false;

  Group group = groupsAhead == 0 ? m_cGroup : makeGroup(m_cGroup.index + groupsAhead);
  if (!fitLength(group, slot, header)) return false;
  for (; m_cGroup.index < group.index; m_cGroup = makeGroup(m_cGroup.index + 1)) {
    appendLost(lost, m_cGroup, kEndOfGroup);
  }
  appendLost(lost, group, slot);
  // A quality level is the first of its slot only when the lowest one was lost.
  if (header.quality_level > 0) lost.push_back(describe(group, slot));
  m_cGroup = {group.index, group.length, slot};
  return true;
}

// Level by level, each from left to right, and in each access unit the lower layer first.
std::vector<LossDetector::Slot> LossDetector::listSlots(int length) const {
  std::vector<Slot> slots;
  for (int level = 0; level <= m_iLog2GroupSize; ++level) {
    const int step = getGroupSize() >> level;
    for (int position = step; position <= length; position += 2 * step) {
      for (int layer = 0; layer < m_iLayers; ++layer) {
        if (position % getLayerStep(layer) == 0) slots.push_back({level, position, layer});
      }
    }
  }
  return slots;
}

// frame_num counts the reference pictures of a layer: the key pictures, and all others but those of its top level.
int LossDetector::getFrameNum(const Group& group, Slot slot) const {
  const int topLevel = m_aiLog2LayerGroupSize[slot.layer];
  const auto isEarlierReference = [&](Slot other) {
    return other.layer == slot.layer && other < slot && other.level < topLevel;
  };
  const int referencesInGroup = std::max(1, (1 << topLevel) / 2);
  return 1 + group.index * referencesInGroup +
         static_cast<int>(std::ranges::count_if(listSlots(group.length), isEarlierReference));
}

// Shortens the group as little as possible to give the slot the header's frame_num.
bool LossDetector::fitLength(Group& group, Slot slot, const SliceHeader& header) const {
  for (; group.length >= slot.position; --group.length) {
    if (getFrameNum(group, slot) % header.getSps().getMaxFrameNum() == header.frame_num) return true;
  }
  return false;
}

LostPicture LossDetector::describe(const Group& group, Slot slot) const {
  return {.layer = slot.layer,
          .frameNum = getFrameNum(group, slot),
          .poc = group.index * getGroupSize() + slot.position,
          .temporalLevel = slot.level,
          .log2GroupSize = m_aiLog2LayerGroupSize[slot.layer],
          .log2TopGroupSize = m_iLog2GroupSize};
}

void LossDetector::appendLost(std::vector<LostPicture>& lost, const Group& group, Slot end) const {
  for (const Slot slot : listSlots(group.length)) {
    if (group.last < slot && slot < end) lost.push_back(describe(group, slot));
  }
}

}  // namespace quarvel
