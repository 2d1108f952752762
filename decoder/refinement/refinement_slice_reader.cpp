#include "decoder/refinement/refinement_slice_reader.h"

#include <vector>

#include "common/recon/motion_deriver.h"
#include "common/refinement/cabac_refinement_symbols.h"
#include "common/refinement/vlc_refinement_symbols.h"
#include "decoder/entropy/macroblock_syntax_reader.h"

namespace quarvel {
namespace {

// What the refinement symbols read from: an entropy reader, and whether they have found its data to be bad.
template <class Reader>
class Input {
 public:
  static constexpr bool kWrites = false;

  Input(const BitReadBuffer& bits, const SliceHeader& header) : m_cReader(bits, header) {}

  void reject() { m_bRejected = true; }
  bool hasEnded() const { return m_bRejected || m_cReader.hasRunDry(); }
  Reader& getReader() { return m_cReader; }

 protected:
  Reader m_cReader;

 private:
  bool m_bRejected = false;
};

class CabacInput : public Input<CabacSymbolReader> {
 public:
  using Symbols = CabacRefinementSymbols<CabacInput>;
  using Input::Input;

  bool bin(int ctxIdx, bool) { return m_cReader.getEngine().decodeBin(m_cReader.getContexts()[ctxIdx]); }
  bool bypass(bool) { return m_cReader.getEngine().decodeBypass(); }
  int levelSuffix(int ctxIdx, int) {
    const int value = m_cReader.getEngine().decodeLevelSuffix(m_cReader.getContexts()[ctxIdx]);
    if (value >= BinaryArithmeticDecoder::kInvalidValue) reject();
    return value;
  }
  void realignRefinement() {
    BinaryArithmeticDecoder& engine = m_cReader.getEngine();
    if (!engine.decodeTerminate()) return reject();
    engine = BinaryArithmeticDecoder(engine.getRemainingData());
  }
};

class VlcInput : public Input<VlcSymbolReader> {
 public:
  using Symbols = VlcRefinementSymbols<VlcInput>;
  using Input::Input;

  bool flag(bool) { return m_cReader.getBits().getFlag(); }
  void realignRefinement() { m_cReader.getBits().skipToByteBoundary(); }
};

// The data runs up to and including the last set bit. A complete slice never reads that bit, which is its stop bit;
// in a slice cut short it may be data.
BitReadBuffer dataOf(ByteRange bytes, int64_t position) {
  BitReadBuffer bits(bytes, findStopBit(bytes));
  bits.setPosition(position);
  return bits;
}

std::vector<BitReadBuffer> separateFragments(std::span<const CodedSlice> fragments) {
  std::vector<BitReadBuffer> parts;
  for (const CodedSlice& fragment : fragments) {
    parts.push_back(dataOf(fragment.payload, fragment.dataPosition));
    if (fragment.header.fgs_frag_order > 0) parts.back().skipToByteBoundary();
  }
  return parts;
}

// A fragment that is not the last ends with a byte that only closes it: the next fragment repeats that byte's data.
// Joined fragments end at the last set bit of what was joined, as any cut slice does, also where the last of them still
// awaits a next one. A first fragment on its own keeps the length of its unit, which takes in every bit before its
// closing byte; so does one whose next fragment came but was dropped, which thus decodes as it does in a stream that
// lacks that fragment.
BitReadBuffer joinFragments(std::span<const CodedSlice> fragments, ByteBuffer& joined) {
  bool open = false;
  for (const CodedSlice& fragment : fragments) {
    open = fragment.header.fgs_frag_flag && !fragment.header.fgs_last_frag_flag;
    const int64_t start = fragment.header.fgs_frag_order > 0 ? (fragment.dataPosition + 7) / 8 : 0;
    const int64_t end = (findStopBit(fragment.payload) + 7) / 8 - open;
    if (start < end) joined.insert(joined.end(), fragment.payload.begin() + start, fragment.payload.begin() + end);
  }
  if (!open || fragments.size() > 1) return dataOf(joined, fragments.front().dataPosition);
  BitReadBuffer bits(joined, 8 * std::ssize(joined));
  bits.setPosition(fragments.front().dataPosition);
  return bits;
}

template <class SliceInput>
bool decodeCycles(std::span<const BitReadBuffer> parts, const RefinementSlice& slice, const SliceHeader& header,
                  const MotionTarget& motion) {
  SliceInput input(parts.front(), header);
  const auto readMotion = [&](RefinementMb& mb) {
    MacroblockNeighbourhood neighbourhood = motion.neighbourhoodOf(mb);
    if (readMotionRefinement(input.getReader(), neighbourhood) != ResultCode::Ok) return input.reject();
    if (!neighbourhood.getCurrent().m_bBaseMode) MotionDeriver(neighbourhood).deriveMbMotionFromPredictors();
    motion.finish(mb);
  };
  typename SliceInput::Symbols symbols(input);
  WalkLimits none;
  CycleWalk walk(symbols, slice, none, readMotion);

  walk.codeSliceStart();
  while (!input.hasEnded() && walk.codeCycle()) {
    if (walk.isFinished()) return true;
    if (slice.cycleAligned) {
      parts = parts.subspan(1);
      if (parts.empty()) return false;
      input = SliceInput(parts.front(), header);
      symbols.resetCodingState();
    } else if (walk.isBeforeSeparateChroma()) {
      input.realignRefinement();
    }
  }
  return false;
}

}  // namespace

bool readRefinementSlice(std::span<const CodedSlice> fragments, const RefinementSlice& slice, const SliceHeader& header,
                         const MotionTarget& motion) {
  ByteBuffer joined;
  const std::vector<BitReadBuffer> parts =
      slice.cycleAligned ? separateFragments(fragments) : std::vector{joinFragments(fragments, joined)};
  return header.isCabac() ? decodeCycles<CabacInput>(parts, slice, header, motion)
                          : decodeCycles<VlcInput>(parts, slice, header, motion);
}

}  // namespace quarvel
