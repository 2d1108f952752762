#pragma once

#include <memory>

#include "common/interlayer/resize_parameters.h"
#include "common/macroblock/macroblock_data_array.h"

namespace quarvel {

// Fills the records that a picture predicts its modes and motion from, and marks those inside the crop window.
class RecordUpsampler {
 public:
  struct Source {
    const SliceHeader& slice;
    const SliceHeader& baseSlice;
    const MacroblockDataArray& baseRecords;
    const ResizeParameters& resize;
    const ReferenceLists& lists;
    const PictureCropTable* crops;  // null unless each picture has its own window
  };

  explicit RecordUpsampler(const Source& source) : m_cSource(source) {}

  // As field or as frame macroblocks. An MBAFF frame needs both, and their window marks agree.
  void upsample(MacroblockDataArray& target, bool field);

 private:
  // Macroblock rows of the frame and columns.
  struct MbWindow {
    MbPosition first;
    MbPosition end;
  };

  MbWindow getMbWindow() const;
  bool copiesRecords() const;
  bool keepsBaseFrameRows() const;
  const MacroblockDataArray& convertBase(bool field);
  void copyInWindow(MacroblockDataArray& target, const MacroblockDataArray& base, PicStructure structure) const;
  void scaleInWindow(MacroblockDataArray& target, const MacroblockDataArray& base, PicStructure structure) const;
  void shiftByWindows(MacroblockRecord& record, PicStructure structure) const;

  Source m_cSource;
  std::unique_ptr<MacroblockDataArray> m_pcConverted;
};

}  // namespace quarvel
