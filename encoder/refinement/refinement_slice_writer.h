#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/io/buffer_bit_writer.h"
#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/refinement/cycle_walk.h"

namespace quarvel {

// Writes the data of one refinement slice into a buffer of its own. The NAL units are cut from it afterwards, because
// their headers depend on where it stopped. Separate chroma is aligned within that buffer.
class RefinementSliceWriter {
 public:
  // Some of the bits written.
  struct Piece {
    int start = 0;
    int end = 0;
  };

  using MotionSource = std::function<MacroblockNeighbourhood(const RefinementMb&)>;

  // `header` is the one that motion is coded under. It, the slice and the limits must outlive the writer.
  static std::unique_ptr<RefinementSliceWriter> create(const RefinementSlice& slice, const SliceHeader& header,
                                                       WalkLimits& limits, MotionSource motionOf);
  virtual ~RefinementSliceWriter() = default;

  // True at the end of the slice; after a limit it may be called again.
  virtual bool encodeCycles() = 0;
  // Flushes the entropy coder; a slice that has stopped short gets no end flag. Fails if some motion could not be
  // written.
  virtual ResultCode finish() = 0;

  int getWrittenBits() const { return m_cBits.getWrittenBits(); }
  // What the cycles took, without the end flag and the flush.
  int getCodedBits() const { return m_iCodedBits; }
  // One for each cycle begun if they are aligned, else one.
  std::vector<Piece> getPieces() const;
  void copyBits(Piece piece, BufferBitWriter& target) const;

 protected:
  BufferBitWriter m_cBits;
  std::vector<Piece> m_acFinishedPieces;
  int m_iPieceStart = 0;
  int m_iCodedBits = 0;
};

}  // namespace quarvel
