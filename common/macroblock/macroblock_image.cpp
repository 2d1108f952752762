/*
 * Converts a macroblock record to and from a fixed little-endian image. One set of walk functions
 * fixes the order of the fields, and a writing or reading cursor passed to it decides the
 * direction, so both directions share one layout. Reading fills the record first and checks it
 * afterwards: enum values must fit their types, and modes and reference indices must lie in range.
 */
#include "common/macroblock/macroblock_image.h"

#include <algorithm>
#include <type_traits>

#include "common/base/video_format.h"

namespace quarvel {
namespace {

// Both cursors move over little-endian fields that are stored as type `Stored`.
struct ImageWriter {
  uint8_t* next;

  template <class Stored, class Value>
  void field(const Value& value) {
    // Shifting out single bytes makes the image independent of the host's byte order. Widening to
    // 64 bits keeps the sign: -2 stored as int16_t gives 0xFE, 0xFF.
    for (size_t byte = 0; byte < sizeof(Stored); ++byte)
      *next++ = static_cast<uint8_t>(static_cast<int64_t>(value) >> 8 * byte);
  }
  void flagWord(bool flag) { field<uint16_t>(flag ? 0xFFFF : 0); }
  // Writes nothing, so these bytes keep the zeros that the image starts with.
  void reserved(int bytes) { next += bytes; }
};

struct ImageReader {
  const uint8_t* next;
  bool fits = true;  // no value was too wide for its member

  template <class Stored, class Value>
  void field(Value& value) {
    uint32_t bits = 0;
    for (size_t byte = 0; byte < sizeof(Stored); ++byte) bits |= static_cast<uint32_t>(*next++) << 8 * byte;
    // Going through the stored type restores the sign: the byte 0xFE read as int8_t becomes -2.
    const auto stored = static_cast<Stored>(bits);
    value = static_cast<Value>(stored);
    // An enum with a narrower underlying type drops the upper bits, which could turn a bad value
    // into a valid one: 256 would become 0 in one byte. Casting back reveals the loss.
    if constexpr (std::is_enum_v<Value>) fits = fits && static_cast<Stored>(value) == stored;
  }
  // Any word other than 0 reads as true, though the writer stores 0xFFFF.
  void flagWord(bool& flag) { field<uint16_t>(flag); }
  void reserved(int bytes) { next += bytes; }
};

// The order and widths here are the file format, 76 bytes in all; the reserved gaps keep wider
// fields at multiples of their size. Record is const when writing.
template <class Cursor, class Record>
void walkModeInfo(Cursor& c, Record& mb) {
  c.template field<int32_t>(mb.m_iSliceIndex);
  c.template field<uint8_t>(mb.m_bBaseMode);
  c.reserved(3);
  c.template field<int32_t>(mb.m_eMode);
  c.template field<uint8_t>(mb.m_bIntraBl);
  c.reserved(3);
  c.template field<uint32_t>(mb.m_uiCbpBits);
  c.template field<uint32_t>(mb.m_uiCodedBlockFlags);
  c.template field<uint16_t>(mb.m_uiDirections);
  c.template field<uint8_t>(mb.m_uiIntraChromaMode);
  c.reserved(1);
  for (auto& mode : mb.m_aeBlockModes) c.template field<int32_t>(mode);
  for (auto& mode : mb.m_aiIntraModes) c.template field<int8_t>(mode);
  c.template field<int8_t>(mb.m_iQp);
  c.reserved(1);
  c.flagWord(mb.m_bResidualPrediction);
  for (auto* flag : {&mb.m_bTransform8x8, &mb.m_bSkip, &mb.m_bInCropWindow, &mb.m_bField})
    c.template field<uint8_t>(*flag);
  c.template field<uint32_t>(mb.m_uiResidualBlockMask);
  c.template field<uint8_t>(mb.m_bSmoothedReference);
  c.reserved(3);
}

template <class Cursor, class Vectors>
void walkVectors(Cursor& c, Vectors& vectors) {
  for (auto& mv : vectors.m_acVectors) {
    c.template field<int16_t>(mv.x);
    c.template field<int16_t>(mv.y);
  }
}

template <class Cursor, class Record>
void walkImage(Cursor& c, Record& mb) {
  walkModeInfo(c, mb);
  // Each level is followed at once by its dequantized value, rather than one array after the
  // other.
  for (size_t i = 0; i < mb.getLevels().size(); ++i) {
    c.template field<int32_t>(mb.getLevels()[i]);
    c.template field<int32_t>(mb.getDequantized()[i]);
  }
  for (auto& count : mb.m_auiCoeffCounts) c.template field<uint8_t>(count);
  for (int list = 0; list < 2; ++list) {
    walkVectors(c, mb.m_acMotion[list]);
    for (auto& refIdx : mb.m_acMotion[list].m_aiRefIdx) c.template field<int8_t>(refIdx);
    c.template field<uint16_t>(mb.m_acMotion[list].m_uiMotionPredFlags);
    walkVectors(c, mb.m_acMvd[list]);
  }
}

bool hasValidModes(const MacroblockRecord& mb) {
  constexpr int kLastIntraMode = 8, kLastChromaMode = 3;
  const auto isBlockMode = [](BlockMode mode) {
    return mode == BlockMode::Direct || (mode >= BlockMode::Sub8x8 && mode <= BlockMode::Sub4x4);
  };
  // A slice index must be positive because 0 means not coded and -1 belongs to the sentinel. The
  // lowest QP falls by 6 for each bit of depth above 8, so a maximum depth of 10 would allow -12.
  return mb.m_iSliceIndex > 0 && (mb.m_eMode <= MbMode::Pcm || mb.isIntraBase()) && mb.m_iQp <= kMaxQp &&
         mb.m_iQp >= -6 * (kMaxBitDepth - 8) && mb.m_uiIntraChromaMode <= kLastChromaMode &&
         std::ranges::all_of(mb.m_aeBlockModes, isBlockMode) &&
         std::ranges::all_of(mb.m_aiIntraModes, [](int mode) { return mode >= 0 && mode <= kLastIntraMode; });
}

bool hasValidReferences(const MacroblockRecord& mb, std::array<int, 2> activeRefs) {
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    bool predicted = false;
    for (int list = 0; list < 2; ++list) {
      const int refIdx = mb.m_acMotion[list].m_aiRefIdx[quadrant];
      // An index equal to the active count is still accepted. The range is checked for intra
      // macroblocks too.
      if (refIdx < kRefUnused || refIdx > activeRefs[list]) return false;
      predicted = predicted || refIdx >= kFirstRef;
    }
    // Each quadrant of an inter macroblock, skipped ones included, must use at least one list.
    if (mb.isInter() && !predicted) return false;
  }
  return true;
}

}  // namespace

MacroblockImage writeMacroblockImage(const MacroblockRecord& record) {
  MacroblockImage image{};
  ImageWriter writer{image.data()};
  walkImage(writer, record);
  return image;
}

ResultCode readMacroblockImage(const MacroblockImage& image, std::array<int, 2> activeRefs, MacroblockRecord& record) {
  ImageReader reader{image.data()};
  walkImage(reader, record);
  // These checks look at the filled record, so a failure leaves the values that were read in it.
  const bool valid = reader.fits && hasValidModes(record) && hasValidReferences(record, activeRefs);
  return valid ? ResultCode::Ok : ResultCode::InvalidValue;
}

}  // namespace quarvel
