/*
 * Owns the macroblock records of a frame, their coefficients and what must outlast each slice
 * header. A frame starts with a reset; each slice then appends a record and hands out a
 * SliceAccess, through which its macroblocks are reached. Records point into the coefficient
 * vector, so a change of storage relinks them, and copies between arrays leave each array's own
 * links in place.
 */
#include "common/macroblock/macroblock_data_array.h"

#include <algorithm>

#include "common/macroblock/slice_access.h"

namespace quarvel {
namespace {

const ReferenceLists kNoLists;

SliceRecord makeSliceRecord(const SliceHeader& header, const ReferenceLists& lists) {
  const PicParameterSet& pps = header.getPps();
  SliceRecord slice{header.deblocking,
                    header.interLayerDeblocking,
                    header.getSliceGroup(),
                    {pps.chroma_qp_index_offset, pps.second_chroma_qp_index_offset},
                    header.getSps().getQpBdOffset(kCb)};
  for (const PicStructure structure : {PicStructure::TopField, PicStructure::BottomField, PicStructure::Frame}) {
    for (int list = 0; list < 2; ++list) {
      auto& keys = slice.referenceKeys[structureIndex(structure)][list];
      // Keys are stored one entry above the reference index, as getReferenceKey expects. Entries
      // that no picture fills stay kNoReference.
      std::ranges::transform(lists.get(structure, list).getEntries(), keys.begin() + kFirstRef + 1, referenceKeyOf);
    }
  }
  return slice;
}

}  // namespace

// Constant initialization makes the sentinel usable even while other static objects are being
// constructed.
constinit const MacroblockDataArray::Sentinel MacroblockDataArray::kSentinel;

MacroblockDataArray::MacroblockDataArray(const VideoFormat& format, CoefficientStorage storage)
    : m_iWidth(format.widthInMbs()), m_iHeight(format.heightInMbs()), m_eStorage(storage), m_cRecords(getMbCount()) {
  setCoefficientStorage(storage);
}

void MacroblockDataArray::setCoefficientStorage(CoefficientStorage storage) {
  // The constructor has set m_eStorage already, so the test for an empty vector is what lets its
  // first call through.
  if (storage == m_eStorage && !m_cCoefficients.empty()) return;
  m_eStorage = storage;
  const bool shared = storage == CoefficientStorage::Shared;
  m_cCoefficients.resize(shared ? 1 : m_cRecords.size());
  // Resizing may move the blocks, so every link is set again, with shared storage to block 0.
  for (size_t i = 0; i < m_cRecords.size(); ++i) m_cRecords[i].m_pcCoefficients = &m_cCoefficients[shared ? 0 : i];
}

void MacroblockDataArray::resetSliceState() {
  for (MacroblockRecord& record : m_cRecords) record.m_iSliceIndex = MacroblockRecord::kNotCoded;
  m_aiCodedCounts = {};
  m_cSlices.clear();
  m_cSavedMotion.clear();
}

void MacroblockDataArray::reset() {
  for (MacroblockRecord& record : m_cRecords) record.copyWithoutCoefficients(kSentinel);
  for (MacroblockCoefficients& coefficients : m_cCoefficients) coefficients.clear();
  // This must come last: the sentinel's slice index, kNoSlice, has just been copied into every
  // record and has to become kNotCoded.
  resetSliceState();
}

void MacroblockDataArray::setPictureCoding(const SliceHeader& header) {
  m_bFieldCoded = header.field_pic_flag;
  m_bMbaff = header.isMbaffFrame();
  m_bDirect8x8Inference = header.getSps().direct_8x8_inference_flag;
}

SliceAccess MacroblockDataArray::initSlice(const SliceHeader& header, const ReferenceLists* lists,
                                           const MacroblockDataArray* colocated) {
  setPictureCoding(header);
  // Append before creating the access, which takes the slice count as its index: the first slice
  // gets 1, and getSlice subtracts 1 again.
  m_cSlices.push_back(makeSliceRecord(header, lists ? *lists : kNoLists));
  return revisitSlice(header, lists, colocated);
}

SliceAccess MacroblockDataArray::revisitSlice(const SliceHeader& header, const ReferenceLists* lists,
                                              const MacroblockDataArray* colocated) {
  return {*this, header, lists ? lists : &kNoLists, colocated};
}

void MacroblockDataArray::copyMotionData(const MacroblockDataArray& other) {
  for (size_t i = 0; i < m_cRecords.size(); ++i) m_cRecords[i].copyWithoutCoefficients(other.m_cRecords[i]);
  m_bFieldCoded = other.m_bFieldCoded;
  m_bMbaff = other.m_bMbaff;
  m_bDirect8x8Inference = other.m_bDirect8x8Inference;
  m_aiCodedCounts = other.m_aiCodedCounts;
  m_cSlices = other.m_cSlices;
  m_cSavedMotion = other.m_cSavedMotion;
}

void MacroblockDataArray::copyAll(const MacroblockDataArray& other) {
  copyMotionData(other);
  // Matching the storage first gives both vectors the same length, so the copy below stays within
  // bounds.
  setCoefficientStorage(other.m_eStorage);
  std::ranges::copy(other.m_cCoefficients, m_cCoefficients.begin());
}

void MacroblockDataArray::saveModeFields(int index) {
  m_cSavedMotion.resize(m_cRecords.size());
  // Only the first call for a macroblock saves anything, so repeated refinements cannot replace
  // the unrefined motion.
  if (!m_cSavedMotion[index]) m_cSavedMotion[index] = m_cRecords[index].m_acMotion;
}

// Field pictures use every second row of the frame. In a frame 120 macroblocks wide, a bottom
// field starts at record 120 and steps by 240, with half the frame's height.
SliceAccess::SliceAccess(MacroblockDataArray& array, const SliceHeader& header, const ReferenceLists* lists,
                         const MacroblockDataArray* colocated)
    : m_pcArray(&array),
      m_pcHeader(&header),
      m_pcLists(lists),
      m_pcColocated(colocated),
      m_pcFirst(&array.getRecord(array.getIndex(MbLocation{header.getPicStructure(), 0, 0}))),
      m_iWidth(array.getWidthInMbs()),
      m_iHeight(array.getFrameHeightInMbs() >> header.field_pic_flag),
      m_iRowStep(m_iWidth << header.field_pic_flag),
      m_iSliceIndex(array.getSliceCount()),
      m_eStructure(header.getPicStructure()),
      m_bMbaff(header.isMbaffFrame()),
      m_bConstrainedIntra(header.getPps().constrained_intra_pred_flag) {}

}  // namespace quarvel
