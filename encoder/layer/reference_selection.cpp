/*
 * Decides which pictures of the group a picture is predicted from, and in what order.
 * countReferences derives the list sizes from position, delay and intra period; selectReferences
 * gathers candidates from both sides, orders them and cuts the lists to those sizes. Key pictures
 * take a separate path with at most one reference.
 */
#include "encoder/layer/reference_selection.h"

#include <algorithm>
#include <bit>

namespace quarvel {
namespace {

// How many later pictures of lower levels the delay lets a picture wait for. `index` counts in steps of 2^stage.
int countFuturesWithinDelay(const LayerConfig& layer, int stage, int index) {
  // With 3 stages and a delay of 4, stage 0 has a span of 8 and an excess of 3. Index 1 may then
  // use (3 - 1 + 1) >> 1 = 1 later picture, index 3 none, and index 5 uses the span: (8 - 5 + 1)
  // >> 1 = 2. A delay of 0 gives none.
  const int delayStages = std::min<int>(std::bit_width(static_cast<unsigned>(layer.m_iFrameDelay)), layer.m_iGopStages);
  const int span = (1 << delayStages) >> std::min(stage, delayStages);
  const int excess = std::max(0, span - (layer.m_iFrameDelay >> stage) - 1);
  const int offset = index % span;
  return ((excess < offset ? span : excess) - offset + 1) >> 1;
}

bool isIntraKey(const LayerSettings& settings, const PictureGroup& group, int position) {
  // A period of 3 makes the key pictures of groups 3, 7, 11 intra; a period of 0 makes all of them
  // intra.
  const int period = settings.config.m_iIntraPeriodInGops;
  return group[position].idr || (period != kNoIntraPeriod && (group.getIndex() + 1) % (period + 1) == 0);
}

// The available frames of lower levels on one side of the picture, nearest first.
void appendSide(std::vector<Reference>& list, const PictureGroup& group, int position, int direction) {
  const int step = direction * group.getReferenceDistance(position);
  // Odd multiples of the distance land on lower levels. In a group of 8, position 3 has distance 1
  // and finds 2 and 0 to the left, 4, 6 and 8 to the right.
  for (int other = position + step; other >= 0 && other <= group.getLastPosition(); other += 2 * step) {
    if (!group[other].unavailable) list.push_back({other});
  }
}

std::vector<Reference> toFields(const std::vector<Reference>& frames, PicStructure parity) {
  std::vector<Reference> fields;
  for (const Reference& frame : frames) {
    fields.push_back({frame.position, parity});
    fields.push_back({frame.position, oppositeField(parity)});
  }
  return fields;
}

}  // namespace

std::array<int, 2> countReferences(const LayerSettings& settings, const PictureGroup& group, int position) {
  if (group[position].isKey()) return {isIntraKey(settings, group, position) ? 0 : 1, 0};

  const int stage = settings.layer.m_iGopStages - group[position].temporalLevel;
  const int index = position >> stage;
  const int limit = settings.config.m_iNumberReferenceFrames;
  const int futures = ((group.getLastPosition() >> stage) - index + 1) >> 1;
  return {std::min(limit, (index + 1) >> 1),
          std::min({limit, futures, countFuturesWithinDelay(settings.layer, stage, index)})};
}

ReferenceSelection selectReferences(const LayerSettings& settings, const PictureGroup& group, int position,
                                    PicStructure structure) {
  std::array<int, 2> counts = countReferences(settings, group, position);
  ReferenceSelection lists;
  if (group[position].isKey()) {
    // The second field can use the first one of its own picture, even where the key picture is
    // otherwise intra.
    if (structure == PicStructure::BottomField) {
      lists[0].push_back({position, PicStructure::TopField});
    } else if (counts[0] > 0) {
      lists[0].push_back({0, structure});
    }
    return lists;
  }

  for (int list = 0; list < 2; ++list) {
    const int firstSide = list == 0 ? -1 : 1;
    appendSide(lists[list], group, position, firstSide);
    // The far side fills gaps: when position 0 is unavailable, position 1 still gets an entry in
    // list 0, namely position 2.
    appendSide(lists[list], group, position, -firstSide);
  }
  if (isField(structure)) {
    for (std::vector<Reference>& list : lists) list = toFields(list, structure);
    // Each frame has become two fields. Without later references the count stays, so {2, 0} keeps
    // both fields of the nearest frame.
    if (counts[1] > 0) counts = {2 * counts[0], 2 * counts[1]};
  } else if (lists[1].size() > 1 && lists[0] == lists[1]) {
    // If position 0 of a group of 8 is unavailable, position 2 has 4, 8 in both lists, and list 1
    // becomes 8, 4. The comparison needs the full lists, so the cut comes afterwards.
    std::swap(lists[1][0], lists[1][1]);  // clause 8.2.4.2.3
  }
  for (int list = 0; list < 2; ++list) lists[list].resize(std::max(0, counts[list]));
  return lists;
}

}  // namespace quarvel
