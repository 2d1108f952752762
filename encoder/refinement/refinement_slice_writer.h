#pragma once

#include <memory>
#include <vector>

#include "common/base/byte_buffer.h"
#include "common/io/buffer_bit_writer.h"
#include "common/refinement/cycle_walk.h"
#include "encoder/entropy/macroblock_syntax_writer.h"

namespace quarvel {

// Writes the data of one refinement slice into a buffer of its own. The NAL units are cut from it afterwards, because
// their headers depend on where it stopped.
class RefinementSliceWriter {
 public:
  // Some of the bits written.
  struct Piece {
    int start = 0;
    int end = 0;
  };

  // The slice and the header, which is the one that motion is coded under, must outlive the writer.
  static std::unique_ptr<RefinementSliceWriter> create(const RefinementSlice& slice, const SliceHeader& motionHeader,
                                                       bool cycleAligned);
  virtual ~RefinementSliceWriter() = default;

  // True at the end of the slice; after a limit it may be called again. `limits.bits` counts from the slice's start.
  virtual bool write(WalkLimits& limits) = 0;
  // Flushes the entropy coder. A slice that has stopped short gets no end flag.
  virtual void finish() = 0;

  virtual MacroblockSyntaxWriter& getSyntaxWriter() = 0;

  int getWrittenBits() const { return m_cBits.getWrittenBits(); }
  // One for each cycle begun if they are aligned, else one.
  std::vector<Piece> getPieces() const;
  void copyBits(Piece piece, BufferBitWriter& target) const;

 protected:
  BufferBitWriter m_cBits;
  std::vector<Piece> m_acFinishedPieces;
  int m_iPieceStart = 0;
};

}  // namespace quarvel
