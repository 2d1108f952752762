#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/refinement/refinement_mb.h"
#include "common/refinement/refinement_vlc_codes.h"

namespace quarvel {

// The coded block patterns of a CAVLC refinement slice, as runs of equal values across its macroblocks: one sequence
// of the luma bits that are not set already, and one of the chroma values. A run is coded where it begins.
template <class Bits>
class VlcPatternRuns {
 public:
  explicit VlcPatternRuns(Bits& bits) : m_rcBits(bits) {}

  void codeSliceStart(std::span<RefinementMb* const> mbs) {
    if constexpr (Bits::kWrites) collectValues(mbs);
    m_cLuma.value = m_rcBits.flag(m_cLuma.upcoming() == 0);
    m_cChroma.value = m_rcBits.flag(m_cChroma.upcoming() == 0);
  }

  BlockPattern codePattern(const RefinementMb& mb) {
    BlockPattern pattern = mb.quality.pattern;
    for (const int block : kQuadrantOrder) {
      if (pattern.hasLuma(block)) continue;
      if (m_cLuma.left == 0) beginRun(m_cLuma, !m_cLuma.value);
      pattern.luma |= m_cLuma.take() << block;
    }
    if (m_cChroma.left == 0) {
      const bool skipsOne = m_rcBits.flag(m_cChroma.upcoming() != (m_cChroma.value + 1) % 3);
      beginRun(m_cChroma, (m_cChroma.value + 1 + skipsOne) % 3);
    }
    pattern.chroma = m_cChroma.take();
    return pattern;
  }

 private:
  static constexpr std::array<int, 4> kQuadrantOrder = {0, 2, 3, 1};

  struct Sequence {
    int value = 0;
    int left = 0;
    std::vector<uint8_t> values;  // empty when reading
    size_t next = 0;

    int upcoming() const { return next < values.size() ? values[next] : 0; }
    int upcomingLength() const {
      size_t end = next;
      while (end < values.size() && values[end] == values[next]) ++end;
      return std::max(static_cast<int>(end - next), 1);
    }
    int take() {
      --left;
      ++next;
      return value;
    }
  };

  void collectValues(std::span<RefinementMb* const> mbs) {
    for (const RefinementMb* mb : mbs) {
      const BlockPattern pattern = mb->newLevelPattern();
      for (const int block : kQuadrantOrder)
        if (!mb->quality.pattern.hasLuma(block)) m_cLuma.values.push_back(pattern.hasLuma(block));
      m_cChroma.values.push_back(static_cast<uint8_t>(pattern.chroma));
    }
  }

  void beginRun(Sequence& sequence, int value) {
    sequence.value = value;
    sequence.left = 1 + codeExpGolomb(m_rcBits, sequence.upcomingLength() - 1);
  }

  Bits& m_rcBits;
  Sequence m_cLuma;
  Sequence m_cChroma;
};

}  // namespace quarvel
