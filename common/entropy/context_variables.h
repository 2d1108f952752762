#pragma once

#include <array>
#include <cstdint>

#include "common/base/arithmetic.h"
#include "common/base/video_format.h"
#include "common/entropy/block_category.h"

namespace quarvel {

// The pair from which clause 9.3.1.1 derives a context's first state.
struct ContextInit {
  int8_t m = 0;
  int8_t n = 64;
};

// One adaptive binary probability model.
class ContextVariable {
 public:
  constexpr ContextVariable() = default;
  constexpr ContextVariable(ContextInit init, int qp) {
    const int state = clip3(1, 126, ((init.m * clip3(0, kMaxQp, qp)) >> 4) + init.n);
    m_uiState = static_cast<uint16_t>(state <= 63 ? (63 - state) * 2 : (state - 64) * 2 + 1);
  }

  constexpr int getState() const { return m_uiState >> 1; }
  constexpr bool getMps() const { return m_uiState & 1; }

  // `quarter` is qCodIRangeIdx.
  unsigned getLpsRange(unsigned quarter) const { return kLpsRanges[m_uiState][quarter]; }
  void update(bool wasLps) { m_uiState = kTransitions[m_uiState][wasLps]; }

 private:
  static constexpr int kStates = 128;
  static const std::array<std::array<uint8_t, 4>, kStates> kLpsRanges;
  static const std::array<std::array<uint8_t, 2>, kStates> kTransitions;

  // 2 * pStateIdx + valMPS. Not a byte: a store through a character type would make the compiler reload everything.
  uint16_t m_uiState = 0;
};

// ctxIdxOffset of each syntax element (Table 9-34), followed by the contexts of the scalable extension.
namespace ctx {
inline constexpr int kMbTypeI = 3;
inline constexpr int kMbSkipP = 11;
inline constexpr int kMbTypeP = 14;
inline constexpr int kMbTypeIntraInP = 17;
inline constexpr int kSubMbTypeP = 21;
inline constexpr int kMbSkipB = 24;
inline constexpr int kMbTypeB = 27;
inline constexpr int kMbTypeIntraInB = 32;
inline constexpr int kSubMbTypeB = 36;
inline constexpr int kMvdX = 40;
inline constexpr int kMvdY = 47;
inline constexpr int kRefIdx = 54;
inline constexpr int kQpDelta = 60;
inline constexpr int kIntraChromaPredMode = 64;
inline constexpr int kPrevIntraPredMode = 68;
inline constexpr int kRemIntraPredMode = 69;
inline constexpr int kFieldDecoding = 70;
inline constexpr int kCbpLuma = 73;
inline constexpr int kCbpChromaDc = 77;
inline constexpr int kCbpChromaAc = 81;
inline constexpr int kTransformSize = 399;
inline constexpr int kBaseMode = 460;            // 3 contexts
inline constexpr int kIntraBl = 463;             // 1
inline constexpr int kMotionPrediction = 464;    // 1 for each list
inline constexpr int kResidualPrediction = 466;  // 4
inline constexpr int kSmoothedRef = 470;         // 1
inline constexpr int kRefinement = 471;          // 22
inline constexpr int kCount = 493;
}  // namespace ctx

// The first ctxIdx of the residual elements of one block category (Tables 9-34 and 9-40).
struct ResidualContexts {
  int codedBlockFlag;
  std::array<int, 2> significant;  // frame, field
  std::array<int, 2> last;
  int level;  // 5 contexts for the first bin, then those of the further bins
};
inline constexpr int kLevelFurtherBins = 5;

constexpr ResidualContexts residualContexts(BlockCategory category) {
  constexpr std::array<ResidualContexts, 6> kContexts = {{
      {85, {105, 277}, {166, 338}, 227},
      {89, {120, 292}, {181, 353}, 237},
      {93, {134, 306}, {195, 367}, 247},
      {97, {149, 321}, {210, 382}, 257},
      {101, {152, 324}, {213, 385}, 266},
      {0, {402, 436}, {417, 451}, 426},  // 8x8 blocks have no coded_block_flag
  }};
  return kContexts[static_cast<int>(category)];
}

// ctxIdxInc by scan position in 8x8 blocks (Table 9-43). In the other blocks it is the index of the coded level.
inline constexpr std::array<std::array<uint8_t, 63>, 2> kSignificantCtxInc8x8 = {{
    {0, 1, 2,  3,  4,  5,  5, 4, 4, 3, 3,  4,  4, 4, 5, 5,  4,  4,  4,  4, 3, 3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
     7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12},
    {0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7, 8,  4,  5,  6,  9,  10, 10, 8,
     11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9, 10, 10, 8,  11, 12, 11, 9,  9,
     10, 10, 8,  13, 13, 9,  9,  10, 10, 8,  13, 13, 9, 9,  10, 10, 14, 14, 14, 14, 14},
}};
inline constexpr std::array<uint8_t, 63> kLastCtxInc8x8 = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

// `index` counts the coded levels of the block: it is the scan position less firstScanPosition(category).
constexpr int significantCtxIdx(BlockCategory category, bool field, int index) {
  const int increment = category == BlockCategory::Luma8x8 ? kSignificantCtxInc8x8[field][index] : index;
  return residualContexts(category).significant[field] + increment;
}
constexpr int lastCtxIdx(BlockCategory category, bool field, int index) {
  const int increment = category == BlockCategory::Luma8x8 ? kLastCtxInc8x8[index] : index;
  return residualContexts(category).last[field] + increment;
}

// Selects the contexts of a block's levels from those coded before (clause 9.3.3.1.3).
class LevelContextState {
 public:
  int getFirstBinCtxInc() const { return m_iFirstBin; }
  // A chroma DC block has too few levels to reach the last context, which it lacks.
  int getFurtherBinsCtxInc() const { return kLevelFurtherBins + m_iLarger; }

  void countOne() { m_iFirstBin += m_iFirstBin > 0 && m_iFirstBin < 4; }
  void countLarger() {
    m_iFirstBin = 0;
    m_iLarger += m_iLarger < 4;
  }

 private:
  int m_iFirstBin = 1;
  int m_iLarger = 0;
};

// uCoff of the two UEGk binarisations (clause 9.3.2.3), and k of the vector difference.
inline constexpr int kMvdPrefixBins = 9;
inline constexpr int kMvdSuffixOrder = 3;
inline constexpr int kLevelPrefixBins = 14;

// All context variables of a slice, by ctxIdx.
class ContextVariableTable {
 public:
  // `cabacInitIdc` (0 to 2) is not read for an I slice.
  ContextVariableTable(bool intraSlice, int cabacInitIdc, int sliceQp);

  ContextVariable& operator[](int ctxIdx) { return m_acVariables[ctxIdx]; }

 private:
  std::array<ContextVariable, ctx::kCount> m_acVariables;
};

}  // namespace quarvel
