#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/base/motion_vector.h"
#include "common/macroblock/partition.h"

namespace quarvel {

// Reference indices are stored plus one, so that two more cases fit.
inline constexpr int kRefUnavailable = 0;  // no motion information: outside the slice, or not coded yet
inline constexpr int kRefUnused = -1;      // intra, or not predicted from this list
inline constexpr int kFirstRef = 1;

constexpr int toFieldRefIdx(int stored) { return stored > 0 ? 2 * stored - 1 : stored; }
constexpr int toFrameRefIdx(int stored) { return stored > 0 ? (stored + 1) >> 1 : stored; }

// A vector with its stored reference index.
struct MvRef {
  MotionVector mv;
  int refIdx = kRefUnavailable;

  bool operator==(const MvRef&) const = default;
  constexpr MvRef toField() const { return {mv.toField(), toFieldRefIdx(refIdx)}; }
  constexpr MvRef toFrame() const { return {mv.toFrame(), toFrameRefIdx(refIdx)}; }
};

// One vector, or vector difference, for each luma 4x4 block.
struct MotionVectorSet {
  std::array<MotionVector, 16> m_acVectors{};

  MotionVector& operator[](int block) { return m_acVectors[block]; }
  MotionVector operator[](int block) const { return m_acVectors[block]; }
  bool operator==(const MotionVectorSet&) const = default;

  void clear() { m_acVectors = {}; }
  void setAll(MotionVector mv) { m_acVectors.fill(mv); }

  void setMv(const Partition& part, MotionVector mv) {
    // Copied as whole words: a vector that is stored by halves stalls the load that follows.
    const uint32_t word = mv.packed();
    const uint32_t words[4] = {word, word, word, word};
    const auto fillRows = [&](size_t bytes) {
      for (int y = 0; y < part.height; ++y) {
        std::memcpy(static_cast<void*>(&m_acVectors[part.block + 4 * y]), words, bytes);
      }
    };
    switch (part.width) {  // so that each copy has a constant size
      case 4: return fillRows(4 * sizeof word);
      case 2: return fillRows(2 * sizeof word);
      default: return fillRows(sizeof word);
    }
  }

  void copy8x8(const MotionVectorSet& other, int quadrant) {
    for (const int offset : {0, 1, 4, 5}) {
      m_acVectors[firstBlockOf(quadrant) + offset] = other[firstBlockOf(quadrant) + offset];
    }
  }
};

// The motion of a macroblock for one list. Vectors and indices of a field macroblock are in field units.
struct MacroblockMotion : MotionVectorSet {
  std::array<int8_t, 4> m_aiRefIdx{};  // stored form, for each quadrant
  uint16_t m_uiMotionPredFlags = 0;    // motion_prediction_flag of each 4x4 block

  bool operator==(const MacroblockMotion&) const = default;

  void reset(int refIdx) {
    setAll(MvRef{{}, refIdx});
    m_uiMotionPredFlags = 0;
  }

  int getRefIdx(int block) const { return m_aiRefIdx[quadrantOf(block)]; }
  MvRef getMotion(int block) const { return {m_acVectors[block], getRefIdx(block)}; }
  bool getMotionPredFlag(int block) const { return (m_uiMotionPredFlags >> block) & 1; }

  using MotionVectorSet::setAll;
  void setAll(MvRef motion) {
    setAll(motion.mv);
    m_aiRefIdx.fill(static_cast<int8_t>(motion.refIdx));
  }

  // Sets every quadrant that the partition touches.
  void setRefIdx(const Partition& part, int refIdx) {
    const int first = part.quadrant(), right = part.width >> 2, down = 2 * (part.height >> 2);
    for (const int quadrant : {first, first + right, first + down, first + down + right}) {
      m_aiRefIdx[quadrant] = static_cast<int8_t>(refIdx);
    }
  }

  void setMotionPredFlags(const Partition& part, bool flag) {
    m_uiMotionPredFlags = (m_uiMotionPredFlags & ~part.blockMask()) | (flag ? part.blockMask() : 0);
  }

  void copy8x8Motion(const MacroblockMotion& other, int quadrant) {
    copy8x8(other, quadrant);
    m_aiRefIdx[quadrant] = other.m_aiRefIdx[quadrant];
    setMotionPredFlags(kQuadrants[quadrant], other.getMotionPredFlag(firstBlockOf(quadrant)));
  }
};

using BothListsMotion = std::array<MacroblockMotion, 2>;

}  // namespace quarvel
