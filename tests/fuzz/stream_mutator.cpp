// Mutations that know about NAL units. Blind ones mostly destroy a start code or a parameter set, and decoding ends
// there.

#include <algorithm>
#include <random>
#include <utility>

#include "common/io/bitstream_file_writer.h"
#include "decoder/bitstream/annex_b_reader.h"
#include "tests/fuzz/header_mutator.h"

// Supplied by libFuzzer: applies one of its built-in mutations in place and returns the new size,
// at most maxSize.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace quarvel {
namespace {

// An input of the decoder's target, taken apart.
class Stream {
 public:
  // The first byte of an input is the mode and the rest is an Annex B stream. An empty input gives
  // mode 0 and no stream.
  Stream(ByteRange input, unsigned seed) : m_uiMode(input.empty() ? 0 : input[0]), m_cRandom(seed) {
    AnnexBReader reader(input.subspan(!input.empty()));
    for (ByteRange unit; reader.extractNalUnit(unit) == ResultCode::Ok && !unit.empty();) {
      // Drops one zero byte from the end, but never the only byte, so that no unit becomes empty.
      m_acUnits.emplace_back(unit.begin(), unit.end() - (unit.size() > 1 && unit.back() == 0));
    }
    // The random picks take remainders by the number of units and by their sizes, so neither may
    // be zero.
    if (m_acUnits.empty()) m_acUnits.push_back({0});
  }

  void mutate() {
    const auto unit = pickUnit();
    // The default covers 11 to 21, so half of all mutations go to the headers. A Stream is good
    // for one mutation, since erasing can leave no units at all.
    switch (pick(22)) {
      case 0: m_uiMode = static_cast<uint8_t>(pick(4)); break;
      case 1: m_acUnits.erase(unit, unit + std::min<ptrdiff_t>(m_acUnits.end() - unit, 1 + pick(4))); break;
      case 2: m_acUnits.erase(unit + 1, m_acUnits.end()); break;
      case 3: m_acUnits.insert(unit, ByteBuffer(*pickUnit())); break;
      case 4: std::iter_swap(unit, pickUnit()); break;
      // Keeps between one byte and the whole unit.
      case 5: unit->resize(1 + pick(unit->size())); break;
      case 6:
      case 7: mutateBlindly(*unit); break;
      case 8: flipBit(*unit, unit->size()); break;
      case 9: insertBit(*unit); break;
      case 10: flipBit(*unit, kHeaderBytes); break;
      default: mutateHeaders(m_acUnits, m_cRandom()); break;
    }
  }

  // Takes the upper layers of the other stream, or one unit, or all from some point on.
  void crossWith(Stream& other) {
    if (pick(2) == 0) return takeUpperLayers(other.m_acUnits);
    const auto source = other.pickUnit();
    const auto target = pickUnit();
    if (pick(2) == 0) {
      m_acUnits.insert(target, *source);
    } else {
      // Both iterators stay usable, because source points into the other stream. The result has at
      // least the source unit, even if target was the first one.
      m_acUnits.erase(target, m_acUnits.end());
      m_acUnits.insert(m_acUnits.end(), source, other.m_acUnits.end());
    }
  }

  // Builds the bytes in a buffer of its own before it copies them out. What exceeds maxSize is cut
  // off, if need be in the middle of a unit.
  size_t store(uint8_t* data, size_t maxSize) const {
    ByteBuffer bytes = {m_uiMode};
    for (const ByteBuffer& unit : m_acUnits) {
      appendBytes(bytes, kStartCode);
      appendBytes(bytes, unit);
    }
    bytes.resize(std::min(bytes.size(), maxSize));
    return std::ranges::copy(bytes, data).out - data;
  }

 private:
  static constexpr size_t kHeaderBytes = 14;

  size_t pick(size_t count) { return m_cRandom() % count; }
  std::vector<ByteBuffer>::iterator pickUnit() { return m_acUnits.begin() + pick(m_acUnits.size()); }

  // Each run of upper-layer units is replaced by the other stream's next run.
  void takeUpperLayers(const std::vector<ByteBuffer>& others) {
    std::vector<ByteBuffer> units;
    // Moves forward through the other stream and is never reset. Writing B for base and U for
    // upper units, B U U B U crossed with b u b u u gives B u B u u. Once the other stream has no
    // run left, the remaining upper units are dropped without a replacement.
    auto runEnd = others.begin();
    bool inRun = false;
    for (const ByteBuffer& unit : m_acUnits) {
      const bool wasInRun = std::exchange(inRun, belongsToUpperLayer(unit));
      if (!inRun) {
        units.push_back(unit);
      } else if (!wasInRun) {
        const auto runStart = std::find_if(runEnd, others.end(), belongsToUpperLayer);
        runEnd = std::find_if_not(runStart, others.end(), belongsToUpperLayer);
        units.insert(units.end(), runStart, runEnd);
      }
    }
    m_acUnits = std::move(units);
  }

  void flipBit(ByteBuffer& unit, size_t bytes) { unit[pick(std::min(unit.size(), bytes))] ^= 1 << pick(8); }

  // Lengthens a header element and keeps what follows it.
  void insertBit(ByteBuffer& unit) {
    const size_t first = pick(std::min(unit.size(), kHeaderBytes));
    // The low bits that move, from one bit to all eight. With 0x0F the byte 0xAB becomes 0xA5: the
    // upper half stays, a zero is put in, and the 1 pushed out leads the next byte.
    const unsigned moved = 0xFF >> pick(8);
    unit.push_back(0);
    // Goes from the end to the front, so each byte still finds its predecessor's old lowest bit.
    // The byte added above takes the last bit pushed out.
    for (size_t i = unit.size() - 1; i > first; --i) unit[i] = static_cast<uint8_t>(unit[i - 1] << 7 | unit[i] >> 1);
    unit[first] = static_cast<uint8_t>((unit[first] & ~moved) | (unit[first] & moved) >> 1);
  }

  static void mutateBlindly(ByteBuffer& unit) {
    const size_t size = unit.size();
    // Gives libFuzzer room to grow the unit by up to 16 bytes; the second resize cuts it to the
    // size really used.
    unit.resize(size + 16);
    unit.resize(LLVMFuzzerMutate(unit.data(), size, unit.size()));
  }

  uint8_t m_uiMode;
  std::vector<ByteBuffer> m_acUnits;  // never empty, and neither is a unit, until the one mutation
  std::mt19937 m_cRandom;
};

}  // namespace
}  // namespace quarvel

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  // The units are copies, so the result can be stored over the input.
  quarvel::Stream stream({data, size}, seed);
  stream.mutate();
  return stream.store(data, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* first, size_t firstSize, const uint8_t* second,
                                            size_t secondSize, uint8_t* out, size_t maxSize, unsigned seed) {
  quarvel::Stream stream({first, firstSize}, seed);
  // The inverted seed gives the other stream a different random sequence, so the two picks do not
  // run in step.
  quarvel::Stream other({second, secondSize}, ~seed);
  stream.crossWith(other);
  return stream.store(out, maxSize);
}
