#pragma once

#include <variant>

#include "common/base/result_code.h"
#include "decoder/entropy/cabac_symbol_reader.h"
#include "decoder/entropy/vlc_symbol_reader.h"

namespace quarvel {

// Reads the slice data of one AVC or scalable slice with the entropy coder that its PPS names.
class MacroblockSyntaxReader {
 public:
  // `bits` stands at the end of the slice header.
  MacroblockSyntaxReader(const BitReadBuffer& bits, const SliceHeader& header);

  // Fills the record of a neighbourhood fresh from SliceAccess::startMb, checking every value.
  //  - In an MBAFF frame the pair's field flag is settled with the top macroblock, even a skipped one.
  //  - Intra prediction modes are the final ones. Reference indices are set, those taken from the base record too, but
  //    no vectors. The motion of a base-mode macroblock, and of skip and direct in an AVC slice, is left to the caller.
  //  - Levels are set in each luma quadrant that coded_block_pattern names (all four for Intra16x16), and in all chroma
  //    blocks when it names any. The other levels are left as they were.
  ResultCode readMacroblock(MacroblockNeighbourhood& nb, bool& endOfSlice);
  // After the last macroblock: whether the slice's data ends there, as it does unless it is damaged.
  bool endsAtStopBit() const;

 private:
  using Symbols = std::variant<VlcSymbolReader, CabacSymbolReader>;

  template <class Reader>
  ResultCode readMacroblock(Reader& symbols, MacroblockNeighbourhood& nb, bool& endOfSlice);
  template <class Reader>
  bool readSkipAndFieldFlags(Reader& symbols, MacroblockNeighbourhood& nb);

  Symbols m_cSymbols;
  bool m_bBottomSkipped = false;  // read ahead when the top macroblock of a pair is skipped
};

// The motion refinement of an inter macroblock. The neighbourhood has the header of the slice that is refined, and the
// macroblock's earlier quality as its base record. In base mode, and after any failure, the record gets the base
// record's mode and motion and the base-mode flag; otherwise its vectors are left to be derived.
ResultCode readMotionRefinement(CabacSymbolReader& symbols, const MacroblockNeighbourhood& nb);
ResultCode readMotionRefinement(VlcSymbolReader& symbols, const MacroblockNeighbourhood& nb);

}  // namespace quarvel
