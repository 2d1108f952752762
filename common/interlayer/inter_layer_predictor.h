#pragma once

#include <array>
#include <memory>

#include "common/interlayer/inter_layer_data.h"

namespace quarvel {

// The inter-layer set-up of one layer (or quality level), the same in both programs.
class InterLayerPredictor {
 public:
  // For every frame and field of the layer, once its header has its POC, also when there is no base (null). Sets the
  // header's base motion use. Fails when the base does not fit the layer. Later slices of the picture need no new call
  // when isPreparedFor() says so, only updateBaseMotionUse().
  ResultCode prepare(SliceHeader& slice, const BasePicture* base, const ReferenceLists& lists);
  bool isPreparedFor(const SliceHeader& slice) const;
  void updateBaseMotionUse(SliceHeader& slice) const;

  // Null when the picture has no base. The results for a top and a bottom field are kept side by side.
  InterLayerData* getData(PicStructure structure) const {
    const Slot& slot = m_acSlots[structure == PicStructure::BottomField];
    return slot.valid ? slot.data.get() : nullptr;
  }

 private:
  struct Slot {
    std::unique_ptr<InterLayerData> data;
    bool valid = false;
  };

  std::array<Slot, 2> m_acSlots;
  std::unique_ptr<PictureCropTable> m_pcCrops;  // only with a window for each picture
};

}  // namespace quarvel
