#pragma once

#include <array>
#include <span>

#include "common/base/result_code.h"
#include "common/picture/picture.h"

namespace quarvel {

// A reference picture list. An entry is null where the picture is missing.
class PictureList {
 public:
  static constexpr int kCapacity = 64;

  void reset() { m_iSize = 0; }
  ResultCode append(const Picture* picture);

  int getSize() const { return m_iSize; }

  // By position from 0, and by stored reference index (from 1). Null outside the list.
  const Picture* getEntry(int index) const { return index >= 0 && index < m_iSize ? m_apcEntries[index] : nullptr; }
  const Picture* get(int storedRefIdx) const { return getEntry(storedRefIdx - 1); }

  std::span<const Picture*> getEntries() { return {m_apcEntries.data(), static_cast<size_t>(m_iSize)}; }
  std::span<const Picture* const> getEntries() const { return {m_apcEntries.data(), static_cast<size_t>(m_iSize)}; }

 private:
  int m_iSize = 0;
  std::array<const Picture*, kCapacity> m_apcEntries{};
};

// Lists 0 and 1 of a slice. A frame fills those of PicStructure::Frame, a field those of its parity; an MBAFF frame
// then derives the lists of its field macroblocks with makeFieldPictureLists().
class ReferenceLists {
 public:
  PictureList& get(PicStructure structure, int list) { return m_aacLists[structureIndex(structure)][list]; }
  const PictureList& get(PicStructure structure, int list) const { return m_aacLists[structureIndex(structure)][list]; }

  void reset();
  void makeFieldPictureLists();

 private:
  PictureList m_aacLists[3][2];
};

}  // namespace quarvel
