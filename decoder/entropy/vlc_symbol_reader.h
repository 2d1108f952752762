#pragma once

#include "common/entropy/vlc_elements.h"
#include "common/io/bit_read_buffer.h"

namespace quarvel {

// Reads the slice data of one CAVLC slice, from the position of `bits` on.
class VlcSymbolReader : public VlcElements<VlcSymbolReader> {
 public:
  static constexpr bool kReading = true;

  VlcSymbolReader(const BitReadBuffer& bits, const SliceHeader& header);

  BitReadBuffer& getBits() { return m_cBits; }
  bool hasRunDry() const { return m_cBits.hasRunDry(); }

  bool codeMbSkip(const MacroblockNeighbourhood&, PairMember, bool) {
    m_uiSkipCount = m_uiSkipCount > 0 ? m_uiSkipCount - 1 : m_cBits.getUe();
    return m_uiSkipCount > 0;
  }
  bool readEndOfSliceFlag() const { return m_uiSkipCount <= 1 && !m_cBits.hasMoreRbspData(); }
  // The stop bit is still to be read.
  bool endsAtStopBit() const { return m_cBits.getBitsLeft() == 1; }
  void codePcmSamples(MacroblockRecord& mb, const VideoFormat& format);

 private:
  friend VlcElements;

  unsigned codeBits(unsigned, int count) { return m_cBits.get(count); }
  unsigned codeUe(unsigned) { return m_cBits.getUe(); }
  int codeSe(int) { return m_cBits.getSe(); }

  template <class Block>
  static uint64_t findNonZero(MacroblockRecord&, Block) {
    return 0;
  }

  // Stores only the non-zero levels.
  template <BlockCategory Category>
  int codeLevels(const LevelList& list) {
    return readResidualBlock(list, coefficientCount(Category));
  }
  int readResidualBlock(const LevelList& list, int size);

  BitReadBuffer m_cBits;
  int m_iMaxMagnitude;
  unsigned m_uiSkipCount = 0;  // what is left of mb_skip_run, the current macroblock included
};

}  // namespace quarvel
