#pragma once

#include <array>
#include <cstdint>

#include "common/macroblock/partition.h"

namespace quarvel {

// Prediction directions of one quadrant; times kAllQuadrants for a whole macroblock.
inline constexpr int kList0 = 1;
inline constexpr int kList1 = 2;
inline constexpr int kBothLists = 3;
inline constexpr int kAllQuadrants = 0x1111;

inline constexpr int kIntraDcMode = 2;

// Bits of MacroblockModeInfo::m_uiCodedBlockFlags after the 16 luma blocks.
inline constexpr int kCbfChromaAc = 16;  // + chroma block 0 to 7
inline constexpr int kCbfChromaDc = 24;  // + 0 for Cb, 1 for Cr
inline constexpr int kCbfLumaDc = 26;

// Everything about a macroblock but its motion and coefficients.
struct MacroblockModeInfo {
  static constexpr int kNotCoded = 0;
  static constexpr int kNoSlice = -1;  // the sentinel's

  int32_t m_iSliceIndex = kNotCoded;  // counts the picture's slices from 1
  uint32_t m_uiCbpBits = 0;           // bits 0 to 15: luma 4x4 blocks with coefficients; from 24: coded_block_pattern
  uint32_t m_uiCodedBlockFlags = 0;
  uint16_t m_uiDirections = 0;         // four bits for each quadrant
  uint16_t m_uiResidualBlockMask = 0;  // luma 4x4 blocks that are not zero in the residual picture
  std::array<int8_t, 16> m_aiIntraModes = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::array<BlockMode, 4> m_aeBlockModes = {BlockMode::Sub8x8, BlockMode::Sub8x8, BlockMode::Sub8x8,
                                             BlockMode::Sub8x8};
  MbMode m_eMode = MbMode::Skip;
  int8_t m_iQp = 0;
  uint8_t m_uiIntraChromaMode = 0;
  bool m_bSkip = true;
  bool m_bField = false;  // in a field pair or a field picture
  bool m_bTransform8x8 = false;
  bool m_bBaseMode = false;
  bool m_bIntraBl = false;
  bool m_bResidualPrediction = false;
  bool m_bSmoothedReference = false;
  bool m_bInCropWindow = false;  // of upsampled records: the base layer covers this macroblock

  bool isIntra() const { return m_eMode >= MbMode::IntraNxN; }
  bool isInter() const { return !isIntra(); }
  bool isSkipOrDirect() const { return m_eMode == MbMode::Skip; }
  bool isInter8x8Mode() const { return m_eMode == MbMode::Inter8x8 || m_eMode == MbMode::Inter8x8Ref0; }
  bool isIntraNxN() const { return m_eMode == MbMode::IntraNxN; }
  bool isIntra16x16() const { return m_eMode >= MbMode::Intra16x16 && m_eMode < MbMode::Pcm; }
  bool isPcm() const { return m_eMode == MbMode::Pcm; }
  bool isIntraBase() const { return m_eMode == MbMode::IntraBase; }
  bool isTransform8x8Allowed(bool direct8x8Inference) const;

  // What an Intra16x16 mode stands for.
  int getIntra16x16PredMode() const { return getIntra16x16Index() & 3; }
  int getIntra16x16Cbp() const { return (getIntra16x16Index() >> 2) % 3 << 4 | (getIntra16x16Index() >= 12 ? 15 : 0); }

  int getDirection(int quadrant) const { return (m_uiDirections >> (4 * quadrant)) & kBothLists; }
  bool usesList(int quadrant, int list) const { return (m_uiDirections >> (4 * quadrant + list)) & 1; }
  void setDirection(int quadrant, int direction) {
    m_uiDirections = (m_uiDirections & ~(15 << 4 * quadrant)) | direction << 4 * quadrant;
  }

  int getCbp() const { return static_cast<int>(m_uiCbpBits >> 24); }
  int getLumaCbp() const { return getCbp() & 15; }
  int getChromaCbp() const { return getCbp() >> 4; }
  unsigned getCodedLumaBlocks() const { return m_uiCbpBits & 0xFFFF; }
  bool isBlockCoded(int block) const { return (m_uiCbpBits >> block) & 1; }

  // Marks every 4x4 block of a coded quadrant.
  void setCbp(int codedBlockPattern) {
    m_uiCbpBits = static_cast<uint32_t>(codedBlockPattern) << 24;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      m_uiCbpBits |= ((codedBlockPattern >> quadrant) & 1) * blockMaskOf(quadrant);
    }
  }

  // From the coded luma 4x4 blocks (bits 0 to 15) and the chroma pattern (from bit 16).
  void setCbpBits(uint32_t mask) {
    m_uiCbpBits = mask | (mask >> 16 & 3) << 28;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      m_uiCbpBits |= ((mask & blockMaskOf(quadrant)) != 0) << (24 + quadrant);
    }
  }

  // Forgets the coding; keeps the slice index, QP, skip flag and field flag.
  void reset() { *this = {.m_iSliceIndex = m_iSliceIndex, .m_iQp = m_iQp, .m_bSkip = m_bSkip, .m_bField = m_bField}; }

  // Becomes the macroblock that one quadrant of `source` is at twice the size.
  void inheritFrom8x8(const MacroblockModeInfo& source, int quadrant, bool direct8x8Inference);

 private:
  int getIntra16x16Index() const { return static_cast<int>(m_eMode) - static_cast<int>(MbMode::Intra16x16); }
};

}  // namespace quarvel
