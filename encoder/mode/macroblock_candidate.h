#pragma once

#include <array>
#include <optional>

#include "common/base/coding_cost.h"
#include "common/dsp/distortion.h"
#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"

namespace quarvel {

// What the luma or the chroma residual of a candidate, or a piece of it, came to.
struct CodedBlocks {
  int bits = 0;
  unsigned mask = 0;  // luma: the 4x4 blocks with levels; chroma: its coded block pattern
  int score = 0;      // how much the levels are worth keeping

  CodedBlocks& operator+=(const CodedBlocks& other) {
    return *this = {bits + other.bits, mask | other.mask, score + other.score};
  }
};

struct TransformSizes {
  bool with4x4 = true;
  bool with8x8 = true;

  bool has(bool transform8x8) const { return transform8x8 ? with8x8 : with4x4; }
};
inline constexpr TransformSizes kOnly4x4 = {.with8x8 = false};
inline constexpr TransformSizes kOnly8x8 = {.with4x4 = false};

// One trial coding of a macroblock. It has a record of its own, so that it can be predicted, coded and measured without
// touching the picture. Samples and coefficients are undefined until they are coded.
struct MacroblockCandidate : CodingCost {
  MacroblockRecordStore record;
  MbSampleBuffer prediction;
  MbSampleBuffer samples;  // the reconstruction
  CodedBlocks luma;
  CodedBlocks chroma;

  void initForMacroblock(const MacroblockNeighbourhood& mb);
  void reset(MbMode mode);

  // The macroblock's neighbours around this candidate's record.
  const MacroblockNeighbourhood& getNeighbourhood() const { return *m_cNeighbourhood; }

  int getResidualBits() const { return luma.bits + chroma.bits; }
  Distortion getChromaDistortion() const { return distortion[kCb] + distortion[kCr]; }
  void updateCbp() { record.setCbpBits(luma.mask | chroma.mask << 16); }

  // A macroblock that sends no QP difference has the QP of the one before it.
  void fixSkippedQp();

  void copyChromaFrom(const MacroblockCandidate& other);
  void copyForOtherLuma(const MacroblockCandidate& other);  // all but the luma residual
  void storeResidualToMb(MacroblockRecord& target) const;

 private:
  std::optional<MacroblockNeighbourhood> m_cNeighbourhood;
};

// The candidate that is being filled and the cheapest one so far.
class CandidatePool {
 public:
  void initForMacroblock(const MacroblockNeighbourhood& mb);

  MacroblockCandidate& getWork() { return *m_pcWork; }
  MacroblockCandidate& getBest() { return *m_pcBest; }

  // The work candidate, blank but for its mode.
  MacroblockCandidate& start(MbMode mode) {
    m_pcWork->reset(mode);
    return *m_pcWork;
  }

  // Makes the work candidate the best if it is strictly cheaper, and says so.
  bool keepBetterCandidate();

 private:
  std::array<MacroblockCandidate, 2> m_acCandidates;
  MacroblockCandidate* m_pcWork = &m_acCandidates[0];
  MacroblockCandidate* m_pcBest = &m_acCandidates[1];
};

}  // namespace quarvel
