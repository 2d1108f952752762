#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/base/video_format.h"
#include "common/macroblock/macroblock_record.h"
#include "common/picture/picture_list.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

class SliceAccess;

// Names a reference picture of a slice after the picture itself is gone.
using ReferenceKey = int32_t;
inline constexpr ReferenceKey kNoReference = 0;

inline ReferenceKey referenceKeyOf(const Picture* picture) {
  if (!picture) return kNoReference;
  return static_cast<ReferenceKey>(static_cast<uint32_t>(picture->getPoc()) << 2) |
         static_cast<int>(picture->getStructure());
}

constexpr PicStructure structureOf(ReferenceKey key) { return static_cast<PicStructure>(key & 3); }

// What deblocking and direct prediction need to know of a slice once it is coded.
struct SliceRecord {
  DeblockingParameters deblocking;
  DeblockingParameters interLayerDeblocking;
  int sliceGroup = 0;
  std::array<int, 2> chromaQpOffsets{};  // Cb, Cr
  int chromaQpBdOffset = 0;

  // By macroblock structure, list, and stored reference index + 1 (so that kRefUnused has an entry).
  std::array<std::array<std::array<ReferenceKey, PictureList::kCapacity + 2>, 2>, 3> referenceKeys{};

  ReferenceKey getReferenceKey(PicStructure structure, int list, int storedRefIdx) const {
    return referenceKeys[structureIndex(structure)][list][storedRefIdx + 1];
  }
};

enum class CoefficientStorage {
  PerMacroblock,
  Shared,  // all records link to one block: for pictures whose coefficients are used up macroblock by macroblock
};

// The records of one frame in raster order. The rows of two field pictures interleave like those of an MBAFF frame.
class MacroblockDataArray {
 public:
  explicit MacroblockDataArray(const VideoFormat& format,
                               CoefficientStorage storage = CoefficientStorage::PerMacroblock);
  MacroblockDataArray(const MacroblockDataArray&) = delete;
  MacroblockDataArray& operator=(const MacroblockDataArray&) = delete;

  // Relinks the coefficients when the storage changes; their values are then undefined.
  void setCoefficientStorage(CoefficientStorage storage);
  MacroblockCoefficients& getSharedCoefficients() { return m_cCoefficients.front(); }

  // Starts a frame: no macroblock is coded and no slice is known. Cheap: it writes only the slice indices.
  void resetSliceState();
  // The same, and every record and coefficient is cleared.
  void reset();

  // Opens the picture's next slice, which macroblocks join through SliceAccess::startMb. The header, the lists and the
  // co-located records (those of the first picture of list 1) must outlive the result.
  SliceAccess initSlice(const SliceHeader& header, const ReferenceLists* lists = nullptr,
                        const MacroblockDataArray* colocated = nullptr);
  // Access to macroblocks that are in their slices already.
  SliceAccess revisitSlice(const SliceHeader& header, const ReferenceLists* lists = nullptr,
                           const MacroblockDataArray* colocated = nullptr);

  int getWidthInMbs() const { return m_iWidth; }
  int getFrameHeightInMbs() const { return m_iHeight; }
  int getMbCount() const { return m_iWidth * m_iHeight; }

  // How the frame is coded, known from its first slice on.
  bool isFieldCoded() const { return m_bFieldCoded; }
  bool isMbaffFrame() const { return m_bMbaff; }
  bool hasDirect8x8Inference() const { return m_bDirect8x8Inference; }
  void setPictureCoding(const SliceHeader& header);

  MacroblockRecord& getRecord(int index) { return m_cRecords[index]; }
  const MacroblockRecord& getRecord(int index) const { return m_cRecords[index]; }
  std::span<MacroblockRecord> getRecords() { return m_cRecords; }
  std::span<const MacroblockRecord> getRecords() const { return m_cRecords; }
  int getIndex(const MacroblockRecord& record) const { return static_cast<int>(&record - m_cRecords.data()); }
  int getIndex(const MbLocation& at) const {
    const int frameRow = isField(at.structure) ? 2 * at.row + (at.structure == PicStructure::BottomField) : at.row;
    return frameRow * m_iWidth + at.column;
  }
  MbLocation getLocation(int index) const {
    const int row = index / m_iWidth, column = index - row * m_iWidth;
    if (!m_cRecords[index].m_bField) return {PicStructure::Frame, row, column};
    return {fieldOfParity(row & 1), row >> 1, column};
  }

  // Stands for every unavailable neighbour: skipped, in no slice, everything else cleared.
  static const MacroblockRecord& getSentinel() { return kSentinel; }

  // Calls visit(record, location) for each macroblock of a frame or field picture, in raster order.
  template <class Visitor>
  void forEachMb(PicStructure picture, Visitor visit) {
    visitMbs(*this, picture, visit);
  }
  template <class Visitor>
  void forEachMb(PicStructure picture, Visitor visit) const {
    visitMbs(*this, picture, visit);
  }

  int getSliceCount() const { return static_cast<int>(m_cSlices.size()); }
  const SliceRecord& getSlice(int sliceIndex) const { return m_cSlices[sliceIndex - 1]; }

  bool isPictureComplete() const { return m_aiCodedCounts[0] + m_aiCodedCounts[1] == getMbCount(); }
  bool isPictureOrFieldComplete(PicStructure picture) const {
    return isField(picture) ? 2 * m_aiCodedCounts[structureIndex(picture)] == getMbCount() : isPictureComplete();
  }

  // Everything but the coefficients, of an array of the same size; then the coefficients too.
  void copyMotionData(const MacroblockDataArray& other);
  void copyAll(const MacroblockDataArray& other);

  // Keeps a macroblock's motion, before it is first refined, for the direct prediction of later pictures.
  void saveModeFields(int index);
  const BothListsMotion& getColocatedMotion(int index) const {
    return !m_cSavedMotion.empty() && m_cSavedMotion[index] ? *m_cSavedMotion[index] : m_cRecords[index].m_acMotion;
  }

 private:
  friend class SliceAccess;

  template <class Array, class Visitor>
  static void visitMbs(Array& array, PicStructure picture, Visitor& visit) {
    const int step = isField(picture) ? 2 : 1;
    for (int row = picture == PicStructure::BottomField; row < array.m_iHeight; row += step) {
      for (int column = 0; column < array.m_iWidth; ++column) {
        auto& record = array.m_cRecords[row * array.m_iWidth + column];
        visit(record, isField(picture) || record.m_bField ? MbLocation{fieldOfParity(row & 1), row >> 1, column}
                                                          : MbLocation{PicStructure::Frame, row, column});
      }
    }
  }

  struct Sentinel : MacroblockRecord {
    constexpr Sentinel() { m_iSliceIndex = kNoSlice; }
  };
  static const Sentinel kSentinel;

  int m_iWidth;
  int m_iHeight;
  CoefficientStorage m_eStorage;
  bool m_bFieldCoded = false;
  bool m_bMbaff = false;
  bool m_bDirect8x8Inference = true;
  std::array<int, 2> m_aiCodedCounts{};  // in even and odd rows
  std::vector<MacroblockRecord> m_cRecords;
  std::vector<MacroblockCoefficients> m_cCoefficients;
  std::vector<SliceRecord> m_cSlices;
  std::vector<std::optional<BothListsMotion>> m_cSavedMotion;  // empty until motion is refined
};

}  // namespace quarvel
