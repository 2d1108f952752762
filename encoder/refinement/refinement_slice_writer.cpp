/*
 * Codes a refinement slice cycle by cycle into a private bit buffer, with CABAC or CAVLC chosen
 * once from the slice header. The cycle walk decides what is coded, the symbols turn that into
 * bins or flags, and the output passes these to the entropy coder. Encoding may stop at a limit
 * and resume, and finish must come before the pieces are cut out so that they include the flush.
 * With aligned cycles the buffer is divided into pieces at the cycle boundaries.
 */
#include "encoder/refinement/refinement_slice_writer.h"

#include "common/io/bit_read_buffer.h"
#include "common/refinement/cabac_refinement_symbols.h"
#include "common/refinement/vlc_refinement_symbols.h"
#include "encoder/entropy/macroblock_syntax_writer.h"

namespace quarvel {
namespace {

// What the refinement symbols write to, under CABAC and under CAVLC.
class CabacOutput {
 public:
  static constexpr bool kWrites = true;
  using Symbols = CabacRefinementSymbols<CabacOutput>;

  CabacOutput(BufferBitWriter& bits, const SliceHeader& header) : m_pcBits(&bits), m_cWriter(bits, header) {}

  bool bin(int ctxIdx, bool value) {
    m_cWriter.getEngine().encodeBin(value, m_cWriter.getContexts()[ctxIdx]);
    return value;
  }
  bool bypass(bool value) {
    m_cWriter.getEngine().encodeBypass(value);
    return value;
  }
  int levelSuffix(int ctxIdx, int value) {
    m_cWriter.getEngine().encodeLevelSuffix(value, m_cWriter.getContexts()[ctxIdx]);
    return value;
  }
  // Only a terminating bin lets the engine flush without losing the bins before it.
  void realignRefinement() {
    // Only the arithmetic engine starts anew here; the writer itself stays, unlike in
    // startFragment, where a whole new output is made.
    m_cWriter.writeEndOfSliceFlag(true);
    m_cWriter.finishSlice();
    m_pcBits->writeFlag(true);
    m_cWriter.getEngine().start();
  }
  void reject() {}
  bool hasEnded() const { return false; }
  int getWrittenBits() const { return m_cWriter.getWrittenBits(); }
  CabacSymbolWriter& getWriter() { return m_cWriter; }

 private:
  // A pointer rather than a reference, so that startFragment can assign a new output over this
  // one.
  BufferBitWriter* m_pcBits;
  CabacSymbolWriter m_cWriter;
};

class VlcOutput {
 public:
  static constexpr bool kWrites = true;
  using Symbols = VlcRefinementSymbols<VlcOutput>;

  VlcOutput(BufferBitWriter& bits, const SliceHeader&) : m_pcBits(&bits), m_cWriter(bits) {}

  bool flag(bool value) {
    m_pcBits->writeFlag(value);
    return value;
  }
  // CAVLC has no engine to flush, so zero bits up to the alignment are enough.
  void realignRefinement() { m_pcBits->alignWithZeros(); }
  void reject() {}
  bool hasEnded() const { return false; }
  int getWrittenBits() const { return m_pcBits->getWrittenBits(); }
  VlcSymbolWriter<BufferBitWriter>& getWriter() { return m_cWriter; }

 private:
  BufferBitWriter* m_pcBits;
  VlcSymbolWriter<BufferBitWriter> m_cWriter;
};

template <class Output>
class SliceWriter final : public RefinementSliceWriter {
 public:
  SliceWriter(const RefinementSlice& slice, const SliceHeader& header, WalkLimits& limits, MotionSource motionOf)
      : m_rcSlice(slice),
        m_rcHeader(header),
        m_cMotionOf(std::move(motionOf)),
        m_cOutput(m_cBits, header),
        m_cSymbols(m_cOutput),
        m_cWalk(m_cSymbols, slice, limits, [this](const RefinementMb& mb) { writeMbMotionRefinement(mb); }) {
    // Left to the constructor's body because coding can call back into writeMbMotionRefinement,
    // and the result member it uses is initialised after the walk.
    m_cWalk.codeSliceStart();
  }

  bool encodeCycles() override {
    // The loop ends when a limit stops the walk or the slice is complete. The walk keeps its
    // position, so a later call goes on from there. The boundary work is done only if another
    // cycle follows.
    while (m_cWalk.codeCycle() && !m_cWalk.isFinished()) {
      if (m_rcSlice.cycleAligned) {
        startFragment();
      } else if (m_cWalk.isBeforeSeparateChroma()) {
        m_cOutput.realignRefinement();
      }
    }
    // Measured before the end flag, which must not count as coded bits.
    m_iCodedBits = m_cOutput.getWrittenBits();
    if (m_cWalk.isFinished()) m_cOutput.getWriter().writeEndOfSliceFlag(true);
    return m_cWalk.isFinished();
  }

  ResultCode finish() override {
    m_cOutput.getWriter().finishSlice();
    return m_eMotionResult;
  }

 private:
  void writeMbMotionRefinement(const RefinementMb& mb) {
    // The first failure sticks: later motion is not written, and finish reports the error.
    if (m_eMotionResult == ResultCode::Ok)
      m_eMotionResult = writeMotionRefinement(m_cOutput.getWriter(), m_cMotionOf(mb));
  }

  // The format has the end flag twice before each further fragment.
  void startFragment() {
    for (int i = 0; i < 2; ++i) m_cOutput.getWriter().writeEndOfSliceFlag(true);
    m_cOutput.getWriter().finishSlice();
    // The piece ends after the flush, so it holds the complete output of the old coder.
    m_acFinishedPieces.push_back({m_iPieceStart, getWrittenBits()});
    // Assigned in place, because the symbols hold on to this very object. Their own coding state
    // is reset separately below.
    m_cOutput = Output(m_cBits, m_rcHeader);
    // Read again after the new output exists instead of reusing the previous end, so the start is
    // where the coder really stands.
    m_iPieceStart = getWrittenBits();
    m_cSymbols.resetCodingState();
  }

  const RefinementSlice& m_rcSlice;
  const SliceHeader& m_rcHeader;
  MotionSource m_cMotionOf;
  // The order of these three members matters: the symbols are built on the output, and the walk on
  // the symbols.
  Output m_cOutput;
  typename Output::Symbols m_cSymbols;
  CycleWalk<typename Output::Symbols> m_cWalk;
  ResultCode m_eMotionResult = ResultCode::Ok;
};

}  // namespace

std::unique_ptr<RefinementSliceWriter> RefinementSliceWriter::create(const RefinementSlice& slice,
                                                                     const SliceHeader& header, WalkLimits& limits,
                                                                     MotionSource motionOf) {
  if (header.isCabac()) return std::make_unique<SliceWriter<CabacOutput>>(slice, header, limits, std::move(motionOf));
  return std::make_unique<SliceWriter<VlcOutput>>(slice, header, limits, std::move(motionOf));
}

std::vector<RefinementSliceWriter::Piece> RefinementSliceWriter::getPieces() const {
  std::vector<Piece> pieces = m_acFinishedPieces;
  // The piece still open ends at the current write position.
  pieces.push_back({m_iPieceStart, getWrittenBits()});
  return pieces;
}

void RefinementSliceWriter::copyBits(Piece piece, BufferBitWriter& target) const {
  // Flushing pads the buffer, so it is done on a copy, and the piece's end keeps the padding from
  // being read as data.
  BufferBitWriter padded = m_cBits;
  BitReadBuffer source(padded.flush(), piece.end);
  source.setPosition(piece.start);
  // Moves at most 32 bits at a time: 70 bits go as 32, 32 and 6, and a count of 0 ends the loop.
  // An empty piece copies nothing.
  while (const int count = static_cast<int>(std::min<int64_t>(source.getBitsLeft(), 32)))
    target.writeBits(source.get(count), count);
}

}  // namespace quarvel
