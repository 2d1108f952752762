#pragma once

#include <span>

#include "encoder/mode/decision_context.h"
#include "encoder/search/motion_search.h"

namespace quarvel {

inline constexpr int kMaxActiveRefs = 32;
inline constexpr int kMaxSubPartitions = 4;

// The bits of mb_type or sub_mb_type that an area is charged with, for list 0, list 1 and both.
using DirectionBits = std::array<int, 3>;

// An area with one reference index per list: a macroblock partition, or a quadrant with its sub-partitions.
struct MotionArea {
  Partition whole;
  std::span<const Partition> parts;
  DirectionBits typeBits;
};

// The motion of an area in one list.
struct ListMotion {
  int refIdx = kRefUnused;
  bool predictedFromBase = false;
  int bits = 0;  // of the reference index and the vectors
  int vectorBits = 0;
  std::array<MotionVector, kMaxSubPartitions> vectors{};
  std::array<MotionVector, kMaxSubPartitions> predictors{};
};

struct AreaMotion {
  std::array<ListMotion, 2> lists;
  int bits = 0;  // with those of the type
  int64_t cost = kNoMatch;

  int getDirection() const { return (lists[0].refIdx > 0 ? kList0 : 0) | (lists[1].refIdx > 0 ? kList1 : 0); }
  int getVectorBits() const { return lists[0].vectorBits + lists[1].vectorBits; }
  void storeTo(MacroblockRecord& record, const MotionArea& area) const;
};

// Chooses the references, vectors and prediction direction of one area by the cost of the motion search.
class PartitionSearch {
 public:
  // `candidate` holds the motion of the areas before this one; this area's is used as scratch.
  PartitionSearch(const DecisionContext& context, MotionSearch& search, const MacroblockNeighbourhood& candidate,
                  const MotionArea& area);

  AreaMotion run(bool biPrediction = true) {
    const AreaMotion& single = searchSingleLists();
    return biPrediction ? searchBiPrediction() : single;
  }

  // The two stages of run(). Each returns the best motion so far.
  const AreaMotion& searchSingleLists();
  AreaMotion searchBiPrediction();

 private:
  // The weights of a search, where the slice has any that matter.
  struct Weighting {
    PredictionWeights own;
    PlaneWeight other;
  };

  const AreaMotion& getBetterSingle() const { return m_acSingle[m_acSingle[1].cost < m_acSingle[0].cost]; }
  bool improve(int list, AreaMotion& best, const ListMotion& other);
  AreaMotion searchReference(int list, ListMotion motion, const ListMotion& other);
  void predictFixedList(int list, const ListMotion& motion);
  std::optional<Weighting> getWeighting(int list, int refIdx, int otherRefIdx) const;
  int getBaseRefIdx(int list) const;
  int getRefIdxBits(int list, int refIdx) const;

  const DecisionContext& m_rcContext;
  MotionSearch& m_rcSearch;
  const MacroblockNeighbourhood& m_rcCandidate;
  const MotionArea& m_rcArea;

  std::array<AreaMotion, 2> m_acSingle;
  // The latest vectors of every reference, from which the bi-predictive iterations start. Packed, so that the
  // table needs no clearing.
  uint32_t m_aaauiLatest[2][kMaxActiveRefs][kMaxSubPartitions];
  std::array<ConstBlock, kMaxSubPartitions> m_acFixedPrediction;
  alignas(32) Sample m_aScratch[kMbSize * kMbSize];
};

}  // namespace quarvel
