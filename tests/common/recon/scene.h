/*
 * Supplies a small ready-made slice, with its parameter sets, reference lists, macroblock records
 * and coding tools, plus helpers to fill a picture and read back a row. The constructor only
 * builds the header, so that a test can still change the settings; start() then passes them to the
 * tools and the records. Macroblocks can be reached only after that.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/recon/control_manager.h"

namespace quarvel {

// A picture of 2x2 macroblocks in one slice: inter 16x16 from the first reference, with zero vectors, at QP 40.
// Adjust the parameter sets and the header, then call start().
struct Scene {
  static constexpr VideoFormat kFormat{32, 32};

  Scene() {
    // These two macroblocks each way must agree with the 32x32 samples of kFormat, from which the
    // records are sized.
    sps->pic_width_in_mbs = sps->frame_height_in_mbs = 2;
    // The header shares both parameter sets, so later changes through sps and pps reach it too.
    header = SliceHeader(sps, pps);
    header.slice_type = SliceType::P;
  }

  // May be called again after a change to the header; it then resets the mode and motion of each
  // macroblock.
  void start() {
    tools.initSlice(header);
    slice = records.initSlice(header, &lists);
    for (int address = 0; address < header.getPicSizeInMbs(); ++address) {
      MacroblockRecord& record = slice->startMb(address, 40).getCurrent();
      record.m_eMode = MbMode::Inter16x16;
      // Clears both lists first, so that only list 0 ends up with a reference.
      record.resetMotion(kRefUnused);
      record.m_acMotion[0].reset(kFirstRef);
    }
  }

  // Needs start() first, because slice is empty until then.
  MacroblockRecord& mb(int address) { return slice->getRecord(address); }

  std::shared_ptr<SeqParameterSet> sps = std::make_shared<SeqParameterSet>();
  std::shared_ptr<PicParameterSet> pps = std::make_shared<PicParameterSet>();
  SliceHeader header;
  ReferenceLists lists;
  MacroblockDataArray records{kFormat};
  std::optional<SliceAccess> slice;
  ControlManager tools;
};

// Coordinates are those of the plane itself, so chroma sees half the range of luma.
inline void paint(Picture& picture, const std::function<int(int plane, int x, int y)>& sampleAt) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int y = 0; y < picture.getFormat().planeHeight(plane); ++y) {
      for (int x = 0; x < picture.getFormat().planeWidth(plane); ++x) {
        picture[plane].at(x, y) = static_cast<Sample>(sampleAt(plane, x, y));
      }
    }
  }
}

using Samples = std::vector<int>;

// Widens the samples to int, and count may not go beyond the row's storage.
inline Samples rowOf(ConstBlock block, int count) { return {block.data, block.data + count}; }

}  // namespace quarvel
