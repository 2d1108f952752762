#pragma once

#include <variant>

#include "common/base/result_code.h"
#include "encoder/entropy/cabac_symbol_writer.h"
#include "encoder/entropy/vlc_symbol_writer.h"

namespace quarvel {

// Whether the current macroblock can be sent as a skipped one.
bool isSkip(const MacroblockNeighbourhood& nb);

// Turns P_Skip, which can carry nothing else, into a 16x16 partition of the same motion.
void convertPSkip(const MacroblockNeighbourhood& nb);

// Writes the slice data of one slice, after its header, with the entropy coder that its PPS names.
class MacroblockSyntaxWriter {
 public:
  MacroblockSyntaxWriter(BufferBitWriter& output, const SliceHeader& header);

  // Writes the current record, and after the slice's last one all but the trailing bits. Fails for a record that a
  // reader would not get back. The record's skip flag, QP, coded blocks, coded-block flags and coefficient counts
  // become those that the reader will have. Levels are read only where coded_block_pattern says so.
  ResultCode writeMacroblock(const MacroblockNeighbourhood& nb, bool lastInSlice);

  // Of the whole output, with the bits that the coder still holds back.
  int getWrittenBits() const;

 private:
  using Symbols = std::variant<VlcSymbolWriter<BufferBitWriter>, CabacSymbolWriter>;

  Symbols m_cSymbols;
};

// The motion refinement of an inter macroblock. The neighbourhood has the header of the slice that is refined, and the
// macroblock's earlier quality as its base record.
ResultCode writeMotionRefinement(CabacSymbolWriter& symbols, const MacroblockNeighbourhood& nb);
ResultCode writeMotionRefinement(VlcSymbolWriter<BufferBitWriter>& symbols, const MacroblockNeighbourhood& nb);

}  // namespace quarvel
